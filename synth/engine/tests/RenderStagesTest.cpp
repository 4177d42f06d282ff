// The vector render stages against the portable ones on values at the edges of the fixed-point
// arithmetic (the largest magnitudes, the most negative value, truncation toward zero) and on
// sample reads at every phase, with counts that leave a tail of a partial group; for each vector
// width that the processor has.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "FixedPoint.h"
#include "RenderStages.h"
#include "SampleInterpolation.h"
#include "VoiceRender.h"
#include "VoiceRenderCommon.h"
#include "synthengine/EngineTables.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

constexpr int kCount = 125;  // whole groups of eight and of sixteen, and a tail
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class RenderStagesTest : public ::testing::TestWithParam<StageWidth> {
protected:
    void SetUp() override {
        if (!stagesOfWidth(GetParam())) GTEST_SKIP() << "this processor or build has no such vector stages";
    }

    const RenderStages& vector =
        stagesOfWidth(GetParam()) ? *stagesOfWidth(GetParam()) : renderStages(RenderPath::Portable);
    const RenderStages& portable = renderStages(RenderPath::Portable);
    std::mt19937 random{20261214};

    // Edge values first, then random ones across the whole range.
    std::vector<std::int32_t> values(std::initializer_list<std::int32_t> edges) {
        std::vector<std::int32_t> v(edges);
        std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
        while (v.size() < kCount) v.push_back(any(random));
        return v;
    }

    std::vector<std::int32_t> factors() {
        std::vector<std::int32_t> v{0,     1,      -1,    kUnityFactor, -kUnityFactor,
                                    32767, -32768, 40959, 65535,        -65535};
        std::uniform_int_distribution<std::int32_t> any(-65535, 65535);
        while (v.size() < kCount) v.push_back(any(random));
        return v;
    }
};

INSTANTIATE_TEST_SUITE_P(Widths, RenderStagesTest, ::testing::Values(StageWidth::Bits256),
                         [](const auto&) { return "Bits256"; });

const std::initializer_list<std::int32_t> kEdges = {
    0,      1,       -1,      kMin,     kMax, kMin + 1, 1 << 30, -(1 << 30), 0x7FFF,     -0x8000,
    0xFFFF, -0xFFFF, 0x10000, -0x10000, 4095, -4095,    4096,    -4096,      0x3FFFFFFF, -0x3FFFFFFF};

TEST_P(RenderStagesTest, ScaleMatchesTruncatedProductsForEveryFactorForm) {
    const std::vector<std::int32_t> x = values(kEdges);
    const std::vector<std::int32_t> f = factors();
    for (int factorStep : {0, 1}) {
        for (std::size_t pick = 0; pick < 10; ++pick) {
            std::vector<std::int32_t> a = x, b = x;
            const std::int32_t* factor = factorStep == 0 ? &f[pick] : f.data();
            vector.scaleQ15(a.data(), factor, nullptr, factorStep, kCount);
            portable.scaleQ15(b.data(), factor, nullptr, factorStep, kCount);
            ASSERT_EQ(a, b) << "factor step " << factorStep << ", factor " << f[pick];
            const std::int32_t* second = factorStep == 0 ? &f[9 - pick] : f.data() + 1;
            vector.scaleQ15(a.data(), factor, second, factorStep, kCount - 1);
            portable.scaleQ15(b.data(), factor, second, factorStep, kCount - 1);
            ASSERT_EQ(a, b) << "two factors, factor step " << factorStep << ", factor " << f[pick];
            if (factorStep == 1) break;
        }
    }
    // The portable stage is the plain product: spot-check it against 64-bit arithmetic.
    std::vector<std::int32_t> a = x;
    portable.scaleQ15(a.data(), f.data(), nullptr, 1, kCount);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], static_cast<std::int32_t>(std::int64_t{x[i]} * f[i] / 32768)) << i;
}

