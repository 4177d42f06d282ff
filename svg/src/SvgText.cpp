#include "SvgText.h"

#include <cstring>

#include "SvgArabic.h"
#include "SvgArena.h"
#include "SvgBidi.h"
#include "SvgContainers.h"
#include "SvgContext.h"
#include "SvgFontSvg.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgPath.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgStrokeFont.h"
#include "SvgTextOrder.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

constexpr std::uint8_t kHasX = 0x01, kHasY = 0x02, kHasDx = 0x04, kHasDy = 0x08, kHasRotate = 0x10;

// Font-stretch factors of the indices 1 to 9 (5 is normal).
constexpr SvgFixed kStretch[10] = {0x10000, 0xAE83,  0xBE61,  0xD1D9,  0xE834,
                                   0x10000, 0x11938, 0x1327B, 0x16FC6, 0x1B954};

struct TextChar {
    SvgChar code;
    std::uint8_t flags;
    std::uint16_t style;
    std::uint16_t angle;  // the glyph's orientation: 0, 90, 180 or 270 degrees
    SvgFixed x, y, dx, dy, rotate;
};

// The decorations in force on a run: underline 1, overline 2, line-through 4, each drawn in
// the fill and stroke of the element that asked for it (a style record of its own).
struct Decoration {
    std::uint8_t mask;
    std::uint16_t paint[3];
};

struct Layout {
    SvgWalk* walk;
    SvgArena* arena;
    const SvgStrokeFont* font;
    bool area;         // a textArea: tbreak breaks lines
    bool textOrder;    // the document is shown in text-order mode: its placeholder elements count
    bool vertical;     // writing mode tb-rl or tb: lines run down
    bool rightToLeft;  // writing mode rl-tb or rl: start and end anchors swap
    TextChar* chars;
    std::uint32_t count, capacity;
    SvgStyle* styles;
    const SvgFont** fonts;    // per style: the SVG font, or null for the stroke font
    Decoration* decorations;  // per style
    SvgNode** owners;         // per style: the element whose text it is (a hit test names it)
    std::uint32_t styleCount, styleCapacity;
    bool lastSpace;
    bool failed;
    SvgFixed extraSpacing;  // textLength spacing per gap
    SvgFixed glyphScale;    // textLength spacingAndGlyphs
    SvgBox box;             // the union of the glyph boxes
};

const SvgArray* listOf(SvgNode* node, std::uint8_t code) {
    return static_cast<const SvgArray*>(svgNodeAttrPointer(node, code));
}

bool textNumberOf(SvgNode* node, std::uint8_t code, std::uint32_t* value) {
    return svgNodeAttrNumber(node, code, value);
}

// Vertical text turns characters that are not full-width CJK a quarter turn unless
// glyph-orientation-vertical says otherwise; horizontal text follows
// glyph-orientation-horizontal.
std::uint16_t glyphAngle(const Layout* layout, const SvgStyle& style, SvgChar c) {
    if (!layout->vertical) return style.glyphHorizontal;
    if (style.glyphVertical != 4095) return style.glyphVertical;
    std::uint8_t k = svgCjkClassOf(c);
    if (k > 10) k = 0;
    return k == 0 || k == 3 || k == 4 || k == 5 || k == 7 ? 90 : 0;
}

void appendText(Layout* layout, const SvgChar* text) {
    if (text == nullptr) return;
    const SvgStyle& style = layout->styles[layout->styleCount - 1];
    for (; *text != 0 && layout->count < layout->capacity; ++text) {
        SvgChar c = *text;
        if (!style.xmlSpace) {
            if (c == '\r' || c == '\n') continue;
            if (c == '\t' || c == ' ') {
                if (layout->count == 0 || layout->lastSpace) continue;
                c = ' ';
            }
        } else if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
        if (c < 0x20 && c != ' ') continue;
        layout->lastSpace = c == ' ';
        TextChar& entry = layout->chars[layout->count++];
        entry = TextChar{};
        entry.code = c;
        entry.style = static_cast<std::uint16_t>(layout->styleCount - 1);
        entry.angle = glyphAngle(layout, style, c);
    }
}

// The font-family list in force on an element: its own or its nearest ancestor's.
const SvgArray* familiesOf(SvgNode* element) {
    for (SvgNode* n = element; n != nullptr && n->kind < kSvgElementCount; n = n->parent)
        if (const void* families = svgNodeAttrPointer(n, kSvgAttrFontFamily))
            return static_cast<const SvgArray*>(families);
    return nullptr;
}

// When `node` asks for decorations, records `style` (the one in force on it) as their paint;
// with `nearerFirst` a bit already set keeps its paint. False when the records run out.
bool decorate(Layout* layout, const SvgNode* node, const SvgStyle& style, Decoration* decoration,
              bool nearerFirst) {
    std::uint32_t value = 0;
    if (!textNumberOf(const_cast<SvgNode*>(node), kSvgAttrTextDecoration, &value) || (value & 7) == 0)
        return true;
    if (layout->styleCount >= layout->styleCapacity) return false;
    const auto k = static_cast<std::uint16_t>(layout->styleCount++);
    layout->styles[k] = style;
    layout->fonts[k] = nullptr;
    layout->decorations[k] = Decoration{};
    layout->owners[k] = const_cast<SvgNode*>(node);
    for (int bit = 0; bit < 3; ++bit) {
        if (!(value & (1u << bit))) continue;
        if (nearerFirst && (decoration->mask & (1u << bit))) continue;
        decoration->paint[bit] = k;
        decoration->mask = static_cast<std::uint8_t>(decoration->mask | (1u << bit));
    }
    return true;
}

