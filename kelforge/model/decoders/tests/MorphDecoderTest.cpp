// The morph decoder over the animation packets of a model's first track: placing frames in time,
// windows that go on and windows that start elsewhere, the engine's failures as texts, masks, and
// every frame of a stream drawn at once.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "MorphWriter.h"
#include "kelforgedecoders/KelMorphDecoder.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelFile.h"

namespace kel::forge::morph_decoder_test {
namespace {

using test::Bytes;
using test::MorphAttribute;
using test::MorphCoord;
using test::MorphGeometry;
using test::MorphKeyShape;
using test::MorphOp;
using test::MorphSegment;
using test::MorphSegmentShape;
using test::MorphStream;
using test::MorphTag;

// Side of the square output rectangle in pixels, used by configure() and by the loops over image
// and mask.
constexpr int kSide = 64;

// A filled square with a red outline (no background) that moves right over `steps` steps.
MorphStream movingSquare(unsigned steps = 4) {
    // The colour words hold blue in the top byte, then green, then red: pen 0x0000FF00 is drawn as
    // red and fill 0xFF000000 as blue. The target is the same square 2000 units further right.
    // With the default 4 steps there are 5 frames, 0 to 4, which is why the tests below use 5 and
    // 9 as bad frame numbers.
    MorphStream s;
    s.keyShapes = {
        MorphKeyShape{4,
                      {MorphAttribute::pen(0x0000FF00), MorphAttribute::fill(0xFF000000)},
                      MorphGeometry{{400, 400}, {{400, 400}, {1600, 400}, {1600, 1600}, {400, 1600}}}}};
    MorphSegment segment;
    segment.steps = steps;
    MorphSegmentShape target;
    target.type = 4;
    target.opCode = 3;
    target.ops = {MorphOp{3, 0, {}, std::nullopt}};
    target.geometry = MorphGeometry{{2400, 400}, {{2400, 400}, {3600, 400}, {3600, 1600}, {2400, 1600}}};
    segment.shapes = {target};
    s.segments = {segment};
    test::countFrames(s);
    return s;
}

// Makes one animation event. Type 1 carries a stream and type 2 a frame number; a format other
// than 1 makes an event that the decoder is expected to pass over.
std::unique_ptr<model::KelEvent> packet(int type, std::uint32_t time, const Bytes& data, int format = 1) {
    auto event = std::make_unique<model::KelEventAnimPkt>(5);
    event->setPacketType(type);
    event->setFormat(format);
    event->setImageData(model::KelByteSpan(data));
    event->setTime(time);
    return event;
}

std::unique_ptr<model::KelEvent> dataAt(std::uint32_t time, const Bytes& stream) {
    return packet(1, time, stream);
}

std::unique_ptr<model::KelEvent> frameAt(std::uint32_t time, std::uint16_t number) {
    // The frame number is two bytes, high byte first: 258 becomes 1, 2.
    return packet(2, time, Bytes{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)});
}

// Holds a model with a single empty track, which each test fills with add() before calling
// configure(). The decoder keeps its place between calls of window(), so the order of the windows
// in a test is part of what it checks.
class MorphDecoder : public ::testing::Test {
protected:
    MorphDecoder() {
        model::KelFile::clearTracks(model.tracks);
        model.tracks.resize(1);
    }
    void add(std::unique_ptr<model::KelEvent> event) { model.tracks[0].push_back(std::move(event)); }
    void configure() { decoder.configure(model, format, KelDecoderRect{0, 0, kSide, kSide}, nullptr); }
    // The times of the frames one window gives.
    std::vector<double> window(double begin, double end, int percent = 100, double tempoChange = 0.0) {
        // Drops the frames of the window before, so a test that compares pictures across windows
        // has to copy the image first.
        out.frames.clear();
        decoder.decode(KelDecodeRequest{out, model, format, percent, tempoChange, begin, end});
        std::vector<double> times;
        for (const auto& frame : out.frames) times.push_back(frame->time);
        return times;
    }
    // Gives the text of the error thrown by the window, or "(none)". Frames placed before the
    // error stay in out.
    std::string failure(double begin, double end) {
        try {
            window(begin, end);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(none)";
    }

    model::KelFile model;
    KelDecoderFormat format;
    KelSynthRenderInfo out;
    KelMorphDecoder decoder;
};

TEST_F(MorphDecoder, ConfigureClearsTheAudioFormat) {
    format.samplingRate = 44100;
    format.channels = 2;
    configure();
    // The decoder changes the caller's format object, so the sampling rate and channels set above
    // must be gone after configure().
    EXPECT_EQ(format.samplingRate, 0);
    EXPECT_EQ(format.channels, 0);
    EXPECT_TRUE(window(0, 1000).empty());
}

TEST_F(MorphDecoder, SpeedScalesTimesAfterTheTempoChange) {
    add(dataAt(0, test::writeMorph(movingSquare())));
    add(frameAt(1000, 1));
    add(frameAt(3000, 2));
    configure();
    // At 200 percent the events at 1000 and 3000 fall at 500 and 1500, and the window up to 600
    // holds the first only. The next window ends at 400, before either of them.
    EXPECT_EQ(window(0, 600, 200), (std::vector<double>{500}));
    configure();
    EXPECT_EQ(window(0, 400, 200), (std::vector<double>{}));
    // From a change at 2000 ms: 1000 stays, 3000 becomes 2000 + 1000 / 0.5.
    configure();
    EXPECT_EQ(window(0, 5000, 50, 2000), (std::vector<double>{1000, 4000}));
}

TEST_F(MorphDecoder, WindowsGoOnOrStartAgain) {
    add(dataAt(0, test::writeMorph(movingSquare())));
    add(frameAt(100, 0));
    add(frameAt(500, 3));
    configure();
    EXPECT_EQ(window(0, 300), (std::vector<double>{100}));
    // Copied because the next window() call clears out.frames.
    const imagecodec::KelImage first = out.frames[0]->image;
    // Going on: the last frame shows from the window's start until the next one.
    EXPECT_EQ(window(300, 400), (std::vector<double>{300}));
    // The sizes are compared too, since std::equal takes its length from the first picture only.
    EXPECT_EQ(out.frames[0]->image.pixels().size(), first.pixels().size());
    EXPECT_TRUE(
        std::equal(first.pixels().begin(), first.pixels().end(), out.frames[0]->image.pixels().begin()));
    // The frame of the event at 100 is repeated at the window's start, then the event at 500
    // brings frame 3. Index 1 below is therefore the new picture.
    EXPECT_EQ(window(400, 700), (std::vector<double>{400, 500}));
    EXPECT_FALSE(
        std::equal(first.pixels().begin(), first.pixels().end(), out.frames[1]->image.pixels().begin()));
    // Elsewhere: back to the first event, the data loaded again.
    EXPECT_EQ(window(50, 200), (std::vector<double>{100}));
    EXPECT_EQ(window(0, 300), (std::vector<double>{100}));
    // Starting after a frame event: nothing drawn yet to repeat.
    EXPECT_EQ(window(200, 400), (std::vector<double>{}));
}

TEST_F(MorphDecoder, PacketFailures) {
    const Bytes good = test::writeMorph(movingSquare());
    MorphStream v3 = movingSquare();
    v3.version = 0x0300;
    Bytes corrupt = good;
    corrupt[0] = 'M';
    // A key frame larger than the decoder's work buffer.
    MorphStream big;
    // 60 shapes of 250 points make 15000 points. The coordinates vary with p and i, so
    // neighbouring points and shapes are not equal.
    for (int i = 0; i < 60; ++i) {
        MorphGeometry g{{10, 10}, {}};
        for (int p = 0; p < 250; ++p) g.points.push_back({10 + p * 8, 10 + (p % 7) * 100 + i});
        big.keyShapes.push_back(MorphKeyShape{4, {}, g});
    }
    big.frameCount = 1;
    big.keyFrameCount = 1;
    // Each case starts with a fresh track and a new configure(), so the failure of one case does
    // not reach the next. The same decoder serves them all.
    auto run = [&](const char* name, std::vector<std::unique_ptr<model::KelEvent>> events,
                   const std::string& text) {
        SCOPED_TRACE(name);
        model::KelFile::clearTracks(model.tracks);
        model.tracks.resize(1);
        for (auto& event : events) add(std::move(event));
        configure();
        EXPECT_EQ(failure(0, 10000), text);
    };
    // Moves the events in one at a time, because a braced initializer list would have to copy them
    // and unique_ptr cannot be copied.
    auto list = [](auto... events) {
        std::vector<std::unique_ptr<model::KelEvent>> v;
        (v.push_back(std::move(events)), ...);
        return v;
    };
    run("frame id of 3 bytes", list(dataAt(0, good), packet(2, 100, Bytes{0, 0, 1})),
        KelMorphDecoder::kFrameIdSize);
    run("frame id of 1 byte", list(dataAt(0, good), packet(2, 100, Bytes{0})), KelMorphDecoder::kFrameIdSize);
    // Events are taken in order, so data at 200 comes too late for the frame at 100.
    run("frame before data", list(frameAt(100, 0), dataAt(200, good)), KelMorphDecoder::kNotPrepared);
    run("version", list(dataAt(0, test::writeMorph(v3)), frameAt(100, 0)), KelMorphDecoder::kVersionMismatch);
    run("corrupted", list(dataAt(0, corrupt), frameAt(100, 0)), KelMorphDecoder::kCorrupted);
    run("frame number", list(dataAt(0, good), frameAt(100, 5)), KelMorphDecoder::kBadFrameId);
    run("memory", list(dataAt(0, test::writeMorph(big)), frameAt(100, 0)), KelMorphDecoder::kOutOfMemory);
    // Shows that the decoder still works after the failures above, and that the text comparison
    // can also find no error.
    run("good stream", list(dataAt(0, good), frameAt(100, 0)), "(none)");
    // A speed of zero or below cannot scale a time and must be refused, even with the good stream
    // of the last case still in the track.
    EXPECT_THROW(window(0, 100, 0), std::runtime_error);
    EXPECT_THROW(window(0, 100, -5), std::runtime_error);
}

TEST_F(MorphDecoder, FramesBeforeAFailureStayInTheOutput) {
    add(dataAt(0, test::writeMorph(movingSquare())));
    add(frameAt(100, 0));
    add(frameAt(200, 9));
    configure();
    // The stream has frames 0 to 4, so number 9 fails after the frame at 100 has been placed.
    EXPECT_EQ(failure(0, 1000), KelMorphDecoder::kBadFrameId);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0]->time, 100);
}

