#pragma once
// A morph animation: its stored bytes, the copy the frames are drawn from, the frame pictures,
// frame times and lead time, and the set of frame entries that name it as their animation (not
// owned).

#include <memory>
#include <set>
#include <vector>

#include "imagecodec/KelImage.h"
#include "kelforge/KelData.h"
#include "kelforge/MorphDrawings.h"

namespace kel::forge {

class KelDataAnimationFrame;

class KelDataAnimation : public KelData {
public:
    // Kinds: a morph animation is the one kind workspaces store; the content converter also makes
    // Wex and SVG animations, which it never stores.
    static constexpr std::int32_t kKindNone = 0;
    static constexpr std::int32_t kKindMorph = 1;
    static constexpr std::int32_t kKindWex = 2;
    static constexpr std::int32_t kKindSvg = 3;
    // The frame pictures are drawn inside (0, 0)-(kFrameSize, kFrameSize).
    static constexpr std::int32_t kFrameSize = 255;

    KelDataAnimation() = default;
    // A copy shares no frames: frames join the animation they were made for. It shares the
    // frame pictures, which are the ones drawing its bytes again would give.
    KelDataAnimation(const KelDataAnimation& other);
    ~KelDataAnimation() override;

    KelDataType type() const override { return KelDataType::Animation; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataAnimation>(*this); }
    bool hasFixedLength() const override { return true; }
    int getDecodeTimeMs() const override { return decodeTimeMs; }
    void setFormatVersion(int major, int minor) override;
    // Reads the stored form, then draws the frames (constructAnimationBitmaps(true)): the frame
    // times read give way to the drawn ones.
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    // For a morph animation (kind 1): makes one data copy from the other (workingData from
    // storedData when fromStored, else the reverse), draws every frame of workingData into
    // frameImages, sets frameTimes to i x the stream's frame interval and decodeTimeMs to 0, and
    // returns 0. Another kind returns kind - 1 and changes nothing. A stream the decoder refuses
    // raises its text with the id of that text (10083-10086) or 69060; the animation is then
    // left as it was.
    int constructAnimationBitmaps(bool fromStored);

    // Unlinks every frame; they then report a lead time of 0.
    void detachFrames();
    const std::set<KelDataAnimationFrame*>& frames() const { return m_frames; }

    std::int32_t kind = 0;  // 1 for a morph animation
    std::int32_t decodeTimeMs = 0;
    KelRawData storedData;   // the bytes as imported and stored
    KelRawData workingData;  // the copy the frames are drawn from; not stored
    // One 24-bit picture per frame; copies of an animation, and animations of the same stream,
    // share the pixels (MorphDrawings).
    std::vector<imagecodec::KelImage> frameImages;
    std::vector<std::int32_t> frameTimes;
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    // The screen size of a Wex or SVG animation (the converter's); not stored.
    std::int32_t width = 0;
    std::int32_t height = 0;

protected:
    void writeFields(KelFieldOut out) const override;

private:
    friend class KelDataAnimationFrame;
    std::set<KelDataAnimationFrame*> m_frames;
    // Holds the shared drawing of the stream for as long as the pictures come from it.
    std::shared_ptr<const MorphDrawings::Drawing> m_drawing;
};

}  // namespace kel::forge
