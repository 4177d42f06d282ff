#pragma once
// A text with its alignment and the "Append" and "Clear text at end" options.

#include <string>

#include "kelforge/KelData.h"

namespace kel::forge {

class KelDataText : public KelData {
public:
    KelDataText() = default;
    KelDataType type() const override { return KelDataType::Text; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataText>(*this); }
    bool hasFixedLength() const override { return false; }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    std::string text;
    std::int32_t hAlign = 0;  // 1 left, 2 centre, 3 right
    std::int32_t vAlign = 0;  // 1 top, 2 centre, 3 bottom
    bool append = false;
    bool clearAtEnd = false;

protected:
    void writeFields(KelFieldOut out) const override;
};

}  // namespace kel::forge
