// The picture loader against the outside tools that make and read each kind: cjpeg and djpeg,
// ImageMagick's GIFs, icotool's icons (PIL picks the same entry), and hostile files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "PixeditTestSupport.h"
#include "pixeditmodel/Picture.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

using raster::ColorRef;
using test::Bytes;

// The sides differ, so a loader that swaps width and height is caught. The odd width also makes a
// 24-bit BMP pad its rows: 37 * 3 = 111 bytes, stored as 112.
constexpr std::int32_t kWidth = 37;
constexpr std::int32_t kHeight = 23;

// Each test gets its own scratch directory holding a freshly written source.ppm. The tests turn
// that picture into the kind they need with an outside tool, load the result through CPicture, and
// compare the pixels with another reader's.
class PictureFiles : public ::testing::Test {
protected:
    // Must stay above m_source, whose initialiser calls m_dir.path(); members are initialised in
    // the order they are declared.
    testsupport::ScratchDir m_dir{"pixedit-picture"};
    std::filesystem::path m_source = m_dir.path() / "source.ppm";

    void SetUp() override { test::writePpm(m_source, test::makeComposite(kWidth, kHeight, 7)); }
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
    // Builds the command as input, options, output, because ImageMagick applies the options in
    // order to the images read so far. The kind of the output follows from the extension of the
    // name unless a prefix says otherwise. An empty from stands for m_source.
    std::filesystem::path convert(const std::string& name, std::vector<std::string> options,
                                  const std::filesystem::path& from = {}) const {
        std::vector<std::string> argv = {"/usr/bin/convert", (from.empty() ? m_source : from).string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(path(name).string());
        test::run(argv);
        return path(name);
    }
};

// A failed load is recorded without ending the test. The empty list then makes the caller's
// comparison fail as well, and Bitmap() is not asked for when there is no picture.
std::vector<ColorRef> loadedColours(const std::filesystem::path& file, CPicture& picture) {
    EXPECT_TRUE(picture.Load(file)) << picture.LastError();
    return picture.HasPicture() ? test::coloursOf(picture.Bitmap()) : std::vector<ColorRef>{};
}

TEST_F(PictureFiles, JpegsGiveDjpegsPixels) {
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::filesystem::path jpeg = path("p.jpg");
        const std::filesystem::path reference = path("p.bmp");
        std::vector<std::string> argv = {"/usr/bin/cjpeg", "-quality", "85"};
        if (progressive) argv.push_back("-progressive");
        argv.insert(argv.end(), {"-outfile", jpeg.string(), m_source.string()});
        test::run(argv);
        // djpeg decodes the very file the loader gets, so what the JPEG compression lost is
        // missing on both sides. The exact comparison below can therefore stand: it demands the
        // same rounding as djpeg and not closeness to source.ppm.
        test::run({"/usr/bin/djpeg", "-bmp", "-outfile", reference.string(), jpeg.string()});
        CPicture picture;
        const std::vector<ColorRef> colours = loadedColours(jpeg, picture);
        EXPECT_EQ(picture.m_width, kWidth);
        EXPECT_EQ(picture.m_height, kHeight);
        // The length is that of the file on the disk, not of the decoded pixels. It is kept in 32
        // bits, hence the cast.
        EXPECT_EQ(picture.m_fileLength, static_cast<std::int32_t>(std::filesystem::file_size(jpeg)));
        EXPECT_EQ(colours, test::imageMagickColours(reference));
    }
}