TEST_F(MorphDecoder, OtherFormatsAndPacketsArePassedOver) {
    add(dataAt(0, test::writeMorph(movingSquare())));
    // In format 1 either of these two packets would matter: the three-byte frame number would
    // fail, and the junk data would replace the loaded stream. The frame at 200 is drawn only if
    // both are passed over.
    add(packet(2, 100, Bytes{0, 0, 7}, 2));
    add(packet(1, 150, Bytes{1, 2, 3}, 3));
    add(frameAt(200, 1));
    configure();
    EXPECT_EQ(window(0, 1000), (std::vector<double>{200}));
}

// Without a background the mask is white exactly where the shapes paint; with one, everywhere.
TEST_F(MorphDecoder, MasksFollowTheBackground) {
    MorphStream plain = movingSquare();
    MorphStream backed = movingSquare();
    backed.keyTags = {MorphTag::background(0x00FF0000)};
    for (const MorphStream* stream : {&plain, &backed}) {
        SCOPED_TRACE(stream == &plain ? "no background" : "background");
        // The track still holds the events of the first stream in the second round, so it is
        // emptied before the new ones are added.
        model::KelFile::clearTracks(model.tracks);
        model.tracks.resize(1);
        add(dataAt(0, test::writeMorph(*stream)));
        add(frameAt(10, 2));
        configure();
        ASSERT_EQ(window(0, 100).size(), 1u);
        const imagecodec::KelImage& image = out.frames[0]->image;
        const imagecodec::KelImage& mask = out.frames[0]->mask;
        ASSERT_EQ(image.width(), static_cast<std::uint32_t>(kSide));
        ASSERT_EQ(mask.height(), static_cast<std::uint32_t>(kSide));
        int painted = 0, wrong = 0;
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < kSide; ++x) {
                // The top byte is left out of the comparison; only the three colour bytes count.
                const std::uint32_t colour = image.pixel(x, y) & 0xFFFFFF;
                const std::uint32_t m = mask.pixel(x, y) & 0xFFFFFF;
                if (stream == &backed) {
                    // With a background, each pixel must be white in the mask and none may be
                    // white in the picture, as green covers the paper.
                    wrong += m != 0xFFFFFF;
                    wrong += colour == 0xFFFFFF;  // the background is green
                } else {
                    painted += colour != 0xFFFFFF;
                    // The square is red and blue on white paper, so any pixel that is not white
                    // was painted. The mask must be white there and black elsewhere.
                    wrong += m != (colour != 0xFFFFFF ? 0xFFFFFFu : 0u);
                }
            }
        EXPECT_EQ(wrong, 0);
        if (stream == &plain) {
            // A blank picture with a black mask would also count no wrong pixels, so the square
            // must really have been drawn.
            EXPECT_GT(painted, 100);
        }
    }
}

