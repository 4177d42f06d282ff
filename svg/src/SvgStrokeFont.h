#pragma once
// Stroke fonts: glyphs as polylines on a small grid, drawn as strokes. A font is a checked view
// of its bytes (built in, from the host, or from a data: URI); lookup falls back from a font to
// the default font and then to the missing glyph, and the point decoder turns a glyph's outline
// stream into device points a bounded chunk at a time, never reading outside the font's areas.

#include <cstddef>
#include <cstdint>

#include "SvgFixed.h"

namespace kel::svg {

struct SvgArena;
struct SvgDocument;

// The engine's own font, generated at build time from the Hershey simplex font.
extern const std::uint8_t kSvgBuiltinStrokeFont[];
extern const std::size_t kSvgBuiltinStrokeFontSize;

inline constexpr std::size_t kStrokeFontHeaderSize = 36;

struct SvgStrokeFont {
    std::uint8_t emSize;
    std::uint8_t missingAdvance;
    std::uint8_t xOrigin;   // column subtracted from every x
    std::uint8_t baseline;  // row subtracted from every y
    std::uint8_t height;    // rows of a line
    std::uint8_t offsetBytes;
    std::uint16_t directFirst, directLast;  // directLast 0: no direct range
    std::uint16_t extendedFirst, extendedLast, extendedCount;
    std::uint8_t componentOffsetBytes;
    const std::uint8_t* index;
    std::uint32_t indexSize;
    const std::uint8_t* glyphs;
    std::uint32_t glyphSize;
    const std::uint8_t* missing;  // the missing glyph's record: style byte, outline
    std::uint32_t missingSize;
    const std::uint8_t* components;
    std::uint32_t componentSize;
};

// Checks and maps `data` (which must outlive the font). False, with the empty font set up,
// when the header is inconsistent, the sizes do not add up to `length`, the em size is 0 or an
// offset width is not 1 to 4 bytes.
bool svgStrokeFontLoad(const std::uint8_t* data, std::size_t length, SvgStrokeFont* font);
void svgStrokeFontEmpty(SvgStrokeFont* font);

// A checked copy of a font in one arena block (the record, then the bytes); null when the check
// fails or memory runs out. Freed with svgArenaFree.
SvgStrokeFont* svgStrokeFontCopy(SvgArena* arena, const std::uint8_t* data, std::size_t length);

// Checks a font from a data: URI and keeps a copy in the document, replacing an earlier one;
// false (the document unchanged) when the check fails or memory runs out.
bool svgStrokeFontKeep(SvgDocument* document, const std::uint8_t* data, std::size_t length);

struct SvgStrokeGlyph {
    const SvgStrokeFont* font;  // the font that supplied it
    const std::uint8_t* outline;
    const std::uint8_t* end;  // end of the area the outline lies in
    std::uint8_t advance;
    std::uint8_t filled;
    std::uint8_t lowered;
    std::uint8_t weightClass;  // 3 when the glyph has no style byte
    std::uint8_t blank;
    std::uint8_t baseline;  // the glyph's baseline row (lowered glyphs sit em / 8 lower)
};

// Finds `code` in `font` (the default font when null), then in the default font, then takes
// the default font's missing glyph. Answers the outline (null for a blank glyph or an entry
// whose offset lies outside the glyph data) and fills `out`.
const std::uint8_t* svgStrokeFontGlyph(const SvgStrokeFont* defaultFont, const SvgStrokeFont* font,
                                       std::uint32_t code, SvgStrokeGlyph* out);

// Where decoded grid points go: device x = originX + (x + shiftX - xOrigin) x scaleX,
// y = originY - (y - shiftY - baseline) x scaleY, slanted about 12 degrees when oblique.
struct SvgStrokePlacement {
    SvgFixed originX, originY;
    SvgFixed scaleX, scaleY;
    std::uint8_t xOrigin, baseline;
    std::uint8_t oblique;
};

// A glyph decoder's position. A glyph decodes to at most kStrokeGlyphMaxPoints points; a
// crafted font cannot make one glyph cost more.
inline constexpr std::uint32_t kStrokeGlyphMaxPoints = 65536;

struct SvgStrokeCursor {
    const SvgStrokeFont* font;
    const std::uint8_t* at;
    const std::uint8_t* end;
    const std::uint8_t* resume;  // in the glyph, while a component is decoded
    const std::uint8_t* resumeEnd;
    std::int8_t shiftX, shiftY;
    std::uint8_t state;
    std::uint8_t deltas;  // delta bytes left in state 3
    std::uint8_t deltaEnds;
    std::uint8_t pointInLine;  // 0 at the first point of a polyline
    std::uint8_t lastLine;
    std::uint8_t inComponent, componentLast;
    std::uint8_t done;
    std::int32_t x, y;
    std::uint32_t points;
};

void svgStrokeCursorStart(SvgStrokeCursor* cursor, const SvgStrokeGlyph* glyph);

// What svgStrokeFontPoints stopped at.
enum class SvgStrokeStep : std::uint8_t { BufferFull, PolylineEnd, GlyphEnd };

// Decodes points of the current polyline into `points` (x, y pairs) until the polyline ends,
// the glyph ends or `capacity` points are written; *count receives the number written.
SvgStrokeStep svgStrokeFontPoints(SvgFixed* points, std::uint32_t capacity, std::uint32_t* count,
                                  SvgStrokeCursor* cursor, const SvgStrokePlacement* placement);

// Reads a component reference at the cursor: false when it is cut short or its offset lies
// outside the component data.
bool svgStrokeFontComponent(SvgStrokeCursor* cursor, std::uint32_t* offsetOut);

struct SvgHandlerTable;
// Registers SET_LANGUAGE_FONT (the language tag and the default stroke font) with the engine's handler table.
bool svgStrokeFontRegisterHandlers(SvgHandlerTable* table);

}  // namespace kel::svg