// The decorations the text element and its ancestors ask for, each ancestor with the style
// the walk had pushed for it.
bool decorateFromAncestors(Layout* layout, SvgNode* element, Decoration* decoration) {
    const SvgStyleState& state = layout->walk->style;
    const SvgStyleFrame* top = state.top;
    if (top == nullptr || top->node != element)
        return decorate(layout, element, state.current, decoration, true);
    const SvgStyle* style = &state.current;
    for (const SvgStyleFrame* f = top; f != nullptr; f = f->previous) {
        if (f->node != nullptr && !decorate(layout, f->node, *style, decoration, true)) return false;
        style = &f->saved;
    }
    return true;
}

bool newStyle(Layout* layout, SvgNode* element, const Decoration& decoration) {
    if (layout->styleCount >= layout->styleCapacity) return false;
    const SvgStyle& style = layout->walk->style.current;
    layout->styles[layout->styleCount] = style;
    layout->decorations[layout->styleCount] = decoration;
    layout->owners[layout->styleCount] = element;
    layout->fonts[layout->styleCount] =
        svgFontSelect(element->document, familiesOf(element),
                      SvgFontWanted{style.fontStyle, style.fontVariant, style.fontWeight,
                                    static_cast<std::uint8_t>(style.fontStretch)});
    ++layout->styleCount;
    return true;
}

// The element's x, y, dx, dy and rotate lists go to the characters it contributed, from
// `start`, where a descendant has not given its own.
void applyPositions(Layout* layout, SvgNode* element, std::uint32_t start) {
    if (element->kind != kSvgElementText && element->kind != kSvgElementTspan) return;
    struct Field {
        std::uint8_t code, flag;
        int axis;
        SvgFixed TextChar::*member;
    };
    static constexpr Field kFields[] = {{kSvgAttrX, kHasX, 0, &TextChar::x},
                                        {kSvgAttrY, kHasY, 1, &TextChar::y},
                                        {kSvgAttrDx, kHasDx, 0, &TextChar::dx},
                                        {kSvgAttrDy, kHasDy, 1, &TextChar::dy},
                                        {kSvgAttrRotate, kHasRotate, 0, &TextChar::rotate}};
    for (const Field& field : kFields) {
        const SvgArray* list = listOf(element, field.code);
        std::uint32_t single = 0;
        const bool one =
            list == nullptr && field.code == kSvgAttrRotate && textNumberOf(element, field.code, &single);
        if (list == nullptr && !one) continue;
        const std::uint32_t given = one ? 1 : list->length;
        // The last rotation holds for the characters after the list.
        const std::uint32_t reach = field.code == kSvgAttrRotate ? layout->count - start : given;
        for (std::uint32_t k = 0; k < reach && start + k < layout->count; ++k) {
            TextChar& c = layout->chars[start + k];
            if (c.flags & field.flag) continue;
            std::uint32_t v = single;
            if (!one) std::memcpy(&v, svgArrayAt(list, k < given ? k : given - 1), sizeof v);
            c.*field.member = svgLengthValue(&layout->walk->style, v, field.axis);
            c.flags |= field.flag;
        }
    }
}

void collect(Layout* layout, SvgNode* element, const Decoration& decoration) {
    const std::uint32_t start = layout->count;
    for (SvgNode* child = element->firstChild; child != nullptr && !layout->failed;
         child = child->nextSibling) {
        if (child->kind == kSvgTextKind) {
            if (!newStyle(layout, element, decoration)) {
                layout->failed = true;
                break;
            }
            appendText(layout, reinterpret_cast<const SvgChar*>(child->slots()[0]));
        } else if ((child->kind == kSvgElementTspan || child->kind == kSvgElementA) &&
                   svgNodeDrawable(child)) {
            const std::uint32_t pushed = svgPushProperties(&layout->walk->style, child);
            if (pushed == 5) layout->failed = true;
            if (pushed != 0) continue;
            Decoration inner = decoration;
            if (decorate(layout, child, layout->walk->style.current, &inner, false))
                collect(layout, child, inner);
            else
                layout->failed = true;
            svgPopProperties(&layout->walk->style);
        } else if (const SvgChar mark = svgTextPlaceholder(child, layout->area, layout->textOrder);
                   mark != 0 && layout->count < layout->capacity && newStyle(layout, element, decoration)) {
            TextChar& entry = layout->chars[layout->count++];
            entry = TextChar{};
            entry.code = mark;
            entry.style = static_cast<std::uint16_t>(layout->styleCount - 1);
            layout->lastSpace = true;
        }
    }
    applyPositions(layout, element, start);
}

struct Metrics {
    SvgFixed scaleX, scaleY;
    SvgFixed strokeWidth;
    bool bold, oblique;
};

Metrics metricsOf(const Layout* layout, const SvgStyle& style) {
    Metrics m{};
    const SvgFixed s = style.fontSize / layout->font->emSize;
    m.bold = style.fontWeight >= 6;
    m.oblique = style.fontStyle == 1 || style.fontStyle == 2;
    m.scaleY = s;
    m.scaleX = s;
    if (style.fontStretch >= 1 && style.fontStretch <= 9)
        m.scaleX = svgFixMul(m.scaleX, kStretch[style.fontStretch]);
    if (m.bold) m.scaleX += m.scaleX / 12;
    m.scaleX = svgFixMul(m.scaleX, layout->glyphScale);
    m.strokeWidth = m.bold ? style.fontSize / 12 : style.fontSize / 15;
    return m;
}

