/*
 * Holds one colour code as pool content that gives no timeline length of its own; the pool list
 * shows the code unchanged.
 */
#pragma once
// An LED colour, code 0..15 (dark black .. bright white).

#include "kelforge/KelData.h"

namespace kel::forge {

class KelDataLED : public KelData {
public:
    KelDataLED() = default;
    KelDataType type() const override { return KelDataType::LED; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataLED>(*this); }
    bool hasFixedLength() const override { return false; }
    void getListAttribute(int& out) const override { out = color; }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    // Starts outside the 0..15 codes, so the list column gives -1 until a colour is set.
    std::int32_t color = -1;

protected:
    void writeFields(KelFieldOut out) const override;
};

}  // namespace kel::forge
