/*
 * One 32-bit header number kept as a subchunk: the static parse makes the object from the data
 * bytes, and getData gives those bytes back for getChunkData to frame.
 */
#pragma once
// The animation-format value ("wexo"): one 32-bit number.

#include <cstdint>

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderWexo : public KelHeaderSubchunk {
public:
    KelHeaderWexo() = default;
    KelHeaderWexo(const KelHeaderWexo&) = default;
    static std::unique_ptr<KelHeaderWexo> parse(KelByteSpan data);

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return kTypeWexo; }
    std::string getId() const override { return "wexo"; }
    void getData(KelBytes& out) const override;

    std::uint32_t getValue() const { return m_value; }
    std::uint32_t setValue(std::uint32_t value);

private:
    // Zero until set, so a default-made object already holds a defined value.
    std::uint32_t m_value = 0;
};

}  // namespace kel::model