bool skipped(SvgChar c) {
    if (c == kShapeRemoved || svgTextIsPlaceholder(c)) return true;
    const SvgBidiClass k = svgBidiClassIndexOf(c);
    return (k >= kBidiLRE && k <= kBidiPDF) || k == kBidiBN;
}

// Font units to user units for an SVG font (textLength's glyph scale widens only along the
// line, in svgFontScaleX).
SvgFixed svgFontScale(const SvgFont* font, const SvgStyle& style) {
    return svgFixDiv(style.fontSize, font->unitsPerEm);
}

// Font units to user units along the line: a face of another width than the one asked for is
// widened or narrowed by the ratio of the two stretch factors (a face without font-stretch
// counts as normal).
SvgFixed svgFontScaleX(const Layout* layout, const SvgFont* font, const SvgStyle& style) {
    const SvgFixed scale = svgFixMul(svgFontScale(font, style), layout->glyphScale);
    const int wanted = style.fontStretch >= 1 && style.fontStretch <= 9 ? style.fontStretch : 5;
    const int own = font->stretch != 0 ? font->stretch : 5;
    return wanted == own ? scale : svgFixMul(scale, svgFixDiv(kStretch[wanted], kStretch[own]));
}

// Italic or oblique asked of a face declared upright: its glyphs are slanted. A face without
// font-style serves every style as it is.
bool syntheticItalic(const SvgFont* font, const SvgStyle& style) {
    return (style.fontStyle == 1 || style.fontStyle == 2) && font->style == 0;
}

SvgFixed glyphAdvance(const Layout* layout, const SvgFont* font, const SvgGlyph* glyph,
                      const SvgStyle& style) {
    if (glyph == nullptr) return 0;
    return svgFixMul(svgFontAdvance(font, glyph), svgFontScaleX(layout, font, style));
}

// A single character's SVG-font glyph for the layout's direction.
const SvgGlyph* glyphOf(const Layout* layout, const SvgFont* font, SvgChar code, const SvgStyle& style) {
    std::uint32_t consumed = 0;
    return svgFontFindGlyph(font, &code, 1, kGlyphAnyForm, style.language, layout->vertical, &consumed);
}

// A stroke-font character's advance along a horizontal line.
SvgFixed advanceOf(const Layout* layout, SvgChar code, const SvgStyle& style) {
    if (skipped(code)) return 0;
    SvgStrokeGlyph glyph;
    svgStrokeFontGlyph(layout->font, nullptr, code, &glyph);
    return glyph.advance * metricsOf(layout, style).scaleX;
}

// The advance along the line of a glyph at its angle: its own (horizontal) advance when it
// lies along the line, else its vertical advance: an SVG-font glyph's (scaled as the line's
// direction is), the em for the stroke font. A missing SVG-font glyph does not advance.
SvgFixed alongLine(const Layout* layout, const TextChar& c, SvgFixed advance, const SvgFont* font,
                   const SvgGlyph* glyph) {
    const bool upright = c.angle == 0 || c.angle == 180;
    if (upright != layout->vertical || skipped(c.code)) return advance;
    const SvgStyle& style = layout->styles[c.style];
    if (font == nullptr) return svgFixMul(style.fontSize, layout->glyphScale);
    if (glyph == nullptr) return 0;
    const SvgFixed scale = layout->vertical ? svgFixMul(svgFontScale(font, style), layout->glyphScale)
                                            : svgFontScaleX(layout, font, style);
    return svgFixMul(svgFontVerticalAdvance(font, glyph), scale);
}

// The height of the middle of a style's em box above the baseline: halfway between an SVG
// font's ascent and descent, else 0.35 em.
SvgFixed emMiddle(const Layout* layout, std::uint16_t styleIndex) {
    const SvgStyle& style = layout->styles[styleIndex];
    const SvgFont* font = layout->fonts[styleIndex];
    if (font != nullptr && font->ascent >= 0 && font->descent >= 0)
        return svgFixMul((font->ascent - font->descent) / 2, svgFontScale(font, style));
    return svgFixMul(style.fontSize, 22938);  // 0.35 em
}

// Where a glyph's origin goes so that the middle of its em box (half its advance along the
// baseline, emMiddle above it), turned by the glyph's angle, lands on the middle of its cell.
void placeGlyph(const Layout* layout, const TextChar& c, SvgFixed advance, SvgFixed along, SvgFixed x,
                SvgFixed y, SvgFixed* ox, SvgFixed* oy) {
    *ox = x;
    *oy = y;
    if (c.angle == 0 && !layout->vertical) return;
    const SvgFixed middle = emMiddle(layout, c.style);
    const SvgFixed cx = layout->vertical ? x : x + along / 2;
    const SvgFixed cy = layout->vertical ? y + along / 2 : y - middle;
    const SvgFixed gx = advance / 2, gy = -middle;
    SvgFixed rx = gx, ry = gy;
    if (c.angle == 90) {
        rx = -gy;
        ry = gx;
    } else if (c.angle == 180) {
        rx = -gx;
        ry = -gy;
    } else if (c.angle == 270) {
        rx = gy;
        ry = -gx;
    }
    *ox = cx - rx;
    *oy = cy - ry;
}

// What follows a glyph that is not the last of its line: letter-spacing, a fixed kerning,
// and after a space the word-spacing.
SvgFixed spacingAfter(SvgChar code, const SvgStyle& style) {
    if (skipped(code)) return 0;
    SvgFixed gap = style.letterSpacing;
    if (!style.kerningAuto) gap += style.kerning;
    if (code == ' ') gap += style.wordSpacing;
    return gap;
}

