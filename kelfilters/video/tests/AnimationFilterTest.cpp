// The animation filter's frames: Wex streams at every depth against wexrender's indices and the
// colour rules, placements and clipping, control actions, the end of the stream on input it
// cannot show, adapter replacement, SVG through a fake player and SVG skipped without one.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>

#include "AnimationStreams.h"
#include "HeapSample.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "kelvideo/AnimationFrames.h"
#include "kelvideo/CKELAnimationFilter.h"
#include "kelvideo/CKELSvgAnimation.h"
#include "testsupport/ScratchDir.h"

namespace kel::filters::test {

using namespace kel::video;

namespace {

using kel::com::ComPtr;
using kel::graph::HRESULT;
using kel::graph::MediaType;
using kel::picture::Picture;
using Outcome = CKELAnimationFilter::Outcome;

// expectedFrames runs this program to decode the reference frames, so the first test needs it
// built under KEL_BINARY_DIR; the other tests get by without it.
const std::string kWexRender = std::string(KEL_BINARY_DIR) + "/bin/wexrender";
// Alpha sits in the top byte, so this is white at alpha 0. Screens are compared word for word, so
// the white matters even where nothing shows.
constexpr std::uint32_t kClear = 0x00FFFFFF;
enum Engine : std::int32_t { kWex = 0, kSvg = 1 };

// The format block holds the width, the height, the position flag and a zero, in that order. The
// flag decides how x and y of a frame command are read when its placement code is 3: pixels when
// 1, per cent of the image's own size when 0.
MediaType screenType(std::int32_t width, std::int32_t height, bool pixelPositions) {
    std::vector<std::uint8_t> block;
    for (std::int32_t v : {width, height, pixelPositions ? 1 : 0, 0}) appendField(block, v);
    return MediaType(kel::graph::MEDIATYPE_Video, MEDIASUBTYPE_KelAnimation, FORMAT_KelFrame, block);
}

// Gives a filter whose input type is already agreed, since the screen size and the position flag
// come from that type. The checks are EXPECT because an ASSERT needs a function that returns void.
ComPtr<CKELAnimationFilter> makeFilter(std::int32_t width, std::int32_t height, bool pixelPositions = false) {
    auto* filter = new CKELAnimationFilter();
    // This reference is the one adopt takes over on the next line, so the returned pointer owns
    // the filter without adding another.
    filter->NonDelegatingAddRef();
    auto owner = ComPtr<CKELAnimationFilter>::adopt(filter);
    const MediaType type = screenType(width, height, pixelPositions);
    EXPECT_EQ(filter->CheckInputType(type), kel::base::S_OK);
    EXPECT_EQ(filter->SetMediaType(kel::graph::PINDIR_INPUT, type), kel::base::S_OK);
    return owner;
}

// The screen the frame makes: transparent white with `image` (width x height pixels, top row
// first) copied at (x, y), cut at the screen's edges.
std::vector<std::uint32_t> placedScreen(std::int32_t screenWidth, std::int32_t screenHeight,
                                        const std::vector<std::uint32_t>& image, std::int64_t width,
                                        std::int64_t height, std::int64_t x, std::int64_t y) {
    // The cast makes the product a size_t, so it is not computed in 32 bits.
    std::vector<std::uint32_t> screen(std::size_t(screenWidth) * screenHeight, kClear);
    for (std::int64_t row = 0; row < height; ++row)
        for (std::int64_t column = 0; column < width; ++column) {
            // The sums need 64 bits: with x at INT_MAX, column 1 would already overflow a 32-bit
            // integer. An image placed that far out just leaves the screen clear.
            const std::int64_t sx = x + column, sy = y + row;
            if (sx >= 0 && sx < screenWidth && sy >= 0 && sy < screenHeight)
                screen[std::size_t(sy * screenWidth + sx)] = image[std::size_t(row * width + column)];
        }
    return screen;
}

// The frames wexrender gives for the stream, as the colours the rules give their indices.
std::vector<std::vector<std::uint32_t>> expectedFrames(const StreamSpec& spec, const AnimBytes& stream,
                                                       const std::filesystem::path& dir) {
    std::vector<std::vector<std::uint32_t>> frames;
    for (unsigned f = 0; f < kStreamFrames; ++f) {
        // Frames are numbered from 0, as in the filter's frame commands, so expected[f] belongs to
        // command f.
        const auto reference = wexrenderFrame(kWexRender, stream, spec.depth, f, dir);
        if (!reference || reference->width != spec.width || reference->height != spec.height) {
            // ADD_FAILURE does not stop the test. The empty result does, through the caller's
            // check of the frame count.
            ADD_FAILURE() << "wexrender gave no frame " << f;
            return {};
        }
        std::vector<std::uint32_t> colours;
        // The indices go through the test's own colour rule, not through the filter's colour
        // table, so a mistake in that table shows as a difference.
        for (std::uint8_t index : reference->indices) colours.push_back(referenceColour(spec, index));
        frames.push_back(std::move(colours));
    }
    return frames;
}

// Loads each stream into a fresh filter and compares whole screens, so a pixel drawn outside the
// image fails the test as surely as a wrong colour inside it.
TEST(AnimationFilter, WexFramesAtEveryDepthEqualWexrendersIndicesInTheirColours) {
    kel::testsupport::ScratchDir dir("animfilter");
    const std::vector<StreamSpec> specs = {
        {.depth = 1},
        {.depth = 2},
        {.depth = 4},
        {.depth = 8},
        {.depth = 8, .palette = true},
        {.depth = 8, .palette = true, .transparent = {0, 150}},
        {.depth = 4, .transparent = {3}},
        {.depth = 1, .width = 200, .height = 40, .transparent = {1}},
    };
    for (const StreamSpec& spec : specs) {
        SCOPED_TRACE("depth " + std::to_string(spec.depth) + (spec.palette ? " with palette" : "") +
                     " transparent " + std::to_string(spec.transparent.size()));
        const AnimBytes stream = animationStream(spec);
        const auto expected = expectedFrames(spec, stream, dir.path());
        ASSERT_EQ(expected.size(), kStreamFrames);
        auto filter = makeFilter(240, 320);
        Picture frame;
        // A load only prepares the adapter. NoFrame is its success result here; the pictures come
        // from the frame commands that follow.
        ASSERT_EQ(filter->Process(loadSample(kWex, stream), frame), Outcome::NoFrame);
        for (unsigned f = 0; f < kStreamFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            // Centred at the bottom.
            ASSERT_EQ(filter->Process(frameSample(kWex, 1, 2, 0, 0, static_cast<std::int32_t>(f)), frame),
                      Outcome::Frame);
            ASSERT_EQ(frame.width(), 240);
            ASSERT_EQ(frame.height(), 320);
            // Code 1 centres across and code 2 puts the image at the bottom. The 200 x 40 stream,
            // for example, lands at x = (240 - 200) / 2 = 20 and y = 320 - 40 = 280.
            const auto want = placedScreen(240, 320, expected[f], spec.width, spec.height,
                                           (240 - spec.width) / 2, 320 - spec.height);
            EXPECT_EQ(picturePixels(frame), want);
        }
    }
}

// Checks placement alone: the image is taken from the filter itself at the top left corner, then
// expected unchanged at the other positions. Its colours are the concern of the test above.
TEST(AnimationFilter, PlacesTheFrameByItsCodesAndCutsItAtTheScreensEdges) {
    const StreamSpec spec{.depth = 8};
    const AnimBytes stream = animationStream(spec);
    struct Case {
        std::int32_t horizontal, vertical, x, y;
        bool pixels;
        // 64 bits wide, as the per cent case with INT_MIN and INT_MAX gives products that do not
        // fit in 32.
        std::int64_t wantX, wantY;
    };
    // The image is 80 x 60 on a 240 x 320 screen. Codes 0, 1 and 2 mean left, centre and right, or
    // top, middle and bottom: code 2 across gives 240 - 80 = 160, code 1 down gives (320 - 60) / 2
    // = 130. Code 3 takes x and y: 50 and 10 per cent give 80 * 50 / 100 = 40 and 60 * 10 / 100 =
    // 6. Other codes, such as 7 and -1, give 0 and ignore x and y.
    const Case cases[] = {
        {1, 2, 0, 0, false, 80, 260},
        {0, 0, 0, 0, false, 0, 0},
        {2, 1, 0, 0, false, 160, 130},
        {3, 3, 50, 10, false, 40, 6},
        {3, 3, 50, 10, true, 50, 10},
        {3, 3, -30, 290, true, -30, 290},
        {3, 3, 230, -50, true, 230, -50},
        {3, 3, INT_MAX, INT_MIN, true, INT_MAX, INT_MIN},
        {3, 3, INT_MIN, INT_MAX, false, 80LL * INT_MIN / 100, 60LL * INT_MAX / 100},
        {7, -1, 5, 5, true, 0, 0},
    };
    auto reference = makeFilter(240, 320);
    Picture alone;
    ASSERT_EQ(reference->Process(loadSample(kWex, stream), alone), Outcome::NoFrame);
    // Codes 0 and 0 put the image at the origin, where the screen holds all of it, so it can be
    // cut out whole below.
    ASSERT_EQ(reference->Process(frameSample(kWex, 0, 0, 0, 0, 0), alone), Outcome::Frame);
    std::vector<std::uint32_t> image;
    for (std::int32_t y = 0; y < spec.height; ++y) {
        const auto row = picturePixels(alone);
        // The picture's rows are 240 pixels long, the screen's width, so image row y starts at y *
        // 240 and only its first spec.width pixels are kept.
        image.insert(image.end(), row.begin() + y * 240, row.begin() + y * 240 + spec.width);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.horizontal) + "/" + std::to_string(c.vertical) + " (" +
                     std::to_string(c.x) + ", " + std::to_string(c.y) + ")" +
                     (c.pixels ? " pixels" : " per cent"));
        // The position flag belongs to the input type, so each case needs a filter of its own.
        auto filter = makeFilter(240, 320, c.pixels);
        Picture frame;
        ASSERT_EQ(filter->Process(loadSample(kWex, stream), frame), Outcome::NoFrame);
        ASSERT_EQ(filter->Process(frameSample(kWex, c.horizontal, c.vertical, c.x, c.y, 0), frame),
                  Outcome::Frame);
        EXPECT_EQ(picturePixels(frame),
                  placedScreen(240, 320, image, spec.width, spec.height, c.wantX, c.wantY));
    }

