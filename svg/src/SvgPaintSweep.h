#pragma once
// The gradient and picture sweeps: the covered pixels of a finished shape coloured by a linear
// gradient, a radial gradient or a picture instead of one colour.

#include <cstdint>

namespace kel::svg {

struct SvgRasterizer;

// Paints the rasteriser's pending coverage with the renderer's paint record of the given kind
// (kPaintLinear, kPaintRadial or kPaintImage).
void svgPaintSweep(SvgRasterizer* raster, std::uint8_t paintKind);

}  // namespace kel::svg