TEST(MorphRenderAll, EveryFrameAtTheRectangleSize) {
    MorphStream s = movingSquare(5);
    s.frameInterval = 120;
    KelMorphDecoder decoder;
    std::vector<imagecodec::KelImage> images;
    // The rectangle is given by its edges: 58 - 10 = 48 wide and 52 - 20 = 32 high, whatever its
    // offset.
    const auto header = decoder.renderAllFrames(test::writeMorph(s), KelDecoderRect{10, 20, 58, 52}, images);
    EXPECT_EQ(header[0], s.value);
    // Two 16-bit values share each word: the version 0x0200 is low and the interval 120 high. In
    // the next word the low half is the frame count, the key frame plus 5 steps making 6.
    EXPECT_EQ(header[1], 0x0200u | (120u << 16));
    EXPECT_EQ(header[2], 6u | (2u << 16));
    ASSERT_EQ(images.size(), 6u);
    for (const auto& image : images) {
        EXPECT_EQ(image.bitsPerPixel(), 24u);
        EXPECT_EQ(image.width(), 48u);
        EXPECT_EQ(image.height(), 32u);
    }
    EXPECT_FALSE(
        std::equal(images[0].pixels().begin(), images[0].pixels().end(), images[5].pixels().begin()));
    // 0x00RRGGBB pictures: the key frame's red outline, blue fill and white paper (nothing else).
    const std::set<std::uint32_t> colours(images[0].pixels().begin(), images[0].pixels().end());
    // An exact set also shows that edges are not blended, since a mixed colour would add an entry.
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0x00FF0000, 0x000000FF, 0x00FFFFFF}));
}