SvgFixed charAdvance(const Layout* layout, std::uint32_t i) {
    const TextChar& c = layout->chars[i];
    const SvgStyle& style = layout->styles[c.style];
    const SvgFont* font = layout->fonts[c.style];
    if (font == nullptr || skipped(c.code))
        return alongLine(layout, c, advanceOf(layout, c.code, style), nullptr, nullptr);
    const SvgGlyph* glyph = glyphOf(layout, font, c.code, style);
    return alongLine(layout, c, glyphAdvance(layout, font, glyph, style), font, glyph);
}

// The advance of chars[first, last) as one line: the glyphs and the gaps between them.
SvgFixed lineAdvance(const Layout* layout, std::uint32_t first, std::uint32_t last) {
    SvgFixed advance = 0;
    for (std::uint32_t i = first; i < last; ++i) {
        advance += charAdvance(layout, i);
        if (i + 1 < last) {
            const TextChar& c = layout->chars[i];
            advance += spacingAfter(c.code, layout->styles[c.style]) + layout->extraSpacing;
        }
    }
    return advance;
}

void drawGlyph(Layout* layout, SvgChar code, const SvgStyle& style, SvgFixed x, SvgFixed y, SvgFixed rotate,
               bool rotated) {
    SvgStrokeGlyph glyph;
    if (svgStrokeFontGlyph(layout->font, nullptr, code, &glyph) == nullptr) return;
    if (!style.visible || style.fillKind != kStylePaintSolid) return;
    SvgRenderer* r = layout->walk->style.renderer;
    const Metrics m = metricsOf(layout, style);
    SvgFixed width = m.strokeWidth;
    if (glyph.filled)
        width = style.strokeWidth;
    else if (glyph.weightClass != 3)
        width = style.fontSize / (21 - 2 * glyph.weightClass - (m.bold ? 3 : 0));
    // The strokes are drawn in the fill paint.
    const std::uint8_t group = style.groupOpacity;
    svgRendererSetFillPaint(r, 0);
    svgRendererSetStrokeColour(r, 0xFF000000u | style.fillColour);
    svgRendererSetStrokeWidth(r, width);
    svgRendererSetStrokePaint(r, 2);
    r->strokeOpacity = static_cast<std::uint8_t>(style.fillOpacity * group / 255);
    r->lineJoin = kJoinMiter;
    r->lineCap = 0;
    r->dashes = nullptr;
    r->dashCount = 0;
    const SvgMatrix saved = r->transform;
    if (rotated) svgMatrixRotateAbout(&r->transform, rotate, x, y);
    const SvgStrokePlacement placement = {x,
                                          y,
                                          m.scaleX,
                                          m.scaleY,
                                          glyph.font->xOrigin,
                                          glyph.baseline,
                                          m.oblique ? std::uint8_t{1} : std::uint8_t{0}};
    SvgOutline* outline = svgOutlineNew(r);
    if (outline == nullptr) {
        layout->failed = true;
        r->transform = saved;
        return;
    }
    SvgStrokeCursor cursor;
    svgStrokeCursorStart(&cursor, &glyph);
    constexpr std::uint32_t kChunk = 100;
    SvgFixed points[2 * (kChunk + 1)];
    std::uint32_t held = 0;
    bool fresh = true;
    for (;;) {
        std::uint32_t count = 0;
        const SvgStrokeStep step =
            svgStrokeFontPoints(points + 2 * held, kChunk + 1 - held, &count, &cursor, &placement);
        held += count;
        if (step == SvgStrokeStep::BufferFull) {
            // A long polyline goes on in a new piece from its last point.
            svgOutlineAdd(r, outline, points, held, false, fresh);
            fresh = false;
            points[0] = points[2 * (held - 1)];
            points[1] = points[2 * (held - 1) + 1];
            held = 1;
            continue;
        }
        if (held > 1) {
            const bool closed =
                fresh && points[0] == points[2 * (held - 1)] && points[1] == points[2 * (held - 1) + 1];
            svgOutlineAdd(r, outline, points, held, closed, fresh);
        }
        held = 0;
        fresh = true;
        if (step == SvgStrokeStep::GlyphEnd) break;
    }
    r->shapeBox = SvgBox{kBoxEmptyLow, kBoxEmptyLow, kBoxEmptyHigh, kBoxEmptyHigh, 0};
    svgOutlineDraw(r, outline);
    svgOutlineFree(r, outline);
    if (r->shapeBox.x0 != kBoxEmptyLow) svgBoxUnion(&layout->box, &r->shapeBox);
    r->transform = saved;
}

void drawSvgGlyph(Layout* layout, const SvgFont* font, const SvgGlyph* glyph, const SvgStyle& style,
                  SvgFixed x, SvgFixed y, SvgFixed rotate, bool rotated) {
    if (glyph->path == nullptr) return;
    SvgRenderer* r = layout->walk->style.renderer;
    const SvgFixed scale = svgFontScale(font, style);
    const SvgFixed scaleX = svgFontScaleX(layout, font, style);
    if (scale <= 0 || scaleX <= 0) return;
    const SvgMatrix saved = r->transform;
    const SvgStyle current = layout->walk->style.current;
    layout->walk->style.current = style;
    svgStyleInstall(&layout->walk->style);
    layout->walk->style.current = current;
    // The stroke width in font units; set directly, as the setter would switch on a stroke the
    // text does not have.
    r->strokeWidth = svgFixDiv(style.strokeWidth, scale);
    svgMatrixTranslate(&r->transform, x, y);
    if (syntheticItalic(font, style)) svgMatrixSkewX(&r->transform, -12 * kFixOne);
    if (rotated) svgMatrixRotate(&r->transform, rotate);
    svgMatrixScale(&r->transform, scaleX, -scale);
    r->shapeBox = SvgBox{kBoxEmptyLow, kBoxEmptyLow, kBoxEmptyHigh, kBoxEmptyHigh, 0};
    svgDrawPath(r, glyph->path);
    if (r->shapeBox.x0 != kBoxEmptyLow) svgBoxUnion(&layout->box, &r->shapeBox);
    r->transform = saved;
}

