/*
 * Turns the font elements of a document into SvgFont tables and answers which glyph, kerning and
 * advance apply to a piece of text. svgDocumentFonts builds the tables at the first request and
 * lists them in the context's font registry, if there is one; svgFontSelect then maps a family
 * list to one of them. Glyphs are sorted by their strings so that svgFontFindGlyph can search by
 * the first unit, and the pointers it returns last only until svgFontsFree. Strings, paths and
 * lists are taken from the nodes' attributes by pointer, so the nodes must outlive the tables.
 */
#include "SvgFontSvg.h"

#include <algorithm>
#include <cstring>

#include "SvgArena.h"
#include "SvgCondition.h"
#include "SvgContext.h"
#include "SvgKeywords.h"
#include "SvgNode.h"

namespace kel::svg {

namespace {

const void* fontPointerOf(SvgNode* node, std::uint8_t code) {
    return svgNodeAttrPointer(node, code);
}
bool numberOf(SvgNode* node, std::uint8_t code, std::uint32_t* value) {
    return svgNodeAttrNumber(node, code, value);
}

// A plain number: the unit bits of a stored length cleared.
SvgFixed fontPlain(std::uint32_t value) {
    // Clears the low four bits, so 0x00018003 becomes 0x00018000, which is 1.5.
    return static_cast<SvgFixed>(value & ~0xFu);
}

std::uint32_t lengthOf(const SvgChar* s) {
    return s == nullptr ? 0 : static_cast<std::uint32_t>(svgWStrLen(s));
}

// Unicode strings by code units, a prefix first; then the order in the font.
bool glyphBefore(const SvgGlyph& a, const SvgGlyph& b) {
    // Gives the order "f", "ff", "fi", "g": strings sharing a first unit are neighbours, which
    // svgFontFindGlyph needs, and glyphs without a string come first. The order number is unique
    // within a font's glyph list, so equal strings still sort in one definite way although
    // std::sort is not stable.
    const std::uint32_t n = std::min(a.length, b.length);
    for (std::uint32_t i = 0; i < n; ++i)
        if (a.unicode[i] != b.unicode[i]) return a.unicode[i] < b.unicode[i];
    if (a.length != b.length) return a.length < b.length;
    return a.order < b.order;
}

void readGlyph(SvgNode* node, SvgGlyph* glyph) {
    std::memset(glyph, 0, sizeof *glyph);
    glyph->unicode = static_cast<const SvgChar*>(fontPointerOf(node, kSvgAttrUnicode));
    glyph->length = lengthOf(glyph->unicode);
    glyph->name = static_cast<const SvgChar*>(fontPointerOf(node, kSvgAttrGlyphName));
    glyph->path = static_cast<const SvgPath*>(fontPointerOf(node, kSvgAttrD));
    std::uint32_t v = 0;
    // -1 stands for no advance, because 0 is a real one; svgFontAdvance then uses the font's. A
    // negative attribute value ends the same way.
    glyph->advance = numberOf(node, kSvgAttrHorizAdvX, &v) ? fontPlain(v) : -1;
    // The vocabulary carries no vertical advance or orientation of a glyph: they stay absent.
    glyph->verticalAdvance = -1;
    glyph->orientation = kGlyphAnyOrientation;
    glyph->arabicForm = 0;
    if (numberOf(node, kSvgAttrArabicForm, &v))
        glyph->arabicForm = v == kSvgValueTerminal  ? 1
                            : v == kSvgValueInitial ? 2
                            : v == kSvgValueMedial  ? 3
                                                    : 0;
    glyph->lang = static_cast<const SvgArray*>(fontPointerOf(node, kSvgAttrLang));
}

// Reads the font's direct children in one pass: a later missing-glyph replaces an earlier one, and
// a later font-face overwrites the values it gives. The block starts zeroed, and -1 marks metrics
// that are not given.
SvgFont* buildFont(SvgDocument* document, SvgNode* node) {
    SvgArena* arena = document->arena;
    std::uint32_t v = 0;
    // A font without a usable horiz-adv-x is not made.
    if (!numberOf(node, kSvgAttrHorizAdvX, &v) || fontPlain(v) < 0) return nullptr;
    auto* font = static_cast<SvgFont*>(svgArenaCalloc(arena, sizeof(SvgFont)));
    if (font == nullptr) return nullptr;
    font->node = node;
    font->advance = fontPlain(v);
    font->verticalAdvance = -1;
    font->unitsPerEm = 1000 * kFixOne;
    font->underlinePosition = font->underlineThickness = -1;
    font->strikethroughPosition = font->strikethroughThickness = -1;
    font->overlinePosition = font->overlineThickness = -1;
    font->xHeight = -1;
    font->ascent = font->descent = -1;
    font->style = 3;  // a face without font-style serves every style
    svgArrayInit(arena, &font->glyphs, sizeof(SvgGlyph));
    svgArrayInit(arena, &font->kerns, sizeof(SvgKernPair));
    // Nothing in the vocabulary fills the vertical table: vertical text is not kerned by pairs.
    svgArrayInit(arena, &font->verticalKerns, sizeof(SvgKernPair));
    std::uint32_t order = 0;
    for (SvgNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == kSvgElementGlyph) {
            SvgGlyph glyph;
            readGlyph(child, &glyph);
            glyph.order = order++;
            svgArrayAppend(&font->glyphs, &glyph);
        } else if (child->kind == kSvgElementMissingGlyph) {
            readGlyph(child, &font->missing);
            font->missing.unicode = nullptr;
            font->missing.length = 0;
            font->hasMissing = 1;
        } else if (child->kind == kSvgElementFontFace) {
            if (numberOf(child, kSvgAttrUnitsPerEm, &v) && fontPlain(v) > 0) font->unitsPerEm = fontPlain(v);
            if (numberOf(child, kSvgAttrFontStyle, &v))
                font->style = v == kSvgValueItalic    ? 1
                              : v == kSvgValueOblique ? 2
                              : v == kSvgValueAll     ? 3
                                                      : 0;
            // 1 to 9 are kept and 10 is stored as 7; other values leave the weight as it was, 0 at
            // first, which svgFontBestFace accepts for every wanted weight.
            if (numberOf(child, kSvgAttrFontWeight, &v) && v >= 1 && v <= 10)
                font->weight = static_cast<std::uint8_t>(v == 10 ? 7 : v);
            if (numberOf(child, kSvgAttrFontVariant, &v)) font->variant = v == kSvgValueSmallCaps ? 1 : 0;
            if (numberOf(child, kSvgAttrFontStretch, &v)) font->stretch = svgFontStretchIndex(v);
            struct Metric {
                std::uint8_t code;
                SvgFixed SvgFont::*member;
            };
            static constexpr Metric kMetrics[] = {
                {kSvgAttrUnderlinePosition, &SvgFont::underlinePosition},
                {kSvgAttrUnderlineThickness, &SvgFont::underlineThickness},
                {kSvgAttrStrikethroughPosition, &SvgFont::strikethroughPosition},
                {kSvgAttrStrikethroughThickness, &SvgFont::strikethroughThickness},
                {kSvgAttrOverlinePosition, &SvgFont::overlinePosition},
                {kSvgAttrOverlineThickness, &SvgFont::overlineThickness},
                {kSvgAttrXHeight, &SvgFont::xHeight},
                {kSvgAttrAscent, &SvgFont::ascent},
                {kSvgAttrDescent, &SvgFont::descent}};
            for (const Metric& metric : kMetrics)
                if (numberOf(child, metric.code, &v)) font->*metric.member = fontPlain(v);
            font->families = static_cast<const SvgArray*>(fontPointerOf(child, kSvgAttrFontFamily));
        } else if (child->kind == kSvgElementHkern && numberOf(child, kSvgAttrK, &v)) {
            SvgKernPair pair{static_cast<const SvgArray*>(fontPointerOf(child, kSvgAttrU1)),
                             static_cast<const SvgArray*>(fontPointerOf(child, kSvgAttrU2)),
                             static_cast<const SvgArray*>(fontPointerOf(child, kSvgAttrG1)),
                             static_cast<const SvgArray*>(fontPointerOf(child, kSvgAttrG2)), fontPlain(v)};
            svgArrayAppend(&font->kerns, &pair);
        }
    }
    // The sort is introsort: bounded depth however the strings were crafted.
    auto* glyphs = reinterpret_cast<SvgGlyph*>(font->glyphs.data);
    // Sorting moves glyphs, so it happens after the last append and before a pointer to a glyph is
    // handed out.
    if (glyphs != nullptr) std::sort(glyphs, glyphs + font->glyphs.length, glyphBefore);
    return font;
}

// Compares whole strings: the list item "f" does not match "fi". A missing list or text matches
// nothing, so a kerning pair lacking both lists on one side is never used.
bool listHolds(const SvgArray* list, const SvgChar* text) {
    if (list == nullptr || text == nullptr) return false;
    for (std::uint32_t i = 0; i < list->length; ++i) {
        const SvgChar* item;
        std::memcpy(&item, svgArrayAt(list, i), sizeof item);
        if (item != nullptr && svgWStrCompare(item, text) == 0) return true;
    }
    return false;
}

bool kernSide(const SvgArray* u, const SvgArray* g, const SvgGlyph* glyph) {
    return listHolds(u, glyph->unicode) || listHolds(g, glyph->name);
}

// Lists each font under every family its font-face names.
void registerFonts(SvgFontRegistry* registry, SvgDocument* document) {
    for (SvgFont* font = document->svgFonts; font != nullptr; font = font->next) {
        const std::uint32_t count = font->families != nullptr ? font->families->length : 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t family;
            std::memcpy(&family, svgArrayAt(font->families, i), sizeof family);
            // The low half tells the kind and the high half holds the name's handle. A generic
            // family in a font-face is skipped, so a document's font does not become the entry of
            // a generic kind.
            if ((family & 0xFFFF) != kFontFamilyNamed) continue;
            const SvgStringEntry* named = svgStringTableEntry(&document->names, family >> 16);
            if (named == nullptr || named->text == nullptr) continue;
            SvgChar wide[256];
            const std::int64_t units = svgUtf8ToWide(wide, named->text, std::strlen(named->text), 255);
            if (units <= 0) continue;
            wide[units] = 0;
            // A font naming two families gets two entries sharing one SvgFont. A name that is
            // empty once normalised, or a failed allocation, drops that entry alone.
            SvgFontEntry* entry =
                svgFontEntryCreate(registry->arena, wide, static_cast<std::size_t>(units), kFontTypeSvg,
                                   kFontNoGeneric, font, named->text, document);
            if (entry != nullptr) svgFontRegister(registry, entry);
        }
    }
}

}  // namespace

