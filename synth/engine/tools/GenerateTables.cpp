// Writes the synthesizer's fixed tables as C++ source (the build compiles the output).
//
// Curves with a closed form (gain, pan, level, pitch exponent, interpolation kernel) are
// computed from it. The time, rate, LFO, depth and filter tables are derived: the times
// follow the DLS loader's time-cent conversion, the rates and early-release fractions model
// an exponential approach whose two constants are fitted to reference values, and the LFO and
// depth tables invert the loader's frequency and depth conversions. The reference values are
// checked before anything is written; a mismatch fails the build.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
constexpr int kIndices = 128;
constexpr int kFilterRows = 16;
constexpr int kFilterLowNote = 16;
constexpr int kFilterHighNote = 112;

using Table = std::vector<long>;

bool g_failed = false;

void expect(const char* what, long actual, long wanted) {
    if (actual != wanted) {
        std::cerr << "GenerateTables: " << what << " is " << actual << ", must be " << wanted << "\n";
        g_failed = true;
    }
}

// Nearest integer with an exact half rounded down.
long roundHalfDown(double v) {
    return static_cast<long>(std::ceil(v - 0.5));
}

Table gainCurve() {
    // 32767 * (i/127)^2 in exact integer arithmetic: 127^2 is odd, so no value is a half.
    Table t(128);
    for (long i = 0; i < 128; ++i) t[i] = (2 * 32767 * i * i + 16129) / (2 * 16129);
    return t;
}

Table panLaw() {
    Table t(129);
    t[0] = 0;
    t[128] = 32767;
    for (int c = -63; c <= 63; ++c)
        t[c + 64] = roundHalfDown(32767.0 * std::sin(kPi / 2.0 * (c + 63) / 126.0));
    return t;
}

Table levelCurve() {
    Table t(257);
    for (int i = -128; i <= 128; ++i)
        t[i + 128] = std::min(32767L, std::lround(8192.0 * std::exp2(i / 64.0)));
    return t;
}

Table exponent(double ratio) {
    Table t(1536);
    for (int i = 0; i < 1536; ++i) t[i] = std::lround(32768.0 * ratio * std::exp2(i / 1536.0));
    return t;
}

Table interpolationKernel() {
    Table t(513);
    for (int i = 0; i <= 512; ++i) {
        double x = i / 256.0;
        double sinc = i == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        t[i] = std::lround(32767.0 * sinc * (1.0 + std::cos(kPi * i / 512.0)) / 2.0);
    }
    return t;
}

// The time index that the DLS loader assigns to a time of d units of 1/400 s.
long dlsTimeIndex(long d) {
    long e1 = (d + 4) / 4;
    if (e1 <= 10) return std::max(e1 - 1, 1L);
    long e2 = (d + 49) / 8;
    if (e2 <= 56) return e2 - 1;
    long e3 = (d + 4200) / 77;
    if (e3 <= 106) return e3 - 1;
    return std::min((d + 69427) / 675, 128L) - 1;
}

// Ticks per time index of the 44100 Hz pool (a tick is 110 frames): the middle of the range of
// DLS times that map to the index, the reference values where given, never decreasing.
Table poolATicks(const std::map<int, long>& anchors) {
    std::vector<long> low(kIndices, -1), high(kIndices, -1);
    for (long d = 0; d <= 20000; ++d) {
        long i = dlsTimeIndex(d);
        if (low[i] < 0) low[i] = d;
        high[i] = d;
    }
    const double ticksPerUnit = 44100.0 / 110.0 / 400.0;
    Table t(kIndices);
    for (int i = 0; i < kIndices; ++i) {
        if (auto a = anchors.find(i); a != anchors.end())
            t[i] = a->second;
        else if (low[i] >= 0)
            t[i] = std::lround((low[i] + high[i]) / 2.0 * ticksPerUnit);
        else
            t[i] = 0;
        if (i > 0) t[i] = std::max(t[i], t[i - 1] + 1);
    }
    return t;
}

// The 32000 Hz pool shares the single-pool engines' tables, which count 128-frame ticks:
// the same times as pool A on that tick, with its own reference values.
Table poolBTicks(const Table& poolA, const std::map<int, long>& anchors) {
    Table t(kIndices);
    const double scale = static_cast<double>(anchors.at(127)) / poolA[127];
    for (int i = 0; i < kIndices; ++i) {
        if (auto a = anchors.find(i); a != anchors.end())
            t[i] = a->second;
        else
            t[i] = std::lround(poolA[i] * scale);
        if (i > 0) t[i] = std::max(t[i], t[i - 1] + 1);
    }
    return t;
}