    // A frame larger than the screen, centred: only its middle shows.
    auto small = makeFilter(50, 20);
    Picture frame;
    ASSERT_EQ(small->Process(loadSample(kWex, stream), frame), Outcome::NoFrame);
    ASSERT_EQ(small->Process(frameSample(kWex, 1, 1, 0, 0, 0), frame), Outcome::Frame);
    // Centring gives negative positions when the image is larger: (50 - 80) / 2 = -15 and (20 -
    // 60) / 2 = -20. The image's first 15 columns and 20 rows are cut off.
    EXPECT_EQ(picturePixels(frame), placedScreen(50, 20, image, spec.width, spec.height, -15, -20));
}

// Control samples need no load before them: the filter here has no adapter when action 2 asks for
// the clear frame.
TEST(AnimationFilter, ClearActionGivesATransparentFrameOtherActionsNone) {
    auto filter = makeFilter(30, 20);
    Picture frame;
    EXPECT_EQ(filter->Process(controlSample(0), frame), Outcome::NoFrame);
    EXPECT_EQ(filter->Process(controlSample(1), frame), Outcome::NoFrame);
    ASSERT_EQ(filter->Process(controlSample(2), frame), Outcome::Frame);
    EXPECT_EQ(picturePixels(frame), std::vector<std::uint32_t>(30 * 20, kClear));
}

