#include "SampleConverter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>

namespace kel::synth::rom {

namespace {

// Windowed-sinc kernel for rates below the source rate, in units of the output's half band:
// the pass band ends at 0.9 of the new Nyquist frequency and the kernel spans 7.2 zero
// crossings each side, whatever the ratio, so one table serves every conversion.
constexpr double kKernelSpan = 7.2;
constexpr int kKernelSteps = 256;
constexpr double kPassBand = 0.9;
constexpr double kAnalysisWindowSeconds = 0.02;
constexpr double kAnalysisFloorDb = -70;

const std::vector<double>& kernelTable() {
    static const std::vector<double> table = [] {
        const int size = static_cast<int>(kKernelSpan * kKernelSteps) + 2;
        std::vector<double> t(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            const double u = static_cast<double>(i) / kKernelSteps;
            const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
            const double x = std::min(u / kKernelSpan, 1.0);
            const double blackman =
                0.42 + 0.5 * std::cos(std::numbers::pi * x) + 0.08 * std::cos(2 * std::numbers::pi * x);
            t[static_cast<std::size_t>(i)] = sinc * blackman;
        }
        return t;
    }();
    return table;
}

double kernel(double u) {
    u = std::abs(u) * kKernelSteps;
    const auto i = static_cast<std::size_t>(u);
    const std::vector<double>& t = kernelTable();
    if (i + 1 >= t.size()) return 0.0;
    const double f = u - static_cast<double>(i);
    return t[i] + f * (t[i + 1] - t[i]);
}

// The source as an endless signal: silence before it, its loop repeated after the loop end
// (or silence after a one-shot).
constexpr double kLoudnessSpanSeconds = 0.3;

struct Source {
    std::vector<double> points;
    bool looped = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;