// Exponential approach: rate[i] = 1 - exp(-x / (samplesPerTick * ticks[i] + offset)), with x and
// the offset fitted to the rates given for index 1 and index 127 (offset 0 when only index 1
// is given). Index 0 jumps at once.
Table rates(const Table& ticks, double samplesPerTick, long rate1, long rate127) {
    const double a1 = -std::log1p(-rate1 / kTwo31);
    const double n1 = samplesPerTick * ticks[1];
    double offset = 0.0;
    if (rate127 > 0) {
        const double a127 = -std::log1p(-rate127 / kTwo31);
        const double n127 = samplesPerTick * ticks[127];
        offset = (a127 * n127 - a1 * n1) / (a1 - a127);
    }
    const double x = a1 * (n1 + offset);
    Table t(kIndices);
    t[0] = 2147483647;
    for (int i = 1; i < kIndices; ++i)
        t[i] = std::lround(-std::expm1(-x / (samplesPerTick * ticks[i] + offset)) * kTwo31);
    return t;
}

// The share of the attack covered after `samples` samples at each rate, Q15.
Table earlyRelease(const Table& rates, double samples) {
    Table t(kIndices);
    for (int i = 0; i < kIndices; ++i) {
        double covered = -std::expm1(samples * std::log1p(-rates[i] / kTwo31));
        t[i] = std::min(32767L, std::lround(32768.0 * covered));
    }
    return t;
}

// Samples after which the attack at rate[1] has covered share[1] / 32768.
double earlyReleaseSamples(long rate1, long share1) {
    return std::log1p(-share1 / 32768.0) / std::log1p(-rate1 / kTwo31);
}

// Log-spaced LFO frequencies from `lowest` to `highest` Hz as phase steps at `rate` Hz.
Table lfoRates(double lowest, double highest, double rate) {
    Table t(kIndices);
    for (int i = 0; i < kIndices; ++i) {
        double hz = lowest * std::pow(highest / lowest, i / 127.0);
        t[i] = std::lround(hz * kTwo32 / rate);
    }
    return t;
}

struct Pair {
    Table positive, negative;
};

// Pitch depth in cents per index; factors 2^(+c/1200) and 2^(-c/1200) as Q13 offsets.
Pair pitchDepth() {
    Pair p{Table(kIndices), Table(kIndices)};
    for (int i = 0; i < kIndices; ++i) {
        double cents = 100.0 * i / 127.0;
        p.positive[i] = std::lround(8192.0 * (std::exp2(cents / 1200.0) - 1.0));
        p.negative[i] = std::lround(8192.0 * (1.0 - std::exp2(-cents / 1200.0)));
    }
    return p;
}

// The DLS loader stores a pitch depth of c cents as 128 * 2^(c/1200) - 128.
Pair pitchDepthDls() {
    Pair p{Table(kIndices), Table(kIndices)};
    for (int i = 0; i < kIndices; ++i) {
        p.positive[i] = 64L * i;
        p.negative[i] = std::lround(8192.0 * i / (128.0 + i));
    }
    return p;
}

// The DLS loader stores an attenuation depth of v centibels as v * 69342 / 65536.
Pair modulationDepth() {
    const double centibelsPerIndex = 65536.0 / 69342.0;
    Pair p{Table(kIndices), Table(kIndices)};
    for (int i = 0; i < kIndices; ++i) {
        double cb = i * centibelsPerIndex;
        p.positive[i] = std::lround(8192.0 * (std::pow(10.0, cb / 200.0) - 1.0));
        p.negative[i] = std::lround(8192.0 * (1.0 - std::pow(10.0, -cb / 200.0)));
    }
    return p;
}

// State-variable filter coefficients: f = 2 sin(pi fc / rate), damping 1/Q with 1.5 dB of
// resonance per row, held inside the filter's stability region f^2 + 2fq < 4.
std::pair<std::vector<Table>, std::vector<Table>> filter(double rate) {
    std::vector<Table> cutoff(kFilterRows, Table(kFilterHighNote - kFilterLowNote + 1));
    std::vector<Table> damping = cutoff;
    for (int r = 0; r < kFilterRows; ++r) {
        double q = std::sqrt(2.0) * std::pow(10.0, -1.5 * r / 20.0);
        for (int n = kFilterLowNote; n <= kFilterHighNote; ++n) {
            double hz = 440.0 * std::exp2((n - 69) / 12.0);
            double f = 2.0 * std::sin(kPi * hz / rate);
            double stable = 0.9 * (4.0 - f * f) / (2.0 * f);
            cutoff[r][n - kFilterLowNote] = std::lround(16384.0 * f);
            damping[r][n - kFilterLowNote] = std::lround(16384.0 * std::min(q, stable));
        }
    }
    return {cutoff, damping};
}

