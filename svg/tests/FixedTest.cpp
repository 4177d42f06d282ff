/*
 * Checks the 16.16 fixed-point arithmetic, the sine table with the angle functions built on it,
 * and the matrices that use both. Products and quotients are compared for equality with references
 * computed in 128 bits, while roots and inverses are allowed a few units of rounding. Overflow and
 * division by zero have fixed results, which the tests pin as well.
 */
#include "SvgFixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kel::svg {
namespace {

using i128 = __int128;

// Keeps the low 32 bits, so a result too large for 32 bits wraps: 0x80000000 becomes the most
// negative value.
std::int32_t low32(i128 value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
}
// The value is widened before the sign change, because the most negative 32-bit number has no
// positive counterpart in 32 bits.
i128 magnitude(std::int32_t v) {
    return v < 0 ? -static_cast<i128>(v) : static_cast<i128>(v);
}

// References written from the rules: exact rationals in 128 bits.
std::int32_t referenceMul(std::int32_t a, std::int32_t b) {
    // Dividing the magnitudes and adding the sign afterwards cuts towards zero: -1 times 0x8000
    // gives 0, not -1.
    i128 q = magnitude(a) * magnitude(b) / 65536;
    return low32((a < 0) != (b < 0) ? -q : q);
}
std::int32_t referenceDiv(std::int32_t a, std::int32_t b) {
    // Any division by zero gives the largest positive value, also for a zero or negative dividend.
    if (b == 0) return 0x7FFFFFFF;
    i128 x = magnitude(a), y = magnitude(b);
    // A dividend under 1.0 is cut off and a larger one rounded to nearest. So 0x5000 / 0x30000 =
    // 6826.67 gives 6826 (0x1AAA), but 0x20000 / 0x30000 = 43690.67 gives 43691 (0xAAAB).
    i128 q = x < 65536 ? x * 65536 / y : (x * 65536 * 2 + y) / (2 * y);
    return low32((a < 0) != (b < 0) ? -q : q);
}
std::int32_t referenceMulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return 0x7FFFFFFF;
    i128 y = magnitude(c);
    // Doubling both sides lets half the divisor be added in whole numbers, so halves round away
    // from zero: 1 * 1 / 2 is (2 + 2) / 4 = 1.
    i128 q = (magnitude(a) * magnitude(b) * 2 + y) / (2 * y);
    // The result is negative when an odd number of the three operands is.
    bool negative = ((a < 0) != (b < 0)) != (c < 0);
    return low32(negative ? -q : q);
}

std::vector<std::int32_t> operands() {
    std::vector<std::int32_t> values = {
        0,        1,       -1,         0x8000,      0x10000,
        -0x10000, 0x18000, 0x20000,    0x30000,     0x5000,
        0x7FFF,   0xFFFF,  0x7FFFFFFF, -0x7FFFFFFF, static_cast<std::int32_t>(0x80000000),
        12345,    -98765};
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        values.push_back(static_cast<std::int32_t>(random()));
        // The random shift spreads the values over all magnitudes; unshifted draws are nearly all
        // large.
        values.push_back(static_cast<std::int32_t>(random()) >> (random() % 31));
    }
    return values;
}

TEST(SvgFixed, MulDivAndMulDivAreExact) {
    auto values = operands();
    for (std::int32_t a : values) {
        for (std::int32_t b : values) {
            ASSERT_EQ(svgFixMul(a, b), referenceMul(a, b)) << a << " " << b;
            ASSERT_EQ(svgFixDiv(a, b), a == 0 && b != 0 ? 0 : referenceDiv(a, b)) << a << " " << b;
        }
    }
    std::mt19937 random(11);
    for (int i = 0; i < 200000; ++i) {
        // The 817 operands would make over 545 million triples, so a random sample is taken
        // instead of every combination.
        std::int32_t a = values[random() % values.size()], b = values[random() % values.size()],
                     c = values[random() % values.size()];
        std::int32_t expected = (a == 0 || b == 0) && c != 0 ? 0 : referenceMulDiv(a, b, c);
        ASSERT_EQ(svgFixMulDiv(a, b, c), expected) << a << " " << b << " " << c;
    }
}

