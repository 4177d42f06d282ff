#pragma once
// SVG fonts: the `font` elements of a document collected into font records (glyphs sorted by
// their Unicode strings, the missing glyph, font-face values, kerning pairs), glyph choice with
// ligatures, Arabic forms and languages, kerning, and drawing a glyph's outline.

#include <cstdint>

#include "SvgContainers.h"
#include "SvgFixed.h"
#include "SvgFontRegistry.h"
#include "SvgString.h"

namespace kel::svg {

struct SvgDocument;
struct SvgNode;
struct SvgPath;
struct SvgRenderer;

inline constexpr std::uint8_t kGlyphAnyForm = 0xFF;

// A glyph's orientation mark: drawn in text of either direction, or in one only.
inline constexpr std::int8_t kGlyphAnyOrientation = -1;
inline constexpr std::int8_t kGlyphHorizontalOnly = 0;
inline constexpr std::int8_t kGlyphVerticalOnly = 1;

struct SvgGlyph {
    const SvgChar* unicode;  // null for a glyph without one
    std::uint32_t length;
    const SvgChar* name;
    const SvgPath* path;
    SvgFixed advance;          // -1 when absent
    SvgFixed verticalAdvance;  // -1 when absent
    std::int8_t orientation;   // kGlyphAnyOrientation unless the glyph serves one direction only
    std::uint8_t arabicForm;   // 0 isolated, 1 terminal, 2 initial, 3 medial
    const SvgArray* lang;      // of SvgChar*, or null
    std::uint32_t order;       // position in the font
};

struct SvgKernPair {
    const SvgArray *u1, *u2, *g1, *g2;  // of SvgChar*, each may be null
    SvgFixed k;
};

struct SvgFont {
    SvgFont* next;
    const SvgNode* node;
    const SvgArray* families;  // the font-face's font-family entries, or null
    SvgFixed advance;
    SvgFixed verticalAdvance;  // -1 when absent
    SvgFixed unitsPerEm;
    std::uint8_t style;    // font-face's: 0 normal, 1 italic, 2 oblique, 3 all
    std::uint8_t weight;   // 0 unspecified, else 1 to 9
    std::uint8_t variant;  // 0 normal, 1 small-caps
    std::uint8_t stretch;  // 0 unspecified, else 1 to 9
    // font-face metrics in font units, -1 when absent.
    SvgFixed underlinePosition, underlineThickness;
    SvgFixed strikethroughPosition, strikethroughThickness;
    SvgFixed overlinePosition, overlineThickness;
    SvgFixed xHeight;
    SvgFixed ascent, descent;
    SvgArray glyphs;  // SvgGlyph, sorted by Unicode string, then by order
    SvgGlyph missing;
    std::uint8_t hasMissing;
    SvgArray kerns;          // SvgKernPair, for horizontal text
    SvgArray verticalKerns;  // SvgKernPair, for vertical text
};

// The document's fonts, collected on first use; null when it has none. Freed with the document.
SvgFont* svgDocumentFonts(SvgDocument* document);
void svgFontsFree(SvgDocument* document);

// The font for a font-family list (array of family entries) through the context's font
// registry, its best face for `wanted`; null when the list finds the stroke font.
const SvgFont* svgFontSelect(SvgDocument* document, const SvgArray* families, const SvgFontWanted& wanted);

// The glyph for text[0..n): the first-defined ligature that matches, else the single
// character's glyph of the wanted Arabic form (kGlyphAnyForm: any) and language, else the
// missing glyph (null when the font has none). Glyphs marked for the other direction than
// `vertical` are passed over. *consumed receives the characters taken.
const SvgGlyph* svgFontFindGlyph(const SvgFont* font, const SvgChar* text, std::uint32_t n, std::uint8_t form,
                                 const SvgChar* language, bool vertical, std::uint32_t* consumed);
bool svgGlyphLangMatches(const SvgGlyph* glyph, const SvgChar* language);
// The first pair, in document order, of the horizontal or the vertical table whose first
// side holds `first` and second side `second`.
SvgFixed svgFontKerning(const SvgFont* font, const SvgGlyph* first, const SvgGlyph* second, bool vertical);
// Font units along a horizontal line: the glyph's horiz-adv-x, else the font's.
SvgFixed svgFontAdvance(const SvgFont* font, const SvgGlyph* glyph);
// Font units down a column: the glyph's vertical advance, else the font's, else the em.
SvgFixed svgFontVerticalAdvance(const SvgFont* font, const SvgGlyph* glyph);

}  // namespace kel::svg
