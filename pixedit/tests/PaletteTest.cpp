// The palettes of new images, the depth and layout of saved files, and the palette a save
// reconciles with the painted colours.

#include <gtest/gtest.h>

#include <map>

#include "PixeditTestSupport.h"
#include "pixedit/PixeditImage.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

using kel::raster::ColorRef;
using kel::raster::rgb;
using test::Bytes;

// Takes a PixeditImage through making, realizing, saving and loading palettes, and checks what
// each step leaves in the image and in the bytes on disk. A composite is painted, encoded by one
// image and read back by a second one, so nothing still held in memory can hide a loss.
// paletteColours lists the first entryCount entries, the common form in which the palette before a
// save, the palette after it and the table in the file are compared. An image without entries
// gives an empty list, which goes with true colour.
std::vector<ColorRef> paletteColours(const PixeditImage& image) {
    std::vector<ColorRef> colours;
    for (int i = 0; i < image.palette.entryCount; ++i) {
        const PaletteEntry& e = image.palette.entries[i];
        colours.push_back(rgb(e.red, e.green, e.blue));
    }
    return colours;
}

TEST(NewImagePalette, EachColourCountGivesItsTableAndDepth) {
    struct Case {
        int colours;
        int entryCount;
        int depth;
        std::map<int, PaletteEntry> entries;
    };
    // Expected in slots past entryCount. The fourth byte tells such a slot from a real white
    // entry, where it is 0.
    const PaletteEntry unused{0xFF, 0xFF, 0xFF, 0xFF};
    // The checked 256-colour indexes read as bits: three of red, three of green, two of blue, each
    // spread over 0 to 255. 0x49 is 010 010 01, so red and green are 2 * 255 / 7, rounded to 73,
    // and blue is 1 * 255 / 3 = 85. Counts 3 and 0 have no table and expect an empty palette.
    const std::vector<Case> cases = {
        {2, 2, 1, {{0, {255, 255, 255, 0}}, {1, {0, 0, 0, 0}}, {2, unused}, {255, unused}}},
        {4,
         4,
         2,
         {{0, {255, 255, 255, 0}},
          {1, {192, 192, 192, 0}},
          {2, {128, 128, 128, 0}},
          {3, {0, 0, 0, 0}},
          {4, unused}}},
        {16,
         16,
         4,
         {{0, {0, 0, 0, 0}},
          {1, {0x30, 0x30, 0x30, 0}},
          {4, {0x88, 0x88, 0x88, 0}},
          {9, {0xB8, 0xB8, 0xB8, 0}},
          {14, {0xF8, 0xF8, 0xF8, 0}},
          {15, {255, 255, 255, 0}},
          {16, unused}}},
        {256,
         256,
         8,
         {{0, {0, 0, 0, 0}},
          {255, {255, 255, 255, 0}},
          {0x1C, {0, 255, 0, 0}},
          {0xE0, {255, 0, 0, 0}},
          {0x03, {0, 0, 255, 0}},
          {0x49, {73, 73, 85, 0}}}},
        {3, 0, 7, {}},
        {0, 0, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        PixeditImage image;
        // No table here has depth 7, so finding 7 afterwards for counts 3 and 0 shows that the
        // call left the depth alone although it returned true.
        image.colourDepth = 7;
        image.newImageColours = c.colours;
        ASSERT_TRUE(image.MakeNewImagePalette());
        EXPECT_EQ(image.palette.version, 0x300);
        EXPECT_EQ(image.palette.entryCount, c.entryCount);
        EXPECT_EQ(image.colourDepth, c.depth);
        EXPECT_EQ(image.realizedColours().size(), std::size_t(c.entryCount));
        for (const auto& [index, entry] : c.entries) EXPECT_EQ(image.palette.entries[index], entry) << index;
    }
    // The 16-colour palette is the grey ramp, every entry grey and rising.
    PixeditImage grey;
    grey.newImageColours = 16;
    ASSERT_TRUE(grey.MakeNewImagePalette());
    for (int i = 1; i < 16; ++i) {
        EXPECT_GT(grey.palette.entries[i].red, grey.palette.entries[i - 1].red);
        EXPECT_EQ(grey.palette.entries[i].red, grey.palette.entries[i].blue);
    }
}

TEST(NewImagePalette, RealizingTakesOnlyCountsUpTo256) {
    PixeditImage image;
    image.newImageColours = 16;
    ASSERT_TRUE(image.MakeNewImagePalette());
    // Only the count is changed. The call still returns true for it, but resets the count to 0 and
    // leaves no realized colours.
    image.palette.entryCount = 300;
    ASSERT_TRUE(image.RealizeImagePalette());
    EXPECT_EQ(image.palette.entryCount, 0);
    EXPECT_TRUE(image.realizedColours().empty());
    // The reset did not clear the entries, so a count of 3 brings back the first three greys of
    // the ramp made above.
    image.palette.entryCount = 3;
    ASSERT_TRUE(image.RealizeImagePalette());
    EXPECT_EQ(image.realizedColours(),
              (std::vector<ColorRef>{0, rgb(0x30, 0x30, 0x30), rgb(0x50, 0x50, 0x50)}));
    // 0x40 is halfway between 0x30 and 0x50, so one step in one channel decides: this colour is
    // 15, 16, 16 away from entry 1 and 17, 16, 16 from entry 2. The next one tips the other way.
    EXPECT_EQ(image.nearestIndex(rgb(0x3F, 0x40, 0x40)), 1);
    EXPECT_EQ(image.nearestIndex(rgb(0x40, 0x40, 0x41)), 2);
}

// Cases within one test reuse a file name, so each write replaces the file of the case before.
class SavedFile : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"pixedit"};
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
};

