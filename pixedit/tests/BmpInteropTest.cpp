// BMPs of ImageMagick, ffmpeg and a python3 RLE4 writer loaded as ImageMagick and PIL read them,
// and our saved files read back by both.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "PixeditTestSupport.h"
#include "pixedit/PixeditImage.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

using kel::raster::ColorRef;
using test::Bytes;

// Rows are padded to 4 bytes: at 1, 4, 8, 16 and 24 bits 37 pixels take 5, 19, 37, 74 and 111
// bytes, stored as 8, 20, 40, 76 and 112.
constexpr std::int32_t kWidth = 37;  // odd, so that rows carry padding at every depth
constexpr std::int32_t kHeight = 23;

class BmpInterop : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"pixedit"};
    // Must stay below `m_dir`, since members are initialised in the order of their declaration.
    std::filesystem::path m_source = m_dir.path() / "source.ppm";

    // Every test starts from the same lossless picture, which the outside tools then convert.
    void SetUp() override { test::writePpm(m_source, test::makeComposite(kWidth, kHeight, 5)); }
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
};

TEST_F(BmpInterop, OutsideFilesLoadAsImageMagickAndPilReadThem) {
    struct Case {
        std::string name;
        std::vector<std::string> command;  // {} for ImageMagick's convert SOURCE OPTIONS TARGET
        // This and the next two fields are what the file's header must hold. They are checked
        // before the load, so a tool that begins to write another variant fails the test instead
        // of quietly narrowing what it covers.
        std::uint32_t bits;
        std::uint32_t compression;
        std::uint32_t headerSize;
        bool palette;
    };
    // The part before the colon is ImageMagick's format prefix: `BMP3:` gives the 40-byte header,
    // `BMP:` the 124-byte one. Compression 0 is plain rows, 1 is RLE8 and 3 is channel masks.
    // Palette files come out as RLE8 unless `-compress None` is given.
    const std::vector<Case> cases = {
        {"BMP3:p1.bmp", {"-colors", "2", "-type", "Palette", "-compress", "None"}, 1, 0, 40, true},
        {"BMP3:p4.bmp", {"-colors", "16", "-type", "Palette", "-compress", "None"}, 4, 0, 40, true},
        {"BMP3:p8.bmp", {"-colors", "200", "-type", "Palette", "-compress", "None"}, 8, 0, 40, true},
        {"BMP3:r8.bmp", {"-colors", "200", "-type", "Palette"}, 8, 1, 40, true},
        {"BMP3:t24.bmp", {"-type", "TrueColor"}, 24, 0, 40, false},
        {"BMP:d24.bmp", {"-type", "TrueColor"}, 24, 0, 124, false},
        {"BMP:d8.bmp", {"-colors", "200", "-type", "Palette"}, 8, 1, 124, true},
        {"rgb565.bmp", {"ffmpeg", "-pix_fmt", "rgb565le"}, 16, 3, 40, false},
        {"rgb555.bmp", {"ffmpeg", "-pix_fmt", "rgb555le"}, 16, 0, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a colon `find` gives `npos`, and `npos + 1` wraps to 0, so the whole name is
        // kept.
        const std::string name = c.name.substr(c.name.find(':') + 1);
        const std::filesystem::path file = path(name);
        if (!c.command.empty() && c.command[0] == "ffmpeg") {
            test::run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m_source.string(),
                       "-pix_fmt", c.command[2], file.string()});
        } else {
            std::vector<std::string> argv = {"/usr/bin/convert", m_source.string()};
            argv.insert(argv.end(), c.command.begin(), c.command.end());
            // The prefix has to stand before the full path, as in `BMP3:` followed by the folder
            // and `p1.bmp`. It isn't part of the file's name on disk.
            argv.push_back(c.name.find(':') == std::string::npos
                               ? file.string()
                               : c.name.substr(0, c.name.find(':') + 1) + file.string());
            test::run(argv);
        }
        const Bytes bytes = test::readFile(file);
        // The fields read next lie within the first 54 bytes, so a shorter file must stop the test
        // here.
        ASSERT_GE(bytes.size(), 54u);
        ASSERT_EQ(test::u32At(bytes, 14), c.headerSize);
        ASSERT_EQ(test::u16At(bytes, 28), c.bits);
        ASSERT_EQ(test::u32At(bytes, 30), c.compression);

        PixeditImage image;
        const std::optional<test::Bitmap32> bitmap = image.LoadBmpFile(file);
        ASSERT_TRUE(bitmap) << image.lastError();
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kHeight);
        const std::vector<ColorRef> colours = test::coloursOf(*bitmap);
        // PIL has to agree exactly at every depth, 16 bits included; only ImageMagick gets a
        // tolerance.
        EXPECT_EQ(colours, test::pilColours(file));
        // ImageMagick widens 5- and 6-bit channels with rounding, PIL (and we) rounding down.
        const std::vector<ColorRef> magick = test::imageMagickColours(file);
        ASSERT_EQ(colours.size(), magick.size());
        // A 5-bit value of 3 is 3 * 255 / 31 = 24.7, which becomes 25 rounded and 24 cut off. The
        // two ways never differ by more than 1, and 8-bit channels need no widening.
        const int slack = c.bits == 16 ? 1 : 0;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // Channels are compared one by one, since a difference of 1 in a higher one would be
            // 256 or 65536 in the packed colour.
            for (int shift : {0, 8, 16}) {
                const int ours = (colours[i] >> shift) & 0xFF, theirs = (magick[i] >> shift) & 0xFF;
                ASSERT_LE(std::abs(ours - theirs), slack)
                    << i << " " << std::hex << colours[i] << " " << magick[i];
            }
        }
        if (c.palette) {
            // The field at 46 counts the table's entries. 0 stands for the full table of the
            // depth, such as 256 at 8 bits.
            const std::uint32_t used = test::u32At(bytes, 46);
            EXPECT_EQ(image.palette.entryCount, used != 0 ? used : 1u << c.bits);
            // Every pixel is one of the palette's colours.
            const std::set<ColorRef> table(image.realizedColours().begin(), image.realizedColours().end());
            for (ColorRef colour : colours) ASSERT_TRUE(table.contains(colour)) << std::hex << colour;
        } else {
            EXPECT_EQ(image.palette.entryCount, 0);
        }
    }
}

