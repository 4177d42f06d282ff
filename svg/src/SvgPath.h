#pragma once
// Paths: segments in user coordinates built from path-data commands or basic shapes,
// copied and compared for animation, measured and walked for motion, and drawn (curves
// flattened into polylines, filled by the rasteriser and stroked by the stroker).

#include <cstdint>

#include "SvgContainers.h"
#include "SvgFixed.h"

namespace kel::svg {

struct SvgArena;
struct SvgRenderer;

inline constexpr std::int32_t kSegmentClose = 0;
inline constexpr std::int32_t kSegmentMove = 2;
inline constexpr std::int32_t kSegmentLine = 4;
inline constexpr std::int32_t kSegmentCubic = 12;

// Builder results.
inline constexpr int kPathOk = 0;
inline constexpr int kPathNoMemory = 5;
inline constexpr int kPathBadValue = 8;

struct SvgPathSegment {
    std::int32_t kind;
    std::uint16_t count;  // points, or curves of three points for kSegmentCubic
    SvgFixed* points;     // x, y pairs, owned by the path
};

struct SvgPath {
    SvgArray segments;  // of SvgPathSegment; data is null until the first segment
};

enum class SvgControlFamily : std::uint8_t { None, Cubic, Quadratic };

struct SvgPathCursor {
    SvgFixed startX, startY;
    SvgFixed x, y;
    SvgFixed controlX, controlY;
    SvgControlFamily family;
};

// Coordinate values of a segment: count x 6 for cubics, count x 2 otherwise.
std::uint32_t svgPathSegmentValues(const SvgPathSegment* segment);
std::uint32_t svgPathSegmentCount(const SvgPath* path);
const SvgPathSegment* svgPathSegmentAt(const SvgPath* path, std::uint32_t index);

int svgPathAddCommand(SvgArena* arena, SvgPath* path, char letter, std::uint32_t count,
                      const SvgFixed* values, SvgPathCursor* cursor);
SvgFixed* svgPathAddSegment(SvgArena* arena, SvgPath* path, std::int32_t kind, std::uint32_t count);
std::uint32_t svgPathCopy(SvgArena* arena, SvgPath* to, const SvgPath* from);
void svgPathClear(SvgArena* arena, SvgPath* path);
bool svgPathSameShape(const SvgPath* p, const SvgPath* q);

struct SvgMotionCache {
    std::uint8_t valid;
    SvgFixed walkedBefore;  // distance walked before the cached chord
    SvgFixed chordX, chordY, chordDx, chordDy, chordLength;
    SvgFixed angle;
    SvgFixed total;  // distance walked by the last query that ran past the end
};

// Answers distance, or -1.0 past the end (the last point, angle 0). A negative distance
// measures: *outLengths (when given) becomes an arena array of {count, 0, cumulative lengths...}
// and the total length is answered.
SvgFixed svgPathPointAtLength(SvgRenderer* renderer, const SvgPath* path, SvgFixed distance,
                              SvgFixed outPoint[2], SvgFixed* outAngle, SvgMotionCache* cache,
                              SvgFixed** outLengths);
SvgFixed svgSplineValueAt(SvgRenderer* renderer, const SvgPath* path, SvgFixed x);

struct SvgPolyline {
    SvgFixed* points;
    std::uint32_t count;
    std::uint32_t capacity;
    std::uint8_t closed;
};

struct SvgOutline {
    SvgArray polylines;  // of SvgPolyline
    SvgFixed box[4];     // x0, y0, x1, y1 (empty: 0x7FFFFFFF, 0x80000001)
};

SvgOutline* svgOutlineNew(SvgRenderer* renderer);
bool svgOutlineAdd(SvgRenderer* renderer, SvgOutline* outline, const SvgFixed* points, std::uint32_t count,
                   bool closed, bool newSubpath);
void svgOutlineDraw(SvgRenderer* renderer, SvgOutline* outline);
void svgOutlineFree(SvgRenderer* renderer, SvgOutline* outline);

void svgDrawPath(SvgRenderer* renderer, const SvgPath* path);
void svgDrawPolygon(SvgRenderer* renderer, const SvgFixed* points, std::uint32_t count, bool closed);
void svgDrawRect(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed w, SvgFixed h);
void svgDrawRoundRect(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed w, SvgFixed h, SvgFixed rx,
                      SvgFixed ry);
void svgDrawEllipse(SvgRenderer* renderer, SvgFixed cx, SvgFixed cy, SvgFixed rx, SvgFixed ry);
void svgDrawCircle(SvgRenderer* renderer, SvgFixed cx, SvgFixed cy, SvgFixed r);
void svgDrawLine(SvgRenderer* renderer, SvgFixed x1, SvgFixed y1, SvgFixed x2, SvgFixed y2);

}  // namespace kel::svg
