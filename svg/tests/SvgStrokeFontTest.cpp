// The stroke-font format: the header check, lookup with fallback, the outline decoder, and
// fonts made unsafe on purpose (every one is read from a buffer of exactly its size, so that
// the address sanitizer sees any read past it).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderBench.h"
#include "SvgStrokeFont.h"

namespace svg_stroke_font_test {

using namespace kel::svg;

namespace {

// Returns a heap copy and not a view, so a test can patch single bytes (the version byte, for
// example) without touching the shared table.
std::vector<std::uint8_t> builtin() {
    return std::vector<std::uint8_t>(kSvgBuiltinStrokeFont,
                                     kSvgBuiltinStrokeFont + kSvgBuiltinStrokeFontSize);
}

// Writes the low `bytes` bytes of `value` with the highest first, so 300 in two bytes becomes
// 0x01, 0x2C. Higher bits of `value` are dropped silently, and `v` must already reach to `at +
// bytes`, since nothing is appended here.
void putBig(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        v[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// A small font: direct range 65-66 (unless none), extended entries for 300 and 400, one glyph
// record per entry and the given components.
struct FontParts {
    // When false, both ends of the direct range are written as 0 and the index begins with the
    // extended entries.
    bool direct = true;
    // A record is one leading byte followed by the outline, which is why lookups give record + 1.
    // This outline is a single line from (10, 10) to (20, 20).
    std::vector<std::uint8_t> glyph = {0x18, 10, 10 | 0x80, 20, 20 | 0x80};
    // Outline data that a glyph record refers to by byte offset from the start of this area. Empty
    // unless a test needs composites.
    std::vector<std::uint8_t> components;
    std::vector<std::uint8_t> missing = {0x18, 1, 1 | 0x80, 2, 2 | 0x80};
};

// Builds the font as a 36-byte header, then index, glyph, missing-glyph and component areas with
// no gaps. The header sizes are taken from the parts, so a font with changed parts stays
// consistent and a test can break one field at a time.
std::vector<std::uint8_t> makeFont(const FontParts& parts) {
    // A direct entry is three bytes: the advance less one in the low six bits, then a two-byte
    // glyph offset. 0x09 therefore means an advance of 10. The code is not stored, as it follows
    // from the entry's position.
    std::vector<std::uint8_t> index;
    if (parts.direct)
        for (int i = 0; i < 2; ++i) index.insert(index.end(), {0x09, 0, 0});
    // An extended entry is a direct entry with its two-byte code in front. The codes must go in
    // ascending order because lookup searches them by bisection. 0x0F gives an advance of 16, and
    // offset 0 makes these entries share the one glyph record with the direct ones.
    for (std::uint16_t code : {300, 400})
        index.insert(index.end(),
                     {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code), 0x0F, 0, 0});
    const std::size_t total =
        36 + index.size() + parts.glyph.size() + parts.missing.size() + parts.components.size();
    // The vector starts zeroed, so header bytes that are not set below stay 0.
    std::vector<std::uint8_t> font(total);
    font[0] = 64;
    font[2] = 40;
    font[4] = 14;
    font[5] = 22;
    // Width in bytes of the glyph offsets in the index; it has to agree with the two offset bytes
    // written into the entries above. Byte 32 does the same for offsets into the component area.
    font[6] = 2;
    putBig(font, 7, parts.direct ? 65 : 0, 2);
    putBig(font, 9, parts.direct ? 66 : 0, 2);
    putBig(font, 11, 300, 2);
    putBig(font, 13, 400, 2);
    // The number of extended entries, not their size in bytes.
    putBig(font, 15, 2, 2);
    // With the direct range this is 2 * 3 + 2 * 5 = 16 bytes, without it 10.
    putBig(font, 17, static_cast<std::uint32_t>(index.size()), 4);
    putBig(font, 21, static_cast<std::uint32_t>(parts.glyph.size()), 4);
    putBig(font, 25, static_cast<std::uint32_t>(parts.missing.size()), 2);
    // The version is the character '0', not the number 0; the loader refuses '1'.
    font[27] = '0';
    putBig(font, 28, static_cast<std::uint32_t>(parts.components.size()), 4);
    font[32] = 2;
    // The areas must be copied in the order the header implies, because their positions are not
    // stored and follow from the sizes alone.
    std::size_t at = 36;
    for (const std::vector<std::uint8_t>* area : std::initializer_list<const std::vector<std::uint8_t>*>{
             &index, &parts.glyph, &parts.missing, &parts.components})
        for (std::uint8_t b : *area) font[at++] = b;
    return font;
}

// Grid points straight out: scale 1, no origin, so device (x, -y) is grid (x, y).
const SvgStrokePlacement kGrid = {0, 0, kFixOne, kFixOne, 0, 0, 0};

struct Decoded {
    std::vector<std::vector<std::pair<int, int>>> polylines;
    // True when the decoder reported the end of the glyph. It stays false if the loop in decode()
    // ran out, which is how a decoder that never finishes shows up as a failed test.
    bool ended = false;
};

// Drives the decoder as a renderer would: it asks for at most `chunk` points at a time and lets
// the cursor carry the position between calls. Points gather in `line` until a step other than
// BufferFull closes the polyline.
Decoded decode(const SvgStrokeGlyph& glyph, const SvgStrokePlacement& placement = kGrid,
               std::uint32_t chunk = 100) {
    Decoded out;
    SvgStrokeCursor cursor;
    svgStrokeCursorStart(&cursor, &glyph);
    // Two values, x and y, for each point.
    std::vector<SvgFixed> points(2 * chunk);
    std::vector<std::pair<int, int>> line;
    // The bound turns an endless decode into a failed expectation instead of a hanging test.
    for (int guard = 0; guard < 1000000; ++guard) {
        std::uint32_t count = 0;
        const SvgStrokeStep step = svgStrokeFontPoints(points.data(), chunk, &count, &cursor, &placement);
        // Points are taken before the step is looked at, since a call that ends a polyline or the
        // glyph can deliver points too. The shift drops the 16 fraction bits, which loses nothing
        // on whole grid points, and the negation undoes the downward device y axis.
        for (std::uint32_t i = 0; i < count; ++i)
            line.emplace_back(points[2 * i] >> 16, -(points[2 * i + 1] >> 16));
        // A full buffer is not the end of a polyline, so `line` is kept and the next call goes on
        // with it.
        if (step == SvgStrokeStep::BufferFull) continue;
        // A step that ends without points, as with data cut inside its first point, adds no empty
        // polyline.
        if (!line.empty()) out.polylines.push_back(line);
        line.clear();
        if (step == SvgStrokeStep::GlyphEnd) {
            out.ended = true;
            break;
        }
    }
    return out;
}

// Code 65 of a small font with this glyph record and component data, decoded in chunks.
Decoded decodeLetterA(const std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& components,
                      std::uint32_t chunk) {
    FontParts parts;
    parts.glyph = record;
    parts.components = components;
    // The font and the glyph point into this buffer, so it has to live until decode() returns. The
    // result holds plain integers and may outlive it.
    const std::vector<std::uint8_t> data = makeFont(parts);
    SvgStrokeFont font;
    SvgStrokeGlyph glyph;
    if (!svgStrokeFontLoad(data.data(), data.size(), &font) ||
        svgStrokeFontGlyph(&font, nullptr, 65, &glyph) == nullptr) {
        // The fatal ASSERT macros need a function returning void, so the failure is recorded by
        // hand. The empty result has `ended` false, which fails the callers' checks as well.
        ADD_FAILURE() << "the small font does not give code 65";
        return {};
    }
    return decode(glyph, kGrid, chunk);
}

}  // namespace

TEST(SvgStrokeFont, BuiltinFontPassesTheCheckAndAVersionOfOneGivesTheEmptyFont) {
    std::vector<std::uint8_t> data = builtin();
    SvgStrokeFont font;
    ASSERT_TRUE(svgStrokeFontLoad(data.data(), data.size(), &font));
    EXPECT_EQ(font.emSize, 64);
    EXPECT_EQ(font.missingAdvance, 40);
    EXPECT_EQ(font.baseline, 14);
    EXPECT_EQ(font.height, 22);
    EXPECT_EQ(font.directFirst, 32);
    EXPECT_EQ(font.directLast, 126);
    EXPECT_EQ(font.extendedFirst, 160);
    EXPECT_EQ(font.extendedLast, 255);

    // The same font object is loaded again on purpose: a refused load must replace what the
    // earlier one left, including the index pointer.
    data[27] = '1';
    EXPECT_FALSE(svgStrokeFontLoad(data.data(), data.size(), &font));
    EXPECT_EQ(font.emSize, 64);
    EXPECT_EQ(font.missingAdvance, 40);
    EXPECT_EQ(font.baseline, 14);
    EXPECT_EQ(font.height, 22);
    EXPECT_EQ(font.index, nullptr);
    EXPECT_EQ(font.missingSize, 11u);
    // The empty font still draws: every code is its missing glyph.
    SvgStrokeGlyph glyph;
    ASSERT_NE(svgStrokeFontGlyph(&font, nullptr, 'A', &glyph), nullptr);
    EXPECT_EQ(glyph.advance, 40);
    const Decoded box = decode(glyph);
    EXPECT_TRUE(box.ended);
    ASSERT_EQ(box.polylines.size(), 1u);
    // First and last point agree, so the missing glyph is a closed outline.
    EXPECT_EQ(box.polylines[0].front(), box.polylines[0].back());
}

TEST(SvgStrokeFont, LooksUpDirectExtendedAndMissingCodes) {
    const std::vector<std::uint8_t> data = builtin();
    SvgStrokeFont font;
    ASSERT_TRUE(svgStrokeFontLoad(data.data(), data.size(), &font));
    SvgStrokeGlyph glyph;
    // "A" is entry 33 of the direct range.
    const std::uint8_t* entry = font.index + 33 * 3;
    ASSERT_NE(svgStrokeFontGlyph(&font, nullptr, 65, &glyph), nullptr);
    // The entry's offset is big-endian and counts from the start of the glyph area; the extra 1
    // steps over the record's leading byte.
    EXPECT_EQ(glyph.outline, font.glyphs + ((entry[1] << 8) | entry[2]) + 1);
    EXPECT_EQ(glyph.advance, (entry[0] & 0x3F) + 1);
    EXPECT_EQ(glyph.weightClass, 3);
    EXPECT_EQ(glyph.font, &font);
    // 200 is among the extended entries, found by binary search.
    ASSERT_NE(svgStrokeFontGlyph(&font, nullptr, 200, &glyph), nullptr);
    // The exact offset is not worked out for an extended code; it is enough that the outline
    // starts within the glyph area, whose end is exclusive.
    EXPECT_GE(glyph.outline, font.glyphs);
    EXPECT_LT(glyph.outline, font.glyphs + font.glyphSize);
    // 150 lies between the ranges: the missing glyph with the missing advance.
    ASSERT_NE(svgStrokeFontGlyph(&font, nullptr, 150, &glyph), nullptr);
    EXPECT_EQ(glyph.outline, font.missing + 1);
    EXPECT_EQ(glyph.advance, 40);
    // A space advances and has no outline.
    EXPECT_EQ(svgStrokeFontGlyph(&font, nullptr, ' ', &glyph), nullptr);
    // A null result alone is ambiguous: `blank` tells a space, which still advances, from an entry
    // with a bad offset, where it is 0.
    EXPECT_EQ(glyph.blank, 1);
    EXPECT_GT(glyph.advance, 1);
}

TEST(SvgStrokeFont, FallsBackFromAFontToTheDefaultFont) {
    const std::vector<std::uint8_t> data = builtin();
    SvgStrokeFont builtinFont;
    ASSERT_TRUE(svgStrokeFontLoad(data.data(), data.size(), &builtinFont));
    FontParts parts;
    parts.direct = false;
    const std::vector<std::uint8_t> small = makeFont(parts);
    SvgStrokeFont font;
    ASSERT_TRUE(svgStrokeFontLoad(small.data(), small.size(), &font));
    EXPECT_EQ(font.directLast, 0);
    SvgStrokeGlyph glyph;
    // The default font comes first in the call and the preferred font second, though the preferred
    // one is searched first. The glyph's `font` field shows which of them supplied it.
    ASSERT_NE(svgStrokeFontGlyph(&builtinFont, &font, 300, &glyph), nullptr);
    EXPECT_EQ(glyph.font, &font);
    EXPECT_EQ(glyph.advance, 16);
    // 65 is not in the small font, which has no direct entries: the default font supplies it.
    ASSERT_NE(svgStrokeFontGlyph(&builtinFont, &font, 65, &glyph), nullptr);
    EXPECT_EQ(glyph.font, &builtinFont);
    // 350 is in neither: the default font's missing glyph.
    ASSERT_NE(svgStrokeFontGlyph(&builtinFont, &font, 350, &glyph), nullptr);
    // 350 lies inside the small font's extended range of 300 to 400 but has no entry, so the range
    // check alone cannot reject it.
    EXPECT_EQ(glyph.outline, builtinFont.missing + 1);
}

TEST(SvgStrokeFont, DecodesEveryPointStateAndComponents) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> glyph;
        // In the composite case each reference is four bytes: x shift, y shift and a two-byte
        // offset. 0x80 in the first byte marks a reference, 0x40 a negative shift, and 0x80 in the
        // second byte the last reference. Thus 0x80 | 2, 0x40 | 3, 0, 0 takes the line at offset 0
        // and moves (10, 10) to (12, 13), and the next reference takes the line at offset 4 and
        // moves (5, 5) to (4, 5).
        std::vector<std::uint8_t> components;
        std::vector<std::vector<std::pair<int, int>>> expected;
    };
    // Coordinates use the low six bits, the top two are flags. 0x80 on the y of a polyline's first
    // point marks the glyph's last polyline; on a later point it ends the polyline. 0x40 on x
    // alone makes the next point give x and then y as separate points; 0x40 on both starts a run
    // of delta bytes, preceded by their count, where 0x80 ends the polyline after the run. So
    // 0x02, 0x11, 0x11 after (10, 10) gives (11, 11) and (12, 12), and plain points follow.
    const std::vector<Case> cases = {
        {"two absolute points", {0x18, 10, 10 | 0x80, 20, 20 | 0x80}, {}, {{{10, 10}, {20, 20}}}},
        // Delta byte 0x9B: x by -1, y by -3.
        {"delta byte", {0x18, 10 | 0x40, 10 | 0x40 | 0x80, 0x81, 0x9B}, {}, {{{10, 10}, {9, 7}}}},
        {"x then y only",
         {0x18, 10 | 0x40, 10 | 0x80, 30 | 0x40, 40 | 0x80},
         {},
         {{{10, 10}, {30, 10}, {30, 40}}}},
        {"two polylines",
         {0x18, 1, 2, 3, 4 | 0x80, 5, 6 | 0x80, 7, 8 | 0x80},
         {},
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}},
        {"deltas then more points",
         {0x18, 10 | 0x40, 10 | 0x40 | 0x80, 0x02, 0x11, 0x11, 20, 20 | 0x80},
         {},
         {{{10, 10}, {11, 11}, {12, 12}, {20, 20}}}},
        // A composite: a component shifted by (+2, -3) (y shifts count downwards), then one
        // shifted by (-1, 0) that is the last.
        {"composite",
         {0x18, 0x80 | 2, 0x40 | 3, 0, 0, 0x80 | 0x40 | 1, 0x80, 0, 4},
         {10, 10 | 0x80, 11, 11 | 0x80, 5, 5 | 0x80, 6, 6 | 0x80},
         {{{12, 13}, {13, 14}}, {{4, 5}, {5, 6}}}},
    };
    for (const Case& c : cases) {
        const Decoded got = decodeLetterA(c.glyph, c.components, 100);
        EXPECT_TRUE(got.ended) << c.name;
        EXPECT_EQ(got.polylines, c.expected) << c.name;
        // Chunks of one point give the same polylines.
        EXPECT_EQ(decodeLetterA(c.glyph, c.components, 1).polylines, c.expected) << c.name;
    }
}