// Where a decoration bar lies: its thickness and the height of its centre above the
// baseline. An SVG font's font-face values where it gives them (font units, y up), else 7
// percent of the font size thick, 5 percent below, 70 or 35 percent above the baseline.
void decorationMetrics(const SvgFont* font, const SvgStyle& style, int bit, SvgFixed* thickness,
                       SvgFixed* position) {
    static constexpr SvgFixed kPosition[3] = {-3277, 45875, 22938};  // -0.05, 0.7, 0.35
    *thickness = svgFixMul(style.fontSize, 4588);                    // 0.07
    *position = svgFixMul(style.fontSize, kPosition[bit]);
    if (font == nullptr) return;
    const SvgFixed scale = svgFixDiv(style.fontSize, font->unitsPerEm);
    const SvgFixed given[3][2] = {{font->underlinePosition, font->underlineThickness},
                                  {font->overlinePosition, font->overlineThickness},
                                  {font->strikethroughPosition, font->strikethroughThickness}};
    if (given[bit][1] > 0) *thickness = svgFixMul(given[bit][1], scale);
    if (given[bit][0] != -1) *position = svgFixMul(given[bit][0], scale);
}

// Underline and overline (before the glyph) or line-through (after it) under one character's
// advance, as rectangles filled and stroked with the paint of the element that asked for them.
// In a column the bars run down the character's cell where a glyph turned a quarter turn
// clockwise has them: the baseline lies emMiddle left of the column's middle, so the underline
// is on the left and the overline on the right, whatever the glyphs' own orientation.
void drawDecorations(Layout* layout, std::uint8_t mask, std::uint16_t styleIndex, SvgFixed x, SvgFixed y,
                     SvgFixed advance) {
    const Decoration& decoration = layout->decorations[styleIndex];
    mask = static_cast<std::uint8_t>(mask & decoration.mask);
    if (mask == 0 || advance <= 0) return;
    const SvgStyle& style = layout->styles[styleIndex];
    SvgRenderer* r = layout->walk->style.renderer;
    const SvgStyle current = layout->walk->style.current;
    for (int bit = 0; bit < 3; ++bit) {
        if (!(mask & (1 << bit))) continue;
        const SvgStyle& paint = layout->styles[decoration.paint[bit]];
        if (!paint.visible) continue;
        layout->walk->style.current = paint;
        svgStyleInstall(&layout->walk->style);
        SvgFixed thickness = 0, position = 0;
        decorationMetrics(layout->fonts[styleIndex], style, bit, &thickness, &position);
        r->shapeBox = SvgBox{kBoxEmptyLow, kBoxEmptyLow, kBoxEmptyHigh, kBoxEmptyHigh, 0};
        if (layout->vertical)
            svgDrawRect(r, x - emMiddle(layout, styleIndex) + position - thickness / 2, y, thickness,
                        advance);
        else
            svgDrawRect(r, x, y - position - thickness / 2, advance, thickness);
        if (r->shapeBox.x0 != kBoxEmptyLow) svgBoxUnion(&layout->box, &r->shapeBox);
    }
    layout->walk->style.current = current;
}

