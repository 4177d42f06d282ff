// The mixer's output to renderers of other RGB types, and its size changes.

#include <gtest/gtest.h>

#include "HeapSample.h"
#include "VideoRig.h"
#include "graph/FilterGraph.h"
#include "graph/FormatBlocks.h"
#include "kelpicture/PictureHelpers.h"

namespace kel::filters::test {

using kel::graph::VFW_E_TYPE_NOT_ACCEPTED;
namespace {

using kel::graph::FilterGraph;
using kel::graph::MediaType;

// A capture sink that takes only bottom-up RGB32.
class BottomUpSink final : public CaptureSink {
public:
    BottomUpSink()
        : CaptureSink(Keep::Bytes, MediaType(kel::graph::MEDIATYPE_Video, kel::graph::MEDIASUBTYPE_RGB32)) {}
    // In a video info header a positive `biHeight` means bottom-up rows and a negative one
    // top-down. Refusing zero, negative heights and types without a readable header forces the
    // mixer to offer a bottom-up format; the base class then checks the rest.
    HRESULT CheckMediaType(const MediaType& type) override {
        const auto format = kel::graph::readVideoInfoHeader(type.format());
        if (!format || format->bmiHeader.biHeight <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
        return CaptureSink::CheckMediaType(type);
    }
};

// Opaque pixel (x, y) of the test frame, 0xAARRGGBB.
std::uint32_t patternPixel(std::int32_t x, std::int32_t y) {
    // Each channel varies differently, so flipped rows, swapped channels or a shifted column
    // change the result. At the far corner (8, 4) red is 8 * 29 + 4 * 3 = 244 and green 4 * 41 =
    // 164, both within a byte. A frame wider than 9 pixels would carry red into the alpha bits.
    return 0xFF000000u | std::uint32_t(x * 29 + y * 3) << 16 | std::uint32_t(y * 41) << 8 |
           std::uint32_t(x * y * 7 & 0xFF);
}

// Sends one opaque frame through the mixer to each renderer and compares the bytes with what
// `RenderCanvasToSample` makes of the same picture for the type the two agreed on.
TEST(VideoOutput, RenderersOfOtherRgbTypesGetTheCanvasConvertedAsThePictureHelpersConvertIt) {
    // With an odd width the rows need padding to a multiple of 4 bytes: 18 bytes become 20 at 16
    // bits per pixel, and 9 become 12 at 8 bits.
    constexpr std::int32_t kWidth = 9, kHeight = 5;
    struct Case {
        const char* name;
        ComPtr<CaptureSink> sink;
    };
    std::vector<Case> cases;
    for (const auto& [name, subtype] : {std::pair{"RGB565", kel::graph::MEDIASUBTYPE_RGB565},
                                        std::pair{"RGB555", kel::graph::MEDIASUBTYPE_RGB555},
                                        std::pair{"RGB8", kel::graph::MEDIASUBTYPE_RGB8}})
        cases.push_back(
            {name, ComPtr<CaptureSink>::adopt(CaptureSink::create(
                       CaptureSink::Keep::Bytes, MediaType(kel::graph::MEDIATYPE_Video, subtype)))});
    cases.push_back({"bottom-up RGB32", make<BottomUpSink>()});

    // The same pixels are kept twice: packed in `frame` for the mixer's input, and in `canvas`,
    // top-down through the negative height, for the expected conversion.
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 4);
    kel::picture::Picture canvas;
    ASSERT_TRUE(kel::picture::CreateFilledBitmap(canvas, kWidth, -kHeight, kel::picture::Transparency::Opaque,
                                                 kel::picture::kWhite));
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t p = patternPixel(x, y);
            std::memcpy(&frame[(std::size_t(y) * kWidth + x) * 4], &p, 4);
            std::memcpy(canvas.row(y) + 4 * x, &p, 4);
        }

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig(kWidth, kHeight, 1, {kImage}, c.sink);
        ASSERT_TRUE(rig.connected);
        MediaType type;
        // Reads the type after connecting, because the sinks name only a subtype or a row order;
        // size and layout are settled by the connection.
        ASSERT_EQ(rig.sink->input()->ConnectionMediaType(&type), S_OK);
        ASSERT_EQ(rig.run(), S_OK);
        // Every pixel is opaque, so blending over white leaves the values exact and any difference
        // comes from the conversion.
        rig.sources[kImage]->push(frame, 0, kSecond, true);
        rig.sources[kImage]->endOfStream();
        ASSERT_TRUE(rig.waitForEnd());
        const auto samples = rig.sink->samples();
        ASSERT_FALSE(samples.empty());
        keltest::HeapSample expected(static_cast<std::size_t>(type.lSampleSize));
        ASSERT_TRUE(kel::picture::RenderCanvasToSample(canvas, type, &expected));
        EXPECT_EQ(samples.front().length, expected.actualLength());
        EXPECT_TRUE(
            std::equal(samples.front().bytes.begin(), samples.front().bytes.end(), expected.bytes().begin()));
    }
}

TEST(VideoOutput, AScreenSizeChangeRenegotiatesWhileStoppedAndIsRefusedWhileRunning) {
    // The reference added by hand is the one that `adopt` takes over; without it the pointer would
    // release a reference nobody had taken.
    auto* graphObject = new FilterGraph();
    graphObject->NonDelegatingAddRef();
    auto graph = ComPtr<FilterGraph>::adopt(graphObject);
    {
        // No picture input is connected, so only the output has to agree to the new size. The
        // block ends the rig's life before the next one uses the same graph.
        VideoRig rig(8, 6, 7, {}, nullptr, graph.get());
        ASSERT_TRUE(rig.connected);
        EXPECT_EQ(rig.mixer->SetOutputSize(16, 12), S_OK);
        MediaType type;
        ASSERT_EQ(rig.sink->input()->ConnectionMediaType(&type), S_OK);
        const auto format = kel::graph::readVideoInfoHeader(type.format());
        ASSERT_TRUE(format);
        EXPECT_EQ(format->bmiHeader.biWidth, 16);
        // Negative because the renegotiated type keeps its rows top-down.
        EXPECT_EQ(format->bmiHeader.biHeight, -12);

        ASSERT_EQ(rig.run(), S_OK);
        // A width of 24 differs from the current 16, so this is a real change being refused and
        // not a request that alters nothing.
        EXPECT_EQ(rig.mixer->SetOutputSize(24, 12), E_FAIL);
        rig.stop();
    }
    {
        // A picture input whose upstream keeps its size refuses the change.
        VideoRig rig(8, 6, 7, {kImage}, nullptr, graph.get());
        ASSERT_TRUE(rig.connected);
        // The mixer is stopped here, so the refusal comes from the connected input and not from
        // the running state.
        EXPECT_EQ(rig.mixer->SetOutputSize(16, 12), E_FAIL);
    }
}

}  // namespace
}  // namespace kel::filters::test