TEST(SvgStrokeFont, PlacesPointsByScaleOriginBaselineAndSlant) {
    FontParts parts;
    parts.glyph = {0x18, 10, 30 | 0x80, 10, 14 | 0x80};
    const std::vector<std::uint8_t> data = makeFont(parts);
    SvgStrokeFont font;
    ASSERT_TRUE(svgStrokeFontLoad(data.data(), data.size(), &font));
    SvgStrokeGlyph glyph;
    ASSERT_NE(svgStrokeFontGlyph(&font, nullptr, 65, &glyph), nullptr);
    SvgStrokeCursor cursor;
    svgStrokeCursorStart(&cursor, &glyph);
    // In order: device origin (100, 200), x scale 1/2, y scale 1/4, the grid x that falls on the
    // origin, the grid y of the baseline, and no slant. The unequal scales would expose a mix-up
    // of the axes.
    const SvgStrokePlacement upright = {100 * kFixOne, 200 * kFixOne, kFixOne / 2, kFixOne / 4, 2, 14, 0};
    SvgFixed points[4];
    std::uint32_t count = 0;
    // The two points fill the buffer exactly, and the answer is still GlyphEnd, so a caller need
    // not ask again for an empty rest.
    EXPECT_EQ(svgStrokeFontPoints(points, 2, &count, &cursor, &upright), SvgStrokeStep::GlyphEnd);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(points[0], 104 * kFixOne);  // 100 + (10 - 2) / 2
    EXPECT_EQ(points[1], 196 * kFixOne);  // 200 - (30 - 14) / 4
    EXPECT_EQ(points[3], 200 * kFixOne);  // on the baseline
    // The upright pass has used the cursor up; without a restart the slanted pass would have no
    // points to place.
    svgStrokeCursorStart(&cursor, &glyph);
    SvgStrokePlacement slanted = upright;
    slanted.oblique = 1;
    svgStrokeFontPoints(points, 2, &count, &cursor, &slanted);
    // The first point's height above the baseline in device units: (30 - 14) / 4 = 4. It is 64
    // bits wide because 4 * 65536 * 13626 is about 3.6 billion, more than a signed 32-bit integer
    // holds. The slant moves this point about 0.83 to the right and 0.09 down, in proportion to
    // its height.
    const std::int64_t g = 4 * kFixOne;
    EXPECT_EQ(points[0], 104 * kFixOne + g * 13626 / 65536);
    EXPECT_EQ(points[1], 196 * kFixOne + g * 1432 / 65536);
    EXPECT_EQ(points[2], 104 * kFixOne);  // the baseline does not move
}

