// The fixed tables against their defining formulas, their reference values, and the DLS
// loader's conversions that they must agree with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "synthengine/EngineTables.h"
#include "synthengine/VoiceSetup.h"
#include "synthtest/TestRom.h"

namespace kel::synth::engine {
using kel::synth::test::TestRom;
namespace {

constexpr double kPi = 3.14159265358979323846;
// Pool B renders 320 frames for every 440 output frames at 44100 Hz.
constexpr double kPoolBRate = 44100.0 * 320.0 / 440.0;

// Every pool of every version: its sample rate, the frames of its control tick, and the ratio
// of its pitch table (the rate it is tuned for against the ROM's reference rate).
struct PoolClock {
    std::string name;
    const PoolTables* tables;
    double rate;
    double tickFrames;
    double exponentRatio;
};

const PoolClock kClocks[] = {
    {"4.4 pool A", &kPoolATables44, 44100.0, 110.0, 24000.0 / 44100.0},
    {"4.4 pool B", &kPoolBTables44, 32000.0, 320.0, 22050.0 / kPoolBRate},
    {"4.1 pool A", &kPoolATables41, 44100.0, 110.0, 24000.0 / 44100.0},
    {"4.1 pool B", &kPoolBTables41, 32000.0, 320.0, 22050.0 / kPoolBRate},
    {"4.0", &kPoolBTables40, 32000.0, 128.0, 22050.0 / 32000.0},
    {"3.0", &kPoolBTables30, 32000.0, 128.0, 22050.0 / 32000.0},
    {"2.2", &kPoolBTables22, 22050.0, 128.0, 1.0},
};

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
    for (const PoolClock& clock : kClocks)
        for (int i = 0; i < kExponentSteps; ++i)
            ASSERT_EQ(clock.tables->exponent[static_cast<std::size_t>(i)],
                      std::lround(32768.0 * clock.exponentRatio * std::pow(2.0, i / 1536.0)))
                << clock.name << " " << i;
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

// The 512-phase tap tables sample the same kernel twice as finely: at even phases they hold the
// 256-phase kernel's weights for the same taps, and at every phase the four taps pass a constant
// signal at nearly unit gain.
TEST(EngineTables, TapTablesOf512PhasesRefineTheKernel) {
    const auto& k = kInterpolationKernel512;
    for (std::size_t j = 0; j < 512; ++j) {
        if (j % 2 == 0) {
            const std::size_t h = j / 2;
            EXPECT_EQ(k[0][j], kInterpolationKernel[256 + h]) << j;
            EXPECT_EQ(k[1][j], kInterpolationKernel[h]) << j;
            EXPECT_EQ(k[2][j], kInterpolationKernel[256 - h]) << j;
            EXPECT_EQ(k[3][j], kInterpolationKernel[512 - h]) << j;
        }
        const int sum = k[0][j] + k[1][j] + k[2][j] + k[3][j];
        EXPECT_NEAR(sum / 32767.0, 1.0, 0.03) << j;
    }
}

// The filter envelope's sustain curve is the level curve except in 2.2, where an octave takes
// 128 steps.
TEST(EngineTables, FilterSustainCurveIsTheLevelCurveExceptIn22) {
    for (const PoolClock& clock : kClocks)
        for (int i = -128; i <= 128; ++i) {
            const double steps = clock.tables == &kPoolBTables22 ? 128.0 : 64.0;
            ASSERT_EQ(clock.tables->filterSustainLevel[static_cast<std::size_t>(i + 128)],
                      std::min(32767L, std::lround(8192.0 * std::pow(2.0, i / steps))))
                << clock.name << " " << i;
        }
}

TEST(EngineTables, ResamplerKernelIsSymmetric) {
    EXPECT_EQ(kResamplerKernel[0], -20);
    EXPECT_EQ(kResamplerKernel[65], 32727);
    for (std::size_t n = 0; n < kResamplerKernel.size(); ++n)
        EXPECT_EQ(kResamplerKernel[131 - n], kResamplerKernel[n]);
}

TEST(EngineTables, TimeTablesHoldTheirReferenceValues) {
    for (const PoolTables* a : {&kPoolATables44, &kPoolATables41}) {
        EXPECT_EQ(a->ticks[0], 1);
        EXPECT_EQ(a->ticks[1], 3);
        EXPECT_EQ(a->ticks[10], 39);
        EXPECT_EQ(a->ticks[56], 441);
        EXPECT_EQ(a->ticks[106], 4410);
        EXPECT_EQ(a->ticks[127], 17639);
        EXPECT_EQ(a->rates[0], 2147483647);
        EXPECT_EQ(a->rates[1], 28746814);
        EXPECT_EQ(a->rates[127], 6569);
        EXPECT_EQ(a->earlyRelease[0], 32767);
        EXPECT_EQ(a->earlyRelease[1], 28375);
    }
    // The 128-frame ticks of the single-pool engines at 32000 Hz hold pool B's reference counts.
    for (const PoolTables* b : {&kPoolBTables40, &kPoolBTables30}) {
        EXPECT_EQ(b->ticks[0], 0);
        EXPECT_EQ(b->ticks[1], 3);
        EXPECT_EQ(b->ticks[127], 11000);
    }
    for (const PoolTables* b : {&kPoolBTables44, &kPoolBTables41, &kPoolBTables40, &kPoolBTables30})
        EXPECT_EQ(b->rates[1], 46002604);
}

// Longer segments have no fewer ticks and slower rates, and an attack at any rate has covered
// nearly all of its way when its segment ends.
TEST(EngineTables, RatesMatchTheirSegmentLengths) {
    for (const PoolClock& clock : kClocks) {
        const PoolTables& t = *clock.tables;
        for (int i = 1; i < kTimeIndices; ++i) {
            const auto at = static_cast<std::size_t>(i);
            EXPECT_GE(t.ticks[at], std::max<int>(t.ticks[at - 1], 1)) << clock.name << " " << i;
            EXPECT_LT(t.rates[at], t.rates[at - 1]) << clock.name << " " << i;
            EXPECT_LE(t.earlyRelease[at], t.earlyRelease[at - 1]) << clock.name << " " << i;
            const double remaining =
                std::pow(1.0 - t.rates[at] / 2147483648.0, clock.tickFrames * t.ticks[at]);
            EXPECT_LT(remaining, 0.02) << clock.name << " " << i;
        }
    }
}

// A DLS time, converted by the loader to an index, lasts about as long in every pool of every
// version, counted in the ticks that the pool's render runs: within 20 % from 50 ms up (the
// reference values at indices 10, 56 and 106 cost a step there) and half a tick.
TEST(EngineTables, TimeTablesAgreeWithTheDlsTimeConversion) {
    for (const PoolClock& clock : kClocks) {
        const double tick = clock.tickFrames / clock.rate;
        for (double tc = -5200.0; tc <= 6600.0; tc += 1.0) {
            const long d = dlsTimeUnits(tc);
            const auto index = static_cast<std::size_t>(dlsTimeIndex(d));
            const double wanted = d / 400.0;
            const double played = clock.tables->ticks[index] * tick;
            ASSERT_NEAR(played, wanted, 0.2 * wanted + tick / 2) << clock.name << " " << tc;
        }
    }
}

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
    for (const PoolClock& clock : kClocks) {
        const PoolTables* tables = clock.tables;
        for (std::size_t row = 0; row < kFilterRows; ++row) {
            for (std::size_t column = 0; column < kFilterColumns; ++column) {
                const double f = tables->cutoff[row][column] / 16384.0;
                const double q = tables->damping[row][column] / 16384.0;
                EXPECT_LT(f * f + 2.0 * f * q, 4.0);
                EXPECT_GT(q, 0.0);
                if (column > 0) {
                    EXPECT_GT(tables->cutoff[row][column], tables->cutoff[row][column - 1]);
                }
                // More resonance, less damping, down to the stability limit that a cutoff near
                // the rate's Nyquist frequency sets for every row alike.
                if (row > 0) {
                    EXPECT_LE(tables->damping[row][column], tables->damping[row - 1][column]);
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
}  // namespace kel::synth::engine
