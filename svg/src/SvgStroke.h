#pragma once
// The stroker: one flattened subpath (a polyline of 16.16 points) into filled outline
// polygons fed to a rasteriser, with the renderer's width, caps, joins, miter limit, dashes
// and non-scaling flag. A wide stroke is one outline under the non-zero rule: the left edge
// forwards with the join wedges of its outer corners, the end cap, the right edge backwards
// and the start cap, inner corners passing through the vertex, so it winds like the union of
// one quadrilateral per segment, the join wedges and the caps (the plain form, drawn piece
// by piece when the rasteriser's plainPaths is set). Strokes at most one device pixel wide
// are drawn segment by segment.

#include <cstdint>

#include "SvgFixed.h"

namespace kel::svg {

struct SvgRenderer;
struct SvgRasterizer;

// Longest run of dashes one subpath is cut into; the rest of it is stroked whole.
inline constexpr std::uint32_t kStrokeMaxDashes = 4096;

void svgStrokeSubpath(SvgRenderer* renderer, SvgRasterizer* raster, const SvgFixed* points,
                      std::uint32_t count, bool closed);
void svgStrokePolyline(SvgRenderer* renderer, SvgRasterizer* raster, const SvgFixed* points,
                       std::uint32_t count, bool closed);
// Flattens a cubic (four x, y control points) into at most capacity points, the start first
// and the end exactly last; answers the number written.
std::uint32_t svgFlattenCubic(const SvgRenderer* renderer, const SvgFixed control[8], SvgFixed* out,
                              std::uint32_t capacity);

}  // namespace kel::svg