TEST_F(PictureFiles, BmpAndDibFilesGiveTheirPixels) {
    // The part before the colon is ImageMagick's own format prefix, which overrides the extension.
    // It forces a BMP kind for the .dib name too.
    for (const std::string name : {"BMP3:t24.bmp", "BMP3:p8.dib", "BMP:d24.bmp"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> options = {"-compress", "None"};
        // The palette case replaces the options rather than adding to them. At most 100 colours
        // need a table of indices, so this file takes the loader through its colour table.
        if (name.find("p8") != std::string::npos) options = {"-colors", "100", "-type", "Palette"};
        const std::string file = name.substr(name.find(':') + 1);
        std::vector<std::string> argv = {"/usr/bin/convert", m_source.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(name);
        // The prefix has to stand before the whole path: "BMP3:p8.dib" becomes "BMP3:" followed by
        // the scratch path of p8.dib. The file is later opened by that path without the prefix.
        argv.back() = name.substr(0, name.find(':') + 1) + path(file).string();
        test::run(argv);
        CPicture picture;
        EXPECT_EQ(loadedColours(path(file), picture), test::pilColours(path(file)));
    }
}

// A graphic control extension: introducer, label, block size.
constexpr std::array<std::uint8_t, 3> kControl = {0x21, 0xF9, 0x04};

TEST_F(PictureFiles, GifsGiveTheirFirstImageOnTheScreenWithTransparencyBlack) {
    // One frame; two frames (the first is taken); a transparent index (the magenta square).
    const std::filesystem::path one = convert("one.gif", {"-colors", "64"});
    // Naming the source again among the options puts a second image into ImageMagick's list, and
    // that image becomes the second frame.
    const std::filesystem::path two = convert("two.gif", {"-colors", "64", m_source.string(), "-negate"});
    // The colours are reduced before the square is drawn, so its magenta stays exact for
    // -transparent to match. The rectangle includes both corners: x 3 to 12 and y 4 to 9, which is
    // 10 x 6 pixels.
    const std::filesystem::path transparent = convert(
        "t.gif",
        {"-colors", "32", "-fill", "#FF00FF", "-draw", "rectangle 3,4 12,9", "-transparent", "#FF00FF"});
    for (const auto& file : {one, two}) {
        SCOPED_TRACE(file.filename().string());
        CPicture picture;
        // The suffix [0] makes ImageMagick read the first frame alone, so both files have just one
        // image to compare with.
        EXPECT_EQ(loadedColours(file, picture), test::imageMagickColours(file.string() + "[0]"));
        EXPECT_EQ(picture.m_width, kWidth);
    }
    // Read before the file is patched below. Only the pixels outside the square are taken from
    // this list.
    const std::vector<ColorRef> expected = test::imageMagickColours(transparent.string() + "[0]");
    // The table entry of the transparent index made white, so that only the index makes it black.
    Bytes gif = test::readFile(transparent);
    // When the bytes are not found, std::search returns the end and control equals the file size,
    // so the assertion that follows stops the test before anything is indexed.
    const std::size_t control =
        std::search(gif.begin(), gif.end(), kControl.begin(), kControl.end()) - gif.begin();
    ASSERT_LT(control + 6, gif.size());
    // The top bit of byte 10 says that a global colour table follows the screen descriptor.
    // Without it the patch below would overwrite something else.
    ASSERT_TRUE(gif[10] & 0x80);
    // The table starts at 13, after 6 bytes of signature and 7 of screen descriptor, with 3 bytes
    // for each entry. In the control extension the flags are at +3, the delay at +4 and +5, and
    // the transparent index at +6. Index 5 would give 13 + 15 = 28.
    const std::size_t entry = 13 + 3 * std::size_t{gif[control + 6]};
    ASSERT_LT(entry + 2, gif.size());
    gif[entry] = gif[entry + 1] = gif[entry + 2] = 0xFF;
    test::writeFile(transparent, gif);
    CPicture picture;
    const std::vector<ColorRef> colours = loadedColours(transparent, picture);
    ASSERT_EQ(colours.size(), expected.size());
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
            const bool inside = x >= 3 && x <= 12 && y >= 4 && y <= 9;
            EXPECT_EQ(colours[at], inside ? 0u : expected[at]) << x << ", " << y;
        }

    // A 20 x 10 image at (5, 4) of a 40 x 30 screen: the rest of the screen is black.
    const std::filesystem::path small = convert("small.ppm", {"-crop", "20x10+0+0", "+repage"});
    // The repage option sets the screen size and the offset of the image without changing its
    // pixels, so the GIF's frame is smaller than its screen.
    const std::filesystem::path placed =
        convert("placed.gif", {"-colors", "64", "-repage", "40x30+5+4"}, small);
    const std::vector<ColorRef> image = test::imageMagickColours(placed.string() + "[0]");
    // ImageMagick gives the frame alone, 20 * 10 = 200 pixels, while the loader must give the
    // whole screen, 40 * 30 = 1200. That is why the loop below shifts the coordinates.
    ASSERT_EQ(image.size(), 200u);
    CPicture screen;
    const std::vector<ColorRef> onScreen = loadedColours(placed, screen);
    ASSERT_EQ(onScreen.size(), 1200u);
    EXPECT_EQ(screen.m_width, 40);
    EXPECT_EQ(screen.m_height, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The far edges are exclusive: 5 + 20 = 25 and 4 + 10 = 14. Screen pixel (5, 4) is
            // image[0], and (24, 13) is image[9 * 20 + 19], the last of the 200.
            const bool inside = x >= 5 && x < 25 && y >= 4 && y < 14;
            EXPECT_EQ(onScreen[y * 40 + x], inside ? image[(y - 4) * 20 + x - 5] : 0u) << x << ", " << y;
        }
}

TEST_F(PictureFiles, IconsGiveTheirLargestEntry) {
    std::vector<std::string> pngs;
    std::vector<std::string> palettePngs;
    // The largest side stands in the middle, so a loader that simply takes the first or the last
    // entry fails on the first two icons.
    for (const int side : {16, 48, 32}) {
        // The exclamation mark makes ImageMagick ignore the proportions. Without it the 37 x 23
        // source would not become a square.
        const std::string size = std::to_string(side) + "x" + std::to_string(side) + "!";
        pngs.push_back(convert("c" + std::to_string(side) + ".png", {"-resize", size}).string());
        palettePngs.push_back(
            convert("p" + std::to_string(side) + ".png", {"-resize", size, "-colors", "200"}).string());
    }
    const std::filesystem::path largest = path("c48.png");
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::filesystem::path expected;
    };
    // The first two icons hold bitmaps of 32 and 8 bits, and the third keeps its 48 x 48 entry as
    // a raw PNG. The 8-bit icon is compared with the palette PNG, because reducing the colours has
    // already changed its pixels.
    const std::vector<Case> cases = {
        {"b32.ico", {"-b", "32", pngs[0], pngs[1], pngs[2]}, largest},
        {"b8.ico", {"-b", "8", palettePngs[0], palettePngs[1], palettePngs[2]}, path("p48.png")},
        {"raw.ico", {"-b", "32", pngs[0], pngs[2], "-r", pngs[1]}, largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/usr/bin/icotool", "-c", "-o", path(c.name).string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        test::run(argv);
        CPicture picture;
        const std::vector<ColorRef> colours = loadedColours(path(c.name), picture);
        EXPECT_EQ(picture.m_width, 48);
        EXPECT_EQ(picture.m_height, 48);
        EXPECT_EQ(colours, test::imageMagickColours(c.expected));
        // The line above compares with the PNG the icon was made from, this one with what PIL
        // reads from the icon itself. Together they also show that icotool kept the pixels.
        EXPECT_EQ(colours, test::pilColours(path(c.name)));
    }

    // Pixels the mask leaves out are black: a 2 x 2 icon of 24 bits whose mask takes the top-left.
    Bytes icon = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    Bytes dib(40, 0);
    test::putU32(dib, 0, 40);
    test::putU32(dib, 4, 2);
    // An icon's bitmap header counts the colour rows and the mask rows together, so a height of 2
    // is written as 4.
    test::putU32(dib, 8, 4);
    test::putU16(dib, 12, 1);
    test::putU16(dib, 14, 24);
    // Rows are padded to a multiple of 4 bytes: 2 * 3 = 6 becomes 8. The bytes run blue, green,
    // red, so 0x30, 0x20, 0x10 is rgb(0x10, 0x20, 0x30).
    for (int row = 0; row < 2; ++row) dib.insert(dib.end(), {0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0});
    // The mask has one bit for each pixel, the leftmost in the top bit, in rows of 4 bytes. The
    // 0x80 in the second, upper row thus masks the pixel at (0, 0), the first in the expected
    // list.
    dib.insert(dib.end(), {0, 0, 0, 0, 0x80, 0, 0, 0});  // mask rows, the bottom one first
    // The entry's size field can be filled only once the bitmap is complete: 40 + 16 + 8 = 64
    // bytes. The offset after it is already 22, the 6-byte header plus one 16-byte entry.
    test::putU32(icon, 14, static_cast<std::uint32_t>(dib.size()));
    icon.insert(icon.end(), dib.begin(), dib.end());
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromMemory(icon)) << picture.LastError();
    const ColorRef colour = raster::rgb(0x10, 0x20, 0x30);
    EXPECT_EQ(test::coloursOf(picture.Bitmap()), (std::vector<ColorRef>{0, colour, colour, colour}));
}