// A small stream can ask for thousands of frames: refused before any is drawn.
TEST(MorphRenderAll, TooManyFramePixelsAreRefused) {
    MorphStream s = movingSquare(1);
    // Only the stated count is raised: 2100 * 255 * 255 is about 136.6 million pixels, although
    // one step gives just 2 frames.
    s.frameCount = 2100;
    KelMorphDecoder decoder;
    std::vector<imagecodec::KelImage> images;
    try {
        decoder.renderAllFrames(test::writeMorph(s), KelDecoderRect{0, 0, 255, 255}, images);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        // The text is compared because a count beyond the stream's frames is an error too; this
        // one must come from the pixel limit.
        EXPECT_STREQ(e.what(), KelMorphDecoder::kTooManyPixels);
    }
    EXPECT_TRUE(images.empty());
    // Within the limit at a smaller size.
    s.frameCount = 2;
    EXPECT_EQ(
        decoder.renderAllFrames(test::writeMorph(s), KelDecoderRect{0, 0, 255, 255}, images)[2] & 0xFFFF, 2u);
    EXPECT_EQ(images.size(), 2u);
}

TEST(MorphRenderAll, EngineFailuresAreThrown) {
    MorphStream s = movingSquare(1);
    // One decoder goes through all the cases here, so each call also runs after the failure before
    // it.
    s.version = 0x0100;
    KelMorphDecoder decoder;
    std::vector<imagecodec::KelImage> images;
    EXPECT_THROW(decoder.renderAllFrames(test::writeMorph(s), KelDecoderRect{0, 0, 16, 16}, images),
                 std::runtime_error);
    // A frame count beyond the stream's frames.
    s = movingSquare(1);
    // One step gives 2 frames, so the count of 5 runs past the end. At 16 by 16 that is 1280
    // pixels, far below the refused amount, so the pixel limit plays no part.
    s.frameCount = 5;
    EXPECT_THROW(decoder.renderAllFrames(test::writeMorph(s), KelDecoderRect{0, 0, 16, 16}, images),
                 std::runtime_error);
    // The decoder stays usable.
    images.clear();
    EXPECT_EQ(
        decoder.renderAllFrames(test::writeMorph(movingSquare(1)), KelDecoderRect{0, 0, 16, 16}, images)[2] &
            0xFFFF,
        2u);
}

}  // namespace
}  // namespace kel::forge::morph_decoder_test
