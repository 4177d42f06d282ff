#pragma once
// The audio format of the file's wave packets ("wave"): 0 13K speech, 1 IMA
// ADPCM, 2 AAC in ADTS frames, -1 not set.

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderWave : public KelHeaderSubchunk {
public:
    static constexpr int kNotSet = -1;

    KelHeaderWave() = default;
    KelHeaderWave(const KelHeaderWave&) = default;
    static std::unique_ptr<KelHeaderWave> parse(KelByteSpan data);

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return kTypeWave; }
    std::string getId() const override { return "wave"; }
    void getData(KelBytes& out) const override;

    int getFormat() const { return m_format; }
    int setFormat(int format);

private:
    int m_format = kNotSet;
};

}  // namespace kel::model