TEST(SvgStrokeFont, EveryBuiltinCodeDecodesInsideTheGrid) {
    const std::vector<std::uint8_t> data = builtin();
    SvgStrokeFont font;
    ASSERT_TRUE(svgStrokeFontLoad(data.data(), data.size(), &font));
    int drawn = 0;
    for (std::uint32_t code = 0; code < 0x10000; ++code) {
        SvgStrokeGlyph glyph;
        // Codes without an outline, such as the space, are skipped; codes the font lacks come back
        // as the missing glyph and are decoded like the others.
        if (svgStrokeFontGlyph(&font, nullptr, code, &glyph) == nullptr) continue;
        const Decoded got = decode(glyph);
        ASSERT_TRUE(got.ended) << code;
        ASSERT_FALSE(got.polylines.empty()) << code;
        for (const auto& line : got.polylines)
            for (const auto& [x, y] : line) {
                ASSERT_TRUE(x >= 0 && x < 64 && y >= 0 && y < 64)
                    << "code " << code << " at " << x << "," << y;
            }
        // Codes that fell back to the missing glyph are left out, otherwise nearly the whole code
        // range would count as drawn.
        if (glyph.outline != font.missing + 1) ++drawn;
    }
    // The printable ASCII letters and marks and the Latin-1 composites all have outlines.
    EXPECT_GT(drawn, 94 + 60);
}

