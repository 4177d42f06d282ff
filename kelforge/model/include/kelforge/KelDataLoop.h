/*
 * Holds a repeat setting as pool content, reduced to a single number for the pool list.
 */
#pragma once
// A loop: a repetition count, or endless.

#include "kelforge/KelData.h"

namespace kel::forge {

class KelDataLoop : public KelData {
public:
    KelDataLoop() = default;
    KelDataType type() const override { return KelDataType::Loop; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataLoop>(*this); }
    bool hasFixedLength() const override { return false; }
    // Endless wins over any count: count 5 with infinite set gives 0, the same as a finite loop
    // whose count is 0.
    void getListAttribute(int& out) const override { out = infinite ? 0 : count; }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    std::int32_t count = 0;
    bool infinite = false;

protected:
    void writeFields(KelFieldOut out) const override;
};

}  // namespace kel::forge