// Transform over heap samples of exactly their size, so that the address sanitizer sees any
// read past the sample or write past the frame.
HRESULT transform(CKELAnimationFilter& filter, const AnimBytes& sample, std::int32_t width,
                  std::int32_t height) {
    // The caller passes the same width and height as to makeFilter, because the output buffer is
    // sized from them and not from the filter.
    keltest::HeapSample input(sample.size());
    kel::graph::BYTE* in = nullptr;
    input.GetPointer(&in);
    // An empty vector may give a null pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!sample.empty()) std::memcpy(in, sample.data(), sample.size());
    input.SetActualDataLength(static_cast<kel::graph::LONG>(sample.size()));
    keltest::HeapSample output(std::size_t(width) * height * 4);
    // The tests read three results: S_OK for a frame, S_FALSE for a sample that gives none, and
    // E_FAIL for the end of the stream.
    return filter.Transform(&input, &output);
}

TEST(AnimationFilter, InputItCannotShowEndsTheStream) {
    const StreamSpec spec{.depth = 4};
    const AnimBytes good = animationStream(spec);
    // Copies the good stream with one byte replaced. The use of at() makes an offset past the end
    // throw instead of writing outside the copy.
    auto with = [&](std::size_t at, std::uint8_t value) {
        AnimBytes bytes = good;
        bytes.at(at) = value;
        return bytes;
    };
    AnimBytes cut = good;
    cut.resize(good.size() / 2);
    // Depth 16 is above the limit of 8 the Wex adapter gives the engine, so this stream must fail
    // at its load.
    WexWriter deep;
    deep.header({WexWriter::subScreen(8, 8, 16), WexWriter::subFrames(1)});
    deep.frame(0, {});
    deep.end();
    // Depth 3 is below that limit, so the load passes. The failure has to come from the frame
    // command, which is why this case has two samples.
    WexWriter threeBits;
    threeBits.header({WexWriter::subScreen(8, 8, 3), WexWriter::subFrames(1)});
    threeBits.frame(0, {});
    threeBits.end();
    const AnimBytes load = loadSample(kWex, good);
    const AnimBytes frame0 = frameSample(kWex, 1, 1, 0, 0, 0);
    AnimBytes shortLoad = loadSample(kWex, {});
    shortLoad.resize(12);
    AnimBytes shortFrame = frame0;
    shortFrame.resize(24);

    struct Case {
        const char* name;
        std::vector<AnimBytes> samples;  // all but the last give S_FALSE
    };
    // kStreamFrames itself is the first number past the end, as frames count from 0. The Wex
    // adapter casts the frame number to unsigned, so -1 would reach the engine as 4294967295. A
    // changed byte 3 or an empty stream fails the adapter's magic check, while the magic alone
    // passes it and has to fail later. In the samples written out as bytes, the first four are the
    // kind, low byte first.
    const std::vector<Case> cases = {
        {"frame command before any load", {frame0}},
        {"frame command for engine -1", {load, frameSample(-1, 1, 1, 0, 0, 0)}},
        {"frame command for engine 2", {load, frameSample(2, 1, 1, 0, 0, 0)}},
        {"load for engine -1", {loadSample(-1, good)}},
        {"frame beyond the stream's frames", {load, frameSample(kWex, 1, 1, 0, 0, kStreamFrames)}},
        {"frame 65535", {load, frameSample(kWex, 1, 1, 0, 0, 65535)}},
        {"frame -1", {load, frameSample(kWex, 1, 1, 0, 0, -1)}},
        {"no WEX magic", {loadSample(kWex, with(3, 'X'))}},
        {"version 3", {loadSample(kWex, with(4, 3))}},
        {"stream cut in half", {loadSample(kWex, cut)}},
        {"stream of its magic alone", {loadSample(kWex, {'W', 'E', 'X', 0})}},
        {"empty stream", {loadSample(kWex, {})}},
        {"depth above 8", {loadSample(kWex, deep.finish())}},
        {"depth 3", {loadSample(kWex, threeBits.finish()), frameSample(kWex, 1, 1, 0, 0, 0)}},
        {"load shorter than its head", {shortLoad}},
        {"frame command shorter than its fields", {load, shortFrame}},
        {"control without its action", {AnimBytes{0, 0, 0, 0}}},
        {"unknown kind", {controlSample(0), AnimBytes{7, 0, 0, 0, 1, 0, 0, 0}}},
        {"sample of two bytes", {AnimBytes{1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = makeFilter(64, 48);
        // Stops one short of the end; the last sample is kept for the E_FAIL check. An early
        // failure here would otherwise pass for the one the case is about.
        for (std::size_t i = 0; i + 1 < c.samples.size(); ++i)
            ASSERT_EQ(transform(*filter, c.samples[i], 64, 48), kel::base::S_FALSE);
        EXPECT_EQ(transform(*filter, c.samples.back(), 64, 48), kel::base::E_FAIL);
    }
}

// No exact picture is expected, only a permitted result. Offsets go up in steps of three, and each
// gives one shortened and one altered stream.
TEST(AnimationFilter, DamagedStreamsEitherLoadAndRenderWithinTheScreenOrEndTheStream) {
    const AnimBytes good = animationStream({.depth = 2});
    // Every cut and a damaged byte at every offset: whatever the engine makes of it, the frame
    // stays within the output and nothing is read past the sample (the sanitizers watch).
    for (std::size_t at = 0; at < good.size(); at += 3) {
        SCOPED_TRACE(at);
        // Holds the bytes before the offset, so the first round, at 0, tries an empty stream.
        AnimBytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at));
        AnimBytes damaged = good;
        // XOR with a value other than zero changes the byte whatever it was: 0x00 becomes 0xA5 and
        // 0xA5 becomes 0x00.
        damaged[at] ^= 0xA5;
        for (const AnimBytes& stream : {cut, damaged}) {
            auto filter = makeFilter(40, 30);
            const HRESULT loaded = transform(*filter, loadSample(kWex, stream), 40, 30);
            // S_OK is not allowed here, since it would mean that a load gave a frame.
            ASSERT_TRUE(loaded == kel::base::S_FALSE || loaded == kel::base::E_FAIL);
            if (loaded != kel::base::S_FALSE) continue;
            // The loop goes on after a failed frame. A failed render takes the Wex adapter off the
            // engine, so the next render that reaches it has to load the stream again first.
            for (std::int32_t f = 0; f < 4; ++f) {
                const HRESULT hr = transform(*filter, frameSample(kWex, 1, 1, 0, 0, f), 40, 30);
                EXPECT_TRUE(hr == kel::base::S_OK || hr == kel::base::E_FAIL);
            }
        }
    }
}

TEST(AnimationFilter, ALoadReplacesTheAdapterWhateverEngineTheFrameCommandNames) {
    // The first stream is larger both ways, so anything left of it would show beside or below the
    // second.
    const StreamSpec first{.depth = 8, .width = 80, .height = 60};
    const StreamSpec second{.depth = 1, .width = 40, .height = 30};
    auto filter = makeFilter(240, 320);
    Picture a, b;
    ASSERT_EQ(filter->Process(loadSample(kWex, animationStream(first)), a), Outcome::NoFrame);
    ASSERT_EQ(filter->Process(loadSample(kWex, animationStream(second)), a), Outcome::NoFrame);
    ASSERT_EQ(filter->Process(frameSample(kWex, 0, 0, 0, 0, 1), a), Outcome::Frame);
    // A frame command naming the SVG engine renders with the Wex adapter loaded last.
    ASSERT_EQ(filter->Process(frameSample(kSvg, 0, 0, 0, 0, 1), b), Outcome::Frame);
    EXPECT_EQ(picturePixels(a), picturePixels(b));
    // A filter that never saw the first stream gives the reference picture for the second.
    auto alone = makeFilter(240, 320);
    Picture c;
    ASSERT_EQ(alone->Process(loadSample(kWex, animationStream(second)), c), Outcome::NoFrame);
    ASSERT_EQ(alone->Process(frameSample(kWex, 0, 0, 0, 0, 1), c), Outcome::Frame);
    EXPECT_EQ(picturePixels(a), picturePixels(c));
    // Outside the second stream's 40 x 30 nothing was drawn.
    EXPECT_EQ(picturePixels(a)[45], kClear);
    // Index 240 * 35 is row 35, column 0: below the second stream's 30 rows but within the first's
    // 60. Index 45, checked before it, is the same test to the right, in row 0.
    EXPECT_EQ(picturePixels(a)[240 * 35], kClear);
}

// Renders a known frame per document time: 12 x 8 pixels whose colour tells the time, the row
// and the column, and whose alpha falls off to the right.
class FakePlayer final : public SvgPlayer {
public:
    // Held by shared pointer, so the test can still read what was recorded once the filter has
    // dropped the player.
    struct Calls {
        std::vector<std::uint8_t> document;
        int sourceKind = 0;
        std::int32_t width = 0, height = 0;
        int closes = 0;
    };
    FakePlayer(std::shared_ptr<Calls> calls, bool loads) : m_calls(std::move(calls)), m_loads(loads) {}
    // Alpha is in the top byte, then time, row and column. Column 11 has alpha 255 - 220 = 35, so
    // the subtraction stays above zero over the 12 columns. Time keeps its low byte: 1500 gives
    // 220, distinct from the 0 and 77 the test also uses.
    static std::uint32_t pixel(std::int32_t time, std::int32_t x, std::int32_t y) {
        return std::uint32_t(255 - 20 * x) << 24 | std::uint32_t(time & 0xFF) << 16 | std::uint32_t(y) << 8 |
               std::uint32_t(x);
    }
    bool LoadFromMemory(const std::uint8_t* bytes, std::size_t length, int sourceKind, std::int32_t width,
                        std::int32_t height) override {
        // Copied, so the record does not depend on how long the caller keeps its bytes.
        m_calls->document.assign(bytes, bytes + length);
        m_calls->sourceKind = sourceKind;
        m_calls->width = width;
        m_calls->height = height;
        return m_loads;
    }
    bool RenderFrame(std::int32_t time, const std::uint32_t** frame, std::int32_t* width,
                     std::int32_t* height) override {
        // The caller gets a pointer into this vector, good until the next RenderFrame or the end
        // of the player.
        m_frame.clear();
        for (std::int32_t y = 0; y < 8; ++y)
            for (std::int32_t x = 0; x < 12; ++x) m_frame.push_back(pixel(time, x, y));
        *frame = m_frame.data();
        *width = 12;
        *height = 8;
        return true;
    }
    // The destructor does not count, so a test sees only explicit calls to Close.
    void Close() override { ++m_calls->closes; }

private:
    std::shared_ptr<Calls> m_calls;
    bool m_loads;
    std::vector<std::uint32_t> m_frame;
};

TEST(AnimationFilter, SvgDocumentsRenderThroughThePlayerRowsFirstOnTop) {
    auto calls = std::make_shared<FakePlayer::Calls>();
    auto filter = makeFilter(100, 50, true);
    // The lambda holds calls by reference; calls is declared before the filter and so outlives it.
    filter->SetSvgPlayerFactory([&] { return std::make_unique<FakePlayer>(calls, true); });
    const AnimBytes document = {'<', 's', 'v', 'g', '/', '>'};
    Picture frame;
    ASSERT_EQ(filter->Process(loadSample(kSvg, document), frame), Outcome::NoFrame);
    EXPECT_EQ(calls->document, document);
    EXPECT_EQ(calls->sourceKind, 2);
    // The player is asked for the screen's size, 100 x 50, which comes from the filter's input
    // type.
    EXPECT_EQ(calls->width, 100);
    EXPECT_EQ(calls->height, 50);
    for (std::int32_t time : {0, 1500, 77}) {
        SCOPED_TRACE(time);
        ASSERT_EQ(filter->Process(frameSample(kSvg, 3, 2, 30, 0, time), frame), Outcome::Frame);
        std::vector<std::uint32_t> image;
        for (std::int32_t y = 0; y < 8; ++y)
            for (std::int32_t x = 0; x < 12; ++x) image.push_back(FakePlayer::pixel(time, x, y));
        // Code 2 down gives 50 - 8 = 42, from the 12 x 8 the player returned and not the 100 x 50
        // it was asked for. The words are expected unchanged, alpha included: the frame is copied
        // onto the clear screen, not blended with it.
        EXPECT_EQ(picturePixels(frame), placedScreen(100, 50, image, 12, 8, 30, 42));
    }
    // The next load closes the player.
    ASSERT_EQ(filter->Process(loadSample(kWex, animationStream({.depth = 4})), frame), Outcome::NoFrame);
    EXPECT_EQ(calls->closes, 1);

    // Used without the filter to pin the sizes: 320 x 320 before a load, then the size the load
    // was given.
    CKELSvgAnimation adapter(std::make_unique<FakePlayer>(calls, true));
    AnimationSize size;
    ASSERT_TRUE(adapter.frameSize(size));
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 320);
    ASSERT_TRUE(adapter.load(document, 176, 144));
    ASSERT_TRUE(adapter.frameSize(size));
    EXPECT_EQ(size.width, 176);
    EXPECT_EQ(size.height, 144);
}