TEST(SvgStrokeFont, CompositesAreTheirBaseLetterAndAnAccent) {
    const std::vector<std::uint8_t> data = builtin();
    SvgStrokeFont font;
    ASSERT_TRUE(svgStrokeFontLoad(data.data(), data.size(), &font));
    for (auto [composite, base] : {std::pair{0xC9, 'E'}, {0xE9, 'e'}, {0xF1, 'n'}, {0xC5, 'A'}}) {
        SvgStrokeGlyph glyph, baseGlyph;
        ASSERT_NE(svgStrokeFontGlyph(&font, nullptr, composite, &glyph), nullptr);
        ASSERT_NE(svgStrokeFontGlyph(&font, nullptr, static_cast<std::uint32_t>(base), &baseGlyph), nullptr);
        EXPECT_EQ(glyph.advance, baseGlyph.advance) << composite;
        const Decoded whole = decode(glyph), letter = decode(baseGlyph);
        // Checked with ASSERT because the loop below indexes `whole` by the letter's polylines,
        // and because the last polyline is an accent only if there are more of them.
        ASSERT_GT(whole.polylines.size(), letter.polylines.size()) << composite;
        // The base letter comes first and unshifted; the accent lies above it.
        for (std::size_t i = 0; i < letter.polylines.size(); ++i)
            EXPECT_EQ(whole.polylines[i], letter.polylines[i]);
        int letterTop = 0;
        for (const auto& line : letter.polylines)
            for (const auto& point : line) letterTop = std::max(letterTop, point.second);
        // Only the last polyline is compared, and each of its points must be strictly higher than
        // the letter's highest; grid y grows upwards.
        for (const auto& point : whole.polylines.back()) EXPECT_GT(point.second, letterTop) << composite;
    }
}