TEST(SvgFixed, DivisionCases) {
    EXPECT_EQ(svgFixDiv(5, 0), 0x7FFFFFFF);
    EXPECT_EQ(svgFixDiv(0, 0), 0x7FFFFFFF);
    EXPECT_EQ(svgFixDiv(-5, 0), 0x7FFFFFFF);
    EXPECT_EQ(svgFixDiv(0x30000, 0x20000), 0x18000);
    EXPECT_EQ(svgFixDiv(0x5000, 0x30000), 0x1AAA);
    EXPECT_EQ(svgFixDiv(0x20000, 0x30000), 0xAAAB);
    EXPECT_EQ(svgFixMulShift(0x10000, 0x10000, 16), 0x10000);
    // The product is -2^60, so it must be held in 64 bits before the shift by 40 brings it to
    // -2^20.
    EXPECT_EQ(svgFixMulShift(-0x40000000, 0x40000000, 40), -(1 << 20));
}

TEST(SvgFixed, RootsAndHypotWithinOneUnit) {
    std::mt19937 random(3);
    for (int i = 0; i < 100000; ++i) {
        std::uint32_t a = static_cast<std::uint32_t>(random());
        // The root of a 16.16 number a is sqrt(a / 65536) * 65536, which equals sqrt(a * 65536).
        long double exact = std::sqrt(static_cast<long double>(a) * 65536.0L);
        EXPECT_LE(std::fabs(static_cast<long double>(svgFixSqrt(a)) - exact), 1.0L) << a;
        EXPECT_EQ(svgIntSqrt(a),
                  static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<long double>(a)))));
        // The shift keeps both legs within 2^29, so the hypotenuse stays below about 760 million
        // and fits.
        std::int32_t x = static_cast<std::int32_t>(random()) >> 2,
                     y = static_cast<std::int32_t>(random()) >> 2;
        long double hypot = std::hypot(static_cast<long double>(x), static_cast<long double>(y));
        if (hypot < 0x7FFFFFFF) {
            EXPECT_LE(std::fabs(svgFixHypot(x, y) - hypot), 1.0L) << x << " " << y;
        }
    }
    EXPECT_EQ(svgFixHypot(0, -5), 5);
    EXPECT_EQ(svgFixHypot(-7, 0), 7);
}

TEST(SvgFixed, SineTableFollowsItsFormula) {
    for (int d = 0; d < 450; ++d) {
        if (d % 90 == 0) continue;  // exact quarter turns, below
        // Adding a half and then cutting towards zero is not symmetric: sin 1 is 1143.76 and gives
        // 1144, while sin 181 is -1143.76, becomes -1143.26 and gives -1143.
        long double value =
            std::sin(static_cast<long double>(d) * 3.14159265358979323846264338327950288L / 180) * 65536.0L +
            0.5L;
        EXPECT_EQ(svgSinTable[d], static_cast<std::int32_t>(value)) << d;
    }
    EXPECT_EQ(svgSinTable[181], -1143);
    EXPECT_EQ(svgSinTable[1], 1144);
    for (int d : {0, 180, 360}) EXPECT_EQ(svgSinTable[d], 0);
    EXPECT_EQ(svgSinTable[90], 65536);
    EXPECT_EQ(svgSinTable[270], -65536);
}

TEST(SvgFixed, AnglesOfTheTable) {
    for (int d = 0; d < 360; ++d) {
        // The cosine is the sine a quarter turn on, which is why the table runs to 449 degrees and
        // not 359.
        SvgFixed c = svgSinTable[d + 90];
        // Two angles share each cosine, for example 60 and 300, and the sign of the sine tells
        // them apart.
        bool positiveSine = svgSinTable[d] >= 0;
        int found = svgAcosDegrees(c, positiveSine);
        // The search stops at a neighbour where the table's rounding is not symmetric.
        int off = (found - d + 360) % 360;
        EXPECT_TRUE(off <= 1 || off == 359) << d << " gave " << found;
        EXPECT_EQ(svgCosInterp(d * kFixOne), c) << d;
    }
    for (int d : {0, 45, 90, 180, 270})
        EXPECT_EQ(svgAcosDegrees(svgSinTable[d + 90], svgSinTable[d] >= 0), d);
    EXPECT_EQ(svgFixTanMul(45 * kFixOne, kFixOne), 0x10000);
    EXPECT_EQ(svgFixTanMul(90 * kFixOne, kFixOne), kFixInfinite);
    EXPECT_EQ(svgFixTanMul(-90 * kFixOne, kFixOne), kFixInfinite);
    // The cosine falls from 60 to 61 degrees, so the value for 60.5 must lie strictly between
    // those two table entries.
    SvgFixed between = svgCosInterp(60 * kFixOne + kFixOne / 2);
    EXPECT_LT(between, svgSinTable[150]);
    EXPECT_GT(between, svgSinTable[151]);
}