TEST_F(PictureFiles, ASecondLoadReplacesTheFirstAndAFailureLeavesNoPicture) {
    const std::filesystem::path gif = convert("a.gif", {"-colors", "16"});
    const std::filesystem::path small = convert("b.bmp", {"-resize", "5x3!"});
    // One object goes through all the loads below, so each step also checks that nothing is left
    // over from the one before.
    CPicture picture;
    ASSERT_TRUE(picture.Load(gif));
    ASSERT_TRUE(picture.Load(small));
    EXPECT_EQ(picture.m_width, 5);
    EXPECT_EQ(picture.m_height, 3);
    EXPECT_EQ(picture.Bitmap().width(), 5);

    const Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
    test::writeFile(path("t.bmp"), text);
    EXPECT_FALSE(picture.Load(path("t.bmp")));
    EXPECT_FALSE(picture.HasPicture());
    // The file was read before its bytes were refused, so its length is reported although the size
    // of the picture goes back to 0.
    EXPECT_EQ(picture.m_fileLength, 6);
    EXPECT_EQ(picture.m_width, 0);
    EXPECT_EQ(picture.m_height, 0);
    EXPECT_EQ(picture.LastError(), kPictureNotPicture);

    EXPECT_FALSE(picture.Load(path("missing.gif")));
    // A file that can't be opened resets the length as well; the 6 of the previous load must not
    // remain.
    EXPECT_EQ(picture.m_fileLength, 0);
    EXPECT_FALSE(picture.LastError().empty());
}

