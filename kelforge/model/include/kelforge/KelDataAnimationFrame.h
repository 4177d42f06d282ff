#pragma once
// One frame of an animation: its number, alignment and offsets. The frame knows
// its animation (not owned) and is listed in the animation's frame set.

#include "kelforge/KelData.h"

namespace kel::forge {

class KelDataAnimationFrame : public KelData {
public:
    KelDataAnimationFrame() = default;
    explicit KelDataAnimationFrame(KelDataAnimation* animation);
    // The copy joins the frames of the same animation.
    KelDataAnimationFrame(const KelDataAnimationFrame& other);
    ~KelDataAnimationFrame() override;

    KelDataType type() const override { return KelDataType::AnimationFrame; }
    std::unique_ptr<KelData> clone() const override;
    bool hasFixedLength() const override { return true; }
    int getDecodeTimeMs() const override;
    void getListAttribute(int& out) const override { out = number + 1; }
    void setParent(KelDataAnimation* animation) override;
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    KelDataAnimation* parent() const { return m_parent; }

    std::int32_t number = 0;
    std::int32_t hAlign = 2;  // 1 left, 2 centre, 3 right, 4 fixed (offsets apply)
    std::int32_t vAlign = 2;
    std::int32_t hOffset = 0;
    std::int32_t vOffset = 0;

protected:
    void writeFields(KelFieldOut out) const override;

private:
    friend class KelDataAnimation;
    KelDataAnimation* m_parent = nullptr;
};

}  // namespace kel::forge