// A player that refuses a document is an error, unlike a factory that gives no player, which
// merely skips the SVG content.
TEST(AnimationFilter, ADocumentThePlayerRefusesEndsTheStream) {
    auto calls = std::make_shared<FakePlayer::Calls>();
    auto filter = makeFilter(100, 50);
    filter->SetSvgPlayerFactory([&] { return std::make_unique<FakePlayer>(calls, false); });
    EXPECT_EQ(transform(*filter, loadSample(kSvg, {'<', 'x'}), 100, 50), kel::base::E_FAIL);
}

// The parser's samples for a file whose animation chunk (delivered first, as SVG) and SVG
// packets come before its Wex packets.
std::vector<AnimBytes> mixedSamples(const AnimBytes& wex) {
    // The test below relies on these positions: SVG frame commands at 1, 3 and 4, the Wex load at
    // 5 and the three Wex frames at the end.
    return {loadSample(kSvg, {'<', 's', 'v', 'g', '/', '>'}),
            frameSample(kSvg, 1, 1, 0, 0, 0),
            loadSample(kSvg, {'<', 's', 'v', 'g', '>'}),
            frameSample(kSvg, 1, 1, 0, 0, 400),
            frameSample(kSvg, 1, 1, 0, 0, 800),
            loadSample(kWex, wex),
            frameSample(kWex, 1, 1, 0, 0, 0),
            frameSample(kWex, 1, 1, 0, 0, 1),
            frameSample(kWex, 1, 1, 0, 0, 2)};
}