SvgFont* svgDocumentFonts(SvgDocument* document) {
    if (document == nullptr) return nullptr;
    if (document->svgFontsBuilt) return document->svgFonts;
    // Set before the work, so a document with no fonts, or one whose tables could not be made, is
    // not walked again until svgFontsFree clears the flag.
    document->svgFontsBuilt = 1;
    SvgFont** tail = &document->svgFonts;
    for (SvgNode* n = document->node.firstChild; n != nullptr; n = svgNodeNext(n, &document->node)) {
        if (n->kind != kSvgElementFont) continue;
        if (SvgFont* font = buildFont(document, n)) {
            *tail = font;
            tail = &font->next;
        }
    }
    if (document->context != nullptr) registerFonts(&document->context->fonts, document);
    return document->svgFonts;
}

void svgFontsFree(SvgDocument* document) {
    // Registry entries point at the fonts, so they go first. Below, only the tables' own arrays
    // and blocks are freed; the strings and paths they refer to are left alone.
    if (document->context != nullptr) svgFontRemoveOwner(&document->context->fonts, document);
    SvgArena* arena = document->arena;
    for (SvgFont* font = document->svgFonts; font != nullptr;) {
        SvgFont* next = font->next;
        svgArenaFree(arena, font->glyphs.data);
        svgArenaFree(arena, font->kerns.data);
        svgArenaFree(arena, font->verticalKerns.data);
        svgArenaFree(arena, font);
        font = next;
    }
    document->svgFonts = nullptr;
    document->svgFontsBuilt = 0;
}