TEST(SvgStrokeFont, RefusesInconsistentHeaders) {
    struct Case {
        const char* name;
        // The byte to overwrite in a font that is otherwise sound. For multi-byte fields it is the
        // low byte: byte 14 set to 1 turns the extended end from 400 (0x0190) into 257 (0x0101),
        // below the start of 300, and byte 24 set to 1 makes the areas add up to 58 of the 62
        // bytes.
        std::size_t at;
        std::uint8_t value;
    };
    const std::vector<Case> cases = {
        {"em size 0", 0, 0},
        {"offset bytes 0", 6, 0},
        {"offset bytes 5", 6, 5},
        {"component offset bytes 0", 32, 0},
        {"direct range backwards", 10, 1},
        {"extended range backwards", 14, 1},
        {"index size", 20, 0xFF},
        {"glyph size", 24, 0x01},
        {"missing size 0", 26, 0},
    };
    for (const Case& c : cases) {
        FontParts parts;
        std::vector<std::uint8_t> data = makeFont(parts);
        // This font is rebuilt and not patched, so that its areas still add up to its length and
        // the zero size is the one thing wrong with it.
        if (std::strcmp(c.name, "missing size 0") == 0) {
            parts.missing.clear();
            data = makeFont(parts);
        } else {
            data[c.at] = c.value;
        }
        SvgStrokeFont font;
        EXPECT_FALSE(svgStrokeFontLoad(data.data(), data.size(), &font)) << c.name;
        // Even the font whose em size byte is 0 reports 64 here, because a refused load gives the
        // empty font's values.
        EXPECT_EQ(font.emSize, 64) << c.name;
    }
    const std::vector<std::uint8_t> whole = builtin();
    // Nothing at all, one byte short of the header, the header without its areas, and a font
    // lacking its last byte.
    for (std::size_t length : {std::size_t{0}, std::size_t{35}, std::size_t{36}, whole.size() - 1}) {
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        SvgStrokeFont font;
        EXPECT_FALSE(svgStrokeFontLoad(cut.data(), cut.size(), &font)) << length;
    }
}

