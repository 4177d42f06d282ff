// Metafiles: the SVGs of metafiles/ exported by Inkscape as EMF and WMF at the start of the suite,
// loaded by the picture loader and compared with librsvg's drawing of the same SVG and, for WMF,
// with libwmf's wmf2gd. The comparison forgives what antialiasing changes at edges (every pixel
// of ours must have a close colour within two pixels in the reference, and every pixel inside a
// flat area of the reference one in ours) and nothing more: a shape moved, missing or of another
// colour fails it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PixeditTestSupport.h"
#include "imagecodec/KelImage.h"
#include "pixeditmodel/Picture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// 0x00RRGGBB pixels, top row first.
struct Pixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

Pixels ofBitmap(const raster::Bitmap32& bitmap) {
    Pixels p{bitmap.width(), bitmap.height(), {}};
    for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x)
            p.pixels.push_back(raster::pixelRow(bitmap, y)[x] & 0xFFFFFF);
    return p;
}

Pixels ofPng(const fs::path& file) {
    const Bytes bytes = test::readFile(file);
    imagecodec::KelImage image(24, 0, 0);
    image.decode(imagecodec::KelImageCodec::Png, bytes, {});
    Pixels p{static_cast<std::int32_t>(image.width()), static_cast<std::int32_t>(image.height()), {}};
    const auto palette = image.palette();
    for (std::uint32_t value : image.pixels())
        p.pixels.push_back((palette.empty()          ? value
                            : value < palette.size() ? palette[value]
                                                     : 0) &
                           0xFFFFFF);
    return p;
}

bool close(std::uint32_t a, std::uint32_t b) {
    constexpr int kTolerance = 64;
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            kTolerance)
            return false;
    return true;
}

bool foundNear(const Pixels& in, std::int32_t x, std::int32_t y, std::uint32_t colour) {
    constexpr std::int32_t kReach = 2;
    for (std::int32_t dy = -kReach; dy <= kReach; ++dy)
        for (std::int32_t dx = -kReach; dx <= kReach; ++dx) {
            const std::int32_t nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < in.width && ny < in.height && close(in.at(nx, ny), colour))
                return true;
        }
    return false;
}

bool flat(const Pixels& p, std::int32_t x, std::int32_t y) {
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height || p.at(nx, ny) != p.at(x, y))
                return false;
        }
    return true;
}

// The pixels without a match, both ways, over the area both pictures cover, as a share of the
// pixels drawn on the white ground in either.
double mismatch(const Pixels& ours, const Pixels& reference) {
    const std::int32_t width = std::min(ours.width, reference.width);
    const std::int32_t height = std::min(ours.height, reference.height);
    std::size_t missed = 0;
    std::size_t drawn = 0;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            if (ours.at(x, y) != 0xFFFFFF || reference.at(x, y) != 0xFFFFFF) ++drawn;
            if (!foundNear(reference, x, y, ours.at(x, y))) ++missed;
            if (flat(reference, x, y) && !foundNear(ours, x, y, reference.at(x, y))) ++missed;
        }
    return static_cast<double>(missed) / static_cast<double>(std::max<std::size_t>(drawn, 1));
}

Pixels shifted(const Pixels& p, std::int32_t by) {
    Pixels moved = p;
    for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x)
            moved.pixels[static_cast<std::size_t>(y * p.width + x)] = x >= by ? p.at(x - by, y) : 0xFFFFFF;
    return moved;
}

// Shapes, a bitmap, a turned group, text as Inkscape writes it (outlines) and a clip path.
const char* const kDrawings[] = {"shapes", "picture", "turned", "text", "clip"};

class Metafiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::ScratchDir("pixedit-metafiles");
        const fs::path folder = s_dir->path();
        // Inkscape writes beside its inputs and keeps its settings under HOME.
        testsupport::ScopedEnv home("HOME", folder.string());
        testsupport::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
        testsupport::ScopedEnv cache("XDG_CACHE_HOME", (folder / "cache").string());
        testsupport::ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
        fs::create_directories(folder / "tmp");
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        testsupport::ScopedEnv tmp("TMPDIR", (folder / "tmp").string());
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", (folder / "run").string());
        std::vector<std::string> argv = {testsupport::findProgram("inkscape"), "--export-type=emf,wmf"};
        for (const char* name : kDrawings) {
            const fs::path svg = folder / (std::string(name) + ".svg");
            fs::copy_file(fs::path(KEL_SOURCE_DIR) / "pixedit/model/tests/metafiles" / svg.filename(), svg);
            fs::permissions(svg, fs::perms::owner_read | fs::perms::owner_write);
            argv.push_back(svg.string());
        }
        test::run(argv);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static fs::path path(const std::string& name) { return s_dir->path() / name; }

    // librsvg's drawing of the SVG at its size.
    static Pixels rsvg(const std::string& name) {
        const fs::path png = path(name + ".rsvg.png");
        test::run(
            {testsupport::findProgram("rsvg-convert"), "-o", png.string(), path(name + ".svg").string()});
        return ofPng(png);
    }

    static Pixels load(const std::string& file) {
        CPicture picture;
        EXPECT_TRUE(picture.Load(path(file))) << file << ": " << picture.LastError();
        return ofBitmap(picture.Bitmap());
    }

    static testsupport::ScratchDir* s_dir;
};
testsupport::ScratchDir* Metafiles::s_dir = nullptr;

