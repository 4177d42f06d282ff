// The fixed tables against their defining formulas, their reference values, and the DLS
// loader's conversions that they must agree with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTables.h"
#include "TestRom.h"
#include "VoiceSetup.h"

namespace kel::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Pool B renders 320 frames for every 440 output frames at 44100 Hz.
constexpr double kPoolBRate = 44100.0 * 320.0 / 440.0;

long squareLaw(int i) {
    return std::lround(32767.0 * (i / 127.0) * (i / 127.0));
}

// Nearest integer; the exact half (at c = -21) goes down.
long sineLaw(int c) {
    if (c <= -64) return 0;
    if (c >= 64) return 32767;
    const double value = 32767.0 * std::sin(kPi * (c + 63) / 252.0);
    return std::abs(value - std::floor(value) - 0.5) < 1e-9 ? static_cast<long>(std::floor(value))
                                                            : std::lround(value);
}

// The DLS loader's time-cent conversion: d in 1/400 s, then the time index.
long dlsTimeUnits(double timeCents) {
    const long b = static_cast<long>(32768.0 * std::pow(2.0, timeCents / 1200.0));
    const long c = b > 63 ? b >> 6 : 1;
    return (c * 400 + 256) >> 9;
}

int dlsTimeIndex(long d) {
    if (long e1 = (d + 4) / 4; e1 <= 10) return static_cast<int>(std::max(e1 - 1, 1L));
    if (long e2 = (d + 49) / 8; e2 <= 56) return static_cast<int>(e2 - 1);
    if (long e3 = (d + 4200) / 77; e3 <= 106) return static_cast<int>(e3 - 1);
    return static_cast<int>(std::min((d + 69427) / 675, 128L) - 1);
}

TEST(EngineTables, GainCurveIsTheSquareLaw) {
    for (int i = 0; i < 128; ++i) EXPECT_EQ(kGainCurve[static_cast<std::size_t>(i)], squareLaw(i)) << i;
    EXPECT_EQ(gainCurve(-5), 0);
    EXPECT_EQ(gainCurve(200), 32767);
}

TEST(EngineTables, PanLawIsTheSineLawWithHardEnds) {
    for (int c = -64; c <= 64; ++c) EXPECT_EQ(panLaw(c), sineLaw(c)) << c;
    EXPECT_EQ(panLaw(-21), 16383);  // the exact half rounds down
    EXPECT_EQ(panLaw(-64), 0);
    EXPECT_EQ(panLaw(64), 32767);
    // Equal power across the field.
    for (int c = -63; c <= 63; ++c) {
        const double power = std::pow(panLaw(c), 2) + std::pow(panLaw(-c), 2);
        EXPECT_NEAR(std::sqrt(power), 32767.0, 2.0) << c;
    }
}

TEST(EngineTables, LevelCurveDoublesEverySixtyFourSteps) {
    for (int i = -128; i <= 128; ++i)
        EXPECT_EQ(levelCurve(i), std::min(32767L, std::lround(8192.0 * std::pow(2.0, i / 64.0)))) << i;
    EXPECT_EQ(levelCurve(0), 8192);
    EXPECT_EQ(levelCurve(300), 32767);
}

TEST(EngineTables, ExponentTablesFollowEachPoolsRate) {
    for (int i = 0; i < kExponentSteps; ++i) {
        const double step = std::pow(2.0, i / 1536.0);
        EXPECT_EQ(kPoolATables44.exponent[static_cast<std::size_t>(i)],
                  std::lround(32768.0 * 24000.0 / 44100.0 * step));
        EXPECT_EQ(kPoolBTables44.exponent[static_cast<std::size_t>(i)],
                  std::lround(32768.0 * 22050.0 / kPoolBRate * step));
    }
}

TEST(EngineTables, InterpolationKernelIsAWindowedSinc) {
    for (int i = 0; i <= 512; ++i) {
        const double x = i / 256.0;
        const double sinc = i == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        EXPECT_EQ(kInterpolationKernel[static_cast<std::size_t>(i)],
                  std::lround(32767.0 * sinc * (1.0 + std::cos(kPi * i / 512.0)) / 2.0))
            << i;
    }
}

TEST(EngineTables, ResamplerKernelIsSymmetric) {
    EXPECT_EQ(kResamplerKernel[0], -20);
    EXPECT_EQ(kResamplerKernel[65], 32727);
    for (std::size_t n = 0; n < kResamplerKernel.size(); ++n)
        EXPECT_EQ(kResamplerKernel[131 - n], kResamplerKernel[n]);
}