TEST_P(RenderStagesTest, ControlFactorsMatch) {
    // LFO values over the whole 16-bit range against depths of both signs.
    std::vector<std::int32_t> w{-32768, -1, 0, 1, 32767};
    std::uniform_int_distribution<std::int32_t> lfo(-32768, 32767);
    while (w.size() < kCount) w.push_back(lfo(random));
    for (const auto& [positive, negative] :
         {std::pair{32767, -32768}, std::pair{-32768, 32767}, std::pair{0, 1234}}) {
        std::vector<std::int32_t> a(kCount), b(kCount);
        vector.depthFactors(w.data(), positive, negative, a.data(), kCount - 3);
        portable.depthFactors(w.data(), positive, negative, b.data(), kCount - 3);
        ASSERT_EQ(a, b) << positive << " " << negative;
    }
    const std::vector<std::int32_t> x = values(kEdges);
    const std::vector<std::int32_t> f = factors();
    for (int factorStep : {0, 1}) {
        std::vector<std::int32_t> a = x, b = x;
        vector.scaleQ13(a.data(), f.data() + 3, factorStep, kCount - 3);
        portable.scaleQ13(b.data(), f.data() + 3, factorStep, kCount - 3);
        ASSERT_EQ(a, b) << "factor step " << factorStep;
    }
}

TEST_P(RenderStagesTest, FilterLanesMatchForEveryTapStateAndLength) {
    // Lanes of one and of two stages with every pair of outputs, states across the whole range
    // (wrapping sums, truncation of both signs), cutoffs and dampings of both signs up to 16
    // bits; lengths that end inside a span, and a second run that must go on from the states
    // the first left.
    const std::vector<std::int32_t> states = values(kEdges);
    const std::vector<std::int32_t> f = factors();
    std::uniform_int_distribution<std::int32_t> sample(-0x8000, 0x7FFF);
    for (const auto& [stages, size] :
         {std::pair{2, 8}, std::pair{2, 5}, std::pair{2, 1}, std::pair{1, 8}, std::pair{1, 3}}) {
        for (int count : {130, 64, 63, 1, 0}) {
            FilterLanes a;
            a.size = size;
            a.stages = stages;
            std::vector<std::vector<std::int32_t>> xa(8), xb(8), cutoff(8);
            for (std::size_t i = 0; i < 8; ++i) {
                const std::size_t at = i * 6 + static_cast<std::size_t>(count);
                a.low1[i] = states[at % kCount];
                a.band1[i] = states[(at + 1) % kCount];
                a.low2[i] = states[(at + 2) % kCount];
                a.band2[i] = states[(at + 3) % kCount];
                a.high[i] = states[(at + 4) % kCount];
                a.input[i] = states[(at + 5) % kCount];
                a.damping[i] = f[(at + 7) % kCount];
                a.stage1[i] = static_cast<std::uint8_t>((i + static_cast<std::size_t>(size)) % 4);
                a.stage2[i] = static_cast<std::uint8_t>(i / 2 % 4);
                xa[i].resize(static_cast<std::size_t>(2 * count));
                for (auto& x : xa[i]) x = sample(random);
                xb[i] = xa[i];
                cutoff[i].resize(static_cast<std::size_t>(2 * count));
                for (std::size_t n = 0; n < cutoff[i].size(); ++n) cutoff[i][n] = f[(n + i) % kCount];
            }
            FilterLanes b = a;
            for (int half = 0; half < 2; ++half) {
                for (std::size_t i = 0; i < 8; ++i) {
                    a.x[i] = xa[i].data() + half * count;
                    b.x[i] = xb[i].data() + half * count;
                    a.cutoff[i] = b.cutoff[i] = cutoff[i].data() + half * count;
                }
                vector.filterLanes(a, count);
                portable.filterLanes(b, count);
                for (int i = 0; i < size; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    SCOPED_TRACE(::testing::Message() << stages << " stages, size " << size << ", count "
                                                      << count << ", run " << half << ", lane " << i);
                    ASSERT_EQ(xa[k], xb[k]);
                    ASSERT_EQ(a.low1[k], b.low1[k]);
                    ASSERT_EQ(a.band1[k], b.band1[k]);
                    ASSERT_EQ(a.low2[k], b.low2[k]);
                    ASSERT_EQ(a.band2[k], b.band2[k]);
                    ASSERT_EQ(a.high[k], b.high[k]);
                    ASSERT_EQ(a.input[k], b.input[k]);
                }
            }
        }
    }
}

