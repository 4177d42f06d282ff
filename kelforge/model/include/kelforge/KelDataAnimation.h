#pragma once
// A morph animation: its stored bytes, frame times and lead time, and the set of
// frame entries that name it as their animation (not owned).

#include <set>

#include "kelforge/KelData.h"

namespace kel::forge {

class KelDataAnimationFrame;

class KelDataAnimation : public KelData {
public:
    KelDataAnimation() = default;
    // A copy shares no frames: frames join the animation they were made for.
    KelDataAnimation(const KelDataAnimation& other);
    ~KelDataAnimation() override;

    KelDataType type() const override { return KelDataType::Animation; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataAnimation>(*this); }
    bool hasFixedLength() const override { return true; }
    int getDecodeTimeMs() const override { return decodeTimeMs; }
    void setFormatVersion(int major, int minor) override;
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    // Unlinks every frame; they then report a lead time of 0.
    void detachFrames();
    const std::set<KelDataAnimationFrame*>& frames() const { return m_frames; }

    std::int32_t kind = 0;  // 1 for a morph animation
    std::int32_t decodeTimeMs = 0;
    KelRawData storedData;
    std::vector<std::int32_t> frameTimes;
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;

protected:
    void writeFields(KelFieldOut out) const override;

private:
    friend class KelDataAnimationFrame;
    std::set<KelDataAnimationFrame*> m_frames;
};

}  // namespace kel::forge