TEST(SvgStrokeFont, MalformedOutlinesEndInsideTheirAreas) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> glyph;
        std::vector<std::uint8_t> components;
    };
    const std::vector<Case> cases = {
        {"cut in a point", {0x18, 10}, {}},
        {"cut before a delta run", {0x18, 10 | 0x40, 10 | 0x40}, {}},
        {"delta run longer than the data", {0x18, 10 | 0x40, 10 | 0x40, 0x7F, 0x11}, {}},
        {"polyline never ends", {0x18, 1, 1, 2, 2, 3, 3}, {}},
        {"component offset outside", {0x18, 0x80, 0x80, 0x01, 0x00}, {1, 1 | 0x80, 2, 2 | 0x80}},
        {"component reference cut", {0x18, 0x80, 0x80, 0x00}, {1, 1 | 0x80, 2, 2 | 0x80}},
        {"component refers to a component", {0x18, 0x80, 0x80, 0, 0}, {0x80, 0x80, 0, 0, 1, 1 | 0x80}},
        {"component never ends", {0x18, 0x80, 0x80, 0, 0}, {1, 1, 2, 2}},
        {"state 1 at the end", {0x18, 1 | 0x40, 1 | 0x80}, {}},
    };
    for (const Case& c : cases) {
        const Decoded got = decodeLetterA(c.glyph, c.components, 100);
        // Points decoded before the damage may remain, so the cases ask for an orderly end and for
        // coordinates on the grid, not for exact polylines.
        EXPECT_TRUE(got.ended) << c.name;
        for (const auto& line : got.polylines)
            for (const auto& [x, y] : line) EXPECT_TRUE(x >= 0 && x < 64 && y >= 0 && y < 64) << c.name;
    }
    // An entry whose offset lies beyond the glyph data gives no glyph.
    FontParts parts;
    std::vector<std::uint8_t> data = makeFont(parts);
    // High byte of the offset in the entry for code 65: it becomes 0x1000 = 4096, while the glyph
    // area has 5 bytes. Loading still succeeds, as entry offsets are judged at lookup.
    data[36 + 1] = 0x10;
    SvgStrokeFont font;
    ASSERT_TRUE(svgStrokeFontLoad(data.data(), data.size(), &font));
    SvgStrokeGlyph glyph;
    EXPECT_EQ(svgStrokeFontGlyph(&font, nullptr, 65, &glyph), nullptr);
    EXPECT_EQ(glyph.blank, 0);
}