// Null covers several cases: the document has no usable font, there is no family list, or the
// search ended at the built-in font, whose entry carries no SvgFont.
const SvgFont* svgFontSelect(SvgDocument* document, const SvgArray* families, const SvgFontWanted& wanted) {
    SvgFont* fonts = svgDocumentFonts(document);
    if (fonts == nullptr || families == nullptr) return nullptr;
    if (document->context != nullptr) {
        const SvgFontEntry* entry =
            svgFontFind(&document->context->fonts, &document->names, families, document, wanted);
        return entry != nullptr ? entry->font : nullptr;
    }
    // A document read without an engine context: its fonts in a registry of their own.
    SvgFontRegistry registry{};
    if (!svgFontRegistryInit(&registry, document->arena)) return nullptr;
    registerFonts(&registry, document);
    const SvgFontEntry* entry = svgFontFind(&registry, &document->names, families, document, wanted);
    // Read before the registry is freed, since the entry dies with it; the font itself belongs to
    // the document and lives on.
    const SvgFont* font = entry != nullptr ? entry->font : nullptr;
    svgFontRegistryFree(&registry);
    return font;
}

// `language` must equal a tag or be its beginning up to a hyphen: "en" matches "en-US", but
// "en-US" does not match "en", and "en" does not match "eng". Case counts. A null language is
// treated as empty, so ordinary tags do not match it.
bool svgGlyphLangMatches(const SvgGlyph* glyph, const SvgChar* language) {
    if (glyph->lang == nullptr || glyph->lang->length == 0) return true;
    if (language == nullptr) language = u"";
    for (std::uint32_t i = 0; i < glyph->lang->length; ++i) {
        const SvgChar* tag;
        std::memcpy(&tag, svgArrayAt(glyph->lang, i), sizeof tag);
        if (tag == nullptr) continue;
        std::uint32_t k = 0;
        while (tag[k] != 0 && language[k] != 0 && tag[k] == language[k]) ++k;
        if (language[k] == 0 && (tag[k] == 0 || tag[k] == '-')) return true;
    }
    return false;
}

