/*
 * Applies a 2x3 fixed-point matrix to points and lengths. Points go through one routine that
 * multiplies in 64 bits, narrows the result to 32 and reports whether it had to clamp. Lengths
 * take a separate path that scales by one column of the matrix, so translation plays no part and
 * no saturation is reported.
 */
#include "SvgMatrixMap.h"

namespace kel::svg {

namespace {

SvgFixed saturate(std::int64_t v, bool* saturated) {
    if (v > kFixLargest) {
        *saturated = true;
        return kFixLargest;
    }
    if (v < INT32_MIN) {
        *saturated = true;
        return INT32_MIN;
    }
    return static_cast<SvgFixed>(v);
}

bool mapOne(const SvgMatrix* m, SvgFixed x, SvgFixed y, SvgFixed* outX, SvgFixed* outY) {
    if (m->flags & kMatrixOverflow) {
        *outX = x;
        *outY = y;
        return true;
    }
    bool saturated = false;
    // The products carry 32 fraction bits, so e is shifted up to match before the sum drops back
    // to 16: a 2.0, x 3.0, c 0 and e 1.0 give 7.0.
    std::int64_t nx = (std::int64_t{m->a} * x + std::int64_t{m->c} * y + (std::int64_t{m->e} << 16)) >> 16;
    std::int64_t ny = (std::int64_t{m->b} * x + std::int64_t{m->d} * y + (std::int64_t{m->f} << 16)) >> 16;
    *outX = saturate(nx, &saturated);
    *outY = saturate(ny, &saturated);
    return saturated;
}

SvgFixed mapLength(const SvgMatrix* m, SvgFixed p, SvgFixed q, SvgFixed length) {
    if ((m->flags & kMatrixIdentity) || length == 0) return length;
    // Keeps a nonzero length above zero.
    if (m->flags & kMatrixOverflow) return 1;
    return svgFixHypot(svgFixMul(p, length), svgFixMul(q, length));
}

}  // namespace

bool svgMatrixMapPoint(const SvgMatrix* m, SvgFixed* x, SvgFixed* y) {
    return mapOne(m, *x, *y, x, y);
}

bool svgMatrixMapPoints(const SvgMatrix* m, const SvgFixed* in, SvgFixed* out, std::uint32_t n) {
    bool saturated = false;
    for (std::uint32_t i = 0; i < n; ++i)
        saturated |= mapOne(m, in[2 * i], in[2 * i + 1], &out[2 * i], &out[2 * i + 1]);
    return saturated;
}

bool svgMatrixMapPointToDevice(const SvgMatrix* m, SvgFixed x, SvgFixed y, std::int32_t* outX,
                               std::int32_t* outY) {
    SvgFixed dx = 0, dy = 0;
    // Adding bit 15 below rounds halves up: 2.5 gives 3 and -2.5 gives -2.
    bool saturated = mapOne(m, x, y, &dx, &dy);
    *outX = (dx >> 16) + ((dx >> 15) & 1);
    *outY = (dy >> 16) + ((dy >> 15) & 1);
    return saturated;
}

SvgFixed svgMatrixMapLengthX(const SvgMatrix* m, SvgFixed length) {
    return mapLength(m, m->a, m->b, length);
}

SvgFixed svgMatrixMapLengthY(const SvgMatrix* m, SvgFixed length) {
    return mapLength(m, m->c, m->d, length);
}

}  // namespace kel::svg