// Draws chars[first, last) from (x, y): reordered and shaped as one bidirectional paragraph,
// shifted by the anchor; answers the pen's end.
void drawSequence(Layout* layout, std::uint32_t first, std::uint32_t last, SvgFixed* x, SvgFixed* y,
                  std::uint8_t anchor, bool draw) {
    const std::uint32_t n = last - first;
    if (n == 0) return;
    auto* codes = static_cast<SvgChar*>(svgArenaAlloc(layout->arena, std::int64_t{n} * 2));
    auto* levels = static_cast<std::uint8_t*>(svgArenaAlloc(layout->arena, n));
    auto* order = static_cast<std::uint32_t*>(svgArenaAlloc(layout->arena, std::int64_t{n} * 4));
    if (codes == nullptr || levels == nullptr || order == nullptr) {
        layout->failed = true;
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            codes[i] = layout->chars[first + i].code;
            order[i] = i;
        }
        std::uint8_t maxLevel = 0;
        const bool reorder = svgBidiResolve(layout->arena, codes, n, 0, levels, &maxLevel);
        // Forms in logical order: an SVG font picks the glyph of the letter's form, the stroke
        // font draws the presentation form; SVG-font ligatures take the characters after them.
        auto* shaped = static_cast<SvgChar*>(svgArenaAlloc(layout->arena, std::int64_t{n} * 2));
        auto* forms = static_cast<std::uint8_t*>(svgArenaAlloc(layout->arena, n));
        auto* glyphs =
            static_cast<const SvgGlyph**>(svgArenaCalloc(layout->arena, std::int64_t{n} * sizeof(void*)));
        if (shaped == nullptr || forms == nullptr || glyphs == nullptr) {
            layout->failed = true;
            svgArenaFree(layout->arena, shaped);
            svgArenaFree(layout->arena, forms);
            svgArenaFree(layout->arena, glyphs);
            svgArenaFree(layout->arena, codes);
            svgArenaFree(layout->arena, levels);
            svgArenaFree(layout->arena, order);
            return;
        }
        svgArabicShape(codes, levels, n, shaped, forms);
        for (std::uint32_t i = 0; i < n; ++i) {
            const TextChar& c = layout->chars[first + i];
            const SvgFont* font = layout->fonts[c.style];
            if (font == nullptr || skipped(codes[i])) {
                codes[i] = shaped[i];
                continue;
            }
            // Ligatures take following characters of the same style only.
            std::uint32_t run = 1;
            while (i + run < n && layout->chars[first + i + run].style == c.style) ++run;
            std::uint32_t consumed = 1;
            const std::uint8_t form = svgArabicJoiningOf(codes[i]) != 0 ? forms[i] : kGlyphAnyForm;
            glyphs[i] = svgFontFindGlyph(font, codes + i, run, form, layout->styles[c.style].language,
                                         layout->vertical, &consumed);
            for (std::uint32_t k = 1; k < consumed; ++k) codes[i + k] = kShapeRemoved;
            i += consumed - 1;
        }
        svgArenaFree(layout->arena, shaped);
        svgArenaFree(layout->arena, forms);
        if (reorder) svgBidiReverseByLevels(levels, n, maxLevel, nullptr, order);
        auto advanceAt = [&](std::uint32_t v) {
            const std::uint32_t i = order[v];
            const TextChar& c = layout->chars[first + i];
            const SvgFont* font = layout->fonts[c.style];
            // Characters a ligature took have no cell of their own.
            if (skipped(codes[i])) return SvgFixed{0};
            if (font != nullptr)
                return alongLine(layout, c, glyphAdvance(layout, font, glyphs[i], layout->styles[c.style]),
                                 font, glyphs[i]);
            return alongLine(layout, c, advanceOf(layout, codes[i], layout->styles[c.style]), nullptr,
                             nullptr);
        };
        auto gapAfter = [&](std::uint32_t v) {
            if (v + 1 >= n) return SvgFixed{0};
            const std::uint32_t i = order[v];
            return layout->extraSpacing +
                   spacingAfter(codes[i], layout->styles[layout->chars[first + i].style]);
        };
        // Kerning between neighbours of one run (same style, so same font and size), from the
        // font's table for the layout's direction, scaled along the line.
        auto kernBefore = [&](std::uint32_t v) {
            if (v == 0) return SvgFixed{0};
            const std::uint32_t i = order[v], p = order[v - 1];
            const TextChar& c = layout->chars[first + i];
            const SvgFont* font = layout->fonts[c.style];
            if (font == nullptr || glyphs[i] == nullptr || glyphs[p] == nullptr ||
                layout->chars[first + p].style != c.style || !layout->styles[c.style].kerningAuto)
                return SvgFixed{0};
            const SvgStyle& style = layout->styles[c.style];
            const SvgFixed scale = layout->vertical ? svgFixMul(svgFontScale(font, style), layout->glyphScale)
                                                    : svgFontScaleX(layout, font, style);
            return svgFixMul(svgFontKerning(font, glyphs[p], glyphs[i], layout->vertical), scale);
        };
        SvgFixed advance = 0;
        for (std::uint32_t v = 0; v < n; ++v) advance += advanceAt(v) + gapAfter(v) - kernBefore(v);
        SvgFixed* pen = layout->vertical ? y : x;
        if (anchor == 1) *pen -= advance / 2;
        if (anchor == 2) *pen -= advance;
        for (std::uint32_t v = 0; v < n; ++v) {
            const std::uint32_t i = order[v];
            const TextChar& c = layout->chars[first + i];
            const SvgStyle& style = layout->styles[c.style];
            const SvgFont* font = layout->fonts[c.style];
            if (c.flags & kHasDx) *x += c.dx;
            if (c.flags & kHasDy) *y += c.dy;
            *pen -= kernBefore(v);
            const std::uint8_t decoration = draw ? layout->decorations[c.style].mask : 0;
            layout->walk->style.renderer->hitPart = layout->owners[c.style];
            const SvgFixed along = advanceAt(v);
            if (decoration & 3) drawDecorations(layout, decoration & 3, c.style, *x, *y, along);
            // The glyph turned by its orientation and its own rotate value, about its origin.
            const SvgFixed turn = SvgFixed{c.angle} * kFixOne + ((c.flags & kHasRotate) ? c.rotate : 0);
            const bool turned = c.angle != 0 || (c.flags & kHasRotate) != 0;
            if (font != nullptr && glyphs[i] != nullptr) {
                if (draw) {
                    SvgFixed ox, oy;
                    placeGlyph(layout, c, glyphAdvance(layout, font, glyphs[i], style), along, *x, *y, &ox,
                               &oy);
                    drawSvgGlyph(layout, font, glyphs[i], style, ox, oy, turn, turned);
                }
            } else if (font == nullptr && draw && !skipped(codes[i])) {
                // A character an SVG font lacks (and has no missing-glyph for) draws nothing.
                SvgFixed ox, oy;
                placeGlyph(layout, c, advanceOf(layout, codes[i], style), along, *x, *y, &ox, &oy);
                drawGlyph(layout, codes[i], style, ox, oy, turn, turned);
            }
            if (decoration & 4) drawDecorations(layout, 4, c.style, *x, *y, along);
            *pen += along + gapAfter(v);
        }
        svgArenaFree(layout->arena, glyphs);
    }
    svgArenaFree(layout->arena, codes);
    svgArenaFree(layout->arena, levels);
    svgArenaFree(layout->arena, order);
}