namespace {

// Packs three bytes into 24 bits and writes them as four characters of six bits. Absent bytes at
// the end count as 0 and their characters become '=', so the single byte 'n' (0x6E) gives "bg==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

}  // namespace

TEST(SvgStrokeFont, DataUriFontsThatFailTheCheckAreBadValuesAndTheDocumentLoads) {
    FontParts parts;
    const std::vector<std::uint8_t> good = makeFont(parts);
    std::vector<std::uint8_t> emZero = good;
    emZero[0] = 0;
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
    FontParts recursive;
    // The record refers to component offset 0, where the data is itself a reference to offset 0.
    // Following it would never finish, so the decoder has to refuse a reference inside a
    // component.
    recursive.glyph = {0x18, 0x80, 0x80, 0, 0};
    recursive.components = {0x80, 0x80, 0, 0};
    const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Whether the document ends up holding the font; loading must report SVG_OK in either
        // case.
        bool kept;
    };
    const std::vector<Case> cases = {
        {"good", good, true},
        {"em size 0", emZero, false},
        {"truncated", truncated, false},
        {"garbage", garbage, false},
        // It passes the check; its component reference is refused when it is drawn.
        {"recursive", makeFont(recursive), true},
    };
    for (const Case& c : cases) {
        RenderBench bench(
            svgDocument("<font-face-uri id=\"f\" xlink:href=\"data:application/font-bfsf;base64," +
                        base64(c.bytes) + "\"/><rect id=\"after\" width=\"4\" height=\"4\"/>"));
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        EXPECT_NE(bench.byId("after"), nullptr) << c.name;
        SvgDocument* document = bench.document();
        ASSERT_EQ(document->strokeFont != nullptr, c.kept) << c.name;
        // The remaining checks read through `strokeFont`, which is null for the refused fonts.
        if (!c.kept) continue;
        // The glyph area is what remains after the 36-byte header, the 16-byte index and the other
        // two areas: 62 - 36 - 16 - 5 - 0 = 5 for the good font.
        EXPECT_EQ(document->strokeFont->glyphSize,
                  0 + (c.bytes.size() - 36 - 16 - document->strokeFont->missingSize -
                       document->strokeFont->componentSize))
            << c.name;
        SvgStrokeGlyph glyph;
        ASSERT_NE(svgStrokeFontGlyph(document->strokeFont, nullptr, 65, &glyph), nullptr) << c.name;
        EXPECT_TRUE(decode(glyph).ended) << c.name;
    }
}

