// The image decoder's frames: pictures of each format at each placement against the frame
// ImageMagick composes, and samples that give no picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "FrameImages.h"
#include "HeapSample.h"
#include "com/ComPtr.h"
#include "graph/Guids.h"
#include "graph/testkit/RecordingEventSink.h"
#include "kelfilters/KelFilterIds.h"
#include "kelvideo/CKELImageDecoder.h"
#include "testsupport/ScratchDir.h"

namespace kel::filters::test {

using namespace kel::video;
namespace {

using FrameKind = CKELImageDecoder::FrameKind;
using kel::base::S_OK;
using kel::graph::EC_STREAM_ERROR_STILLPLAYING;
using Screen = CKELImageDecoder::Screen;

// The numbers go into the second field of a picture sample and select how its bytes are decoded.
enum Format : std::int32_t { kBmp = 1, kJpeg = 2, kPng = 3 };

// Packs the values as consecutive 32-bit integers in the host's byte order, so six values make a
// 24-byte header.
std::vector<std::uint8_t> fields(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::size_t at = 0;
    for (std::int32_t v : values) {
        std::memcpy(bytes.data() + at, &v, 4);
        at += 4;
    }
    return bytes;
}

// The leading 1 marks a picture sample. The format, the two alignments and the position follow,
// and the picture file's bytes start at offset 24.
std::vector<std::uint8_t> pictureSample(std::int32_t format, std::int32_t h, std::int32_t v, std::int32_t x,
                                        std::int32_t y, const std::vector<std::uint8_t>& picture) {
    std::vector<std::uint8_t> sample = fields({1, format, h, v, x, y});
    sample.insert(sample.end(), picture.begin(), picture.end());
    return sample;
}

// Packs each blue, green, red, alpha quadruple into one 0xAARRGGBB value and keeps the alpha,
// which the tests check apart from the colours.
Frame frameOf(const kel::picture::Picture& picture) {
    Frame frame{picture.width(), picture.height(), {}};
    for (std::int32_t y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (std::int32_t x = 0; x < frame.width; ++x, row += 4)
            frame.pixels.push_back(std::uint32_t(row[3]) << 24 | std::uint32_t(row[2]) << 16 |
                                   std::uint32_t(row[1]) << 8 | row[0]);
    }
    return frame;
}

// An empty frame gives false, so a picture that was never allocated cannot pass for a transparent
// one.
bool fullyTransparent(const Frame& frame) {
    for (std::uint32_t p : frame.pixels)
        if ((p >> 24) != 0) return false;
    return !frame.pixels.empty();
}

// Pictures made once by ImageMagick: a 100 x 50 gradient in each format and a palette BMP,
// and a 300 x 400 one, larger than the screen.
class ImageDecoderFrames : public ::testing::Test {
protected:
    // Runs once for the whole suite, as the pictures are only read afterwards. The chain stops at
    // the first convert that fails and leaves s_made false, on which each test of the fixture
    // skips itself.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<kel::testsupport::ScratchDir>("imagedecoder");
        const auto at = [](const char* name) { return (s_dir->path() / name).string(); };
        s_made =
            runMagick({"convert", "-size", "100x50", "gradient:#d02010-#1040e0", "PNG24:" + at("pic.png")}) &&
            runMagick({"convert", "-size", "100x50", "gradient:#d02010-#1040e0", "-quality", "90",
                       at("pic.jpg")}) &&
            runMagick({"convert", "-size", "100x50", "gradient:#d02010-#1040e0", "BMP3:" + at("pic.bmp")}) &&
            runMagick({"convert", "-size", "100x50", "plasma:", "-colors", "16", "-type", "Palette",
                       "BMP3:" + at("palette.bmp")}) &&
            runMagick({"convert", "-size", "300x400", "gradient:#20f040-#f02090", "PNG24:" + at("big.png")});
    }
    // Lets go of the directory when the suite ends, not at static destruction when the program
    // exits.
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<kel::testsupport::ScratchDir> s_dir;
    static bool s_made;
};

std::unique_ptr<kel::testsupport::ScratchDir> ImageDecoderFrames::s_dir;
bool ImageDecoderFrames::s_made = false;

// In the expected offsets an alignment of 0 is the left or top edge, 1 the centre and 2 the right
// or bottom edge, while 3 takes the place from x or y. With pixelPositions those are pixels,
// otherwise hundredths of the picture's own size.
struct PlacementCase {
    const char* picture;
    std::int32_t format;
    std::int32_t horizontal, vertical, x, y;
    bool pixelPositions;
    std::int32_t expectX, expectY;  // where ImageMagick is told to put it
};

TEST_F(ImageDecoderFrames, EachFormatAtEachPlacementMatchesImageMagicksComposite) {
    if (!s_made) GTEST_SKIP() << "ImageMagick is not installed";
    // On the 240 x 320 screen a 100 x 50 picture is centred at (240 - 100) / 2 = 70 and (320 - 50)
    // / 2 = 135, and its far edges give 140 and 270. Position (10, 20) without pixelPositions is
    // 10% of 100 and 20% of 50, so (10, 10). The 300 x 400 picture is centred at (-30, -40) and
    // cropped on all sides.
    const PlacementCase cases[] = {
        {"pic.png", kPng, 1, 1, 0, 0, false, 70, 135},    {"pic.png", kPng, 0, 0, 0, 0, false, 0, 0},
        {"pic.png", kPng, 2, 2, 0, 0, false, 140, 270},   {"pic.png", kPng, 0, 2, 0, 0, false, 0, 270},
        {"pic.png", kPng, 2, 0, 0, 0, false, 140, 0},     {"pic.png", kPng, 3, 3, 10, 20, true, 10, 20},
        {"pic.png", kPng, 3, 3, 10, 20, false, 10, 10},   {"pic.png", kPng, 3, 1, 200, 0, true, 200, 135},
        {"pic.bmp", kBmp, 1, 1, 0, 0, false, 70, 135},    {"pic.bmp", kBmp, 2, 3, 0, 40, false, 140, 20},
        {"palette.bmp", kBmp, 0, 2, 0, 0, false, 0, 270}, {"pic.jpg", kJpeg, 1, 1, 0, 0, false, 70, 135},
        {"pic.jpg", kJpeg, 3, 0, 50, 0, false, 50, 0},    {"big.png", kPng, 1, 1, 0, 0, false, -30, -40},
    };
    const Screen screen{240, 320, false};
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " at " + std::to_string(c.horizontal) + "/" +
                     std::to_string(c.vertical) + " (" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                     ")");
        const auto path = s_dir->path() / c.picture;
        Screen placed = screen;
        placed.pixelPositions = c.pixelPositions;
        kel::picture::Picture picture;
        ASSERT_EQ(CKELImageDecoder::MakeFrame(
                      pictureSample(c.format, c.horizontal, c.vertical, c.x, c.y, readBytes(path)), placed,
                      picture),
                  FrameKind::Picture);
        const Frame frame = frameOf(picture);
        ASSERT_EQ(frame.width, 240);
        ASSERT_EQ(frame.height, 320);
        // The frame is flattened onto white because the reference is composed on a white screen.
        // That loses the alpha, which the counts below check on the frame itself.
        writeFramePpm(frame, s_dir->path() / "frame.ppm");
        ASSERT_TRUE(magickComposite(240, 320, path, c.expectX, c.expectY, s_dir->path() / "expected.png"));
        // A comparison that could not be run gives -1, so it fails here as a differing pixel
        // would.
        EXPECT_EQ(differingPixels(s_dir->path() / "frame.ppm", s_dir->path() / "expected.png"), 0);
        // Only the picture is opaque; the rest of the frame lets the layers below through.
        const bool big = std::string(c.picture) == "big.png";
        const std::int32_t width = big ? 300 : 100, height = big ? 400 : 50;
        // The area of the picture that lies on the screen. At (200, 135) it is (240 - 200) * 50 =
        // 2000 pixels, and the big picture covers all 240 * 320 = 76800.
        const std::int64_t visible = std::int64_t(std::min(240, c.expectX + width) - std::max(0, c.expectX)) *
                                     (std::min(320, c.expectY + height) - std::max(0, c.expectY));
        EXPECT_EQ(std::count_if(frame.pixels.begin(), frame.pixels.end(),
                                [](std::uint32_t p) { return p >> 24 == 255; }),
                  visible);
        // The two counts add up to the whole screen, so no pixel may have an alpha between 0 and
        // 255.
        EXPECT_EQ(std::count_if(frame.pixels.begin(), frame.pixels.end(),
                                [](std::uint32_t p) { return p >> 24 == 0; }),
                  240 * 320 - visible);
    }
}

