/*
 * Checks the media types offered for output and the frames rendered for them against a second,
 * slower implementation kept in the test. The table kPositions states what each position must
 * offer; expectedFrame builds the bytes pixel by pixel through encode, and render runs the real
 * code on a guarded sample and returns what it reported as written. A test compares the two, or
 * tells render to expect a refusal, in which case the sample must stay untouched.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "HeapSample.h"
#include "PictureTestSupport.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelpicture/PictureHelpers.h"
#include "kelpicture/VideoCompose.h"

using namespace kel::picture;
using kel::graph::MediaType;
using keltest::Bgra;

namespace {

// Byte layouts of one pixel in memory, as encode writes them. The x stands for the fourth byte:
// Bgrx carries the canvas alpha in it, Rgbx a zero.
enum class Packing { Bgrx, Rgb555, Rgb565, Index, Bgr, Rgbx };

// What each output position must be, written out here rather than derived.
struct Expected {
    Packing packing;
    std::uint16_t bits;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
    bool topDown;
    // Bytes of the format block: 88 for the video info with its bitmap header, 12 more for three
    // masks (100), or 1024 more for 256 colours (1112).
    std::uint32_t formatSize;
};

// Masks in the order red, green, blue. Both vectors must be defined before kPositions, which
// copies them while the file's globals are set up in order of definition.
const std::vector<std::uint32_t> k555 = {0x7C00, 0x03E0, 0x001F};
const std::vector<std::uint32_t> k565 = {0xF800, 0x07E0, 0x001F};

// The index is the position passed to GetMixerOutputType, so the order of entries matters. Each
// pair is top-down first, then bottom-up. Positions 6 and 7 repeat 2 and 3: 5-5-5 without masks is
// offered twice, around the variant with masks.
const Expected kPositions[kMixerOutputTypeCount] = {
    {Packing::Bgrx, 32, 0, {}, true, 88},      {Packing::Bgrx, 32, 0, {}, false, 88},
    {Packing::Rgb555, 16, 0, {}, true, 88},    {Packing::Rgb555, 16, 0, {}, false, 88},
    {Packing::Rgb555, 16, 3, k555, true, 100}, {Packing::Rgb555, 16, 3, k555, false, 100},
    {Packing::Rgb555, 16, 0, {}, true, 88},    {Packing::Rgb555, 16, 0, {}, false, 88},
    {Packing::Rgb565, 16, 3, k565, true, 100}, {Packing::Rgb565, 16, 3, k565, false, 100},
    {Packing::Index, 8, 0, {}, true, 1112},    {Packing::Index, 8, 0, {}, false, 1112},
};

// The 6 x 6 x 6 cube and the 40 greys, red, green, blue.
std::vector<std::array<int, 3>> referencePalette() {
    // The cube puts (r, g, b) at index 36r + 6g + b, in steps of 51 from 0 to 255, and fills 216
    // entries; the greys bring the table to 256. Black stands at 0 and again at 216, white at 215
    // and again at 255.
    std::vector<std::array<int, 3>> palette;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) palette.push_back({51 * r, 51 * g, 51 * b});
    // Integer division rounds down: k = 1 gives 6, k = 38 gives 248 and k = 39 exactly 255.
    for (int k = 0; k < 40; ++k) palette.push_back({255 * k / 39, 255 * k / 39, 255 * k / 39});
    return palette;
}

// Searches the whole palette for the smallest squared distance. The palette is in red, green, blue
// order and the pixel in blue, green, red, hence the crossed indices.
std::uint8_t nearestIndex(const Bgra& p) {
    static const std::vector<std::array<int, 3>> palette = referencePalette();
    int best = 0, bestDistance = 1 << 30;
    for (int index = 0; index < 256; ++index) {
        const int dr = palette[index][0] - p[2], dg = palette[index][1] - p[1], db = palette[index][2] - p[0];
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index on a tie, so black gives 0 and not 216, and
        // white 215 and not 255. The renderer has to settle ties the same way to match.
        if (distance < bestDistance) best = index, bestDistance = distance;
    }
    return static_cast<std::uint8_t>(best);
}

// Keeps the top bits of each colour without rounding and writes 16-bit values low byte first. For
// blue 227, green 177, red 152, Rgb555 gives 19, 22, 28, that is 0x4EDC, stored as DC 4E.
std::vector<std::uint8_t> encode(Packing packing, const Bgra& p) {
    switch (packing) {
        case Packing::Bgrx:
            return {p[0], p[1], p[2], p[3]};
        case Packing::Rgb555: {
            const int v = (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3;
            return {std::uint8_t(v), std::uint8_t(v >> 8)};
        }
        case Packing::Rgb565: {
            // Green has six bits here, so it loses two and not three, and red starts at bit 11:
            // the same pixel gives 0x9D9C.
            const int v = (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3;
            return {std::uint8_t(v), std::uint8_t(v >> 8)};
        }
        case Packing::Index:
            return {nearestIndex(p)};
        case Packing::Bgr:
            return {p[0], p[1], p[2]};
        case Packing::Rgbx:
            return {p[2], p[1], p[0], 0};
    }
    return {};
}

// The frame a width x height type of this packing holds for the canvas: rows in the type's order,
// padded to 4 bytes, black where the canvas does not reach.
std::vector<std::uint8_t> expectedFrame(const Picture& canvas, std::int32_t width, std::int32_t height,
                                        Packing packing, bool topDown) {
    // Taken from a trial encoding, so the pixel size cannot disagree with encode.
    const std::size_t pixelBytes = encode(packing, Bgra{}).size();
    // Rounds up to a multiple of 4: five 3-byte pixels take 15 bytes and the row 16.
    const std::size_t stride = (width * pixelBytes + 3) / 4 * 4;
    std::vector<std::uint8_t> frame;
    for (std::int32_t memoryRow = 0; memoryRow < height; ++memoryRow) {
        // Coverage is judged by picture row, not memory row. In a bottom-up frame taller than the
        // canvas, the black rows therefore come first in memory.
        const std::int32_t y = topDown ? memoryRow : height - 1 - memoryRow;
        std::vector<std::uint8_t> row;
        for (std::int32_t x = 0; x < width; ++x) {
            // Pixels outside the canvas are zero bytes. That is black in every packing, since
            // palette entry 0 is black as well.
            const bool covered = x < canvas.width() && y < canvas.height();
            const std::vector<std::uint8_t> bytes = covered ? encode(packing, keltest::pixelAt(canvas, x, y))
                                                            : std::vector<std::uint8_t>(pixelBytes);
            row.insert(row.end(), bytes.begin(), bytes.end());
        }
        // Padding is zero and is compared like the pixels, so the renderer has to clear it.
        row.resize(stride);
        frame.insert(frame.end(), row.begin(), row.end());
    }
    return frame;
}

// Renders into a fresh sample of the given size. On an expected refusal it checks that neither the
// length nor a byte changed and returns nothing; otherwise it returns the bytes up to the reported
// length, so a wrong length shows as a frame of another size.
std::vector<std::uint8_t> render(const Picture& canvas, const MediaType& type, std::size_t size,
                                 bool expectDone) {
    keltest::HeapSample sample(size);
    EXPECT_EQ(RenderCanvasToSample(canvas, type, &sample), expectDone);
    if (!expectDone) {
        EXPECT_EQ(sample.actualLength(), -1);
        for (std::uint8_t byte : sample.bytes()) EXPECT_EQ(byte, 0xCD);
        return {};
    }
    EXPECT_GE(sample.actualLength(), 0);
    // A failed EXPECT does not stop the function, so the length may still be -1 here; the maximum
    // keeps the range valid.
    return {sample.bytes().begin(), sample.bytes().begin() + std::max(sample.actualLength(), 0)};
}

MediaType videoType(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                    std::vector<std::uint32_t> colours, std::size_t cut = 0) {
    kel::graph::VideoInfoHeader info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = compression;
    info.colours = std::move(colours);
    std::vector<std::uint8_t> block = kel::graph::writeVideoInfoHeader(info);
    // Drops bytes from the end of the block, where masks or colours lie if there are any, and
    // otherwise the header itself. The cut must not exceed the block. The subtype stays RGB32 for
    // every depth, so tests that render other depths from these types rely on the header being
    // what counts.
    block.resize(block.size() - cut);
    return MediaType(kel::graph::MEDIATYPE_Video, kel::graph::MEDIASUBTYPE_RGB32,
                     kel::graph::FORMAT_VideoInfo, block);
}

TEST(MixerOutputTypeTest, TwelveTypesOfTheOutputSize) {
    const std::vector<std::uint32_t> palette = [] {
        std::vector<std::uint32_t> entries;
        for (const auto& rgb : referencePalette())
            entries.push_back(std::uint32_t(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
        return entries;
    }();
    // Signs of the requested size do not matter: the type has a positive width, and the sign of
    // its height comes from the position. Widths 7 and 3 bring padding into play at 16 and 8 bits.
    for (const auto& [width, height] : {std::pair{240, 320}, std::pair{7, -5}, std::pair{-3, 2}}) {
        for (int position = 0; position < kMixerOutputTypeCount; ++position) {
            SCOPED_TRACE(testing::Message()
                         << "position " << position << " size " << width << " x " << height);
            const Expected& e = kPositions[position];
            MediaType type;
            ASSERT_EQ(GetMixerOutputType(position, width, height, &type), kel::base::S_OK);
            EXPECT_EQ(type.majortype, kel::graph::MEDIATYPE_Video);
            // Rgb565 is asked before the 16-bit case, since it has 16 bits too and would otherwise
            // be taken for RGB555.
            EXPECT_EQ(type.subtype, e.bits == 8                    ? kel::graph::MEDIASUBTYPE_RGB8
                                    : e.packing == Packing::Rgb565 ? kel::graph::MEDIASUBTYPE_RGB565
                                    : e.bits == 16                 ? kel::graph::MEDIASUBTYPE_RGB555
                                                                   : kel::graph::MEDIASUBTYPE_RGB32);
            EXPECT_EQ(type.formattype, kel::graph::FORMAT_VideoInfo);
            EXPECT_EQ(type.formatSize(), e.formatSize);
            const auto info = kel::graph::readVideoInfoHeader(type.format());
            ASSERT_TRUE(info);
            const std::uint32_t w = std::abs(width), h = std::abs(height);
            // Row bytes are padded before they are multiplied by the height: 7 pixels of 16 bits
            // take 14 bytes, padded to 16, and five rows make 80.
            const std::uint32_t imageSize = (w * e.bits / 8 + 3) / 4 * 4 * h;
            EXPECT_EQ(info->bmiHeader.biSize, 40u);
            EXPECT_EQ(info->bmiHeader.biWidth, std::int32_t(w));
            EXPECT_EQ(info->bmiHeader.biHeight, e.topDown ? -std::int32_t(h) : std::int32_t(h));
            EXPECT_EQ(info->bmiHeader.biPlanes, 1);
            EXPECT_EQ(info->bmiHeader.biBitCount, e.bits);
            EXPECT_EQ(info->bmiHeader.biCompression, e.compression);
            EXPECT_EQ(info->bmiHeader.biSizeImage, imageSize);
            EXPECT_EQ(type.lSampleSize, imageSize);
            EXPECT_TRUE(type.bFixedSizeSamples);
            EXPECT_EQ(info->rcSource.right, 0);
            EXPECT_EQ(info->rcTarget.bottom, 0);
            EXPECT_EQ(info->AvgTimePerFrame, 0);
            EXPECT_EQ(info->colours, e.bits == 8 ? palette : e.masks);
            // A type offered here must also pass the check for types proposed from outside.
            EXPECT_EQ(CheckMixerOutputType(type), kel::base::S_OK);
        }
    }
    MediaType type;
    // Running past the last position ends the listing with a success code, however far past it is;
    // a negative position or an impossible size is an error. INT32_MIN has no positive counterpart
    // to use as a height.
    EXPECT_EQ(GetMixerOutputType(12, 4, 4, &type), kel::graph::VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(GetMixerOutputType(1000, 4, 4, &type), kel::graph::VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(GetMixerOutputType(-1, 4, 4, &type), kel::base::E_INVALIDARG);
    EXPECT_EQ(GetMixerOutputType(0, 4, INT32_MIN, &type), kel::base::E_INVALIDARG);
    EXPECT_EQ(GetMixerOutputType(0, 0x10000, 0x10000, &type), kel::base::E_INVALIDARG);  // 16 GiB frames
}

// The types are built from three GUIDs with no format block given, so acceptance here rests on the
// GUIDs. ARGB32 is refused even though its pixels are 32 bits wide like those of RGB32.
TEST(MixerOutputTypeTest, AcceptsRgbVideoWithVideoInfoOnly) {
    using namespace kel::graph;
    struct Case {
        kel::base::GUID major, sub, format;
        bool accepted;
    } cases[] = {
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB555, FORMAT_VideoInfo, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB8, FORMAT_VideoInfo, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo, false},
        {MEDIATYPE_Audio, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, false},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_None, false},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_WaveFormatEx, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckMixerOutputType(MediaType(c.major, c.sub, c.format)),
                  c.accepted ? kel::base::S_OK : kel::graph::VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(RenderCanvasTest, EveryOutputPositionMatchesTheReferenceOnRandomCanvases) {
    std::mt19937 random(44);
    for (int trial = 0; trial < 40; ++trial) {
        const std::int32_t width = 1 + random() % 23, height = 1 + random() % 19;
        // Canvases of the output size, and smaller or larger ones placed at the top-left corner.
        std::int32_t canvasWidth = width, canvasHeight = height;
        // Every third trial, starting with the first, keeps the canvas at the output size; the
        // others draw its sides separately, so it can fall short in one direction and reach past
        // the frame in the other.
        if (trial % 3 != 0) {
            canvasWidth = 1 + random() % 30;
            canvasHeight = 1 + random() % 30;
        }
        const Picture canvas =
            keltest::randomPicture(random, canvasWidth, random() % 2 ? canvasHeight : -canvasHeight);
        for (int position = 0; position < kMixerOutputTypeCount; ++position) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " position " << position);
            MediaType type;
            ASSERT_EQ(GetMixerOutputType(position, width, height, &type), kel::base::S_OK);
            const auto frame = expectedFrame(canvas, width, height, kPositions[position].packing,
                                             kPositions[position].topDown);
            // The reference and the type must agree on the frame size before the sample is sized
            // by it.
            ASSERT_EQ(frame.size(), type.lSampleSize);
            // A sample larger than the frame keeps its tail.
            EXPECT_EQ(render(canvas, type, frame.size() + 3, true), frame);
        }
    }
}

// Layouts that the mixer does not offer but a type may still ask for. The 6 x 3 case is wider and
// shorter than the 5 x 4 canvas, so it has a black column and loses the bottom canvas row. In the
// 32-bit case the red mask covers the lowest byte, which swaps red and blue.
TEST(RenderCanvasTest, OtherDepthsAndMasksOfTheType) {
    std::mt19937 random(45);
    const Picture canvas = keltest::randomPicture(random, 5, -4);
    struct Case {
        MediaType type;
        Packing packing;
        bool topDown;
    } cases[] = {
        {videoType(5, 4, 24, 0, {}), Packing::Bgr, false},
        {videoType(6, -3, 24, 0, {}), Packing::Bgr, true},
        {videoType(5, -4, 32, 3, {0x0000FF, 0x00FF00, 0xFF0000}), Packing::Rgbx, true},
        {videoType(3, 4, 16, 3, k565), Packing::Rgb565, false},
    };
    for (const Case& c : cases) {
        const auto info = kel::graph::readVideoInfoHeader(c.type.format());
        const auto frame = expectedFrame(canvas, info->bmiHeader.biWidth, std::abs(info->bmiHeader.biHeight),
                                         c.packing, c.topDown);
        EXPECT_EQ(render(canvas, c.type, frame.size(), true), frame);
    }
}

TEST(RenderCanvasTest, CompositionReachesAFiveSixFiveRenderer) {
    Picture canvas, layer;
    ASSERT_TRUE(CreateFilledBitmap(canvas, 2, -2, Transparency::Opaque, kWhite));
    ASSERT_TRUE(CreateFilledBitmap(layer, 1, 1, Transparency::Opaque, kWhite));
    keltest::setPixel(layer, 0, 0, Bgra{200, 100, 50, 128});
    // Covers only the right pixel of the top row; the other three stay white.
    ASSERT_TRUE(DrawLayer(layer, 1, 0, canvas));
    MediaType type;
    ASSERT_EQ(GetMixerOutputType(8, 2, 2, &type), kel::base::S_OK);
    // (227, 177, 152) keeps 5, 6 and 5 top bits; white stays white.
    const int shown = (152 >> 3) << 11 | (177 >> 2) << 5 | 227 >> 3;
    // Position 8 is top-down 5-6-5, and two pixels fill a 4-byte row without padding, so the
    // blended pixel is bytes 2 and 3. Its value 0x9D9C is stored as 9C 9D.
    EXPECT_EQ(render(canvas, type, 8, true),
              (std::vector<std::uint8_t>{0xFF, 0xFF, std::uint8_t(shown), std::uint8_t(shown >> 8), 0xFF,
                                         0xFF, 0xFF, 0xFF}));
}

// A 4 x 4 frame takes 64 bytes at 32 bits and less at lower depths, so in the 4 x 4 cases only the
// first has too small a sample and the others must fail for the reason they name. The cuts remove
// 12 bytes for three masks, 1024 for the whole table and 4 for one entry.
TEST(RenderCanvasTest, RefusesTypesItCannotFillAndWritesNothing) {
    std::mt19937 random(46);
    const Picture canvas = keltest::randomPicture(random, 4, 4);
    MediaType mixerType;
    ASSERT_EQ(GetMixerOutputType(0, 4, 4, &mixerType), kel::base::S_OK);
    MediaType noFormatType = mixerType;
    // The format block stays valid; only the GUID that says how to read it is changed.
    noFormatType.formattype = kel::graph::FORMAT_None;
    const std::vector<std::uint32_t> table(256, 0x00FFFFFF);
    struct Case {
        const char* what;
        MediaType type;
        std::size_t sampleSize;
    } cases[] = {
        {"sample one byte short", mixerType, 63},
        {"not VideoInfo", noFormatType, 64},
        {"block shorter than the header", videoType(4, 4, 32, 0, {}, 1), 64},
        {"masks announced but missing", videoType(4, 4, 16, 3, k565, 12), 64},
        {"colour table missing", videoType(4, 4, 8, 0, table, 1024), 64},
        {"colour table cut short", videoType(4, 4, 8, 0, table, 4), 64},
        {"4-bit pixels", videoType(4, 4, 4, 0, std::vector<std::uint32_t>(16)), 64},
        {"run-length compression", videoType(4, 4, 8, 1, table), 64},
        {"split mask", videoType(4, 4, 16, 3, {0xF800, 0x07E0, 0x0015}), 64},
        {"mask wider than a byte", videoType(4, 4, 16, 3, {0xFF80, 0x0070, 0x000F}), 64},
        {"no width", videoType(0, 4, 32, 0, {}), 64},
        {"no height", videoType(4, 0, 32, 0, {}), 64},
        {"negative width", videoType(-4, 4, 32, 0, {}), 64},
        {"huge frame", videoType(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, {}), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        render(canvas, c.type, c.sampleSize, false);
    }
    // The type and size would do for a real canvas, so here the refusal comes from the picture
    // without a bitmap.
    render(Picture{}, mixerType, 64, false);
}

}  // namespace