TEST(EngineTables, TimeTablesHoldTheirReferenceValues) {
    const PoolTables& a = kPoolATables44;
    EXPECT_EQ(a.ticks[0], 1);
    EXPECT_EQ(a.ticks[1], 3);
    EXPECT_EQ(a.ticks[10], 39);
    EXPECT_EQ(a.ticks[56], 441);
    EXPECT_EQ(a.ticks[106], 4410);
    EXPECT_EQ(a.ticks[127], 17639);
    EXPECT_EQ(a.rates[0], 2147483647);
    EXPECT_EQ(a.rates[1], 28746814);
    EXPECT_EQ(a.rates[127], 6569);
    EXPECT_EQ(a.earlyRelease[0], 32767);
    EXPECT_EQ(a.earlyRelease[1], 28375);
    const PoolTables& b = kPoolBTables44;
    EXPECT_EQ(b.ticks[0], 0);
    EXPECT_EQ(b.ticks[1], 3);
    EXPECT_EQ(b.ticks[127], 11000);
    EXPECT_EQ(b.rates[1], 46002604);
}

// Longer segments have more ticks and slower rates, and an attack at any rate has covered
// nearly all of its way when its segment ends.
TEST(EngineTables, RatesMatchTheirSegmentLengths) {
    struct Case {
        const PoolTables* tables;
        double samplesPerTick;
    };
    for (const Case& c : {Case{&kPoolATables44, 110.0}, Case{&kPoolBTables44, 128.0}}) {
        for (int i = 1; i < kTimeIndices; ++i) {
            const auto at = static_cast<std::size_t>(i);
            EXPECT_GT(c.tables->ticks[at], c.tables->ticks[at - 1]) << i;
            EXPECT_LT(c.tables->rates[at], c.tables->rates[at - 1]) << i;
            EXPECT_LE(c.tables->earlyRelease[at], c.tables->earlyRelease[at - 1]) << i;
            const double remaining =
                std::pow(1.0 - c.tables->rates[at] / 2147483648.0, c.samplesPerTick * c.tables->ticks[at]);
            EXPECT_LT(remaining, 0.02) << i;
        }
    }
}

// A DLS time, converted by the loader to an index, lasts about as long in the engine: within
// 20 % from 50 ms up (the reference values at indices 10, 56 and 106 cost a step there).
TEST(EngineTables, TimeTablesAgreeWithTheDlsTimeConversion) {
    for (double tc = -5200.0; tc <= 6600.0; tc += 1.0) {
        const long d = dlsTimeUnits(tc);
        const auto index = static_cast<std::size_t>(dlsTimeIndex(d));
        const double wanted = d / 400.0;
        const double poolA = kPoolATables44.ticks[index] * 110.0 / 44100.0;
        const double poolB = kPoolBTables44.ticks[index] * 128.0 / 32000.0;
        EXPECT_NEAR(poolA / wanted, 1.0, 0.2) << tc;
        EXPECT_NEAR(poolB / wanted, 1.0, 0.2) << tc;
    }
}

// The loader's LFO frequency index lands on the DLS rate table's frequency within half a step.
TEST(EngineTables, DlsLfoRatesMatchTheLoadersFrequencies) {
    const double halfStep = std::pow(200.0, 0.5 / 127.0);
    for (double hz = 0.1; hz <= 20.0; hz *= 1.01) {
        const long cents = std::lround(6900.0 + 1200.0 * std::log2(hz / 440.0));
        const long a = (cents * 16384 - 6900L * 16384) / 1200 + 198299;
        const long index = std::clamp(((a * 544428 >> 15) + 8192) >> 14, 0L, 127L);
        const double played =
            kPoolATables44.lfoRateDls[static_cast<std::size_t>(index)] * 44100.0 / 4294967296.0;
        EXPECT_LE(played / hz, halfStep * 1.001) << hz;
        EXPECT_GE(played / hz, 1.0 / halfStep / 1.001) << hz;
    }
}