TEST(SvgStrokeFont, LanguageFontMessageLoadsTheGivenFontOrFallsBackToTheBuiltInOne) {
    FontParts parts;
    // Code 65 of this font: one long stroke across the frame's first rows.
    parts.glyph = {0x18, 0, 60 | 0x80, 63, 60 | 0x80};
    const std::vector<std::uint8_t> good = makeFont(parts);
    const std::vector<std::uint8_t> garbage = {1, 2, 3};
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* font;
        SvgStatus status;
        bool own;  // drawn with the given font
    };
    const std::vector<Case> cases = {
        {"a good font", &good, SVG_OK, true},
        {"an unusable font answers 513 and the built-in font draws", &garbage, SVG_ERR_PARSE, false},
    };
    for (const Case& c : cases) {
        // A new engine per case keeps one font from carrying over to the next. Its destructor also
        // checks the arena and expects its heap blocks back, so the refused font's cleanup is
        // covered too.
        Engine engine;
        SvgLanguageFontParam param{"en", 0, 1, c.font->data(), static_cast<std::uint32_t>(c.font->size()), 0};
        // The message goes out before the document is loaded, so the text is laid out with the
        // font already chosen.
        EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_SET_LANGUAGE_FONT, &param), c.status) << c.name;
        EXPECT_EQ(engine.context()->strokeFont != nullptr, c.own) << c.name;
        ASSERT_EQ(engine.load(svgDocument(R"(<text id="t" x="0" y="40" font-size="64">A</text>)",
                                          "width=\"64\" "
                                          "height=\"48\"")),
                  SVG_OK);
        SvgFixed box[4];
        ASSERT_TRUE(svgNodeBox(engine.context(), svgIdFind(engine.document(), 0, "t", 1), box)) << c.name;
        // The given font's A is a line 63 units long, 46 above the baseline; the built-in A is not.
        const double width = (box[2] - box[0]) / 65536.0, top = box[1] / 65536.0;
        // At font size 64 one grid unit is one user unit, so the given font's stroke lies at about
        // 40 - 46 = -6, above the frame. Both conditions together must match `own`, which tells
        // the two fonts apart by geometry alone.
        EXPECT_EQ(width > 60 && top < 0, c.own) << c.name << " " << width << " " << top;
    }
}

}  // namespace svg_stroke_font_test
