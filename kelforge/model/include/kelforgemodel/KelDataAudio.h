#pragma once
// A wave resource: the audio as it goes into the Kel file (13K speech packets, IMA
// ADPCM blocks or an AAC stream) and a 16-bit mono PCM copy that is never stored.

#include "kelforgemodel/KelData.h"

namespace kel::forge {

class KelDataAudio : public KelData {
public:
    KelDataAudio() = default;
    KelDataType type() const override { return KelDataType::Audio; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataAudio>(*this); }
    bool hasFixedLength() const override { return true; }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    Bytes encoded;
    std::int32_t format = 0;  // 5 13K speech, 6 IMA ADPCM, 7 AAC (ADTS); 1-4 WAV and MPEG audio
    std::int32_t volume = 0;
    std::int32_t balance = 0;
    std::vector<std::int16_t> pcm;
    std::int32_t rate = 0;
    std::int32_t blockAlign = 0;
    bool hasPcm = false;

protected:
    void writeFields(Bytes& out) const override;
};

}  // namespace kel::forge