TEST_P(RenderStagesTest, LoopPositionsMatchRoundEveryLoop) {
    // Steps from a sliver of the loop to all of it, eight steps that go round it once or many
    // times, offsets at both ends, and counts with tails.
    struct Case {
        std::int32_t offset, step, length;
    };
    for (const Case& c :
         {Case{0, 4096, 4096 * 10}, Case{4096 * 10 - 1, 4096, 4096 * 10}, Case{5, 3000, 3001},
          Case{0, 7777, 7777}, Case{100, 1, (1 << 30) - 1}, Case{123456, 999999, 1000003}, Case{7, 5, 9}}) {
        for (int count : {kCount, 8, 7, 1, 0}) {
            std::vector<std::int32_t> a(kCount, -1), b(kCount, -1);
            vector.loopPositions(1000, c.offset, c.step, c.length, a.data(), count);
            portable.loopPositions(1000, c.offset, c.step, c.length, b.data(), count);
            ASSERT_EQ(a, b) << c.offset << " " << c.step << " " << c.length << ", count " << count;
        }
    }
}

TEST_P(RenderStagesTest, MixMatchesForShiftsGainFormsAndTails) {
    const std::vector<std::int32_t> x = values(kEdges);
    const std::vector<std::int32_t> left = factors();
    std::vector<std::int32_t> right = factors();
    std::reverse(right.begin(), right.end());
    const std::vector<std::int32_t> start = values({kMax, kMin, 0, -1});
    for (int shift : {0, 2}) {
        for (int gainStep : {0, 1}) {
            for (int count : {kCount, 8, 7, 1, 0}) {
                std::vector<std::int32_t> a(2 * kCount), b(2 * kCount);
                for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = start[i % start.size()];
                vector.mixStereo(a.data(), x.data(), shift, left.data(), right.data(), gainStep, count);
                portable.mixStereo(b.data(), x.data(), shift, left.data(), right.data(), gainStep, count);
                ASSERT_EQ(a, b) << "shift " << shift << ", gain step " << gainStep << ", count " << count;
            }
        }
    }
}

TEST_P(RenderStagesTest, DotMatchesAtTheLimitsOfItsPairs) {
    // The largest pairs allowed: -32768 against the largest kernel magnitude, both signs.
    std::vector<std::array<std::int16_t, kDotLength>> as(3), bs(3);
    as[0].fill(-32768);
    bs[0].fill(32727);
    as[1].fill(-32768);
    bs[1].fill(-32727);
    std::uniform_int_distribution<int> word(-32767, 32767);
    for (std::size_t i = 0; i < kDotLength; ++i) {
        as[2][i] = static_cast<std::int16_t>(word(random));
        bs[2][i] = static_cast<std::int16_t>(word(random));
    }
    for (std::size_t k = 0; k < as.size(); ++k) {
        std::int64_t want = 0;
        for (std::size_t i = 0; i < kDotLength; ++i) want += std::int64_t{as[k][i]} * bs[k][i];
        EXPECT_EQ(vector.dot16(as[k].data(), bs[k].data()), want) << k;
        EXPECT_EQ(portable.dot16(as[k].data(), bs[k].data()), want) << k;
    }
}

// Positions at every phase of the first samples and near the end of the data, where the reads
// run into the guard samples.
std::vector<std::int32_t> positions(int length, std::mt19937& random) {
    std::vector<std::int32_t> p;
    for (std::int32_t f = 0; f < 4096; f += 37) p.push_back(f);
    for (std::int32_t f = 0; f < 4096; f += 511) p.push_back(((length - 1) << 12) + f);
    std::uniform_int_distribution<std::int32_t> any(0, (length << 12) - 1);
    while (p.size() % 8 != 5) p.push_back(any(random));
    return p;
}