TEST(AnimationFilter, SvgContentWithoutAnEngineGivesNoFramesAndTheWexFramesStillShow) {
    const AnimBytes wex = animationStream({.depth = 2});
    const auto samples = mixedSamples(wex);
    std::vector<Outcome> want(samples.size(), Outcome::NoFrame);
    std::fill(want.end() - 3, want.end(), Outcome::Frame);

    auto without = makeFilter(120, 80);
    // A null player stands for a program without an SVG engine, whichever way this one was built.
    without->SetSvgPlayerFactory([] { return std::unique_ptr<SvgPlayer>(); });
    auto calls = std::make_shared<FakePlayer::Calls>();
    auto with = makeFilter(120, 80);
    with->SetSvgPlayerFactory([&] { return std::make_unique<FakePlayer>(calls, true); });
    // Both filters take each sample in turn, so from sample 5 on two Wex adapters share the one
    // engine. At sample 6 the engine holds the stream of the filter that loaded last, and the
    // other adapter must load its own again before it renders.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        Picture skipped, shown;
        EXPECT_EQ(without->Process(samples[i], skipped), want[i]);
        // With a player the SVG frame commands show too.
        const bool svgFrame = i == 1 || i == 3 || i == 4;
        EXPECT_EQ(with->Process(samples[i], shown), svgFrame ? Outcome::Frame : want[i]);
        // Reached for the Wex frames alone. They must match whether or not SVG frames were shown
        // before, so nothing of an SVG frame may stay on the screen.
        if (want[i] == Outcome::Frame) {
            EXPECT_EQ(picturePixels(skipped), picturePixels(shown));
        }
    }
#ifdef KEL_SVG_ENGINE
    // Which createSvgPlayer exists depends on the same macro, so this test and SvgPlayer.cpp have
    // to be built with the same setting.
    EXPECT_NE(createSvgPlayer(), nullptr);
#else
    EXPECT_EQ(createSvgPlayer(), nullptr);
#endif
}

}  // namespace
}  // namespace kel::filters::test