void layOutText(Layout* layout, SvgNode* element) {
    SvgFixed x = 0, y = 0;
    std::uint32_t textLength = 0;
    if (textNumberOf(element, kSvgAttrTextLength, &textLength) && layout->count > 0) {
        const SvgFixed wanted = svgLengthValue(&layout->walk->style, textLength, 0);
        const SvgFixed measured = lineAdvance(layout, 0, layout->count);
        std::uint32_t adjust = 0;
        textNumberOf(element, kSvgAttrLengthAdjust, &adjust);
        if (measured > 0 && wanted > 0) {
            if (adjust == kSvgValueSpacingAndGlyphs)
                layout->glyphScale = svgFixDiv(wanted, measured);
            else if (layout->count > 1)
                layout->extraSpacing = (wanted - measured) / static_cast<SvgFixed>(layout->count - 1);
        }
    }
    for (std::uint32_t a = 0; a < layout->count && !layout->failed;) {
        std::uint32_t b = a + 1;
        while (b < layout->count && !(layout->chars[b].flags & (kHasX | kHasY))) ++b;
        const TextChar& head = layout->chars[a];
        if (head.flags & kHasX) x = head.x;
        if (head.flags & kHasY) y = head.y;
        std::uint8_t anchor = layout->styles[head.style].textAnchor;
        if (layout->rightToLeft && anchor != 1) anchor = anchor == 0 ? 2 : 0;
        drawSequence(layout, a, b, &x, &y, anchor, true);
        a = b;
    }
}

struct AreaBox {
    SvgFixed left, top, width, bottom;
    bool boundedWidth, fixedIncrement;
    SvgFixed increment;
};

// Fills lines from `top + shift` and draws them when `draw`; answers the last line's baseline
// and height.
void flowArea(Layout* layout, const AreaBox& area, SvgFixed shift, bool draw, SvgFixed* lastBaseline,
              SvgFixed* lastHeight) {
    SvgStyleState* state = &layout->walk->style;
    SvgFixed baseline = area.top + shift;
    *lastBaseline = baseline;
    *lastHeight = 0;
    std::uint32_t lineStart = 0;
    auto emit = [&](std::uint32_t first, std::uint32_t last) {
        SvgFixed lineHeight = area.increment;
        for (std::uint32_t i = first; i < last && !area.fixedIncrement; ++i) {
            const SvgStyle& style = layout->styles[layout->chars[i].style];
            if (style.fontSize > lineHeight) lineHeight = style.fontSize;
        }
        if (first == last && !area.fixedIncrement) lineHeight = state->current.fontSize;
        baseline += lineHeight;
        *lastBaseline = baseline;
        *lastHeight = lineHeight;
        if (!draw || baseline > area.bottom) return;
        const SvgFixed advance = lineAdvance(layout, first, last);
        SvgFixed x = area.left, y = baseline;
        const std::uint8_t anchor = state->current.textAnchor;
        if (area.boundedWidth && anchor == 1) x += (area.width - advance) / 2;
        if (area.boundedWidth && anchor == 2) x += area.width - advance;
        drawSequence(layout, first, last, &x, &y, 0, true);
    };
    SvgFixed pen = 0;
    std::uint32_t lastSpace = ~0u;
    for (std::uint32_t i = 0; i < layout->count && !layout->failed; ++i) {
        const TextChar& c = layout->chars[i];
        if (svgTextBreaksLine(c.code)) {
            emit(lineStart, i);
            lineStart = i + 1;
            pen = 0;
            lastSpace = ~0u;
            continue;
        }
        const SvgFixed advance = charAdvance(layout, i);
        if (pen + advance > area.width && i > lineStart) {
            std::uint32_t end = i;
            if (lastSpace != ~0u && lastSpace >= lineStart) end = lastSpace;
            emit(lineStart, end);
            lineStart = end == i ? i : end + 1;
            pen = lineStart < i ? lineAdvance(layout, lineStart, i) : 0;
            if (lineStart < i)
                pen += spacingAfter(layout->chars[i - 1].code, layout->styles[layout->chars[i - 1].style]);
            lastSpace = ~0u;
        }
        if (c.code == ' ' && i > lineStart) lastSpace = i;
        pen += advance + spacingAfter(c.code, layout->styles[c.style]);
    }
    if (lineStart < layout->count) emit(lineStart, layout->count);
}

void layOutArea(Layout* layout, SvgNode* element) {
    SvgStyleState* state = &layout->walk->style;
    std::uint32_t v = 0;
    AreaBox area{};
    area.left = textNumberOf(element, kSvgAttrX, &v) ? svgLengthValue(state, v, 0) : 0;
    area.top = textNumberOf(element, kSvgAttrY, &v) ? svgLengthValue(state, v, 1) : 0;
    // `auto` (or no value) leaves the width or height unbounded.
    area.boundedWidth = textNumberOf(element, kSvgAttrWidth, &v) && v != kSvgValueAuto;
    area.width = area.boundedWidth ? svgLengthValue(state, v, 0) : kFixLargest;
    const bool boundedHeight = textNumberOf(element, kSvgAttrHeight, &v) && v != kSvgValueAuto;
    area.bottom = boundedHeight ? area.top + svgLengthValue(state, v, 1) : kFixLargest;
    area.fixedIncrement = textNumberOf(element, kSvgAttrLineIncrement, &v) && v != kSvgValueAuto;
    area.increment = area.fixedIncrement ? svgLengthValue(state, v, 1) : 0;
    SvgFixed lastBaseline = 0, lastHeight = 0;
    const std::uint8_t align = state->current.displayAlign;
    if (align == 0 || !boundedHeight) {
        flowArea(layout, area, 0, true, &lastBaseline, &lastHeight);
        return;
    }
    // center and after: the block measured, then moved down by half or all of the room left
    // below its last line (whose descent is taken as a sixth of its height).
    flowArea(layout, area, 0, false, &lastBaseline, &lastHeight);
    const SvgFixed room = area.bottom - lastBaseline - lastHeight / 6;
    const SvgFixed shift = room <= 0 ? 0 : align == 1 ? room / 2 : room;
    flowArea(layout, area, shift, true, &lastBaseline, &lastHeight);
}

}  // namespace

