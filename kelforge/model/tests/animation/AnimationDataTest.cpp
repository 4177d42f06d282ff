// The animation data object: its frame pictures drawn from its stream, the two data copies,
// copies that share the pictures, and streams the decoder refuses.

#include <gtest/gtest.h>
#include <cstdint>

#include <memory>
#include <string>
#include <vector>

#include "MorphWriter.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/ModelError.h"
#include "kelforge/MorphDrawings.h"
#include "kelforgedecoders/KelMorphDecoder.h"

namespace kel::forge::animation_data_test {
namespace {

// Gives the reference pictures by calling the decoder directly, without KelDataAnimation or
// MorphDrawings, so that a fault in either cannot also change what is expected.
std::vector<imagecodec::KelImage> drawnByDecoder(const Bytes& stream) {
    KelMorphDecoder decoder;
    std::vector<imagecodec::KelImage> images;
    decoder.renderAllFrames(stream, KelDecoderRect{0, 0, 255, 255}, images);
    return images;
}

void expectSamePictures(const std::vector<imagecodec::KelImage>& a,
                        const std::vector<imagecodec::KelImage>& b) {
    // The assertion ends only this helper, not the calling test. It keeps the loop from indexing
    // past the end of the shorter list. Pixels are compared by value, so shared and separate
    // pictures are both accepted.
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
        // This time and the two frame times below are leftovers that drawing must replace: the
        // time goes to 0, and five frames 60 apart give 0, 60, 120, 180 and 240.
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

// Kind 1 is the one that is drawn, and it returns 0. The others return their kind less one, so 0
// gives -1 and 3 gives 2, and leave every field as it was.
TEST(AnimationData, OtherKindsAreNotDrawn) {
    // The lowest kind (read from a damaged workspace) gives the highest, as 32-bit arithmetic
    // wraps, without overflowing.
    for (const std::int32_t kind : {0, 2, 3, INT32_MIN}) {
        KelDataAnimation animation;
        animation.kind = kind;
        animation.storedData = test::writeMorph(test::walkingSquare(2));
        animation.frameTimes = {7};
        animation.decodeTimeMs = 30;
        // The lowest kind is handled apart because kind - 1 would overflow a signed integer in the
        // test itself.
        EXPECT_EQ(animation.constructAnimationBitmaps(true), kind == INT32_MIN ? INT32_MAX : kind - 1);
        EXPECT_TRUE(animation.workingData.empty());
        EXPECT_TRUE(animation.frameImages.empty());
        EXPECT_EQ(animation.frameTimes, std::vector<std::int32_t>{7});
        EXPECT_EQ(animation.decodeTimeMs, 30);
    }
}

// Equal pixel addresses show that clone shares the picture memory and does not copy it. The object
// decoded again from the copy's stored bytes is compared by value, which holds whether or not its
// pictures are shared as well.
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
    // Only the count is raised, after walkingSquare has made three frames. At 65025 pixels a
    // frame, 65535 frames would come to 4261413375 pixels.
    huge.frameCount = 0xFFFF;
    Bytes cut = test::writeMorph(test::walkingSquare(3));
    cut.resize(cut.size() / 2);
    struct Case {
        const char* what;
        Bytes stream;
        std::uint32_t id;
        std::string text;
    };
    // An id of 0 means that no single id is expected: a stream that is cut or empty may fail at
    // different points of the decoding, so any id of the animation's own range is accepted for it.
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
        // A refused stream must leave the object as it was before the call, so results may be
        // stored only once the whole drawing has succeeded. The frame times and the decode time
        // were set beforehand to make an early change visible.
        EXPECT_TRUE(animation.workingData.empty());
        EXPECT_TRUE(animation.frameImages.empty());
        EXPECT_EQ(animation.frameTimes, (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(animation.decodeTimeMs, 9);
    }
}

// Eight resources of one stream, as a workspace holds them, each read from its stored form: one
// drawing for the eight, the pictures the decoder gives, freed when the last of them goes.
TEST(AnimationData, AnimationsOfOneStreamShareOneDrawing) {
    const Bytes stream = test::writeMorph(test::walkingSquare(6, 40));
    const Bytes other = test::writeMorph(test::walkingSquare(3, 40));
    // Only the stored copy is filled and nothing is drawn here, so the form holds the stream and
    // the pictures have to be made when it is read.
    const auto storedForm = [](const Bytes& bytes) {
        KelDataAnimation animation;
        animation.kind = 1;
        animation.storedData = bytes;
        Bytes form;
        animation.writeContents(form);
        return form;
    };
    const auto read = [](const Bytes& form) {
        BytePtr pos = form.data();
        return KelData::construct(pos, form.data() + form.size(), kWorkspaceVersion);
    };
    const std::vector<imagecodec::KelImage> expected = drawnByDecoder(stream);
    MorphDrawings& drawings = MorphDrawings::shared();
    // The shared store serves the whole process and may already hold drawings, so the checks below
    // use differences from these two counts and not absolute values.
    const std::uint64_t heldBefore = drawings.pixelsHeld();
    const std::size_t drawingsBefore = drawings.drawingsHeld();
    constexpr std::uint64_t kFramePixels = 255 * 255;
    {
        const Bytes form = storedForm(stream);
        std::vector<std::unique_ptr<KelData>> copies;
        for (int i = 0; i < 8; ++i) copies.push_back(read(form));
        // Six frames of 65025 pixels are 390150. Eight separate drawings would count eight times
        // as many.
        EXPECT_EQ(drawings.pixelsHeld() - heldBefore, 6 * kFramePixels);
        EXPECT_EQ(drawings.drawingsHeld() - drawingsBefore, 1u);
        const auto& first = static_cast<const KelDataAnimation&>(*copies.front());
        expectSamePictures(first.frameImages, expected);
        EXPECT_EQ(first.frameTimes, (std::vector<std::int32_t>{0, 40, 80, 120, 160, 200}));
        for (const auto& copy : copies) {
            const auto& c = static_cast<const KelDataAnimation&>(*copy);
            ASSERT_EQ(c.frameImages.size(), 6u);
            for (std::size_t i = 0; i < 6; ++i)
                EXPECT_EQ(c.frameImages[i].pixels().data(), first.frameImages[i].pixels().data()) << i;
        }
        // Another stream has a drawing of its own.
        const auto third = read(storedForm(other));
        EXPECT_EQ(drawings.pixelsHeld() - heldBefore, 9 * kFramePixels);
        // A picture changed in one animation changes only that one.
        auto& changed = static_cast<KelDataAnimation&>(*copies.back());
        // The picture shares its pixels with the other seven animations up to here, so the write
        // must give this one pixels of its own before changing them.
        changed.frameImages[0].setPixel(0, 0, 0x123456);
        EXPECT_EQ(first.frameImages[0].pixel(0, 0), expected[0].pixel(0, 0));
        // Drops seven animations, the changed one among them. The first still holds the drawing of
        // six frames and third the one of three, so the count stays at nine. After this line the
        // reference changed must not be used.
        copies.resize(1);
        EXPECT_EQ(drawings.pixelsHeld() - heldBefore, 9 * kFramePixels);
    }
    EXPECT_EQ(drawings.pixelsHeld(), heldBefore);
    EXPECT_EQ(drawings.drawingsHeld(), drawingsBefore);
}

// The drawings held at once stay within their limit: a stream past it is refused before it is
// drawn, and fits again once a drawing is let go.
TEST(AnimationData, DrawingsHeldStayWithinTheirLimit) {
    constexpr std::uint64_t kFramePixels = 255 * 255;
    // A store of its own with room for eight frames, or 520200 pixels, so the limit is reached
    // quickly and the shared store plays no part.
    MorphDrawings drawings(8 * kFramePixels);
    const Bytes five = test::writeMorph(test::walkingSquare(5));
    const Bytes three = test::writeMorph(test::walkingSquare(3));
    const Bytes four = test::writeMorph(test::walkingSquare(4));
    auto a = drawings.draw(five);
    auto again = drawings.draw(five);
    // The second request for the same stream returns the same drawing and adds nothing to the
    // count. That is why three more frames still fit: 5 + 3 = 8, and reaching the limit exactly is
    // allowed.
    EXPECT_EQ(a, again);
    auto b = drawings.draw(three);
    EXPECT_EQ(drawings.pixelsHeld(), 8 * kFramePixels);
    try {
        // Four more frames would make twelve. The refusal must leave the two drawings already held
        // as they are.
        drawings.draw(four);
        ADD_FAILURE() << "drawn past the limit";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), KelMorphDecoder::kPastAllowance);
    }
    EXPECT_EQ(drawings.drawingsHeld(), 2u);
    a.reset();
    EXPECT_EQ(drawings.pixelsHeld(), 8 * kFramePixels) << "still held by its other user";
    // With its last user gone the drawing of five frames is freed and three frames remain, held by
    // b. The four refused before now fit, which makes seven.
    again.reset();
    const auto c = drawings.draw(four);
    EXPECT_EQ(c->frames.size(), 4u);
    EXPECT_EQ(drawings.pixelsHeld(), 7 * kFramePixels);
}

}  // namespace
}  // namespace kel::forge::animation_data_test