TEST(SvgMatrixTest, RotationSkewAndOverflow) {
    SvgMatrix m;
    svgMatrixIdentity(&m);
    svgMatrixRotate(&m, 89 * kFixOne + kFixOne / 2);  // rounds to 90
    EXPECT_EQ(m.a, 0);
    EXPECT_EQ(m.b, kFixOne);
    EXPECT_EQ(m.c, -kFixOne);
    EXPECT_EQ(svgMatrixGetRotation(&m), 90);
    for (int angle : {89, 91}) {
        svgMatrixIdentity(&m);
        svgMatrixSkewX(&m, angle * kFixOne);
        // One degree to either side of 90 already gives the largest value with the overflow flag
        // set, although tan 89 is only about 57.3.
        EXPECT_EQ(m.c, kFixLargest) << angle;
        EXPECT_TRUE(m.flags & kMatrixOverflow) << angle;
    }
    svgMatrixIdentity(&m);
    svgMatrixTranslate(&m, 0, 0);
    // A translation by zero changes nothing, so the identity flag must survive it.
    EXPECT_TRUE(m.flags & kMatrixIdentity);
}

TEST(SvgMatrixTest, MultiplyAndInvert) {
    SvgMatrix identity, other;
    svgMatrixIdentity(&identity);
    std::int32_t values[6] = {2 * kFixOne, 0, kFixOne / 2, 3 * kFixOne, 10 * kFixOne, -4 * kFixOne};
    svgMatrixSet(&other, values, 6);
    // Setting the flag by hand shows that a product takes over an operand's overflow along with
    // its values.
    other.flags |= kMatrixOverflow;
    svgMatrixMultiply(&identity, &other, true);
    EXPECT_TRUE(svgMatrixSame(&identity, &other));
    EXPECT_EQ(identity.flags, other.flags);

    SvgMatrix m = other;
    // The overflow bit set above would otherwise be carried into the inverse and the product.
    m.flags = 0;
    ASSERT_TRUE(svgMatrixInvert(&m));
    SvgMatrix product = other;
    product.flags = 0;
    svgMatrixMultiply(&product, &m, false);
    // 1/3 has no exact 16.16 form, so the product only comes near the identity. The offsets get a
    // wider margin because they multiply that error by the translation.
    EXPECT_NEAR(product.a, kFixOne, 2);
    EXPECT_NEAR(product.d, kFixOne, 2);
    EXPECT_NEAR(product.e, 0, 8);
    EXPECT_NEAR(product.f, 0, 8);

    SvgMatrix singular{};
    std::int32_t zeros[6] = {0, 0, 0, 0, 5, 6};
    svgMatrixSet(&singular, zeros, 6);
    SvgMatrix before = singular;
    // A matrix without an inverse is reported by the result and left untouched.
    EXPECT_FALSE(svgMatrixInvert(&singular));
    EXPECT_TRUE(svgMatrixSame(&singular, &before));

    // An inverse that does not fit 16.16 saturates and says so instead of wrapping.
    SvgMatrix tiny;
    std::int32_t small[6] = {0x100, 0, 0, 0x100, kFixLargest, 0};
    svgMatrixSet(&tiny, small, 6);
    ASSERT_TRUE(svgMatrixInvert(&tiny));
    EXPECT_TRUE(tiny.flags & kMatrixOverflow);
    // 0x100 is 1/256, so the inverse scale of 256 fits. The offset would be 256 times the largest
    // value and stops at the limit. The call still returns true, so only the flag tells of it.
    EXPECT_EQ(tiny.a, 256 * kFixOne);
    EXPECT_EQ(tiny.e, -kFixLargest);
}

}  // namespace
}  // namespace kel::svg
