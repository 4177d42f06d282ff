/*
 * Provides 16.16 fixed-point arithmetic, whole-degree trigonometry from a table built at compile
 * time, and the 2x3 matrices built on both. Products and quotients are formed on 64-bit magnitudes
 * and get their sign back at the end, so rounding is symmetric about zero. A matrix carries its
 * axis scales and an identity flag beside its six coefficients; svgMatrixMultiply trusts that flag
 * for its shortcuts, so code that changes coefficients must refresh it, through svgMatrixUpdate or
 * recomputeIdentity. The overflow bit stays set through these refreshes.
 */
#include "SvgFixed.h"

#include <initializer_list>

#include "SvgArena.h"

namespace kel::svg {

namespace {

// sin(d degrees) x 65536 + 0.5 at compile time, so the engine itself does no floating point.
constexpr long double sinDegrees(int degrees) {
    constexpr long double pi = 3.14159265358979323846264338327950288L;
    // Folds the angle into 0..90 before the series, where it converges fast: 210 becomes 30 with
    // sign -1.
    int d = degrees % 360;
    long double sign = 1;
    if (d >= 180) {
        d -= 180;
        sign = -1;
    }
    if (d > 90) d = 180 - d;
    long double x = d * pi / 180, term = x, sum = x;
    for (int n = 1; n < 30; ++n) {
        // Each Taylor term comes from the one before, by -x*x / (2n(2n+1)), so no factorial or
        // power is computed.
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sign * sum;
}

// One turn plus 90 degrees, so that cosOf can read entry d + 90 for any d in 0..359 without
// wrapping; the highest index is 449.
struct SinTable {
    std::int32_t entries[450];
};

constexpr SinTable makeSinTable() {
    SinTable table{};
    // The quarter turns are exact; the rounding rule would make 270 degrees -65535.
    constexpr std::int32_t quarters[] = {0, 65536, 0, -65536, 0};
    for (int d = 0; d < 450; ++d)
        table.entries[d] =
            d % 90 == 0 ? quarters[d / 90] : static_cast<std::int32_t>(sinDegrees(d) * 65536 + 0.5L);
    return table;
}

constexpr SinTable kSinTable = makeSinTable();

// Negating as unsigned keeps the lowest 32-bit value defined: it gives 0x80000000, where a signed
// negation would overflow.
std::uint32_t magnitude(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}
SvgFixed withSign(std::uint64_t value, bool negative) {
    // Keeps the low 32 bits only, so a result too large for 16.16 wraps instead of saturating.
    auto low = static_cast<std::uint32_t>(value);
    return static_cast<SvgFixed>(negative ? 0u - low : low);
}
std::int32_t sinOf(int degrees) {
    return svgSinTable[degrees];
}
std::int32_t cosOf(int degrees) {
    return svgSinTable[degrees + 90];
}

// Whole degrees, half up, reduced into 0..359.
int wholeDegrees(SvgFixed angle) {
    // 45.5 degrees gives 46, and -90.5 gives -90, which the lines below turn into 270.
    std::int64_t d = (static_cast<std::int64_t>(angle) + 0x8000) >> 16;
    d %= 360;
    if (d < 0) d += 360;
    return static_cast<int>(d);
}

std::uint64_t isqrt64(std::uint64_t n) {
    // Finds the root bit by bit, starting from the highest power of 4 not above n. For n = 10, bit
    // 4 leaves n = 6 and root = 4, then bit 1 leaves n = 1 and root = 3. The result is rounded
    // down, and 0 gives 0.
    std::uint64_t root = 0, bit = std::uint64_t{1} << 62;
    while (bit > n) bit >>= 2;
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

bool identityOf(const SvgMatrix* m) {
    return m->a == kFixOne && m->d == kFixOne && m->b == 0 && m->c == 0 && m->e == 0 && m->f == 0;
}
void recomputeIdentity(SvgMatrix* m) {
    // Replaces only the identity bit, so an overflow noted earlier survives.
    m->flags =
        static_cast<std::uint8_t>((m->flags & ~kMatrixIdentity) | (identityOf(m) ? kMatrixIdentity : 0));
}

// A sum clamped at the largest coordinate, with the overflow bit.
SvgFixed clampedSum(SvgMatrix* m, SvgFixed x, SvgFixed y) {
    std::int64_t sum = std::int64_t{x} + y;
    if (sum > kFixLargest) {
        m->flags |= kMatrixOverflow;
        return kFixLargest;
    }
    return static_cast<SvgFixed>(static_cast<std::uint32_t>(sum));
}

// Adds as unsigned so that an overflow wraps, where signed addition would be undefined.
SvgFixed add(SvgFixed x, SvgFixed y) {
    return static_cast<SvgFixed>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}
SvgFixed sub(SvgFixed x, SvgFixed y) {
    return static_cast<SvgFixed>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
}

}  // namespace

const std::int32_t (&svgSinTable)[450] = kSinTable.entries;

SvgFixed svgFixMul(SvgFixed a, SvgFixed b) {
    if (a == 0 || b == 0) return 0;
    // Shifting the magnitude truncates toward zero: -1 unit times 0.5 gives 0, where shifting a
    // negative product would give -1.
    std::uint64_t product = (std::uint64_t{magnitude(a)} * magnitude(b)) >> 16;
    return withSign(product, (a < 0) != (b < 0));
}

SvgFixed svgFixDiv(SvgFixed a, SvgFixed b) {
    // Any division by zero gives kFixInfinite, whatever the sign of a, even for 0 / 0.
    if (b == 0) return kFixInfinite;
    if (a == 0) return 0;
    std::uint64_t x = magnitude(a), y = magnitude(b);
    std::uint64_t q;
    // A dividend below 1.0 is truncated and a larger one rounded to nearest: 0.5 / 3 is 10922.67
    // units and gives 10922, while 2 / 3 is 43690.67 and gives 43691.
    if (x < static_cast<std::uint64_t>(kFixOne)) {
        q = (x << 16) / y;
    } else {
        q = x / y;
        std::uint64_t r = x % y;
        // Long division for the 16 fraction bits; r stays below y, so each step yields one bit.
        for (int i = 0; i < 16; ++i) {
            r <<= 1;
            q <<= 1;
            if (r >= y) {
                r -= y;
                q |= 1;
            }
        }
        if (2 * r >= y) ++q;
    }
    return withSign(q, (a < 0) != (b < 0));
}

SvgFixed svgFixMulDiv(SvgFixed a, SvgFixed b, SvgFixed c) {
    if (c == 0) return kFixInfinite;
    if (a == 0 || b == 0) return 0;
    // The full 64-bit product is divided directly, so a * b may exceed 16.16 as long as the
    // quotient fits. The quotient is rounded to nearest, halves away from zero.
    std::uint64_t product = std::uint64_t{magnitude(a)} * magnitude(b);
    std::uint64_t divisor = magnitude(c);
    std::uint64_t q = product / divisor, r = product % divisor;
    if (2 * r >= divisor) ++q;
    return withSign(q, ((a < 0) != (b < 0)) != (c < 0));
}

SvgFixed svgFixMulShift(SvgFixed a, SvgFixed b, unsigned n) {
    std::uint64_t product = std::uint64_t{magnitude(a)} * magnitude(b);
    // Shifting a 64-bit value by 64 or more is undefined, so large shifts go in two steps with the
    // second capped at 31, and the next line sets the result for n >= 64 to 0.
    std::uint64_t shifted = n < 32 ? (product >> n) : ((product >> 32) >> (n - 32 < 32 ? n - 32 : 31));
    if (n >= 64) shifted = 0;
    return withSign(shifted, (a < 0) != (b < 0));
}

SvgFixed svgFixSqrt(std::uint32_t a) {
    // The root of a / 65536, scaled by 65536 again, equals the root of a * 65536. For 4.0, 262144
    // << 16 is 2^34, whose root 131072 is 2.0.
    return static_cast<SvgFixed>(isqrt64(std::uint64_t{a} << 16));
}

std::uint32_t svgIntSqrt(std::uint32_t n) {
    return static_cast<std::uint32_t>(isqrt64(n));
}

// The root of the exact sum of squares, to the nearest unit (saturating), rather than the
// stepwise 2.30 fraction, which loses more than a unit at large magnitudes.
SvgFixed svgFixHypot(SvgFixed a, SvgFixed b) {
    if (a == 0) return static_cast<SvgFixed>(magnitude(b));
    if (b == 0) return static_cast<SvgFixed>(magnitude(a));
    std::uint64_t x = magnitude(a), y = magnitude(b);
    std::uint64_t sum = x * x + y * y;
    std::uint64_t root = isqrt64(sum);
    // Rounds up past the midpoint, as (root + 0.5) squared is root * root + root + 0.25. Inputs of
    // 2 and 2 units sum to 8: root 2 leaves 4, which is more than 2, so the result is 3.
    if (sum - root * root > root) ++root;
    return root > 0x7FFFFFFF ? kFixInfinite : static_cast<SvgFixed>(root);
}

SvgFixed svgFixTanMul(SvgFixed angle, SvgFixed v) {
    int d = wholeDegrees(angle);
    // Near 90 degrees the tangent is too steep to use, so kFixInfinite stands in for it.
    if (d >= 89 && d <= 91) return kFixInfinite;
    return svgFixDiv(svgFixMul(v, sinOf(d)), cosOf(d));
}

// Searches the cosine table over 0..90 for |c|, then picks the quadrant from the sign of c and the
// caller's knowledge of the sine. For c = 0.5 it tries 45, 67, 56, 61, 59 and 60, giving 60, or
// 300 when the sine is negative; for c = -0.5 the results are 120 and 240.
std::int32_t svgAcosDegrees(SvgFixed c, bool sinNonNegative) {
    std::int32_t target = static_cast<std::int32_t>(magnitude(c));
    int p = 45, step = 22, lower = 0, upper = 90;
    for (;;) {
        std::int32_t cp = cosOf(p);
        if (cp == target) break;
        if (cp > target) {
            lower = p;
            p += step;
        } else {
            upper = p;
            p -= step;
        }
        // The step never falls below 1, so the search can still reach a neighbouring degree.
        if (step > 1) step /= 2;
        if (upper - lower <= 1) break;
    }
    bool s = sinNonNegative;
    if (c > 0) return s ? p : (p == 0 ? 0 : 360 - p);
    if (c == 0) return s ? 180 - p : (p == 0 ? 0 : 360 - p);
    return s ? 180 - p : 180 + p;
}

// Refines a whole-degree result by linear interpolation between table cosines. For 60 degrees and
// c = 0.49 (32113), cos 61 = 31772 is below the target, so 59 (33754) is the neighbour; e = -655 /
// 986 = -0.664, and subtracting it gives 60.664.
SvgFixed svgAcosRefine(std::int32_t degrees, SvgFixed c) {
    int d = ((degrees % 360) + 360) % 360;
    std::int32_t target = static_cast<std::int32_t>(magnitude(c));
    std::int32_t base = static_cast<std::int32_t>(magnitude(cosOf(d)));
    bool below = false;
    int neighbour = (d + 1) % 360;
    if (static_cast<std::int32_t>(magnitude(cosOf(neighbour))) < target) {
        neighbour = (d + 359) % 360;
        below = true;
    }
    std::int32_t other = static_cast<std::int32_t>(magnitude(cosOf(neighbour)));
    SvgFixed e = svgFixDiv(target - base, other - base);
    std::int64_t whole = std::int64_t{degrees} * kFixOne;
    return static_cast<SvgFixed>(below ? whole - e : whole + e);
}

SvgFixed svgCosInterp(SvgFixed angle) {
    // The shift rounds down, so the fraction is never negative: -0.5 degrees becomes entry 359
    // plus 0.5.
    std::int32_t whole = angle >> 16;
    std::int32_t k = ((whole % 360) + 360) % 360;
    SvgFixed fraction = angle & 0xFFFF;
    std::int32_t here = cosOf(k);
    if (fraction == 0) return here;
    std::int32_t next = cosOf((k + 1) % 360);
    // The size of the change is taken apart from its direction. At 60.5 degrees, half of 32768 -
    // 31772 is 498, giving 32270.
    SvgFixed delta = static_cast<SvgFixed>(magnitude(svgFixMul(fraction, next - here)));
    return next < here ? here - delta : here + delta;
}

bool svgFixMulOverflows(SvgFixed a, SvgFixed b) {
    // Judges by the whole parts alone: 200 x 200 gives 40000, above 32767, and is reported; 181 x
    // 181 gives 32761 and is not.
    return std::uint64_t{magnitude(a) >> 16} * (magnitude(b) >> 16) > 0x7FFF;
}

void svgMatrixIdentity(SvgMatrix* m) {
    *m = SvgMatrix{kFixOne, 0, 0, kFixOne, 0, 0, kFixOne, kFixOne, kMatrixIdentity};
}

SvgMatrix* svgMatrixNew(SvgArena* arena) {
    auto* m = static_cast<SvgMatrix*>(svgArenaAlloc(arena, sizeof(SvgMatrix)));
    if (m != nullptr) svgMatrixIdentity(m);
    return m;
}

void svgMatrixFree(SvgArena* arena, SvgMatrix* m) {
    svgArenaFree(arena, m);
}

void svgMatrixSet(SvgMatrix* m, const std::int32_t* values, int n) {
    svgMatrixIdentity(m);
    SvgFixed* fields[6] = {&m->a, &m->b, &m->c, &m->d, &m->e, &m->f};
    // With n below 6 the remaining coefficients keep their identity values; values past the sixth
    // are ignored.
    for (int i = 0; i < n && i < 6; ++i) *fields[i] = values[i];
    svgMatrixUpdate(m);
}

void svgMatrixUpdate(SvgMatrix* m) {
    m->scaleX = svgFixHypot(m->a, m->b);
    m->scaleY = svgFixHypot(m->c, m->d);
    recomputeIdentity(m);
}

void svgMatrixTranslate(SvgMatrix* m, SvgFixed tx, SvgFixed ty) {
    // The offset is taken in the matrix's own coordinates: after a scale by 2, a translation by 10
    // adds 20 to e.
    m->e = add(m->e, add(svgFixMul(m->a, tx), svgFixMul(m->c, ty)));
    m->f = add(m->f, add(svgFixMul(m->b, tx), svgFixMul(m->d, ty)));
    recomputeIdentity(m);
}

void svgMatrixScale(SvgMatrix* m, SvgFixed sx, SvgFixed sy) {
    m->a = svgFixMul(m->a, sx);
    m->b = svgFixMul(m->b, sx);
    // The stored scale is multiplied, not measured again, so a negative sx makes it negative until
    // svgMatrixUpdate rebuilds it as a length.
    m->scaleX = svgFixMul(m->scaleX, sx);
    m->c = svgFixMul(m->c, sy);
    m->d = svgFixMul(m->d, sy);
    m->scaleY = svgFixMul(m->scaleY, sy);
    recomputeIdentity(m);
}

namespace {

// Multiplies the rotation in on the right. All four results are computed before any is stored,
// since each needs old coefficients. degrees must be in 0..359 to stay inside the table.
void rotateLinear(SvgMatrix* m, int degrees) {
    SvgFixed s = sinOf(degrees), c = cosOf(degrees);
    SvgFixed a = add(svgFixMul(m->a, c), svgFixMul(m->c, s));
    SvgFixed b = add(svgFixMul(m->b, c), svgFixMul(m->d, s));
    SvgFixed cc = sub(svgFixMul(m->c, c), svgFixMul(m->a, s));
    SvgFixed d = sub(svgFixMul(m->d, c), svgFixMul(m->b, s));
    m->a = a;
    m->b = b;
    m->c = cc;
    m->d = d;
}

}  // namespace

void svgMatrixRotate(SvgMatrix* m, SvgFixed angle) {
    rotateLinear(m, wholeDegrees(angle));
    svgMatrixUpdate(m);
}

void svgMatrixRotateAbout(SvgMatrix* m, SvgFixed angle, SvgFixed cx, SvgFixed cy) {
    int degrees = wholeDegrees(angle);
    SvgFixed s = sinOf(degrees), c = cosOf(degrees);
    // Moving to the centre, rotating and moving back is folded into one offset. For 90 degrees
    // about (10, 0) it is (10, -10): the rotation takes (10, 0) to (0, 10), and the offset returns
    // it to (10, 0).
    SvgFixed first = add(sub(cx, svgFixMul(cx, c)), svgFixMul(cy, s));
    SvgFixed second = sub(sub(cy, svgFixMul(cx, s)), svgFixMul(cy, c));
    // Must come before rotateLinear, as the offset is mapped through the unrotated coefficients.
    m->e = add(m->e, add(svgFixMul(m->a, first), svgFixMul(m->c, second)));
    m->f = add(m->f, add(svgFixMul(m->b, first), svgFixMul(m->d, second)));
    rotateLinear(m, degrees);
    svgMatrixUpdate(m);
}

void svgMatrixSkewX(SvgMatrix* m, SvgFixed angle) {
    // Only c and d change and they are computed from a and b, so no temporaries are needed;
    // svgMatrixSkewY is the mirror case.
    m->c = clampedSum(m, m->c, svgFixTanMul(angle, m->a));
    m->d = clampedSum(m, m->d, svgFixTanMul(angle, m->b));
    svgMatrixUpdate(m);
}

void svgMatrixSkewY(SvgMatrix* m, SvgFixed angle) {
    m->a = clampedSum(m, m->a, svgFixTanMul(angle, m->c));
    m->b = clampedSum(m, m->b, svgFixTanMul(angle, m->d));
    svgMatrixUpdate(m);
}

bool svgMatrixIsNearSingular(const SvgMatrix* m) {
    int small = 0;
    for (SvgFixed v : {m->a, m->b, m->c, m->d})
        if (magnitude(v) < 5) ++small;
    // Three tiny coefficients leave at most one that matters, which flattens the plane to a line.
    // A quarter turn has only two zeros and passes.
    return small >= 3;
}

// Replaces m by m * o, so points go through o first and then through the old m. check turns on
// overflow detection; the product is stored either way.
void svgMatrixMultiply(SvgMatrix* m, const SvgMatrix* o, bool check) {
    if (o->flags & kMatrixIdentity) {
        m->flags |= o->flags & kMatrixOverflow;
        return;
    }
    if (m->flags & kMatrixIdentity) {
        *m = *o;
        return;
    }
    bool overflow = false;
    auto mul = [&](SvgFixed x, SvgFixed y) {
        if (check && svgFixMulOverflows(x, y)) overflow = true;
        return svgFixMul(x, y);
    };
    // Starting from a copy keeps m's flags and leaves m readable until all products are done.
    SvgMatrix r = *m;
    r.a = add(mul(m->a, o->a), mul(m->c, o->b));
    r.b = add(mul(m->b, o->a), mul(m->d, o->b));
    r.c = add(mul(m->a, o->c), mul(m->c, o->d));
    r.d = add(mul(m->b, o->c), mul(m->d, o->d));
    r.e = add(add(mul(m->a, o->e), mul(m->c, o->f)), m->e);
    r.f = add(add(mul(m->b, o->e), mul(m->d, o->f)), m->f);
    r.scaleX = svgFixMul(m->scaleX, o->scaleX);
    r.scaleY = svgFixMul(m->scaleY, o->scaleY);
    if (check && (overflow || svgMatrixIsNearSingular(&r))) r.flags |= kMatrixOverflow;
    *m = r;
    recomputeIdentity(m);
}

bool svgMatrixInvert(SvgMatrix* m) {
    if (identityOf(m)) return true;
    // The determinant is reduced to 16.16, so a small positive one becomes 0 and counts as
    // singular: scales of 1/256 and 1/512 give 256 * 128 >> 16 = 0. m is then left unchanged.
    std::int64_t det = (std::int64_t{m->a} * m->d - std::int64_t{m->c} * m->b) >> 16;
    if (det == 0) return false;
    bool overflow = false;
    // A coefficient that does not fit 16.16 saturates and raises the overflow bit.
    auto fit = [&](std::int64_t v) {
        if (v > kFixLargest || v < -std::int64_t{kFixLargest}) {
            overflow = true;
            return v > 0 ? kFixLargest : -kFixLargest;
        }
        return static_cast<SvgFixed>(v);
    };
    SvgMatrix r = *m;
    // The numerators carry 32 fraction bits, so dividing by the 16.16 determinant yields 16.16.
    // For a scale of 2 with e = 10, the determinant is 4.0, a becomes 0.5 and e becomes -5.
    r.a = fit((std::int64_t{m->d} << 16) / det);
    r.b = fit((-std::int64_t{m->b} * 65536) / det);
    r.c = fit((-std::int64_t{m->c} * 65536) / det);
    r.d = fit((std::int64_t{m->a} << 16) / det);
    r.e = fit((std::int64_t{m->c} * m->f - std::int64_t{m->d} * m->e) / det);
    r.f = fit((std::int64_t{m->b} * m->e - std::int64_t{m->a} * m->f) / det);
    // A zero scale is left alone, as its reciprocal would be kFixInfinite.
    if (r.scaleX != 0 && r.scaleX != kFixOne) r.scaleX = svgFixDiv(kFixOne, r.scaleX);
    if (r.scaleY != 0 && r.scaleY != kFixOne) r.scaleY = svgFixDiv(kFixOne, r.scaleY);
    if (overflow) r.flags |= kMatrixOverflow;
    *m = r;
    recomputeIdentity(m);
    return true;
}

void svgMatrixGetTranslation(const SvgMatrix* m, SvgFixed out[2]) {
    out[0] = m->e;
    out[1] = m->f;
}

void svgMatrixGetScale(const SvgMatrix* m, SvgFixed out[2]) {
    out[0] = m->scaleX;
    out[1] = m->scaleY;
}

std::int32_t svgMatrixGetRotation(const SvgMatrix* m) {
    // a / scaleX is the cosine of the x axis's angle, and the sign of b tells which half turn it
    // lies in.
    return svgAcosDegrees(svgFixDiv(m->a, m->scaleX), m->b >= 0);
}

bool svgMatrixSame(const SvgMatrix* m1, const SvgMatrix* m2) {
    // Compares coefficients only; stored scales and flags may differ.
    return m1->a == m2->a && m1->b == m2->b && m1->c == m2->c && m1->d == m2->d && m1->e == m2->e &&
           m1->f == m2->f;
}

}  // namespace kel::svg