TEST_F(BmpInterop, CoreHeaderIsRefused) {
    test::run(
        {"/usr/bin/convert", m_source.string(), "-type", "TrueColor", "BMP2:" + path("core.bmp").string()});
    // Makes sure that the tool really wrote the 12-byte header, so that the refusal below is about
    // that and not about some other fault.
    ASSERT_EQ(test::u32At(test::readFile(path("core.bmp")), 14), 12u);
    PixeditImage image;
    EXPECT_FALSE(image.LoadBmpFile(path("core.bmp")));
    EXPECT_EQ(image.lastError(), "DIB header size is not supported");
}

// An RLE4 file from the public rules: encoded runs of two alternating indices, absolute runs
// (padded to 16 bits), end of line, a delta and end of bitmap; rows bottom-up.
constexpr const char* kRle4Writer = R"(
import struct, sys
width, height = 13, 6
runs = bytearray()
runs += bytes([5, 0x12, 8, 0x3A, 0, 0])                       # row 0: 1 2 1 2 1, 3 A 3 A 3 A 3 A
runs += bytes([0, 7, 0x45, 0x67, 0x89, 0xA0, 6, 0xBB, 0, 0])  # row 1: absolute 4 5 6 7 8 9 A, run of B
runs += bytes([13, 0xF0, 0, 0])                                # row 2: F 0 F 0 ...
runs += bytes([2, 0x77, 0, 2, 4, 1, 3, 0xCD, 0, 0])            # row 3: 7 7, delta 4 right 1 up, C D C
runs += bytes([0, 3, 0x12, 0x30, 1, 0xE0, 0, 1])               # row 5: absolute 1 2 3, one E, end
table = b''.join(struct.pack('<BBBB', (i * 16) & 255, 255 - i * 16, (i * 40) & 255, 0) for i in range(16))
offset = 14 + 40 + len(table)
header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 4, 2, len(runs), 2835, 2835, 16, 0)
data = b'BM' + struct.pack('<IHHI', offset + len(runs), 0, 0, offset) + header + table + bytes(runs)
open(sys.argv[1], 'wb').write(data)
)";

