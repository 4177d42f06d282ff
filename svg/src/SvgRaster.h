#pragma once
// The scanline rasteriser: one shape outline (closed polygons of 16.16 device points) into
// exact-area anti-aliased coverage, painted into the renderer's frame. Edges deposit signed
// cover and area into 24.8 pixel cells; a sweep per row turns them into coverage 0..255
// under the non-zero or even-odd rule. One rasteriser lives for one paint operation.

#include <cstdint>

#include "SvgFixed.h"
#include "SvgRenderer.h"

namespace kel::svg {

struct SvgArena;

inline constexpr std::uint32_t kRasterEvenOdd = 0x0002;
inline constexpr std::uint32_t kRasterOpen = 0x4000;
inline constexpr std::int32_t kRasterBlockCells = 47;
inline constexpr std::int32_t kRasterHeldPoints = 32;

struct SvgRasterBlock {
    SvgRasterBlock* next;
    SvgCell cells[kRasterBlockCells];
};

struct SvgRasterizer {
    std::uint32_t flags;
    const std::uint8_t* curve;
    SvgCell* cell;
    std::int32_t cellRow;
    std::int32_t lastX, lastY;  // 24.8
    SvgFixed startX, startY;    // 16.16
    SvgFixed box[4];            // min x, max x, min y, max y
    SvgFixed unionBox[4];
    std::uint8_t outOfMemory;
    SvgArena* arena;
    SvgRenderer* renderer;
    std::int32_t columnMin, columnMax, rowMin, rowMax;
    std::uint8_t outsideClip;
    std::uint8_t pending;  // cells sit in the rows until a sweep empties them
    SvgRasterRow* rows;
    SvgRasterBlock* blocks;  // in use, newest first
    SvgRasterBlock* spare;   // emptied by a reset, taken again before the arena is asked
    SvgCell* nextFree;
    SvgCell* blockEnd;
    std::int32_t poolCount;
    // The plain paths the fast ones are tested against: partly covered pixels of a solid colour
    // are mixed channel by channel, wide strokes are drawn as one polygon per segment, corner
    // and end instead of one outline, and no shape is held back as a rectangle.
    std::uint8_t plainPaths;
    // A shape's first points, 16.16, held back while every edge may still be vertical or
    // horizontal (a rect, a rectangular stroke's two loops, a butt-ended dash, a thin line's
    // quadrilateral): such a shape is swept straight from its vertical edges, without cells.
    // Any other shape gets its cells from them as it would have without the wait.
    std::uint8_t heldCount;
    std::uint32_t heldMoves;  // bit i: held point i starts a subpath
    SvgFixed held[2 * kRasterHeldPoints];
};

// The two coverage-to-alpha curves; curve A is used by shapes and text when the renderer asks.
extern const std::uint8_t svgCoverageCurveA[256];
extern const std::uint8_t svgCoverageCurveB[256];

SvgRasterizer* svgRasterCreate(SvgArena* arena, SvgRenderer* renderer);
void svgRasterReset(SvgRasterizer* raster);
void svgRasterMoveTo(SvgRasterizer* raster, SvgFixed x, SvgFixed y);
void svgRasterLineTo(SvgRasterizer* raster, SvgFixed x, SvgFixed y);
// points: count x, y pairs.
void svgRasterPolygon(SvgRasterizer* raster, const SvgFixed* points, std::uint32_t count);
void svgRasterFinish(SvgRasterizer* raster, std::uint8_t paintKind);
void svgRasterDestroy(SvgRasterizer* raster);

// Receives the coverage of a run of pixels (x0..x1 inclusive on row y) after the fill rule and
// before the curve: the common ground of the paint sweeps.
struct SvgCoverageSink {
    void (*span)(void* user, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t coverage);
    void* user;
};
// Finishes like svgRasterFinish but hands the coverage to the sink instead of painting.
void svgRasterFinishInto(SvgRasterizer* raster, const SvgCoverageSink* sink);
// The sweep alone, for a shape whose cells are finished (null: the rows are only emptied).
void svgRasterSweepInto(SvgRasterizer* raster, const SvgCoverageSink* sink);

}  // namespace kel::svg
