// Writes the synthesizer's fixed tables as C++ source (the build compiles the output).
//
// Curves with a closed form (gain, pan, level, pitch exponent, interpolation kernels) are
// computed from it. The time, rate, LFO, depth and filter tables are derived: the times
// follow the DLS loader's time-cent conversion, the rates and early-release fractions model
// an exponential approach whose two constants are fitted to reference values, and the LFO and
// depth tables invert the loader's frequency and depth conversions. The reference values are
// checked before anything is written; a mismatch fails the build.
//
// Every engine version has its own set: a time index means the same duration in every pool of
// every version, so each pool's tick counts follow the length of the control tick that its
// render really runs (110 frames of pool A, one pool B block: 320 frames in the two-pool
// engines, 128 in the single-pool ones), and its rates, LFO steps and filter coefficients
// follow its sample rate.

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

// 8192 * 2^(i / stepsPerOctave) for i = -128..128, at most 32767.
Table levelCurve(double stepsPerOctave = 64.0) {
    Table t(257);
    for (int i = -128; i <= 128; ++i)
        t[i + 128] = std::min(32767L, std::lround(8192.0 * std::exp2(i / stepsPerOctave)));
    return t;
}

Table exponent(double ratio) {
    Table t(1536);
    for (int i = 0; i < 1536; ++i) t[i] = std::lround(32768.0 * ratio * std::exp2(i / 1536.0));
    return t;
}

// The 4-point kernel's shape: a sinc windowed by a raised cosine over two samples each side.
double kernel(double x) {
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    return sinc * (1.0 + std::cos(kPi * x / 2.0)) / 2.0;
}

Table interpolationKernel() {
    Table t(513);
    for (int i = 0; i <= 512; ++i) t[i] = std::lround(32767.0 * kernel(i / 256.0));
    return t;
}

