// The animation data object: its frame pictures drawn from its stream, the two data copies,
// copies that share the pictures, and streams the decoder refuses.

#include <gtest/gtest.h>
#include <cstdint>

#include <string>
#include <vector>

#include "MorphWriter.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/ModelError.h"
#include "kelforgedecoders/KelMorphDecoder.h"

namespace kel::forge {
namespace {

std::vector<imagecodec::KelImage> drawnByDecoder(const Bytes& stream) {
    KelMorphDecoder decoder;
    std::vector<imagecodec::KelImage> images;
    decoder.renderAllFrames(stream, KelDecoderRect{0, 0, 255, 255}, images);
    return images;
}

void expectSamePictures(const std::vector<imagecodec::KelImage>& a,
                        const std::vector<imagecodec::KelImage>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].width(), b[i].width()) << i;
        EXPECT_EQ(a[i].height(), b[i].height()) << i;
        EXPECT_TRUE(std::ranges::equal(a[i].pixels(), b[i].pixels())) << "frame " << i;
    }
}

TEST(AnimationData, DrawsEveryFrameFromOneCopyIntoTheOther) {
    const Bytes stream = test::writeMorph(test::walkingSquare(5, 60));
    for (const bool fromStored : {true, false}) {
        SCOPED_TRACE(fromStored ? "from the stored bytes" : "from the working bytes");
        KelDataAnimation animation;
        animation.kind = 1;
        animation.decodeTimeMs = 700;
        animation.frameTimes = {5, 6};
        (fromStored ? animation.storedData : animation.workingData) = stream;
        EXPECT_EQ(animation.constructAnimationBitmaps(fromStored), 0);
        EXPECT_EQ(animation.storedData, stream);
        EXPECT_EQ(animation.workingData, stream);
        EXPECT_EQ(animation.frameTimes, (std::vector<std::int32_t>{0, 60, 120, 180, 240}));
        EXPECT_EQ(animation.decodeTimeMs, 0);
        ASSERT_EQ(animation.frameImages.size(), 5u);
        EXPECT_EQ(animation.frameImages[0].width(), 255u);
        EXPECT_EQ(animation.frameImages[0].height(), 255u);
        EXPECT_EQ(animation.frameImages[0].bitsPerPixel(), 24);
        expectSamePictures(animation.frameImages, drawnByDecoder(stream));
        // The square walks: the first and last frames differ.
        EXPECT_FALSE(std::ranges::equal(animation.frameImages.front().pixels(),
                                        animation.frameImages.back().pixels()));
    }
}

TEST(AnimationData, OtherKindsAreNotDrawn) {
    // The lowest kind (read from a damaged workspace) gives the highest, as 32-bit arithmetic
    // wraps, without overflowing.
    for (const std::int32_t kind : {0, 2, 3, INT32_MIN}) {
        KelDataAnimation animation;
        animation.kind = kind;
        animation.storedData = test::writeMorph(test::walkingSquare(2));
        animation.frameTimes = {7};
        animation.decodeTimeMs = 30;
        EXPECT_EQ(animation.constructAnimationBitmaps(true), kind == INT32_MIN ? INT32_MAX : kind - 1);
        EXPECT_TRUE(animation.workingData.empty());
        EXPECT_TRUE(animation.frameImages.empty());
        EXPECT_EQ(animation.frameTimes, std::vector<std::int32_t>{7});
        EXPECT_EQ(animation.decodeTimeMs, 30);
    }
}

TEST(AnimationData, CopiesShareThePicturesDecodingAgainGives) {
    KelDataAnimation animation;
    animation.kind = 1;
    animation.storedData = test::writeMorph(test::walkingSquare(4, 80));
    animation.constructAnimationBitmaps(true);
    const auto copy = animation.clone();
    const auto& c = static_cast<const KelDataAnimation&>(*copy);
    ASSERT_EQ(c.frameImages.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(c.frameImages[i].pixels().data(), animation.frameImages[i].pixels().data()) << i;
    EXPECT_EQ(c.workingData, animation.workingData);
    EXPECT_EQ(c.frameTimes, animation.frameTimes);
    KelDataAnimation again;
    again.kind = 1;
    again.storedData = c.storedData;
    again.constructAnimationBitmaps(true);
    expectSamePictures(c.frameImages, again.frameImages);
}

TEST(AnimationData, RefusedStreamsRaiseTheirIdAndChangeNothing) {
    test::MorphStream v3 = test::walkingSquare(3);
    v3.version = 0x0300;
    // 65535 frames of 255 x 255 are far more pixels than an animation may hold: refused before
    // any frame is drawn.
    test::MorphStream huge = test::walkingSquare(3);
    huge.frameCount = 0xFFFF;
    Bytes cut = test::writeMorph(test::walkingSquare(3));
    cut.resize(cut.size() / 2);
    struct Case {
        const char* what;
        Bytes stream;
        std::uint32_t id;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"version", test::writeMorph(v3), msg::kMorphVersionMismatch, KelMorphDecoder::kVersionMismatch},
        {"too many pixels", test::writeMorph(huge), msg::kAnimationNotDrawable,
         KelMorphDecoder::kTooManyPixels},
        {"cut", cut, 0, ""},
        {"empty", {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelDataAnimation animation;
        animation.kind = 1;
        animation.storedData = c.stream;
        animation.frameTimes = {1, 2};
        animation.decodeTimeMs = 9;
        try {
            animation.constructAnimationBitmaps(true);
            ADD_FAILURE() << "drawn";
        } catch (const KelModelError& error) {
            if (c.id != 0) {
                EXPECT_EQ(error.messageId(), c.id);
                EXPECT_EQ(error.what(), c.text);
            } else {
                EXPECT_TRUE(error.messageId() == msg::kAnimationNotDrawable ||
                            (error.messageId() >= msg::kMorphVersionMismatch &&
                             error.messageId() <= msg::kMorphOutOfMemory))
                    << error.messageId() << " " << error.what();
            }
        }
        EXPECT_TRUE(animation.workingData.empty());
        EXPECT_TRUE(animation.frameImages.empty());
        EXPECT_EQ(animation.frameTimes, (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(animation.decodeTimeMs, 9);
    }
}

}  // namespace
}  // namespace kel::forge
