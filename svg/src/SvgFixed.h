#pragma once
// Signed 16.16 fixed-point arithmetic, table trigonometry in whole degrees and the 2x3
// affine matrix. No floating point.

#include <cstdint>

namespace kel::svg {

struct SvgArena;

using SvgFixed = std::int32_t;
inline constexpr SvgFixed kFixOne = 0x10000;
inline constexpr SvgFixed kFixInfinite = 0x7FFFFFFF;
inline constexpr SvgFixed kFixLargest = 0x7FFF0000;

// sin(d degrees) x 65536 + 0.5, truncated toward zero, for d = 0..449; cos(d) = entry d + 90.
extern const std::int32_t (&svgSinTable)[450];

SvgFixed svgFixMul(SvgFixed a, SvgFixed b);
SvgFixed svgFixDiv(SvgFixed a, SvgFixed b);
SvgFixed svgFixMulDiv(SvgFixed a, SvgFixed b, SvgFixed c);
SvgFixed svgFixMulShift(SvgFixed a, SvgFixed b, unsigned n);
SvgFixed svgFixSqrt(std::uint32_t a);
std::uint32_t svgIntSqrt(std::uint32_t n);
SvgFixed svgFixHypot(SvgFixed a, SvgFixed b);
SvgFixed svgFixTanMul(SvgFixed angle, SvgFixed v);
std::int32_t svgAcosDegrees(SvgFixed c, bool sinNonNegative);
SvgFixed svgAcosRefine(std::int32_t degrees, SvgFixed c);
SvgFixed svgCosInterp(SvgFixed angle);
bool svgFixMulOverflows(SvgFixed a, SvgFixed b);

inline constexpr std::uint8_t kMatrixIdentity = 1;
inline constexpr std::uint8_t kMatrixOverflow = 2;

// x' = a x + c y + e, y' = b x + d y + f.
struct SvgMatrix {
    SvgFixed a, b, c, d, e, f;
    SvgFixed scaleX, scaleY;
    std::uint8_t flags;
};

void svgMatrixIdentity(SvgMatrix* m);
SvgMatrix* svgMatrixNew(SvgArena* arena);
void svgMatrixFree(SvgArena* arena, SvgMatrix* m);
void svgMatrixSet(SvgMatrix* m, const std::int32_t* values, int n);
void svgMatrixUpdate(SvgMatrix* m);
void svgMatrixTranslate(SvgMatrix* m, SvgFixed tx, SvgFixed ty);
void svgMatrixScale(SvgMatrix* m, SvgFixed sx, SvgFixed sy);
void svgMatrixRotate(SvgMatrix* m, SvgFixed angle);
void svgMatrixRotateAbout(SvgMatrix* m, SvgFixed angle, SvgFixed cx, SvgFixed cy);
void svgMatrixSkewX(SvgMatrix* m, SvgFixed angle);
void svgMatrixSkewY(SvgMatrix* m, SvgFixed angle);
// m := m x o (o applied to points first).
void svgMatrixMultiply(SvgMatrix* m, const SvgMatrix* o, bool check);
bool svgMatrixIsNearSingular(const SvgMatrix* m);
bool svgMatrixInvert(SvgMatrix* m);
void svgMatrixGetTranslation(const SvgMatrix* m, SvgFixed out[2]);
void svgMatrixGetScale(const SvgMatrix* m, SvgFixed out[2]);
std::int32_t svgMatrixGetRotation(const SvgMatrix* m);
bool svgMatrixSame(const SvgMatrix* m1, const SvgMatrix* m2);

}  // namespace kel::svg