    double at(std::int64_t n) const {
        if (n < 0) return 0.0;
        if (looped && n >= loopEnd) n = loopStart + (n - loopStart) % (loopEnd - loopStart);
        return n < static_cast<std::int64_t>(points.size()) ? points[static_cast<std::size_t>(n)] : 0.0;
    }
};

// Output sample j sits at source point j / ratio.
std::vector<double> resample(const Source& source, double ratio, std::int64_t count) {
    std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    if (ratio >= 1.0) {
        for (std::size_t j = 0; j < out.size(); ++j) out[j] = source.at(static_cast<std::int64_t>(j));
        return out;
    }
    const double band = kPassBand * ratio;  // cycles per source point x 2
    const double halfWidth = kKernelSpan / band;
    for (std::size_t j = 0; j < out.size(); ++j) {
        const double x = static_cast<double>(j) / ratio;
        const auto first = static_cast<std::int64_t>(std::ceil(x - halfWidth));
        const auto last = static_cast<std::int64_t>(std::floor(x + halfWidth));
        double sum = 0.0;
        for (std::int64_t n = first; n <= last; ++n)
            sum += source.at(n) * kernel((x - static_cast<double>(n)) * band);
        out[j] = sum * band;
    }
    return out;
}

double rms(const std::vector<double>& x, std::int64_t begin, std::int64_t end) {
    begin = std::clamp<std::int64_t>(begin, 0, static_cast<std::int64_t>(x.size()));
    end = std::clamp<std::int64_t>(end, begin, static_cast<std::int64_t>(x.size()));
    double sum = 0.0;
    for (std::int64_t i = begin; i < end; ++i)
        sum += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

// The level slope in dB per second of x[from, to) by a least-squares line through the levels of
// short windows, leaving out windows near silence.
double decaySlope(const std::vector<double>& x, std::int64_t from, std::int64_t to, double rate) {
    const auto window = std::max<std::int64_t>(1, static_cast<std::int64_t>(kAnalysisWindowSeconds * rate));
    const double reference = rms(x, from, from + window);
    if (reference <= 0.0) return 0.0;
    double n = 0, st = 0, sd = 0, stt = 0, std_ = 0;
    for (std::int64_t w = from; w + window <= to; w += window) {
        const double level = rms(x, w, w + window);
        if (level <= 0.0) break;
        const double db = 20.0 * std::log10(level / reference);
        if (db < kAnalysisFloorDb) break;
        const double t = static_cast<double>(w - from) / rate;
        n += 1;
        st += t;
        sd += db;
        stt += t * t;
        std_ += t * db;
    }
    if (n < 3) return 0.0;
    const double slope = (n * std_ - st * sd) / (n * stt - st * st);
    return std::min(slope, 0.0);
}

// How far the pitch of `a` (its start) lies from `expected` Hz, in cents: the lag of highest
// normalised autocorrelation near a multiple of eight (or, for low pitches, four) expected periods,
// so that content a few octaves below the root does not hide the period. None when `a` is not
// clearly periodic there or lies too far off.
std::optional<double> measureDetune(const std::vector<double>& a, double rate, double expected) {
    constexpr double kSearchCents = 60.0;
    constexpr double kLargestCorrection = 40.0;
    constexpr double kPeriodic = 0.8;
    // Below this many samples per period a false peak can win; such samples keep their tuning.
    constexpr double kShortestPeriod = 32.0;
    const double period = rate / expected;
    if (period < kShortestPeriod) return std::nullopt;
    // A multiple of eight periods where 30 ms hold them, else of four.
    const double eights = std::round(0.00375 * rate / period);
    const double periods = eights >= 1 ? 8.0 * eights : 4.0;
    const double centre = periods * period;
    const auto window = static_cast<std::size_t>(std::max(0.05 * rate, 2 * period));
    const auto low = static_cast<std::size_t>(std::floor(centre * std::exp2(-kSearchCents / 1200.0)));
    const auto high = static_cast<std::size_t>(std::ceil(centre * std::exp2(kSearchCents / 1200.0)));
    if (low < 2 || a.size() < window + high + 2) return std::nullopt;

    auto correlation = [&](std::size_t lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < window; ++i) {
            xy += a[i] * a[i + lag];
            xx += a[i] * a[i];
            yy += a[i + lag] * a[i + lag];
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::size_t best = low;
    double bestValue = -2.0;
    for (std::size_t lag = low; lag <= high; ++lag) {
        const double r = correlation(lag);
        if (r > bestValue) {
            bestValue = r;
            best = lag;
        }
    }
    if (bestValue < kPeriodic || best == low || best == high) return std::nullopt;
    const double r0 = correlation(best - 1), r2 = correlation(best + 1);
    const double denominator = r0 - 2 * bestValue + r2;
    const double shift = denominator != 0 ? std::clamp(0.5 * (r0 - r2) / denominator, -0.5, 0.5) : 0.0;
    const double cents = 1200.0 * std::log2(centre / (static_cast<double>(best) + shift));
    if (std::abs(cents) > kLargestCorrection) return std::nullopt;
    return cents;
}

// The last `count` samples before `end`.
std::vector<double> tail(const std::vector<double>& y, std::int64_t end, std::int64_t count) {
    end = std::clamp<std::int64_t>(end, 0, static_cast<std::int64_t>(y.size()));
    const std::int64_t from = std::max<std::int64_t>(0, end - count);
    return {y.begin() + from, y.begin() + end};
}

// The loop [loopStart, loopEnd) repeated to `count` samples: what a held note sustains on.
std::vector<double> repeatedLoop(const std::vector<double>& y, std::int64_t loopStart, std::int64_t loopEnd,
                                 std::int64_t count) {
    std::vector<double> a;
    if (loopStart >= loopEnd) return a;
    while (static_cast<std::int64_t>(a.size()) < count)
        for (std::int64_t i = loopStart; i < loopEnd; ++i) a.push_back(y[static_cast<std::size_t>(i)]);
    return a;
}

// The pitch of a held note, which a loop sets: a loop of a few cycles sounds at exactly its
// whole number of cycles per loop length (autocorrelation at whole lags would favour whole
// loops over the period); a longer loop is measured.
std::optional<double> loopDetune(const std::vector<double>& y, std::int64_t loopStart, std::int64_t loopEnd,
                                 double rate, double expected, std::int64_t span) {
    constexpr double kFewCycles = 16;
    constexpr double kLargestCorrection = 40.0;
    const auto loop = static_cast<double>(loopEnd - loopStart);
    const double cycles = loop * expected / rate;
    if (cycles > kFewCycles) return measureDetune(repeatedLoop(y, loopStart, loopEnd, span), rate, expected);
    const double cents = 1200.0 * std::log2(std::max(1.0, std::round(cycles)) / cycles);
    if (std::abs(cents) > kLargestCorrection) return std::nullopt;
    return cents;
}

}  // namespace

bool SampleRequest::operator<(const SampleRequest& o) const {
    return std::tie(sample, startOffset, endOffset, loopStartOffset, loopEndOffset, looped, rootFrequency) <
           std::tie(o.sample, o.startOffset, o.endOffset, o.loopStartOffset, o.loopEndOffset, o.looped,
                    o.rootFrequency);
}

namespace {

// The request's sample points as the zone plays them, a stereo pair mixed to mono.
std::vector<double> sourcePoints(const SoundFont& font, const SampleRequest& request, std::int64_t& start) {
    const Sf2Sample& header = font.samples.at(static_cast<std::size_t>(request.sample));
    const auto dataSize = static_cast<std::int64_t>(font.data.size());
    start = std::clamp<std::int64_t>(std::int64_t{header.start} + request.startOffset, 0, dataSize);
    const std::int64_t end =
        std::clamp<std::int64_t>(std::int64_t{header.end} + request.endOffset, start, dataSize);
    // A stereo pair of equal length plays as one mono sample.
    const Sf2Sample* partner = nullptr;
    if ((header.type == Sf2SampleType::Left || header.type == Sf2SampleType::Right) &&
        header.link < font.samples.size()) {
        const Sf2Sample& other = font.samples[header.link];
        if (other.end - other.start == header.end - header.start && other.sampleRate == header.sampleRate)
            partner = &other;
    }
    std::vector<double> points(static_cast<std::size_t>(end - start));
    for (std::int64_t i = start; i < end; ++i) {
        double v = font.data[static_cast<std::size_t>(i)];
        if (partner) {
            const std::int64_t j = std::int64_t{partner->start} + (i - header.start);
            if (j >= 0 && j < dataSize) v = 0.5 * (v + font.data[static_cast<std::size_t>(j)]);
        }
        points[static_cast<std::size_t>(i - start)] = v / 32768.0;
    }
    return points;
}

}  // namespace

std::vector<double> SampleConverter::powerCurve(const SoundFont& font, const SampleRequest& request,
                                                double stepSeconds, double seconds) {
    std::int64_t start = 0;
    const std::vector<double> points = sourcePoints(font, request, start);
    const double rate = font.samples.at(static_cast<std::size_t>(request.sample)).sampleRate;
    const auto step = std::max<std::int64_t>(1, static_cast<std::int64_t>(stepSeconds * rate));
    const auto count =
        std::min(static_cast<std::int64_t>(points.size()), static_cast<std::int64_t>(seconds * rate));
    std::vector<double> power;
    for (std::int64_t i = 0; i + step <= count; i += step) {
        const double r = rms(points, i, i + step);
        power.push_back(r * r);
    }
    return power;
}

ConvertedSample SampleConverter::convert(const SoundFont& font, const SampleRequest& request,
                                         const ConversionLimits& limits) {
    const Sf2Sample& header = font.samples.at(static_cast<std::size_t>(request.sample));
    const double sourceRate = header.sampleRate;
    std::int64_t start = 0;
    Source source;
    source.points = sourcePoints(font, request, start);
    const auto length = static_cast<std::int64_t>(source.points.size());
    const std::int64_t loopStart = std::int64_t{header.loopStart} + request.loopStartOffset - start;
    const std::int64_t loopEnd = std::int64_t{header.loopEnd} + request.loopEndOffset - start;
    source.looped = request.looped && 0 <= loopStart && loopStart + 2 <= loopEnd && loopEnd <= length;
    source.loopStart = source.looped ? loopStart : 0;
    source.loopEnd = source.looped ? loopEnd : 0;

    const double f0 = std::max(request.rootFrequency, 1.0);
    const double wanted =
        std::min(std::clamp(f0 * limits.ratePerHertz, limits.minRate, limits.maxRate), sourceRate);

    ConvertedSample out;
    std::vector<double> y;
    std::int64_t outLoopStart = 0, outLoopEnd = 0;
    const std::int64_t soundEnd = source.looped ? source.loopEnd : length;
    if (source.looped && static_cast<double>(loopEnd) / sourceRate <= limits.maxSeconds) {
        // The sample's own loop fits: keep it, with a rate that makes the loop a whole number of
        // output samples so that it stays seamless and in tune.
        const std::int64_t loop = source.loopEnd - source.loopStart;
        const std::int64_t newLoop =
            std::clamp<std::int64_t>(std::llround(static_cast<double>(loop) * wanted / sourceRate),
                                     std::min<std::int64_t>(loop, 4), loop);
        const double ratio = static_cast<double>(newLoop) / static_cast<double>(loop);
        out.rate = sourceRate * ratio;
        outLoopStart = static_cast<std::int64_t>(std::ceil(static_cast<double>(source.loopStart) * ratio));
        outLoopEnd = outLoopStart + newLoop;
        y = resample(source, ratio, outLoopEnd);
    } else if (static_cast<double>(soundEnd) / sourceRate > limits.maxSeconds) {
        // Too long: cut it and loop whole cycles of the pitch it has at the cut, cross-fading the
        // loop's end into what precedes its start. The envelope carries on the decay that was cut
        // away.
        const auto cutGuess = static_cast<std::int64_t>(limits.maxSeconds * sourceRate);
        const std::optional<double> held = measureDetune(
            tail(source.points, cutGuess, static_cast<std::int64_t>(0.15 * sourceRate)), sourceRate, f0);
        const double pitch = f0 * std::exp2(held.value_or(0.0) / 1200.0);
        const int cycles = std::max(1, static_cast<int>(std::lround(limits.loopSeconds * pitch)));
        const std::int64_t newLoop = std::max<std::int64_t>(8, std::llround(cycles * wanted / pitch));
        out.rate = std::min(static_cast<double>(newLoop) * pitch / cycles, sourceRate);
        const double ratio = out.rate / sourceRate;
        const std::int64_t cut =
            std::max<std::int64_t>(2 * newLoop, static_cast<std::int64_t>(limits.maxSeconds * out.rate));
        y = resample(source, ratio, cut);
        outLoopEnd = cut;
        outLoopStart = cut - newLoop;
        const std::int64_t fade = std::min(newLoop, outLoopStart);
        for (std::int64_t i = 0; i < fade; ++i) {
            const double w = static_cast<double>(i + 1) / static_cast<double>(fade);
            auto& v = y[static_cast<std::size_t>(outLoopEnd - fade + i)];
            v = (1.0 - w) * v + w * y[static_cast<std::size_t>(outLoopStart - fade + i)];
        }
        const auto sourceCut = static_cast<std::int64_t>(static_cast<double>(cut) / ratio);
        out.cutSeconds = static_cast<double>(cut) / out.rate;
        out.lostDecayDbPerSecond = decaySlope(source.points, sourceCut, soundEnd, sourceRate);
        if (source.looped) {
            const auto window = static_cast<std::int64_t>(0.05 * sourceRate);
            const double atCut = rms(source.points, sourceCut - window, sourceCut);
            const double atLoop = rms(source.points, source.loopStart, source.loopEnd);
            out.loopLevel = atCut > 0 ? std::min(1.0, atLoop / atCut) : 1.0;
        } else {
            // A one-shot ends where its data ends: fall at least 60 dB by then.
            const double remaining = static_cast<double>(soundEnd - sourceCut) / sourceRate;
            out.soundSeconds = static_cast<double>(soundEnd) / sourceRate;
            out.tailDecayDbPerSecond = out.lostDecayDbPerSecond;
            out.lostDecayDbPerSecond = std::min(out.lostDecayDbPerSecond, -60.0 / std::max(remaining, 0.01));
            out.loopLevel = 0;
        }
    } else {
        out.oneShot = true;
        out.rate = wanted;
        y = resample(
            source, out.rate / sourceRate,
            static_cast<std::int64_t>(std::ceil(static_cast<double>(length) * out.rate / sourceRate)));
        y.resize(y.size() + kSilentLoopSamples, 0.0);
        outLoopEnd = static_cast<std::int64_t>(y.size());
        outLoopStart = outLoopEnd - kSilentLoopSamples;
    }
    // The pitch that most of a note sounds at: the median over the attack, the early sustain and
    // what a held note plays (its loop), where the sample is loud enough to tell.
    std::vector<double> pitches;
    const auto span = static_cast<std::int64_t>(0.15 * out.rate);
    double loudest = 0;
    for (std::int64_t i = 0; i + span / 3 <= static_cast<std::int64_t>(y.size()); i += span / 3)
        loudest = std::max(loudest, rms(y, i, i + span / 3));
    const std::int64_t body = out.oneShot ? outLoopStart : outLoopStart + (outLoopEnd - outLoopStart) / 2;
    for (const double start : {0.06, 0.15}) {
        const auto end = static_cast<std::int64_t>(start * out.rate) + span;
        if (end > body) continue;
        const std::vector<double> part = tail(y, end, span);
        if (rms(part, 0, static_cast<std::int64_t>(part.size())) < 0.25 * loudest) continue;
        if (const auto cents = measureDetune(part, out.rate, f0)) pitches.push_back(*cents);
    }
    const std::optional<double> sustained = out.oneShot
                                                ? measureDetune(tail(y, outLoopStart, span), out.rate, f0)
                                                : loopDetune(y, outLoopStart, outLoopEnd, out.rate, f0, span);
    if (sustained) pitches.push_back(*sustained);
    // Corrected only where the measurements agree: a pitch that wanders is left as the sound font
    // tunes it.
    constexpr double kAgreement = 12.0;
    std::sort(pitches.begin(), pitches.end());
    if (!pitches.empty() && pitches.back() - pitches.front() <= kAgreement)
        out.detuneCents = pitches[(pitches.size() - 1) / 2];

    double peak = 0.0;
    for (double v : y) peak = std::max(peak, std::abs(v));
    out.gain = std::min(peak, 1.0);
    // What the lower rate took away from the sound's loudness (the bright content of cymbals,
    // hi-hats and noises) is made up in its gain, measured over its first tenths of a second.
    const double loudnessSpan = std::min(kLoudnessSpanSeconds, static_cast<double>(y.size()) / out.rate);
    const double kept = rms(y, 0, static_cast<std::int64_t>(loudnessSpan * out.rate));
    const double whole = rms(source.points, 0, static_cast<std::int64_t>(loudnessSpan * sourceRate));
    if (kept > 0 && whole > kept) out.gain *= std::min(limits.largestMakeUp, whole / kept);
    const double scale = peak > 0.0 ? 127.0 / peak : 0.0;
    out.length = static_cast<int>(y.size());
    out.loopStart = static_cast<int>(outLoopStart);
    out.loopEnd = static_cast<int>(outLoopEnd);
    out.data.reserve(y.size() + static_cast<std::size_t>(limits.guardSamples));
    for (double v : y)
        out.data.push_back(static_cast<std::int8_t>(std::clamp(std::lround(v * scale), -127L, 127L)));
    // Guard samples repeat the loop's start (silence for one-shots).
    const int loop = out.loopEnd - out.loopStart;
    for (int i = 0; i < limits.guardSamples; ++i)
        out.data.push_back(loop > 0 ? out.data[static_cast<std::size_t>(out.loopStart + i % loop)] : 0);
    return out;
}

}  // namespace kel::synth::rom