TEST_F(SavedFile, PaletteFixesDepthTableAndOffset) {
    struct Case {
        const char* name;
        int colours;  // new-image palette; 0 true colour; -200 a loaded 200-entry file
        std::uint32_t bits;
        std::uint32_t tableEntries;
    };
    // The table is filled up to what the stored depth can index: 4 colours are saved at 4 bits
    // with 16 entries, though the image's own depth for them is 2, and 200 entries at 8 bits with
    // 256.
    const std::vector<Case> cases = {
        {"true colour", 0, 24, 0}, {"2 colours", 2, 1, 2},       {"4 colours", 4, 4, 16},
        {"16 colours", 16, 4, 16}, {"256 colours", 256, 8, 256}, {"200-entry file", -200, 8, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixeditImage image;
        if (c.colours < 0) {
            // A row of 20 bytes is already a multiple of four and needs no padding. The value 199
            // is the last index that a 200-entry table has.
            const Bytes rows(20 * 7, 199);
            test::writeFile(path("in.bmp"), test::bmpFile(20, 7, 8, 0, 200, rows));
            ASSERT_TRUE(image.LoadBmpFile(path("in.bmp"))) << image.lastError();
            ASSERT_EQ(image.palette.entryCount, 200);
        } else {
            image.newImageColours = c.colours;
            ASSERT_TRUE(image.MakeNewImagePalette());
        }
        // Read before the save and used to paint the composite, so each pixel has an exact entry
        // and the round trip can be compared without loss.
        const std::vector<ColorRef> palette = paletteColours(image);
        const test::Bitmap32 composite = test::makeComposite(21, 9, 3, palette);
        ASSERT_TRUE(image.SaveBmpFile(path("out.bmp"), composite)) << image.lastError();
        const Bytes file = test::readFile(path("out.bmp"));
        ASSERT_GE(file.size(), 54u);
        // Rows are padded to whole 32-bit units. At 24 bits, 21 pixels take (504 + 31) / 32 * 4 =
        // 64 bytes for 63 used; at 4 bits they take 12 for 11. Width 21 needs padding at each
        // depth tested.
        const std::uint32_t stride = (c.bits * 21 + 31) / 32 * 4;
        // The two headers take 14 + 40 bytes and each table entry four. With 16 entries the pixels
        // start at 118, and the 4-bit file has 118 + 12 * 9 = 226 bytes.
        const std::uint32_t offset = 54 + 4 * c.tableEntries;
        EXPECT_EQ(test::u16At(file, 0), 0x4D42u);
        EXPECT_EQ(test::u32At(file, 2), file.size());
        EXPECT_EQ(file.size(), offset + stride * 9);
        EXPECT_EQ(test::u32At(file, 10), offset);
        EXPECT_EQ(test::u32At(file, 14), 40u);
        EXPECT_EQ(test::u16At(file, 28), c.bits);
        EXPECT_EQ(test::u32At(file, 30), 0u);
        EXPECT_EQ(test::u32At(file, 46), c.tableEntries);
        // The table: the palette, then zero entries.
        for (std::uint32_t i = 0; i < c.tableEntries; ++i) {
            const ColorRef expected = i < palette.size() ? palette[i] : 0;
            const std::size_t at = 54 + 4 * i;
            // An entry is stored as blue, green, red and a zero byte, hence the descending
            // offsets.
            ASSERT_EQ(rgb(file[at + 2], file[at + 1], file[at]), expected) << i;
            ASSERT_EQ(file[at + 3], 0) << i;
        }
        // What was saved loads as the composite.
        PixeditImage again;
        const std::optional<test::Bitmap32> loaded = again.LoadBmpFile(path("out.bmp"));
        ASSERT_TRUE(loaded) << again.lastError();
        EXPECT_EQ(test::coloursOf(*loaded), test::coloursOf(composite));
        // The zero entries count after a load: the 4-colour palette comes back with 16 entries.
        EXPECT_EQ(again.palette.entryCount, c.tableEntries);
    }
}

// Palette and composite for the reconciliation: the 16-grey palette, entries `used` painted
// (entry i i + 5 times), and then each extra colour `extra` times.
struct Painting {
    PixeditImage image;
    test::Bitmap32 composite;
};

// Lays the pixels out as a single row. Uses run from 5 for entry 0 to used + 4 for the last
// painted entry, all different, so the least used grey never depends on a tie. With used = 10 the
// row starts with 95 greys, and entries 10 to 15 stay unused.
Painting paint(int used, const std::vector<std::pair<ColorRef, int>>& extras, int flexibility) {
    Painting p;
    p.image.newImageColours = 16;
    p.image.flexibility = flexibility;
    EXPECT_TRUE(p.image.MakeNewImagePalette());
    const std::vector<ColorRef> greys = paletteColours(p.image);
    std::vector<ColorRef> pixels;
    for (int i = 0; i < used; ++i) pixels.insert(pixels.end(), i + 5, greys[i]);
    for (const auto& [colour, count] : extras) pixels.insert(pixels.end(), count, colour);
    EXPECT_TRUE(kel::raster::createBitmap32(p.composite, static_cast<int>(pixels.size()), 1));
    for (std::size_t i = 0; i < pixels.size(); ++i) kel::raster::setPixelV(p.composite, int(i), 0, pixels[i]);
    return p;
}

TEST_F(SavedFile, FlexibilityGivesNewColoursUnusedThenLeastUsedSlots) {
    const ColorRef red = rgb(255, 0, 0), blue = rgb(0, 0, 255), olive = rgb(128, 128, 0);
    struct Case {
        const char* name;
        int used;
        std::vector<std::pair<ColorRef, int>> extras;
        std::map<int, ColorRef> changed;  // entries that hold another colour after the save
    };
    // In the last case the three extras tie at 40 uses and go by value: red 0x0000FF, olive
    // 0x008080, blue 0xFF0000. Red and olive take the unused slots 15 and 14; blue is left with
    // entry 0, which has the fewest uses, 5.
    const std::vector<Case> cases = {
        {"highest unused slot", 10, {{red, 3}}, {{15, red}}},
        {"next unused slots by use",
         10,
         {{red, 3}, {blue, 7}, {olive, 1}},
         {{15, blue}, {14, red}, {13, olive}}},
        {"least used entry", 16, {{red, 30}}, {{0, red}}},
        // Equal counts go by colour value (red 0x0000FF before blue 0xFF0000); the end mark then
        // walks up from the least used entry.
        {"ties by colour", 16, {{blue, 30}, {red, 30}}, {{0, red}, {1, blue}}},
        {"unused, then least used",
         14,
         {{red, 40}, {blue, 40}, {olive, 40}},
         {{15, red}, {14, olive}, {0, blue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Painting p = paint(c.used, c.extras, 1);
        // Must be read before EncodeBmp, which changes the palette of the image itself.
        std::vector<ColorRef> expected = paletteColours(p.image);
        for (const auto& [index, colour] : c.changed) expected[index] = colour;
        const std::optional<Bytes> first = p.image.EncodeBmp(p.composite);
        ASSERT_TRUE(first) << p.image.lastError();
        EXPECT_EQ(paletteColours(p.image), expected);
        EXPECT_EQ(p.image.realizedColours(), expected);
        // Saved again, the file repeats byte for byte.
        EXPECT_EQ(p.image.EncodeBmp(p.composite), first);
        // The new colours are saved as painted.
        test::writeFile(path("flex.bmp"), *first);
        PixeditImage loaded;
        const std::optional<test::Bitmap32> bitmap = loaded.LoadBmpFile(path("flex.bmp"));
        ASSERT_TRUE(bitmap);
        const std::vector<ColorRef> painted = test::coloursOf(p.composite), read = test::coloursOf(*bitmap);
        for (std::size_t i = 0; i < painted.size(); ++i) {
            // A painted grey may have lost its slot. When red replaces entry 0, the five black
            // pixels read back as the nearest colour left, grey 0x30.
            const bool kept = std::find(expected.begin(), expected.end(), painted[i]) != expected.end();
            ASSERT_EQ(read[i], kept ? painted[i] : expected[kel::raster::nearestIndex(expected, painted[i])])
                << i;
        }
    }
}

TEST_F(SavedFile, WithoutFlexibilityPixelsTakeTheNearestEntryAndThePaletteStays) {
    // Entries 10 to 15 are unused, so there is room for both new colours; it is flexibility 0 that
    // keeps them out, not a full palette.
    Painting p = paint(10, {{rgb(255, 0, 0), 3}, {rgb(0x31, 0x2F, 0x30), 2}}, 0);
    const std::vector<ColorRef> before = paletteColours(p.image);
    ASSERT_TRUE(p.image.SaveBmpFile(path("fixed.bmp"), p.composite)) << p.image.lastError();
    EXPECT_EQ(paletteColours(p.image), before);
    PixeditImage loaded;
    const std::optional<test::Bitmap32> bitmap = loaded.LoadBmpFile(path("fixed.bmp"));
    ASSERT_TRUE(bitmap);
    const std::vector<ColorRef> painted = test::coloursOf(p.composite), read = test::coloursOf(*bitmap);
    for (std::size_t i = 0; i < painted.size(); ++i)
        ASSERT_EQ(read[i], before[kel::raster::nearestIndex(before, painted[i])]) << i;
    // Red (255, 0, 0) is nearest to grey 0x50 of the ramp, the dark one to 0x30.
    EXPECT_EQ(read[read.size() - 1], rgb(0x30, 0x30, 0x30));
    // The extras end the row: two dark pixels last, and the last red just before them. By squared
    // distance red is (255 - g)² + 2g² from a grey g, which is smallest at g = 85, close to 0x50 =
    // 80.
    EXPECT_EQ(read[read.size() - 3], rgb(0x50, 0x50, 0x50));
}

TEST_F(SavedFile, LoadRefusesWhatIsNoPictureAndKeepsTheImage) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    // A full 4 by 4 picture, 12 bytes a row and 48 in all, with one signature byte changed, so
    // that byte alone is the ground for refusal.
    Bytes notBmp = test::bmpFile(4, 4, 24, 0, 0, Bytes(48, 1));
    notBmp[0] = 'X';
    const std::vector<Case> cases = {
        {"not BM", notBmp, "Given data is not a BMP file"},
        {"width 0", test::bmpFile(0, 4, 24, 0, 0, {}),
         "DIB size is invalid or larger than this software is capable of handling"},
        {"height 0", test::bmpFile(4, 0, 24, 0, 0, {}),
         "DIB size is invalid or larger than this software is capable of handling"},
        {"empty", {}, "Input data too small even for BMP header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixeditImage image;
        image.newImageColours = 16;
        ASSERT_TRUE(image.MakeNewImagePalette());
        // The size differs from those in the files, and the files have no colour table, so a load
        // that stored fields before refusing would show in the width or the entry count.
        image.width = 5;
        image.height = 6;
        test::writeFile(path("bad.bmp"), c.bytes);
        EXPECT_FALSE(image.LoadBmpFile(path("bad.bmp")));
        EXPECT_EQ(image.lastError(), c.error);
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.palette.entryCount, 16);
    }
}

}  // namespace
}  // namespace kel::pixedit
