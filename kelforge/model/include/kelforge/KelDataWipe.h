/*
 * Keeps one byte count as its own state, handed out by getListAttribute and carried into copies by
 * clone.
 */
#pragma once
// The number of bytes a wipe covers.

#include "kelforge/KelData.h"

namespace kel::forge {

class KelDataWipe : public KelData {
public:
    KelDataWipe() = default;
    KelDataType type() const override { return KelDataType::Wipe; }
    // Goes through the copy constructor, so a copyable member added later is cloned without a
    // change here.
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataWipe>(*this); }
    bool hasFixedLength() const override { return true; }
    void getListAttribute(int& out) const override { out = byteCount; }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    std::int32_t byteCount = 0;

protected:
    void writeFields(KelFieldOut out) const override;
};

}  // namespace kel::forge