TEST(Picture, RenderDrawsAtThePointOnlyWithAPicture) {
    raster::Bitmap32 target;
    ASSERT_TRUE(raster::createBitmap32(target, 8, 6, 0x123456));
    raster::DeviceContext dc(&target);
    const raster::Point at{3, 2};
    CPicture picture;
    EXPECT_FALSE(picture.Render(&dc, &at));
    // A refused Render leaves the target untouched: all 8 * 6 = 48 pixels keep the fill colour.
    EXPECT_EQ(test::coloursOf(target), std::vector<ColorRef>(48, 0x123456));

    // A 2 x 2 BMP of one colour (blue, green, red on the disk).
    const Bytes bits = {0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0};
    ASSERT_TRUE(picture.LoadFromMemory(test::bmpFile(2, 2, 24, 0, 0, bits)));
    // A missing device context is refused even when a picture is loaded.
    EXPECT_FALSE(picture.Render(nullptr, &at));
    EXPECT_TRUE(picture.Render(&dc, &at));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(raster::getPixel(target, x, y),
                      x >= 3 && x < 5 && y >= 2 && y < 4 ? raster::rgb(0x10, 0x20, 0x30) : 0x123456u);
}

// A GIF of a 2-colour table whose one image has the given place and size; its data is one empty
// LZW stream, which a decoder never reaches when the descriptor is refused.
Bytes gifFile(int screenWidth, int screenHeight, int left, int top, int width, int height) {
    // The 0x80 announces a global table of two entries, here black and white, and the comma opens
    // the image descriptor. The zeros at 6 to 9 are filled with the screen size next.
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','};
    test::putU16(bytes, 6, screenWidth);
    test::putU16(bytes, 8, screenHeight);
    Bytes descriptor(9, 0);
    test::putU16(descriptor, 0, left);
    test::putU16(descriptor, 2, top);
    test::putU16(descriptor, 4, width);
    test::putU16(descriptor, 6, height);
    bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    bytes.insert(bytes.end(), {2, 2, 0x4C, 0x01, 0, ';'});
    return bytes;
}