std::string list(const Table& t) {
    std::ostringstream out;
    out << "{";
    for (std::size_t i = 0; i < t.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << t[i] << ",";
    out << "}";
    return out.str();
}

std::string rows(const std::vector<Table>& rows) {
    std::ostringstream out;
    out << "{{";
    for (const Table& row : rows) out << list(row) << ",\n";
    out << "}}";
    return out.str();
}

struct PoolSource {
    Table exponent, ticks, rates, early, lfo, lfoDls;
    Pair pitch, pitchDls, modulation;
    std::pair<std::vector<Table>, std::vector<Table>> filter;
};

std::string pool(const char* name, const PoolSource& p) {
    std::ostringstream out;
    out << "const PoolTables " << name << " = {\n"
        << ".exponent = " << list(p.exponent) << ",\n"
        << ".ticks = " << list(p.ticks) << ",\n"
        << ".rates = " << list(p.rates) << ",\n"
        << ".earlyRelease = " << list(p.early) << ",\n"
        << ".lfoRate = " << list(p.lfo) << ",\n"
        << ".lfoRateDls = " << list(p.lfoDls) << ",\n"
        << ".pitchDepth = {" << list(p.pitch.positive) << ", " << list(p.pitch.negative) << "},\n"
        << ".pitchDepthDls = {" << list(p.pitchDls.positive) << ", " << list(p.pitchDls.negative) << "},\n"
        << ".modulationDepth = {" << list(p.modulation.positive) << ", " << list(p.modulation.negative)
        << "},\n"
        << ".cutoff = " << rows(p.filter.first) << ",\n"
        << ".damping = " << rows(p.filter.second) << ",\n"
        << "};\n\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: synth_tablegen OUTPUT.cpp\n";
        return 2;
    }

    const Table gain = gainCurve();
    const Table pan = panLaw();
    expect("P[-21]", pan[-21 + 64], 16383);

    // Pool A: 44100 Hz, a control tick every 110 frames.
    PoolSource a;
    a.exponent = exponent(24000.0 / 44100.0);
    a.ticks = poolATicks({{0, 1}, {1, 3}, {10, 39}, {56, 441}, {106, 4410}, {127, 17639}});
    a.rates = rates(a.ticks, 110.0, 28746814, 6569);
    const double earlySamples = earlyReleaseSamples(28746814, 28375);
    a.early = earlyRelease(a.rates, earlySamples);
    a.lfo = lfoRates(0.5, 20.0, 44100.0);
    a.lfoDls = lfoRates(0.1, 20.0, 44100.0);
    a.pitch = pitchDepth();
    a.pitchDls = pitchDepthDls();
    a.modulation = modulationDepth();
    a.filter = filter(44100.0);
    expect("pool A R[1]", a.rates[1], 28746814);
    expect("pool A R[127]", a.rates[127], 6569);
    expect("pool A S[0]", a.early[0], 32767);
    expect("pool A S[1]", a.early[1], 28375);

    // Pool B: 32000 Hz on 128-frame ticks. Its pitch follows the rate it really plays at: each
    // block of 320 frames becomes 440 frames at 44100 Hz, which is 32072.7 Hz, and a table for
    // 32000 Hz would leave every pool B note 3.9 cents sharp of pool A.
    PoolSource b;
    b.exponent = exponent(22050.0 / (44100.0 * 320.0 / 440.0));
    b.ticks = poolBTicks(a.ticks, {{0, 0}, {1, 3}, {127, 11000}});
    b.rates = rates(b.ticks, 128.0, 46002604, 0);
    b.early = earlyRelease(b.rates, earlySamples * 32000.0 / 44100.0);
    b.lfo = lfoRates(1.0, 100.0, 32000.0);
    b.lfoDls = Table(kIndices, 0);
    b.pitch = pitchDepth();
    b.pitchDls = Pair{Table(kIndices, 0), Table(kIndices, 0)};
    b.modulation = modulationDepth();
    b.filter = filter(32000.0);
    expect("pool B R[1]", b.rates[1], 46002604);

    if (g_failed) return 1;

    std::ostringstream out;
    out << "// Generated by synth_tablegen; do not edit.\n"
        << "#include \"EngineTables.h\"\n\n"
        << "namespace kel::synth {\n\n"
        << "const std::array<std::int16_t, 128> kGainCurve = " << list(gain) << ";\n\n"
        << "const std::array<std::int16_t, 129> kPanLaw = " << list(pan) << ";\n\n"
        << "const std::array<std::int16_t, 257> kLevelCurve = " << list(levelCurve()) << ";\n\n"
        << "const std::array<std::int16_t, 513> kInterpolationKernel = " << list(interpolationKernel())
        << ";\n\n"
        << pool("kPoolATables44", a) << pool("kPoolBTables44", b) << "}  // namespace kel::synth\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << "GenerateTables: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