// The loader's LFO pitch depth index gives the depth in cents it was converted from.
TEST(EngineTables, DlsPitchDepthMatchesTheLoadersCents) {
    for (int cents = 0; cents <= 1100; ++cents) {
        const long index =
            std::clamp((static_cast<long>(32768.0 * std::pow(2.0, cents / 1200.0)) >> 8) - 128, 0L, 127L);
        const auto at = static_cast<std::size_t>(index);
        const double up = (8192.0 + kPoolATables44.pitchDepthDls.positive[at]) / 8192.0;
        const double down = (8192.0 - kPoolATables44.pitchDepthDls.negative[at]) / 8192.0;
        EXPECT_NEAR(1200.0 * std::log2(up), cents, 14.0) << cents;
        EXPECT_NEAR(-1200.0 * std::log2(down), cents, 14.0) << cents;
    }
}

TEST(EngineTables, FilterRowsAreStableAndRiseWithTheNote) {
    for (const PoolTables* tables : {&kPoolATables44, &kPoolBTables44}) {
        for (std::size_t row = 0; row < kFilterRows; ++row) {
            for (std::size_t column = 0; column < kFilterColumns; ++column) {
                const double f = tables->cutoff[row][column] / 16384.0;
                const double q = tables->damping[row][column] / 16384.0;
                EXPECT_LT(f * f + 2.0 * f * q, 4.0);
                EXPECT_GT(q, 0.0);
                if (column > 0) {
                    EXPECT_GT(tables->cutoff[row][column], tables->cutoff[row][column - 1]);
                }
                if (row > 0) {
                    EXPECT_LT(tables->damping[row][column], tables->damping[row - 1][column]);
                }
            }
        }
    }
}

TEST(PitchIncrement, RootKeyPlaysTheRecordedRate) {
    const std::int64_t root = std::int64_t{TestRom::kRootKey} << 16;
    EXPECT_NEAR(pitchIncrement(kPoolATables44, TestRom::kRootRate, root), 4096.0 * 48000.0 / 44100.0, 1.0);
    EXPECT_NEAR(pitchIncrement(kPoolBTables44, TestRom::kRootRate, root), 4096.0 * 44100.0 / kPoolBRate, 1.0);
}

TEST(PitchIncrement, FollowsEqualTemperamentAcrossTheRange) {
    const double rootIncrement = 4096.0 * 48000.0 / 44100.0;
    for (int t = 0; t < 141 * 65536; t += 65536 / 8 + 17) {
        const double wanted = rootIncrement * std::pow(2.0, (t / 65536.0 - TestRom::kRootKey) / 12.0);
        const double got = pitchIncrement(kPoolATables44, TestRom::kRootRate, t);
        EXPECT_NEAR(got, wanted, wanted * 0.0005 + 1.0) << t;
    }
}

// Key 127 at full bend over two semitones is the table's base (129 semitones); pitches past the
// table play at its top and pitches far below play at rest, without shifting out of range.
TEST(PitchIncrement, ExtremePitchesStayBounded) {
    const std::uint32_t top = pitchIncrement(kPoolATables44, TestRom::kRootRate, 141 * 65536 - 1);
    EXPECT_EQ(pitchIncrement(kPoolATables44, TestRom::kRootRate, 129 * 65536),
              (std::uint32_t{TestRom::kRootRate >> 16} * kPoolATables44.exponent[0]) >> 6);
    EXPECT_EQ(pitchIncrement(kPoolATables44, TestRom::kRootRate, 141 * 65536), top);
    EXPECT_EQ(pitchIncrement(kPoolATables44, TestRom::kRootRate, std::int64_t{1} << 40), top);
    EXPECT_EQ(pitchIncrement(kPoolATables44, TestRom::kRootRate, -(std::int64_t{1} << 40)), 0u);
    EXPECT_EQ(pitchIncrement(kPoolATables44, 0xFFFFFFFFu, -400 * 65536), 0u);
}

TEST(DlsTimeScaling, NoScalingKeepsTheIndexAndLargeScalingsEndAtTheLastIndex) {
    EXPECT_EQ(rescaleDlsTime(kPoolATables44, 40, 0, 90), 40);
    EXPECT_EQ(rescaleDlsTime(kPoolATables44, 40, 100, 0), 40);
    EXPECT_EQ(rescaleDlsTime(kPoolATables44, 40, 127, 127), 127);
    EXPECT_EQ(rescaleDlsTime(kPoolATables44, 40, 127, -128), 1);
    // e = 600 doubles the time.
    const int longer = rescaleDlsTime(kPoolATables44, 60, 100, 6);
    EXPECT_GT(kPoolATables44.ticks[static_cast<std::size_t>(longer)], kPoolATables44.ticks[60]);
}

}  // namespace
}  // namespace kel::synth