TEST(Picture, HostileFilesFailWithTheirReason) {
    const Bytes bits(16, 0x40);
    const Bytes bmp = test::bmpFile(2, 2, 24, 0, 0, bits);
    Bytes lyingBmp = bmp;
    // The width field lies at 18, after the 14-byte file header and the 4-byte size of the info
    // header. A row of 50000 pixels would need 150000 bytes, but only 16 are there.
    test::putU32(lyingBmp, 18, 50000);  // wider than the pixels held
    // An icon whose one entry points past the end of the file.
    Bytes icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 4, 0, 0, 22, 0, 0, 0};
    // The entry claims 1024 bytes (0, 4, 0, 0) from offset 22, but the file ends at 60.
    icon.resize(60, 0);
    Bytes iconHuge = icon;
    // Bytes 14 to 17 are the entry's size. Added to the offset 22 in 32 bits, 0xFFFFFFF0 gives 6,
    // which would pass a check of the sum against the 60 bytes of the file.
    test::putU32(iconHuge, 14, 0xFFFFFFF0);  // an offset that wraps
    Bytes emf(88, 0);
    test::putU32(emf, 0, 1);
    emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
    const Bytes placeableWmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes wmf = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    };
    // The reason depends on how far recognition got. Bytes that start like a known kind but can't
    // be used count as damaged, metafiles included, and bytes of no accepted kind, among them a
    // bare PNG signature, are no picture. The cut BMP keeps 60 of 54 + 16 = 70 bytes, and the GIF
    // image placed at 2 with a width of 4 ends at 6 on a screen of 4.
    const std::vector<Case> cases = {
        {"empty", {}, kPictureNotPicture},
        {"cut BMP", Bytes(bmp.begin(), bmp.begin() + 60), kPictureDamaged},
        {"lying BMP", lyingBmp, kPictureDamaged},
        {"cut JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, kPictureDamaged},
        {"icon past the end", icon, kPictureDamaged},
        {"icon offset wrapping", iconHuge, kPictureDamaged},
        {"icon directory cut", Bytes(icon.begin(), icon.begin() + 12), kPictureDamaged},
        {"GIF image outside its screen", gifFile(4, 4, 2, 2, 4, 4), kPictureDamaged},
        {"GIF of an empty screen", gifFile(0, 4, 0, 0, 1, 1), kPictureDamaged},
        {"GIF screen too large", gifFile(65535, 65535, 0, 0, 1, 1), kPictureTooLarge},
        {"GIF cut", Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0}, kPictureDamaged},
        {"EMF", emf, kPictureDamaged},
        {"placeable WMF", placeableWmf, kPictureDamaged},
        {"WMF", wmf, kPictureDamaged},
        {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, kPictureNotPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPicture picture;
        // A marker value: LoadFromMemory must leave the file length alone even when it fails,
        // since no file was involved.
        picture.m_fileLength = 7;
        EXPECT_FALSE(picture.LoadFromMemory(c.bytes));
        EXPECT_FALSE(picture.HasPicture());
        EXPECT_EQ(picture.m_width, 0);
        EXPECT_EQ(picture.m_height, 0);
        EXPECT_EQ(picture.m_fileLength, 7);
        EXPECT_EQ(picture.LastError(), c.reason);
    }
}

TEST(Picture, OnlyRegularFilesOfAtMost64MiBAreRead) {
    testsupport::ScratchDir dir("pixedit-picture");
    const std::filesystem::path fifo = dir.path() / "fifo.bmp";
    // Opening a FIFO for reading blocks until a writer comes. A loader that opened it like an
    // ordinary file would hang here and not fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path big = dir.path() / "big.bmp";
    test::writeFile(big, Bytes{'B', 'M'});
    // Extends the file to one byte over the limit without writing the contents. The leading "BM"
    // makes it look like a BMP, so its size is what has to stop it.
    std::filesystem::resize_file(big, kMaxPictureFileBytes + 1);
    for (const auto& file : {dir.path(), fifo, big}) {
        SCOPED_TRACE(file.filename().string());
        CPicture picture;
        EXPECT_FALSE(picture.Load(file));
        EXPECT_EQ(picture.m_fileLength, 0);
        EXPECT_FALSE(picture.LastError().empty());
    }
}

}  // namespace
}  // namespace kel::pixedit
