/*
 * Synthesises a complete General MIDI sound font in memory from arithmetic alone, so the result is
 * the same on every run. Waveforms are computed as doubles and appended as 16-bit points to one
 * shared data array. Instrument zones then refer to them by index, and presets refer to the
 * instruments by index. Samples must therefore be added first, in the order of the sample enum,
 * because the family table and the drum zones use those numbers directly.
 */
#include "GeneratedSoundFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace kel::synth::rom {

namespace {

constexpr int kCycle = 64;
constexpr std::uint32_t kCycleRate = 16744;  // 64 samples per cycle of middle C
constexpr std::uint32_t kNoiseRate = 22050;

// Values are positions in the font's sample list, so make() must add the samples in exactly this
// order; the indices addSample() returns there are not checked.
enum SampleIndex { kSine, kSaw, kSquare, kTriangle, kPulse, kNoiseBurst, kThump, kNoiseLoop };

// Timecents are 1200 * log2(seconds): -12000 is about 1 ms, 1200 is 2 s. Sustain is attenuation,
// so 0 holds full level and 600 drops 60 dB.
struct Family {
    int sample;
    int attack, decay, sustain, release;  // timecents, timecents, centibels, timecents
    int cutoff;                           // absolute cents
};

// One per group of eight General MIDI programs.
constexpr std::array<Family, 16> kFamilies = {{
    {kSaw, -12000, 700, 600, -1200, 9000},          // piano
    {kTriangle, -12000, 1200, 400, -1200, 13500},   // chromatic percussion
    {kSquare, -12000, -12000, 0, -2400, 9600},      // organ
    {kSaw, -12000, 400, 500, -1800, 8400},          // guitar
    {kTriangle, -12000, 600, 200, -2400, 7200},     // bass
    {kSaw, -2400, -12000, 0, -1200, 9600},          // strings
    {kSaw, -3000, -12000, 0, -1200, 9000},          // ensemble
    {kSquare, -4000, -12000, 0, -2400, 9000},       // brass
    {kPulse, -4000, -12000, 0, -2400, 9000},        // reed
    {kSine, -3600, -12000, 0, -2400, 13500},        // pipe
    {kSaw, -12000, -12000, 0, -2400, 13500},        // synth lead
    {kTriangle, -1200, -12000, 0, 0, 8400},         // synth pad
    {kSquare, -2400, 1200, 300, 0, 9000},           // synth effects
    {kPulse, -12000, 600, 600, -1800, 9600},        // ethnic
    {kTriangle, -12000, -600, 1440, -2400, 13500},  // percussive
    {kNoiseLoop, -2400, -12000, 0, -1200, 13500},   // sound effects
}};

constexpr std::array<int, 8> kThumpKeys = {35, 36, 41, 43, 45, 47, 48, 50};

// Phase runs from 0 up to, but not including, 1. Triangle climbs from -1 to 1 at phase 0.5 and
// returns; the default case is the quarter-width pulse.
double shape(int sample, double phase) {
    switch (sample) {
        case kSine:
            return std::sin(2.0 * std::numbers::pi * phase);
        case kSaw:
            return 2.0 * phase - 1.0;
        case kSquare:
            return phase < 0.5 ? 1.0 : -1.0;
        case kTriangle:
            return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        default:
            return phase < 0.25 ? 1.0 : -1.0;
    }
}

class Builder {
public:
    SoundFont font;

    int addSample(const std::vector<double>& points, std::uint32_t rate, int key, bool looped) {
        Sf2Sample s;
        s.name = "generated";
        s.start = static_cast<std::uint32_t>(font.data.size());
        // The factor 24000 leaves headroom below 32767. Nothing clamps here, so points must stay
        // within about ±1.36.
        for (double v : points) font.data.push_back(static_cast<std::int16_t>(std::lround(v * 24000.0)));
        s.end = static_cast<std::uint32_t>(font.data.size());
        // A one-shot gets an empty loop at its end.
        s.loopStart = looped ? s.start : s.end;
        s.loopEnd = s.end;
        // The sound font format asks for 46 zero points after each sample; they lie beyond `end`
        // and are not part of the sound.
        font.data.insert(font.data.end(), 46, 0);
        s.sampleRate = rate;
        s.originalPitch = key;
        font.samples.push_back(s);
        return static_cast<int>(font.samples.size()) - 1;
    }

