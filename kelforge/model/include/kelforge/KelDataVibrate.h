/*
 * Holds one pattern code as pool content, numbered from 1 in the pool list but from 0 in the
 * field.
 */
#pragma once
// A vibration pattern, code from 0.

#include "kelforge/KelData.h"

namespace kel::forge {

class KelDataVibrate : public KelData {
public:
    KelDataVibrate() = default;
    KelDataType type() const override { return KelDataType::Vibrate; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataVibrate>(*this); }
    bool hasFixedLength() const override { return false; }
    // Pattern 0 shows as 1, and the initial -1 shows as 0, below every real pattern.
    void getListAttribute(int& out) const override { out = pattern + 1; }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    std::int32_t pattern = -1;

protected:
    void writeFields(KelFieldOut out) const override;
};

}  // namespace kel::forge