TEST_P(RenderStagesTest, SampleReadsMatchAtEveryPhase) {
    constexpr int kLength = 300;
    std::vector<std::int8_t> data8(kLength + 4);
    std::vector<std::int16_t> data16(kLength + 4);
    std::uniform_int_distribution<int> byte(-128, 127), word(-32768, 32767);
    for (auto& s : data8) s = static_cast<std::int8_t>(byte(random));
    for (auto& s : data16) s = static_cast<std::int16_t>(word(random));
    data8[0] = -128;
    data8[1] = 127;
    data16[0] = -32768;
    data16[1] = 32767;
    std::vector<std::int32_t> p = positions(kLength, random);
    // Slow and fast ramps, some of them running into the end of the data, and one that wraps.
    for (std::int32_t step : {1, 700, 4096, 7000, 9000}) {
        for (std::int32_t start : {0, 150 << 12, (kLength - 12) << 12}) {
            for (int k = 0; k < 16; ++k) p.push_back(std::min(start + k * step, (kLength << 12) - 1));
        }
    }
    for (int k = 0; k < 16; ++k) p.push_back(((kLength - 8 + k) % kLength) << 12);
    const int count = static_cast<int>(p.size());
    const int readable = static_cast<int>(data8.size());
    std::vector<std::int32_t> a(p.size()), b(p.size());

    vector.linear8(data8.data(), p.data(), a.data(), count);
    portable.linear8(data8.data(), p.data(), b.data(), count);
    EXPECT_EQ(a, b) << "8-bit";
    vector.linear16(data16.data(), p.data(), a.data(), count);
    portable.linear16(data16.data(), p.data(), b.data(), count);
    EXPECT_EQ(a, b) << "16-bit";

    // The kernels as weight pairs against the tables they come from.
    struct Kernel {
        const KernelWeights& weights;
        std::int32_t (*at)(const std::int8_t*, std::int64_t);
    };
    for (const Kernel& k :
         {Kernel{kernelWeights256(), Kernel256::at}, Kernel{kernelWeights512(), Kernel512::at}}) {
        vector.kernel(data8.data(), readable, p.data(), k.weights, a.data(), count);
        portable.kernel(data8.data(), readable, p.data(), k.weights, b.data(), count);
        EXPECT_EQ(a, b) << "kernel of " << k.weights.phaseMask + 1 << " phases";
        for (std::size_t i = 0; i < p.size(); ++i) ASSERT_EQ(b[i], k.at(data8.data(), p[i])) << i;
    }
}

// The chained form of the truncated product against the plain one, over the edges of both
// factors and every shift the render uses.
// A recalled walk is the walk itself; a walk that differs in any part of where it starts is
// not recalled.
TEST(EnvelopeCache, RecallsOnlyTheWalkItKept) {
    auto cache = std::make_unique<EnvelopeCache>();
    EnvelopeState start;
    start.level = 0x00100000;
    start.rate = 1 << 24;
    start.target = 30000;
    ASSERT_TRUE(EnvelopeCache::worthKeeping(start));
    constexpr int kCount = 200;
    std::vector<std::int32_t> walked(kCount), recalled(kCount, -1);
    EnvelopeState e = start;
    EnvelopeWalks walks(kCount, cache.get());
    walks.add(e, walked.data());
    walks.run();

    EnvelopeState again = start;
    ASSERT_TRUE(cache->recall(again, recalled.data(), kCount));
    EXPECT_EQ(recalled, walked);
    EXPECT_EQ(again.level, e.level);

    struct Case {
        const char* what;
        std::int32_t level, rate;
        std::int16_t target;
        int count;
    };
    for (const Case& c :
         {Case{"level", start.level + 1, start.rate, start.target, kCount},
          Case{"rate", start.level, start.rate + 1, start.target, kCount},
          Case{"target", start.level, start.rate, static_cast<std::int16_t>(start.target - 1), kCount},
          Case{"count", start.level, start.rate, start.target, kCount - 1}}) {
        EnvelopeState other = start;
        other.level = c.level;
        other.rate = c.rate;
        other.target = c.target;
        EXPECT_FALSE(cache->recall(other, recalled.data(), c.count)) << c.what;
        EXPECT_EQ(other.level, c.level) << c.what;
    }
}

TEST(FixedPoint, ChainedProductsMatch) {
    const std::vector<std::int32_t> edges(kEdges);
    std::mt19937 random(5);
    std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
    std::vector<std::int32_t> a = edges, b = edges;
    for (int i = 0; i < 2000; ++i) {
        a.push_back(any(random));
        b.push_back(any(random) >> (i % 17));
    }
    for (std::int32_t x : a)
        for (std::size_t j = 0; j < b.size(); j += 7) {
            ASSERT_EQ(mulShiftChained<14>(x, b[j]), mul14(x, b[j])) << x << " " << b[j];
            ASSERT_EQ(mulShiftChained<15>(x, b[j]), mul15(x, b[j])) << x << " " << b[j];
        }
}

}  // namespace
}  // namespace kel::synth::test
