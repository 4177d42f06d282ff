// The timing routines against worked cases and a brute force in python3 over 1,000 tick
// lengths: the same rounding, range and comparisons give the same timebase and tempo, and the
// tick conversions the same doubles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kelforgedecoders/KelTiming.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace vorsyn_timing_test {

using namespace kel::forge;

namespace {

// A candidate must pass two tests to replace the best so far: its tick length is no farther from
// the wanted one, and its timebase is strictly nearer the preferred one. A tempo of 0 means that
// no pair was found.
TEST(KelTiming, FitsTheClosestPairNearestThePreferredTimebase) {
    struct Case {
        unsigned preferred;
        double ms;
        unsigned timebase;
        unsigned tempo;
    };
    // Candidate tempos are 60000 / (timebase * ms), rounded, and must lie in 20 to 255. For 480
    // and 1.0 ms that is exactly 125. For 1000 ms even timebase 6 gives just 10, so the answer
    // stays at 6 with tempo 0.
    const Case cases[] = {
        {48, 5.0, 48, 250},  {96, 5.0, 96, 125},  // 48, 60 and 96 all give 5.0 ms: the preferred one stays
        {96, 7.0, 60, 143},                       // 96 x 89 gives 7.02 ms, farther than 60 x 143 (6.99 ms)
        {6, 10.0, 6, 0},                          // no timebase is nearer 6 than 6 itself
        {48, 10.0, 48, 125}, {480, 1.0, 480, 125}, {48, 0.2, 6, 0},  // 960 ticks need tempo 312.5
        {48, 1000.0, 6, 0},                                          // every tempo below 20
        {48, 0.0, 6, 0},
    };
    for (const Case& c : cases) {
        // The timebase goes in as the preferred value and comes back as the fitted one. The tempo
        // starts at 77 so that an expected 0 proves the routine wrote it.
        unsigned timebase = c.preferred;
        unsigned tempo = 77;
        fitTimebaseAndTempo(timebase, tempo, c.ms);
        EXPECT_EQ(timebase, c.timebase) << c.preferred << " " << c.ms;
        EXPECT_EQ(tempo, c.tempo) << c.preferred << " " << c.ms;
    }
}

TEST(KelTiming, TickLengths) {
    // A minute has 60000 ms, so 60000 / 48 / 125 = 10 ms a tick. At 96 and 120 a tick is no round
    // number, yet 96 of them must give exactly 500 ms.
    EXPECT_EQ(msPerTick(48, 125), 10.0);
    EXPECT_EQ(ticksToMs(48, 125, 3), 30.0);
    EXPECT_EQ(ticksToMs(96, 120, 96), 500.0);
    EXPECT_EQ(ticksToMs(6, 20, 0), 0.0);
}

// The rule written out once more, from the description of the routine, in python3.
constexpr const char* kBruteForce = R"PY(
import math, sys

CANDIDATES = [6, 12, 15, 24, 30, 48, 60, 96, 120, 192, 240, 384, 480, 960]

def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)

def fit(preferred, ms):
    best_tb, best_tempo, best_len = 6, 0, 0.0
    for c in CANDIDATES:
        q = c * ms
        if q == 0:
            continue
        t = 60000.0 / q
        if math.isinf(t) or math.isnan(t):
            continue
        tempo = round_half_away(t)
        if tempo < 20 or tempo > 255:
            continue
        length = 60000.0 / c / tempo
        if abs(length - ms) <= abs(best_len - ms) and abs(c - preferred) < abs(best_tb - preferred):
            best_tb, best_tempo, best_len = c, tempo, length
    return best_tb, best_tempo

for line in open(sys.argv[1]):
    preferred, ms, ticks = line.split()
    preferred, ms, ticks = int(preferred), float.fromhex(ms), int(ticks)
    tb, tempo = fit(preferred, ms)
    if tempo:
        per_tick = 60000.0 / tb / tempo
        span = ticks * 60000.0 / tb / tempo
    else:
        per_tick = span = 0.0
    print(tb, tempo, per_tick.hex(), span.hex())
)PY";