// Longer strings are preferred over single units, and the missing glyph is the last resort. With
// glyphs "f", "ff", "fi", "g" and the text "fit", the search lands on "f", the scan stops at "g",
// and "fi" is returned with 2 consumed.
const SvgGlyph* svgFontFindGlyph(const SvgFont* font, const SvgChar* text, std::uint32_t n, std::uint8_t form,
                                 const SvgChar* language, bool vertical, std::uint32_t* consumed) {
    *consumed = 1;
    if (font == nullptr || n == 0) return nullptr;
    const auto* glyphs = reinterpret_cast<const SvgGlyph*>(font->glyphs.data);
    const std::uint32_t count = font->glyphs.length;
    // The first glyph whose string starts with text[0].
    std::uint32_t low = 0, high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const SvgGlyph& g = glyphs[middle];
        // Glyphs without a string sort first and count as smaller, so unicode[0] is not read for
        // them.
        if (g.length == 0 || g.unicode[0] < text[0])
            low = middle + 1;
        else
            high = middle;
    }
    const SvgGlyph* ligature = nullptr;
    const SvgGlyph* single = nullptr;
    const SvgGlyph* anyForm = nullptr;
    for (std::uint32_t i = low; i < count && glyphs[i].length != 0 && glyphs[i].unicode[0] == text[0]; ++i) {
        const SvgGlyph& g = glyphs[i];
        if (g.orientation == (vertical ? kGlyphHorizontalOnly : kGlyphVerticalOnly)) continue;
        if (g.length > 1) {
            // Among matching strings the earliest in the font wins, not the longest: with "ff"
            // listed before "ffi", the text "ffi" yields "ff". The length test keeps the
            // comparison within the n units given. Language and form play no part here.
            if (g.length <= n && std::memcmp(g.unicode, text, std::size_t{g.length} * sizeof(SvgChar)) == 0 &&
                (ligature == nullptr || g.order < ligature->order))
                ligature = &g;
            continue;
        }
        if (!svgGlyphLangMatches(&g, language)) continue;
        // Remembers the earliest glyph of a fitting language whatever its form, for when none has
        // the wanted one.
        if (anyForm == nullptr || g.order < anyForm->order) anyForm = &g;
        if ((form == kGlyphAnyForm || g.arabicForm == form) && (single == nullptr || g.order < single->order))
            single = &g;
    }
    if (ligature != nullptr) {
        *consumed = ligature->length;
        return ligature;
    }
    if (single != nullptr) return single;
    if (anyForm != nullptr) return anyForm;
    if (!font->hasMissing ||
        font->missing.orientation == (vertical ? kGlyphHorizontalOnly : kGlyphVerticalOnly))
        return nullptr;
    return &font->missing;
}

SvgFixed svgFontKerning(const SvgFont* font, const SvgGlyph* first, const SvgGlyph* second, bool vertical) {
    if (font == nullptr || first == nullptr || second == nullptr) return 0;
    const SvgArray* table = vertical ? &font->verticalKerns : &font->kerns;
    // The first pair in document order that fits both sides wins. The vertical table is empty as
    // built here, so vertical text gets 0.
    for (std::uint32_t i = 0; i < table->length; ++i) {
        const auto* pair = static_cast<const SvgKernPair*>(svgArrayAt(table, i));
        if (kernSide(pair->u1, pair->g1, first) && kernSide(pair->u2, pair->g2, second)) return pair->k;
    }
    return 0;
}

SvgFixed svgFontAdvance(const SvgFont* font, const SvgGlyph* glyph) {
    // A null glyph simply means the font's advance, while `font` itself must not be null.
    if (glyph != nullptr && glyph->advance >= 0) return glyph->advance;
    return font->advance;
}

SvgFixed svgFontVerticalAdvance(const SvgFont* font, const SvgGlyph* glyph) {
    if (glyph != nullptr && glyph->verticalAdvance >= 0) return glyph->verticalAdvance;
    // Both vertical advances are -1 in fonts built here, so the result is the em size, 1000 units
    // when the font-face gives none.
    if (font->verticalAdvance >= 0) return font->verticalAdvance;
    return font->unitsPerEm > 0 ? font->unitsPerEm : 1000 * kFixOne;
}

}  // namespace kel::svg