TEST_F(ImageDecoderFrames, PicturesThatCannotBeMadeGiveATransparentFrame) {
    if (!s_made) GTEST_SKIP() << "ImageMagick is not installed";
    const std::vector<std::uint8_t> png = readBytes(s_dir->path() / "pic.png");
    const std::vector<std::uint8_t> jpeg = readBytes(s_dir->path() / "pic.jpg");
    std::vector<std::uint8_t> corruptPng = png;
    // Damage starts at byte 60, past the signature and header chunk that end at byte 33, so the
    // header still reads well and the failure comes later. XOR with a nonzero value changes each
    // byte it touches.
    for (std::size_t i = 60; i < corruptPng.size(); i += 7) corruptPng[i] ^= 0x5A;
    const std::vector<std::uint8_t> truncatedJpeg(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);
    // A PNG whose header claims 20000 x 20000 pixels, its checksum right.
    std::vector<std::uint8_t> hugePng = png;
    // In a PNG the width is at byte 16 and the height at byte 20, high byte first. 0x4E20 is
    // 20000.
    for (std::size_t at : {16u, 20u}) {
        hugePng[at] = 0;
        hugePng[at + 1] = 0;
        hugePng[at + 2] = 0x4E;
        hugePng[at + 3] = 0x20;
    }
    // The checksum is worked out again so that the claimed size, and not a wrong checksum, is what
    // the decoder meets. It covers the chunk's type and data, 4 + 13 = 17 bytes from 12 to 28.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= hugePng[i];
        // One CRC-32 step per bit, lowest bit first: the subtraction gives a mask of all ones when
        // the low bit is set, so the polynomial is applied only then.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFF;
    // The checksum follows the chunk's data at byte 29, high byte first, with shifts of 24, 16, 8
    // and 0.
    for (int i = 0; i < 4; ++i) hugePng[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));

    // The cases fail at different stages: 2 bytes do not fill the first field, 20 bytes are one
    // field short of the header, -1 and 9 are not among the formats above, and the rest have a
    // full header with bytes that cannot be decoded as the format it names. A PNG labelled as BMP
    // fails because the format field is what counts.
    const struct {
        const char* name;
        std::vector<std::uint8_t> sample;
    } cases[] = {
        {"corrupt PNG", pictureSample(kPng, 1, 1, 0, 0, corruptPng)},
        {"truncated JPEG", pictureSample(kJpeg, 1, 1, 0, 0, truncatedJpeg)},
        {"format -1", pictureSample(-1, 1, 1, 0, 0, png)},
        {"format 9", pictureSample(9, 1, 1, 0, 0, png)},
        {"20-byte sample", fields({1, kPng, 1, 1, 0})},
        {"20000 x 20000 PNG", pictureSample(kPng, 1, 1, 0, 0, hugePng)},
        {"PNG as BMP", pictureSample(kBmp, 1, 1, 0, 0, png)},
        {"no picture bytes", pictureSample(kJpeg, 1, 1, 0, 0, {})},
        {"2-byte sample", {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kel::picture::Picture picture;
        EXPECT_EQ(CKELImageDecoder::MakeFrame(c.sample, {240, 320, false}, picture), FrameKind::Undecodable);
        // A failure must still fill in a frame, since fullyTransparent turns down an empty one.
        // What lies below then shows through.
        EXPECT_TRUE(fullyTransparent(frameOf(picture)));
    }
}

TEST_F(ImageDecoderFrames, TransformReportsAPictureItCannotMakeOnceAndGoesOn) {
    if (!s_made) GTEST_SKIP() << "ImageMagick is not installed";
    auto* decoder = new CKELImageDecoder();
    // Takes the reference that owner adopts on the next line.
    decoder->NonDelegatingAddRef();
    const auto owner = kel::com::ComPtr<CKELImageDecoder>::adopt(decoder);
    const auto events = kel::com::ComPtr<kel::graph::testkit::RecordingEventSink>::adopt(
        kel::graph::testkit::RecordingEventSink::create());
    // The decoder has to know the event sink before the first Transform, or the error would have
    // nowhere to go.
    decoder->JoinFilterGraph(events.get(), u"decoder");
    // The block gives a 24 x 16 screen, which is why the output sample below is 24 * 16 * 4 = 1536
    // bytes.
    const kel::graph::MediaType type(kel::graph::MEDIATYPE_Video, MEDIASUBTYPE_KelImage, FORMAT_KelFrame,
                                     fields({24, 16, 0, 0}));
    ASSERT_EQ(decoder->SetMediaType(kel::graph::PINDIR_INPUT, type), S_OK);
    // Sends one sample through Transform and returns a copy of the output, as both samples end
    // with the call. Transform must succeed and fill the whole frame even for a picture that
    // cannot be made.
    const auto transform = [&](const std::vector<std::uint8_t>& bytes) {
        keltest::HeapSample input(bytes.size()), output(24 * 16 * 4);
        kel::graph::BYTE* in = nullptr;
        input.GetPointer(&in);
        std::copy(bytes.begin(), bytes.end(), in);
        input.SetActualDataLength(static_cast<kel::graph::LONG>(bytes.size()));
        EXPECT_EQ(decoder->Transform(&input, &output), S_OK);
        EXPECT_EQ(output.actualLength(), 24 * 16 * 4);
        std::vector<std::uint8_t> frame(output.bytes().begin(), output.bytes().end());
        return frame;
    };
    const std::vector<std::uint8_t> png = readBytes(s_dir->path() / "pic.png");
    // The PNG is good but format 9 is unknown, so the frame comes back transparent. Alpha is the
    // fourth byte of each pixel, hence the steps of 4 from 3.
    const auto bad = transform(pictureSample(9, 1, 1, 0, 0, png));
    for (std::size_t i = 3; i < bad.size(); i += 4) EXPECT_EQ(bad[i], 0) << i;
    EXPECT_EQ(events->count(EC_STREAM_ERROR_STILLPLAYING), 1u);
    // The same decoder goes on working after the error. The 100 x 50 picture at the top left
    // covers the 24 x 16 screen, so the first pixel is opaque, and the event count stays at 1.
    const auto good = transform(pictureSample(kPng, 0, 0, 0, 0, png));
    EXPECT_EQ(good[3], 255);
    EXPECT_EQ(events->count(EC_STREAM_ERROR_STILLPLAYING), 1u);
    // Leaves the graph while the event sink still exists: events is declared after owner and so is
    // released before the decoder.
    decoder->JoinFilterGraph(nullptr, nullptr);
}

TEST(ImageDecoderControls, ClearGivesATransparentFrameAndOtherActionsNone) {
    const Screen screen{24, 32, false};
    // The first field is read before the rest: 0 is a control whose second field is the action,
    // and only action 2 clears. A first field of 2 or -1 is an unknown kind, even when, as with
    // -1, nothing follows it.
    const struct {
        std::vector<std::uint8_t> sample;
        FrameKind kind;
    } cases[] = {
        {fields({0, 2}), FrameKind::Clear},     {fields({0, 0}), FrameKind::None},
        {fields({0, 1}), FrameKind::None},      {fields({2, 0, 0, 0, 0, 0}), FrameKind::UnknownKind},
        {fields({-1}), FrameKind::UnknownKind},
    };
    for (const auto& c : cases) {
        kel::picture::Picture picture;
        EXPECT_EQ(CKELImageDecoder::MakeFrame(c.sample, screen, picture), c.kind);
        // Only a clear is expected to hand back a frame of the screen's size, so the picture is
        // not looked at for the other kinds.
        if (c.kind == FrameKind::Clear) {
            const Frame frame = frameOf(picture);
            EXPECT_EQ(frame.width, 24);
            EXPECT_EQ(frame.height, 32);
            EXPECT_TRUE(fullyTransparent(frame));
        }
    }
}

}  // namespace
}  // namespace kel::filters::test