    int addInstrument(std::vector<GeneratorSet> zones) {
        Sf2Instrument instrument;
        instrument.name = "generated";
        instrument.zones.zones = std::move(zones);
        font.instruments.push_back(std::move(instrument));
        return static_cast<int>(font.instruments.size()) - 1;
    }

    void addPreset(int bank, int program, int instrument) {
        Sf2Preset preset;
        preset.name = "generated";
        preset.bank = bank;
        preset.program = program;
        GeneratorSet zone;
        zone.set(kInstrument, instrument);
        preset.zones.zones.push_back(zone);
        font.presets.push_back(std::move(preset));
    }
};

// Calls f once per index in ascending order, which the noise and thump generators rely on because
// they carry state between calls.
std::vector<double> generate(int count, const std::function<double(int)>& f) {
    std::vector<double> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = f(i);
    return out;
}

}  // namespace

SoundFont GeneratedSoundFont::make() {
    Builder b;
    for (int s = kSine; s <= kPulse; ++s)
        b.addSample(generate(kCycle, [s](int i) { return shape(s, static_cast<double>(i) / kCycle); }),
                    kCycleRate, 60, true);
    std::uint32_t seed = 1;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits give a value in [-1, 1); the low bits of such a generator repeat too
        // quickly to use.
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    const int burst = static_cast<int>(0.4 * kNoiseRate);
    // The level falls to e^-8, about -69 dB, by the last point, so the unlooped sample ends
    // without a click.
    b.addSample(generate(burst, [&](int i) { return noise() * std::exp(-8.0 * i / burst); }), kNoiseRate, 60,
                false);
    // A thump at 110 Hz (key 45) falling an octave as it decays.
    const int thump = static_cast<int>(0.3 * kNoiseRate);
    double phase = 0;
    b.addSample(generate(thump,
                         [&](int i) {
                             const double t = static_cast<double>(i) / thump;
                             // The frequency changes at each point, so phase is accumulated;
                             // multiplying the current frequency by time would give the wrong
                             // pitch.
                             phase += 110.0 * std::exp2(-t) / kNoiseRate;
                             return std::sin(2.0 * std::numbers::pi * phase) * std::exp(-5.0 * t);
                         }),
                kNoiseRate, 45, false);
    b.addSample(generate(static_cast<int>(0.5 * kNoiseRate), [&](int) { return 0.7 * noise(); }), kNoiseRate,
                60, true);

    for (int family = 0; family < 16; ++family) {
        const Family& f = kFamilies[static_cast<std::size_t>(family)];
        GeneratorSet zone;
        zone.set(kSampleId, f.sample);
        zone.set(kSampleModes, 1);
        zone.set(kAttackVolEnv, f.attack);
        zone.set(kDecayVolEnv, f.decay);
        zone.set(kSustainVolEnv, f.sustain);
        zone.set(kReleaseVolEnv, f.release);
        zone.set(kInitialFilterFc, f.cutoff);
        zone.set(kVibLfoToPitch, 10);
        // -200 cents relative to 8.176 Hz is a vibrato of about 7.3 Hz, 10 cents deep.
        zone.set(kFreqVibLfo, -200);
        const int instrument = b.addInstrument({zone});
        for (int program = family * 8; program < family * 8 + 8; ++program)
            b.addPreset(0, program, instrument);
    }

    std::vector<GeneratorSet> drums;
    for (int key = 27; key <= 87; ++key) {
        GeneratorSet zone;
        zone.setRange(kKeyRange, key, key);
        const bool thumpKey = std::find(kThumpKeys.begin(), kThumpKeys.end(), key) != kThumpKeys.end();
        zone.set(kSampleId, thumpKey ? kThump : kNoiseBurst);
        // With no key scaling and the root on the key itself, only the coarse tuning shifts the
        // pitch.
        zone.set(kScaleTuning, 0);
        zone.set(kOverridingRootKey, key);
        // Toms and kicks rise with the key; noise gets brighter.
        zone.set(kCoarseTune, thumpKey ? (key - 45) / 2 : 0);
        zone.set(kInitialFilterFc, thumpKey ? 13500 : 6000 + 100 * (key - 27));
        drums.push_back(zone);
    }
    b.addPreset(128, 0, b.addInstrument(std::move(drums)));
    // A member of a local is not moved implicitly on return, so without std::move the whole font
    // would be copied.
    return std::move(b.font);
}

}  // namespace kel::synth::rom