TEST_F(Metafiles, EnhancedMetafilesDrawAsLibrsvgDrawsTheirSvg) {
    for (const char* name : kDrawings) {
        SCOPED_TRACE(name);
        const Pixels ours = load(std::string(name) + ".emf");
        ASSERT_GT(ours.width, 0);
        // Inkscape's frame runs a little past the drawing on the right and at the bottom.
        const Pixels reference = rsvg(name);
        EXPECT_LT(mismatch(ours, reference), 0.02);
        // Four pixels to the side is another picture.
        EXPECT_GT(mismatch(shifted(ours, 4), reference), 0.03);
    }
}

TEST_F(Metafiles, WindowsMetafilesDrawAsLibrsvgAndWmf2gdDraw) {
    for (const char* name : kDrawings) {
        SCOPED_TRACE(name);
        // A Windows metafile holds no clip path: Inkscape leaves the clip out.
        const bool clipped = std::string(name) == "clip";
        const Pixels ours = load(std::string(name) + ".wmf");
        ASSERT_GT(ours.width, 0);
        if (!clipped) {
            EXPECT_LT(mismatch(ours, rsvg(name)), 0.02);
        }
        const fs::path gd = path(std::string(name) + ".gd.png");
        test::run({testsupport::findProgram("wmf2gd"), "--maxwidth=" + std::to_string(ours.width),
                   "--maxheight=" + std::to_string(ours.height), "--maxsize", "-o", gd.string(),
                   path(std::string(name) + ".wmf").string()});
        const Pixels drawn = ofPng(gd);
        EXPECT_LT(mismatch(ours, drawn), 0.02);
        EXPECT_GT(mismatch(shifted(ours, 4), drawn), 0.03);
    }
}

TEST_F(Metafiles, AWindowsMetafileHasTheSizeOfItsBoxAt96DotsPerInch) {
    // The SVGs' sizes in CSS pixels, which are 96 to the inch.
    const struct {
        const char* name;
        std::int32_t width, height;
    } sizes[] = {
        {"shapes", 120, 90}, {"picture", 64, 48}, {"turned", 100, 100}, {"text", 160, 60}, {"clip", 80, 60}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        const Pixels ours = load(size.name + std::string(".wmf"));
        EXPECT_NEAR(ours.width, size.width, 1);
        EXPECT_NEAR(ours.height, size.height, 1);
    }
}