// The same kernel at 512 phases as one table per tap: tap 0 weighs the sample before the one
// at the position, tap 1 that sample, taps 2 and 3 the two after it.
std::vector<Table> interpolationKernel512() {
    std::vector<Table> taps(4, Table(512));
    for (int j = 0; j < 512; ++j) {
        const double f = j / 512.0;
        taps[0][j] = std::lround(32767.0 * kernel(1.0 + f));
        taps[1][j] = std::lround(32767.0 * kernel(f));
        taps[2][j] = std::lround(32767.0 * kernel(1.0 - f));
        taps[3][j] = std::lround(32767.0 * kernel(2.0 - f));
    }
    return taps;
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

// The pool B time of each index in 4 ms steps (128 frames at 32000 Hz, the tick of the
// single-pool engines): the same times as pool A, with pool B's own reference values.
Table poolBBaseTicks(const Table& poolA, const std::map<int, long>& anchors) {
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

// The base times counted in ticks of another length: the nearest count, at least one tick for
// every index but 0 and never fewer than the index before.
Table rescaleTicks(const Table& base, double baseTickSeconds, double tickSeconds) {
    Table t(kIndices);
    for (int i = 0; i < kIndices; ++i) {
        t[i] = std::lround(base[i] * baseTickSeconds / tickSeconds);
        if (i > 0) t[i] = std::max({t[i], t[i - 1], 1L});
    }
    return t;
}

// Exponential approach: rate[i] = 1 - exp(-x / (samples[i] + offset)), with x and the offset
// fitted to the rates given for index 1 and index 127 (offset 0 when only index 1 is given).
// samples[i] is the segment's length in samples at the rate the anchors belong to; `scale`
// converts it to the rate of the table, so that a segment keeps its time. Index 0 jumps at once.
Table rates(const std::vector<double>& samples, long rate1, long rate127, double scale = 1.0) {
    const double a1 = -std::log1p(-rate1 / kTwo31);
    const double n1 = samples[1];
    double offset = 0.0;
    if (rate127 > 0) {
        const double a127 = -std::log1p(-rate127 / kTwo31);
        const double n127 = samples[127];
        offset = (a127 * n127 - a1 * n1) / (a1 - a127);
    }
    const double x = a1 * (n1 + offset);
    Table t(kIndices);
    t[0] = 2147483647;
    for (int i = 1; i < kIndices; ++i)
        t[i] = std::lround(-std::expm1(-x / ((samples[i] + offset) * scale)) * kTwo31);
    return t;
}

std::vector<double> samplesOf(const Table& ticks, double framesPerTick) {
    std::vector<double> samples(ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) samples[i] = framesPerTick * ticks[i];
    return samples;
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
    Table filterSustain;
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
        << ".filterSustainLevel = " << list(p.filterSustain) << ",\n"
        << "};\n\n";
    return out.str();
}

Pair noDepths() {
    return Pair{Table(kIndices, 0), Table(kIndices, 0)};
}

// Pool A of the two-pool engines: 44100 Hz, a control tick every 110 frames.
PoolSource poolA(const Table& ticks, double earlySamples, bool dls) {
    PoolSource a;
    a.exponent = exponent(24000.0 / 44100.0);
    a.ticks = ticks;
    a.rates = rates(samplesOf(ticks, 110.0), 28746814, 6569);
    a.early = earlyRelease(a.rates, earlySamples);
    a.lfo = lfoRates(0.5, 20.0, 44100.0);
    a.lfoDls = dls ? lfoRates(0.1, 20.0, 44100.0) : Table(kIndices, 0);
    a.pitch = pitchDepth();
    a.pitchDls = dls ? pitchDepthDls() : noDepths();
    a.modulation = modulationDepth();
    a.filter = filter(44100.0);
    a.filterSustain = levelCurve();
    return a;
}

// A pool B playing at `rate` Hz with a control tick every `tickFrames` frames; `pitchRate` is
// the rate its pitch is tuned for (the rate it is really heard at).
PoolSource poolB(const Table& baseTicks, double earlySeconds, double rate, double tickFrames,
                 double pitchRate) {
    constexpr double kBaseRate = 32000.0;
    constexpr double kBaseTickFrames = 128.0;
    PoolSource b;
    b.exponent = exponent(22050.0 / pitchRate);
    b.ticks = rescaleTicks(baseTicks, kBaseTickFrames / kBaseRate, tickFrames / rate);
    b.rates = rates(samplesOf(baseTicks, kBaseTickFrames), 46002604, 0, rate / kBaseRate);
    b.early = earlyRelease(b.rates, earlySeconds * rate);
    b.lfo = lfoRates(1.0, 100.0, rate);
    b.lfoDls = Table(kIndices, 0);
    b.pitch = pitchDepth();
    b.pitchDls = noDepths();
    b.modulation = modulationDepth();
    b.filter = filter(rate);
    b.filterSustain = levelCurve();
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr char kUsage[] =
        "usage: synth_tablegen OUTPUT.cpp\n"
        "  writes the synthesizer's fixed tables as C++ source\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (argc != 2) {
        std::cerr << kUsage;
        return 2;
    }

    const Table gain = gainCurve();
    const Table pan = panLaw();
    expect("P[-21]", pan[-21 + 64], 16383);

    const Table ticksA = poolATicks({{0, 1}, {1, 3}, {10, 39}, {56, 441}, {106, 4410}, {127, 17639}});
    const double earlySamples = earlyReleaseSamples(28746814, 28375);
    const double earlySeconds = earlySamples / 44100.0;
    const PoolSource a44 = poolA(ticksA, earlySamples, true);
    const PoolSource a41 = poolA(ticksA, earlySamples, false);
    expect("pool A R[1]", a44.rates[1], 28746814);
    expect("pool A R[127]", a44.rates[127], 6569);
    expect("pool A S[0]", a44.early[0], 32767);
    expect("pool A S[1]", a44.early[1], 28375);

    // Pool B's times, counted in the single-pool engines' 128-frame ticks at 32000 Hz.
    const Table baseB = poolBBaseTicks(ticksA, {{0, 0}, {1, 3}, {127, 11000}});

    // The two-pool engines render pool B in blocks of 320 frames, one tick each. Each block
    // becomes 440 frames at 44100 Hz, so pool B is heard at 32072.7 Hz: a pitch table for 32000 Hz
    // would leave every pool B note 3.9 cents sharp of pool A.
    const double heardB = 44100.0 * 320.0 / 440.0;
    const PoolSource b44 = poolB(baseB, earlySeconds, 32000.0, 320.0, heardB);
    const PoolSource b41 = b44;
    // The single-pool engines tick once per 128-frame block; 2.2 plays at 22050 Hz.
    const PoolSource b40 = poolB(baseB, earlySeconds, 32000.0, 128.0, 32000.0);
    const PoolSource b30 = b40;
    PoolSource b22 = poolB(baseB, earlySeconds, 22050.0, 128.0, 22050.0);
    // 2.2 takes its filter envelope's sustain target from a gentler curve, an octave over
    // 128 steps.
    b22.filterSustain = levelCurve(128.0);

    expect("pool B 4.0 C[0]", b40.ticks[0], 0);
    expect("pool B 4.0 C[1]", b40.ticks[1], 3);
    expect("pool B 4.0 C[127]", b40.ticks[127], 11000);
    expect("pool B 4.0 R[1]", b40.rates[1], 46002604);
    expect("pool B 4.4 R[1]", b44.rates[1], 46002604);

    if (g_failed) return 1;

    const std::vector<Table> taps512 = interpolationKernel512();
    std::ostringstream out;
    out << "// Generated by synth_tablegen; do not edit.\n"
        << "#include \"synthengine/EngineTables.h\"\n\n"
        << "namespace kel::synth::engine {\n\n"
        << "const std::array<std::int16_t, 128> kGainCurve = " << list(gain) << ";\n\n"
        << "const std::array<std::int16_t, 129> kPanLaw = " << list(pan) << ";\n\n"
        << "const std::array<std::int16_t, 257> kLevelCurve = " << list(levelCurve()) << ";\n\n"
        << "const std::array<std::int16_t, 513> kInterpolationKernel = " << list(interpolationKernel())
        << ";\n\n"
        << "const std::array<std::array<std::int16_t, 512>, 4> kInterpolationKernel512 = " << rows(taps512)
        << ";\n\n"
        << pool("kPoolATables44", a44) << pool("kPoolBTables44", b44) << pool("kPoolATables41", a41)
        << pool("kPoolBTables41", b41) << pool("kPoolBTables40", b40) << pool("kPoolBTables30", b30)
        << pool("kPoolBTables22", b22) << "}  // namespace kel::synth::engine\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << "GenerateTables: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
