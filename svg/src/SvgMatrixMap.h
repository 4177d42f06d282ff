#pragma once
// Mapping points and lengths through a 2x3 matrix, saturating at +-32767.0: every point
// that reaches a rasteriser passes through these, and a saturation means the shape is not
// drawn. Each point operation answers true when a coordinate saturated.

#include <cstdint>

#include "SvgFixed.h"

namespace kel::svg {

// A coordinate computed in 64 bits, held within +-32767.0.
inline SvgFixed svgClampCoordinate(std::int64_t v) {
    return v > kFixLargest ? kFixLargest : (v < -kFixLargest ? -kFixLargest : static_cast<SvgFixed>(v));
}

bool svgMatrixMapPoint(const SvgMatrix* m, SvgFixed* x, SvgFixed* y);
// n points (x, y pairs) from in to out; in and out may be the same array.
bool svgMatrixMapPoints(const SvgMatrix* m, const SvgFixed* in, SvgFixed* out, std::uint32_t n);
// Rounded half up to whole pixels.
bool svgMatrixMapPointToDevice(const SvgMatrix* m, SvgFixed x, SvgFixed y, std::int32_t* outX,
                               std::int32_t* outY);
SvgFixed svgMatrixMapLengthX(const SvgMatrix* m, SvgFixed length);
SvgFixed svgMatrixMapLengthY(const SvgMatrix* m, SvgFixed length);

}  // namespace kel::svg