// An enhanced metafile of one record each: the header, then what is asked, then the end.
Bytes enhanced(const std::vector<Bytes>& records) {
    Bytes header(88, 0);
    test::putU32(header, 0, 1);
    test::putU32(header, 4, 88);
    test::putU32(header, 32, 2540);  // a frame of 1 x 1 inch: 96 x 96 pixels
    test::putU32(header, 36, 2540);
    header[40] = ' ', header[41] = 'E', header[42] = 'M', header[43] = 'F';
    test::putU32(header, 72, 1000);  // a device of 1000 pixels to 100 millimetres
    test::putU32(header, 76, 1000);
    test::putU32(header, 80, 100);
    test::putU32(header, 84, 100);
    Bytes file = header;
    for (const Bytes& record : records) file.insert(file.end(), record.begin(), record.end());
    Bytes end(20, 0);
    test::putU32(end, 0, 14);
    test::putU32(end, 4, 20);
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

Bytes record(std::uint32_t type, std::vector<std::uint32_t> words) {
    Bytes bytes(8 + words.size() * 4, 0);
    test::putU32(bytes, 0, type);
    test::putU32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    for (std::size_t i = 0; i < words.size(); ++i) test::putU32(bytes, 8 + i * 4, words[i]);
    return bytes;
}

TEST(EnhancedMetafile, ARecordThatIsNotDrawnRefusesThePictureByName) {
    const struct {
        Bytes record;
        const char* reason;
    } cases[] = {
        {record(79, std::vector<std::uint32_t>(30, 0)),
         "The metafile holds a record that is not drawn: EMR_PLGBLT."},
        {record(106, {0, 0}), "The metafile holds a record that is not drawn: EMR_EXTESCAPE."},
        {record(500, {}), "The metafile holds a record that is not drawn: type 500."},
        // Cut short: the rectangle's corners are missing.
        {record(43, {0}), kPictureDamaged},
    };
    for (const auto& c : cases) {
        CPicture picture;
        EXPECT_FALSE(picture.LoadFromMemory(enhanced({c.record})));
        EXPECT_EQ(picture.LastError(), c.reason);
    }
}

// Values no drawing program writes: drawn (or refused) at once, without harm.
TEST(EnhancedMetafile, OutlandishValuesAreDrawnWithinBounds) {
    const std::uint32_t huge = 0x7FFFFFFF, lowest = 0x80000000;
    Bytes font(12 + 92, 0);
    test::putU32(font, 0, 82);
    test::putU32(font, 4, static_cast<std::uint32_t>(font.size()));
    test::putU32(font, 8, 1);
    test::putU32(font, 12, lowest);
    Bytes text(76 + 4, 0);
    test::putU32(text, 0, 84);
    test::putU32(text, 4, static_cast<std::uint32_t>(text.size()));
    test::putU32(text, 44, 2);
    test::putU32(text, 48, 76);
    text[76] = 'H', text[78] = 'H';
    const std::uint32_t nan = 0x7FC00000, large = 0x7F000000;  // floats
    const std::vector<Bytes> cases[] = {
        // A geometric pen as wide as can be, then a line across everything.
        {record(95, {1, 0, 0, 0, 0, 0x10000, huge, 0, 0xFF, 0, 0}), record(37, {1}),
         record(27, {lowest, lowest}), record(54, {huge, huge})},
        // A curve to the ends of the coordinates, filled.
        {record(59, {}), record(27, {0, 0}),
         record(5, {0, 0, 0, 0, 3, lowest, huge, huge, lowest, huge, huge}), record(60, {}),
         record(62, {0, 0, 0, 0})},
        // A world transform scaled past any picture, and one that is not a number.
        {record(35, {large, 0, 0, large, large, large}), record(43, {0, 0, 10, 10})},
        {record(35, {nan, nan, nan, nan, nan, nan}), record(42, {0, 0, 10, 10})},
        // The lowest font height.
        {font, record(37, {1}), text},
    };
    for (const auto& records : cases) {
        CPicture picture;
        if (!picture.LoadFromMemory(enhanced(records))) {
            EXPECT_EQ(picture.LastError(), kPictureDamaged);
        }
    }
}

TEST(EnhancedMetafile, TextIsDrawnAtItsReferencePointInItsColour) {
    // MM_TEXT on a device of 10 pixels per millimetre: a device pixel is 0.384 picture pixels.
    Bytes font(12 + 92, 0);
    test::putU32(font, 0, 82);
    test::putU32(font, 4, static_cast<std::uint32_t>(font.size()));
    test::putU32(font, 8, 1);
    test::putU32(font, 12, static_cast<std::uint32_t>(-100));  // an em of 38 picture pixels
    const char face[] = "DejaVu Sans";
    for (std::size_t i = 0; face[i]; ++i) font[40 + i * 2] = static_cast<std::uint8_t>(face[i]);
    Bytes text(76 + 4, 0);
    test::putU32(text, 0, 84);
    test::putU32(text, 4, static_cast<std::uint32_t>(text.size()));
    test::putU32(text, 36, 100);  // reference point (100, 100): (38, 38) in the picture
    test::putU32(text, 40, 100);
    test::putU32(text, 44, 2);
    test::putU32(text, 48, 76);
    text[76] = 'H', text[78] = 'H';
    const Bytes file =
        enhanced({record(24, {0x0000FF}), record(18, {1}), record(22, {0}), font, record(37, {1}), text});
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromMemory(file)) << picture.LastError();
    const Pixels p = ofBitmap(picture.Bitmap());
    ASSERT_EQ(p.width, 96);
    std::int32_t left = p.width, top = p.height, right = -1, bottom = -1;
    for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x) {
            const std::uint32_t c = p.at(x, y);
            if (c == 0xFFFFFF) continue;
            EXPECT_EQ(c, 0xFF0000u) << x << "," << y;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // The cell's top-left at the point (TA_TOP | TA_LEFT): the ink just right of and below it.
    EXPECT_GE(left, 38);
    EXPECT_LE(left, 44);
    EXPECT_GE(top, 38);
    EXPECT_LE(top, 52);
    EXPECT_GT(right - left, 30);
}

}  // namespace
}  // namespace kel::pixedit