bool svgTextRender(SvgWalk* walk, SvgNode* element) {
    SvgRenderer* r = walk->style.renderer;
    Layout layout{};
    layout.walk = walk;
    layout.arena = r->arena;
    layout.area = element->kind == kSvgElementTextArea;
    layout.textOrder = walk->style.context != nullptr && walk->style.context->textOrderMode;
    const std::uint8_t mode = walk->style.current.writingMode;  // lr-tb, rl-tb, tb-rl, lr, rl, tb
    layout.vertical = !layout.area && (mode == 2 || mode == 5);
    layout.rightToLeft = mode == 1 || mode == 4;
    layout.glyphScale = kFixOne;
    layout.box = SvgBox{kBoxEmptyLow, kBoxEmptyLow, kBoxEmptyHigh, kBoxEmptyHigh, 0};
    SvgStrokeFont builtin;
    layout.font = element->document->strokeFont;
    if (layout.font == nullptr && walk->style.context != nullptr)
        layout.font = walk->style.context->strokeFont;
    if (layout.font == nullptr) {
        svgStrokeFontLoad(kSvgBuiltinStrokeFont, kSvgBuiltinStrokeFontSize, &builtin);
        layout.font = &builtin;
    }
    // Count first: characters and text nodes bound the arrays.
    std::uint32_t units = 0, nodes = 1, decorated = 0;
    for (SvgNode* n = element->firstChild; n != nullptr; n = svgNodeNext(n, element)) {
        if (n->kind == kSvgTextKind) {
            units += static_cast<std::uint32_t>(svgWStrLen(reinterpret_cast<const SvgChar*>(n->slots()[0])));
            ++nodes;
        } else if (svgTextPlaceholder(n, true, true) != 0) {
            ++units;
            ++nodes;
        } else if (n->kind < kSvgElementCount && textNumberOf(n, kSvgAttrTextDecoration, &decorated)) {
            ++nodes;  // a record for the paint of its decorations
        }
    }
    for (const SvgStyleFrame* f = walk->style.top; f != nullptr; f = f->previous) ++nodes;
    // Characters name their style records in 16 bits.
    if (nodes > 0xFFFF) nodes = 0xFFFF;
    if (units == 0) return true;
    layout.chars =
        static_cast<TextChar*>(svgArenaAlloc(layout.arena, std::int64_t{units} * sizeof(TextChar)));
    layout.styles =
        static_cast<SvgStyle*>(svgArenaAlloc(layout.arena, std::int64_t{nodes} * sizeof(SvgStyle)));
    layout.fonts =
        static_cast<const SvgFont**>(svgArenaAlloc(layout.arena, std::int64_t{nodes} * sizeof(void*)));
    layout.decorations =
        static_cast<Decoration*>(svgArenaAlloc(layout.arena, std::int64_t{nodes} * sizeof(Decoration)));
    layout.owners =
        static_cast<SvgNode**>(svgArenaAlloc(layout.arena, std::int64_t{nodes} * sizeof(SvgNode*)));
    layout.capacity = units;
    layout.styleCapacity = nodes;
    const SvgStyle saved = walk->style.current;
    if (layout.chars != nullptr && layout.styles != nullptr && layout.fonts != nullptr &&
        layout.decorations != nullptr && layout.owners != nullptr) {
        Decoration decoration{};
        if (decorateFromAncestors(&layout, element, &decoration))
            collect(&layout, element, decoration);
        else
            layout.failed = true;
        // A final space goes unless its style keeps spaces.
        if (layout.count != 0 && layout.chars[layout.count - 1].code == ' ' &&
            !layout.styles[layout.chars[layout.count - 1].style].xmlSpace)
            --layout.count;
        walk->style.current = saved;
        if (layout.area)
            layOutArea(&layout, element);
        else
            layOutText(&layout, element);
    } else {
        layout.failed = true;
    }
    walk->style.current = saved;
    svgStyleInstall(&walk->style);
    svgArenaFree(layout.arena, layout.chars);
    svgArenaFree(layout.arena, layout.styles);
    svgArenaFree(layout.arena, layout.fonts);
    svgArenaFree(layout.arena, layout.decorations);
    svgArenaFree(layout.arena, layout.owners);
    r->hitPart = nullptr;
    r->shapeBox = layout.box;
    return !layout.failed;
}

bool svgTextRegisterWalkHooks(SvgWalkHooks* hooks) {
    const bool complete = svgWalkAddDraw(hooks, kSvgElementText, svgTextRender);
    return svgWalkAddDraw(hooks, kSvgElementTextArea, svgTextRender) && complete;
}

}  // namespace kel::svg