// Hexadecimal notation carries every bit of the double, so python3 works on the same value; a
// decimal text could round it and shift a case lying on a half.
std::string hexOf(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

TEST(KelTiming, FitAndConversionsAgreeWithTheBruteForce) {
    const std::string python = kel::testsupport::findProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    kel::testsupport::ScratchDir folder("kel-timing");
    const auto script = folder.path() / "fit.py";
    const auto input = folder.path() / "cases.txt";
    std::ofstream(script) << kBruteForce;

    struct Case {
        unsigned preferred;
        double ms;
        unsigned ticks;
    };
    std::vector<Case> cases;
    // The fixed seed gives the same draws on every run, so a failing case can be repeated.
    std::mt19937 random(88);
    std::uniform_int_distribution<std::size_t> timebaseIndex(0, std::size(kKelTimebases) - 1);
    std::uniform_int_distribution<unsigned> ticks(0, 100000);
    for (int i = 0; i < 1000; ++i) {
        // Even steps from 0.2 to 60 ms, every tenth one nudged onto a rounding half.
        double ms = 0.2 + (60.0 - 0.2) * i / 999.0;
        const unsigned preferred = kKelTimebases[timebaseIndex(random)];
        if (i % 10 == 5) {
            const unsigned c = kKelTimebases[static_cast<std::size_t>(i / 10) % std::size(kKelTimebases)];
            // Moves the ideal tempo to a half, where the rounding rule decides. With timebase 48
            // and 10 ms the tempo 125 becomes 125.5, and ms becomes 60000 / (48 * 125.5), about
            // 9.96.
            const double tempo = std::floor(60000.0 / (c * ms)) + 0.5;
            ms = 60000.0 / (c * tempo);
        }
        cases.push_back({preferred, ms, ticks(random)});
    }
    {
        // The stream lives in its own block so that the file is flushed and closed before the
        // script reads it.
        std::ofstream out(input);
        for (const Case& c : cases) out << c.preferred << ' ' << hexOf(c.ms) << ' ' << c.ticks << '\n';
    }
    const auto result = kel::testsupport::runTool({python, script.string(), input.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    std::istringstream lines(result.output);
    int fitted = 0;
    // The script prints one line per case in input order, so answers and cases are matched by
    // position alone. Missing output stops the test at the ASSERT.
    for (const Case& c : cases) {
        unsigned expectedTimebase = 0, expectedTempo = 0;
        std::string perTickText, spanText;
        // The lengths are read as text because they are in hexadecimal notation, which strtod
        // converts back without loss.
        ASSERT_TRUE(lines >> expectedTimebase >> expectedTempo >> perTickText >> spanText);
        unsigned timebase = c.preferred;
        unsigned tempo = 0;
        fitTimebaseAndTempo(timebase, tempo, c.ms);
        EXPECT_EQ(timebase, expectedTimebase) << c.preferred << " " << hexOf(c.ms);
        EXPECT_EQ(tempo, expectedTempo) << c.preferred << " " << hexOf(c.ms);
        // Without a fit there is no tick length to compare: the conversions divide by the tempo,
        // and the script prints zeros in that case.
        if (tempo == 0) continue;
        ++fitted;
        EXPECT_EQ(msPerTick(timebase, tempo), std::strtod(perTickText.c_str(), nullptr));
        // Exact equality also depends on the order of operations. The script multiplies the ticks
        // by 60000 first and then divides by timebase and tempo; another order could differ in the
        // last bit.
        EXPECT_EQ(ticksToMs(timebase, tempo, c.ticks), std::strtod(spanText.c_str(), nullptr));
    }
    // The table reaches both answers.
    EXPECT_GT(fitted, 500);
    // At least one case must end without a fit, so that the tempo 0 answer is compared too.
    EXPECT_LT(fitted, 1000);
}

}  // namespace

}  // namespace vorsyn_timing_test
