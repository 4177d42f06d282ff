#pragma once
// The path-data and transform-list value parsers. They read the value text up to its
// terminator (the attribute's closing quote, or ";" inside animation value lists) and fill
// the attribute's value slot; results are the attribute results (0 ok, 5 no memory, 8 bad value).

#include <cstdint>

#include "SvgFixed.h"
#include "SvgNode.h"

namespace kel::svg {

struct SvgValueKinds;

struct SvgArena;
struct SvgPath;
struct SvgParser;

inline constexpr int kValueOk = 0;
inline constexpr int kValueNoMemory = 5;
inline constexpr int kValueRange = 7;
inline constexpr int kValueBad = 8;

// Transform function codes.
inline constexpr int kTransformMatrix = 1;
inline constexpr int kTransformRef = 23;
inline constexpr int kTransformNone = 24;
inline constexpr int kTransformTranslate = 104;
inline constexpr int kTransformScale = 105;
inline constexpr int kTransformRotate = 106;
inline constexpr int kTransformSkewX = 107;
inline constexpr int kTransformSkewY = 108;

// Fills *slot (an existing path is emptied and reused, else one is allocated). On an error
// the path is released and *slot is null, unless keepEmptied (glyphs), which keeps it empty.
int svgPathDataParse(SvgArena* arena, const char* text, char terminator, SvgPath** slot, bool keepEmptied);

// A constrained transform ("ref(svg, x, y)") ends the list: the matrix then holds x and y in a
// and b, and 1.0 in c when the position was given.
struct SvgTransformParse {
    bool applyToExisting;  // use and animation elements add to the matrix the slot holds
    bool constrained;      // out
};
int svgTransformListParse(SvgArena* arena, const char* text, char terminator, SvgMatrix** slot,
                          SvgTransformParse* how);

// Post-multiplies one transform function onto m; a negative count does nothing.
void svgApplyTransformOp(int op, const SvgFixed* numbers, int count, SvgMatrix* m);

// Empties and frees a path value.
void svgPathValueRelease(SvgArena* arena, SvgPath* path);

// The dispatcher's parsers of `d`/`path` and `transform`/`gradientTransform` (parser, text,
// slot) over the two above. A constrained transform marks its element and the document.
std::uint32_t svgParsePathValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseTransformValue(SvgParser* parser, const char* text, SvgSlot* slot);
// Adds the path and transform value kinds.
bool svgPathRegisterValueKinds(SvgValueKinds* kinds);

}  // namespace kel::svg