// PIL 9.4 drops pixels of RLE4 absolute runs and ignores deltas, so ImageMagick (which reads
// the rows right but warns of the end of the file) and the rules themselves are the references.
TEST_F(BmpInterop, Rle4FileLoadsAsItsRulesAndImageMagickSay) {
    const std::filesystem::path script = path("rle4.py"), file = path("rle4.bmp");
    // `strlen` leaves out the string's closing zero, which doesn't belong in a Python source.
    test::writeFile(script, Bytes(kRle4Writer, kRle4Writer + std::strlen(kRle4Writer)));
    test::run({"/usr/bin/python3", script.string(), file.string()});
    PixeditImage image;
    const std::optional<test::Bitmap32> bitmap = image.LoadBmpFile(file);
    ASSERT_TRUE(bitmap) << image.lastError();
    // Must hold before the indices below, which go up to 15, are looked up in the palette.
    ASSERT_EQ(image.palette.entryCount, 16);
    // Top row first; pixels that the delta and the ends of lines skip are index 0.
    const std::vector<std::vector<int>> indices = {
        {1, 2, 3, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0, 12, 13, 12, 0, 0, 0, 0},
        {7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        {15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15},
        {4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11}, {1, 2, 1, 2, 1, 3, 10, 3, 10, 3, 10, 3, 10},
    };
    // The delta is the case to follow: after 7 7 in file row 3 the position is column 2, and 4
    // right and 1 up lead to column 6 of row 4, where C D C fills columns 6 to 8. Rows count from
    // the bottom, so this is the second line of the table. The colours come from the loaded
    // palette, so this step checks the indices only; the comparison with ImageMagick checks the
    // palette too.
    std::vector<ColorRef> expected;
    for (const auto& row : indices)
        for (int index : row) expected.push_back(image.realizedColours()[index]);
    const std::vector<ColorRef> colours = test::coloursOf(*bitmap);
    EXPECT_EQ(colours, expected);
    // `rgb:-` writes bare 8-bit triples to standard output without a header, while the warning
    // comes separately in `errors`. The size, 13 * 6 * 3 = 234 bytes, therefore shows whether the
    // whole picture was decoded.
    const testsupport::ToolResult magick =
        testsupport::runTool({"/usr/bin/convert", file.string(), "-depth", "8", "rgb:-"});
    ASSERT_EQ(magick.output.size(), 13u * 6 * 3) << magick.errors;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // `char` may be signed, so without the cast a channel above 127 could turn negative.
        const auto* at = reinterpret_cast<const std::uint8_t*>(magick.output.data()) + 3 * i;
        ASSERT_EQ(colours[i], kel::raster::rgb(at[0], at[1], at[2])) << i;
    }
}

TEST_F(BmpInterop, SavedFilesReadBackAsTheComposite) {
    struct Case {
        int colours;
        int depth;  // as identify's %z gives it
    };
    // 0 colours stands for a picture without a palette, saved at 24 bits. `%z` gives bits per
    // channel there, hence 8, the same as for 256 colours.
    for (const Case& c : std::vector<Case>{{2, 1}, {16, 4}, {256, 8}, {0, 8}}) {
        SCOPED_TRACE(c.colours);
        PixeditImage image;
        image.newImageColours = c.colours;
        ASSERT_TRUE(image.MakeNewImagePalette());
        // The composite is drawn from the new image's own palette, so mapping it to indices on
        // saving loses nothing and the checks below can ask for exact equality. The palette
        // therefore has to be made first.
        std::vector<ColorRef> palette = image.realizedColours();
        const test::Bitmap32 composite = test::makeComposite(kWidth, kHeight, 9, palette);
        const std::filesystem::path file = path("saved" + std::to_string(c.colours) + ".bmp");
        ASSERT_TRUE(image.SaveBmpFile(file, composite)) << image.lastError();
        test::writePpm(path("composite.ppm"), composite);

        const std::vector<ColorRef> all = test::coloursOf(composite);
        // `%k` is the number of distinct colours, which the set counts on our side. A save that
        // merged or changed some of them would usually show here already.
        const std::string expected =
            std::to_string(c.depth) + " " + std::to_string(std::set<ColorRef>(all.begin(), all.end()).size());
        const std::string identify = test::run({"/usr/bin/identify", "-format", "%z %k", file.string()});
        EXPECT_EQ(identify, expected);
        // The AE metric is the number of pixels that differ. `compare` prints it to standard
        // error, so `errors` must be just "0"; `null:` discards the difference image.
        const std::vector<std::string> compare = {
            "/usr/bin/compare", "-metric", "AE", file.string(), path("composite.ppm").string(), "null:"};
        const testsupport::ToolResult result = testsupport::runTool(compare);
        EXPECT_EQ(result.errors, "0") << result.output;
        EXPECT_EQ(test::pilColours(file), test::coloursOf(composite));
        // Tells the 8-bit palette file from the 24-bit one, which identify's depth of 8 can't do.
        EXPECT_EQ(test::u16At(test::readFile(file), 28), image.targetBits());
    }
}

}  // namespace
}  // namespace kel::pixedit
