#include "Articulation.h"

#include <algorithm>
#include <cmath>

namespace kel::synth::rom {

namespace {

// Sound-font times are timecents; a level fall of 100 dB over a volume decay or release time
// is an exponential approach with a time constant of that time / ln(10^5).
constexpr double kVolumeFallNepers = 11.5129;
// Modulation envelopes fall linearly; three time constants cover most of the way.
constexpr double kModulationTimeConstants = 3.0;
// Attenuation as the sound font's reference player applies it.
constexpr double kAttenuationFactor = 0.4;
constexpr double kShortestTime = 0.001;
constexpr double kShortestRelease = 0.005;
// A sustain level below this (-60 dB) lets the sound die away.
constexpr double kSilentSustain = 0.001;
constexpr double kNoFilterNote = 112;
constexpr double kWidestFilterSweepCents = 2350;

double seconds(int timecents) {
    return timecents <= -12000 ? kShortestTime : std::max(kShortestTime, std::exp2(timecents / 1200.0));
}

double hertz(int cents) {
    return 8.176 * std::exp2(cents / 1200.0);
}

int rootKeyOf(const SoundFont& font, const ResolvedZone& zone) {
    if (zone[kOverridingRootKey] >= 0 && zone[kOverridingRootKey] <= 127) return zone[kOverridingRootKey];
    const int original = font.samples[static_cast<std::size_t>(zone.sample)].originalPitch;
    return original <= 127 ? original : 60;
}

double correctionCents(const SoundFont& font, const ResolvedZone& zone) {
    return font.samples[static_cast<std::size_t>(zone.sample)].pitchCorrection;
}

Lfo lfo(const ResolvedZone& zone, Generator frequency, Generator delay) {
    Lfo l;
    l.rate = hertz(zone[frequency]);
    l.delay = zone[delay] <= -12000 ? 0.0 : seconds(zone[delay]);
    return l;
}

}  // namespace

SampleRequest ArticulationBuilder::sampleRequest(const SoundFont& font, const ResolvedZone& zone) {
    SampleRequest r;
    r.sample = zone.sample;
    r.startOffset = zone[kStartAddrsOffset] + 32768 * zone[kStartAddrsCoarseOffset];
    r.endOffset = zone[kEndAddrsOffset] + 32768 * zone[kEndAddrsCoarseOffset];
    r.loopStartOffset = zone[kStartloopAddrsOffset] + 32768 * zone[kStartloopAddrsCoarseOffset];
    r.loopEndOffset = zone[kEndloopAddrsOffset] + 32768 * zone[kEndloopAddrsCoarseOffset];
    r.looped = (zone[kSampleModes] & 1) != 0;
    // The pitch at which the zone plays its root key in tune, tuning generators included: sound
    // fonts also use coarse and fine tuning to correct a sample's pitch.
    const int root = rootKeyOf(font, zone);
    const double natural = root - pitchShift(font, zone, root);
    r.rootFrequency = 440.0 * std::exp2((natural - 69.0) / 12.0);
    return r;
}

double ArticulationBuilder::pitchShift(const SoundFont& font, const ResolvedZone& zone, int key) {
    const int root = rootKeyOf(font, zone);
    return (key - root) * zone[kScaleTuning] / 100.0 + zone[kCoarseTune] +
           (zone[kFineTune] + correctionCents(font, zone)) / 100.0;
}

double ArticulationBuilder::naturalKey(const SoundFont& font, const ResolvedZone& zone,
                                       const ConvertedSample& sample, int key) {
    return key - pitchShift(font, zone, key) + sample.detuneCents.value_or(0.0) / 100.0;
}

ConvertedSample ArticulationBuilder::timedAtKey(const SoundFont& font, const ResolvedZone& zone,
                                                const ConvertedSample& sample, int key) {
    const double speed = std::exp2((key - naturalKey(font, zone, sample, key)) / 12.0);
    ConvertedSample timed;
    timed.length = sample.length;
    timed.loopStart = sample.loopStart;
    timed.loopEnd = sample.loopEnd;
    timed.oneShot = sample.oneShot;
    timed.rate = sample.rate * speed;
    timed.gain = sample.gain;
    timed.cutSeconds = sample.cutSeconds / speed;
    timed.lostDecayDbPerSecond = sample.lostDecayDbPerSecond * speed;
    timed.loopLevel = sample.loopLevel;
    timed.soundSeconds = sample.soundSeconds / speed;
    timed.tailDecayDbPerSecond = sample.tailDecayDbPerSecond * speed;
    timed.detuneCents = sample.detuneCents;
    return timed;
}

Envelope ArticulationBuilder::volumeEnvelope(const ResolvedZone& zone, int key) {
    Envelope v;
    v.attack = seconds(zone[kAttackVolEnv]);
    v.hold = zone[kHoldVolEnv] <= -12000
                 ? 0.0
                 : seconds(zone[kHoldVolEnv] + zone[kKeynumToVolEnvHold] * (60 - key));
    v.decayTau = seconds(zone[kDecayVolEnv] + zone[kKeynumToVolEnvDecay] * (60 - key)) / kVolumeFallNepers;
    v.sustain = std::pow(10.0, -std::clamp(zone[kSustainVolEnv], 0, 1440) / 200.0);
    v.releaseTau = std::max(kShortestRelease, seconds(zone[kReleaseVolEnv]) / kVolumeFallNepers);
    return v;
}

namespace {

constexpr double kDbPerNeper = 8.685889638;

// The level in dB that a zone sounds at `t` seconds after its onset, released at `off`: its
// volume envelope, and after a cut the decay that the sample had there (down to the level of its
// own loop, or until a one-shot's data ends).
double soundLevelDb(const Envelope& e, const ConvertedSample& sample, double t, double off) {
    const double duration = sample.length / std::max(sample.rate, 1.0);
    if (sample.oneShot && t >= duration) return -200.0;
    if (sample.soundSeconds > 0 && t >= sample.soundSeconds) return -200.0;
    const double sustainDb = 20.0 * std::log10(std::max(e.sustain, 1e-5));
    auto held = [&](double at) {
        const double decayStart = e.attack + e.hold;
        return at < decayStart ? 0.0 : std::max(sustainDb, -kDbPerNeper * (at - decayStart) / e.decayTau);
    };
    double db = t <= off ? held(t) : held(off) - kDbPerNeper * (t - off) / e.releaseTau;
    if (sample.cutSeconds > 0 && t > sample.cutSeconds) {
        const double slope =
            sample.soundSeconds > 0 ? sample.tailDecayDbPerSecond : sample.lostDecayDbPerSecond;
        double fall = std::min(0.0, slope) * (t - sample.cutSeconds);
        if (sample.loopLevel > 0) fall = std::max(fall, 20.0 * std::log10(sample.loopLevel));
        db += fall;
    }
    return std::max(db, -200.0);
}

// The first time from `from` (in steps of 5 ms, up to 30 s) at which the level has fallen by
// `db`; negative when it never does.
template <class Level>
double timeToFall(Level&& level, double from, double db) {
    const double start = level(from);
    for (double t = from; t < 30.0; t += 0.005)
        if (level(t) <= start - db) return t;
    return -1.0;
}

// The decay that a cut took away, folded into the envelope of a sound that holds: it decays
// from the cut on as the sample did (down to the level of the sample's own loop), also through
// its release; and a one-shot that would hold on past its end closes when the sample ends.
void foldCut(Envelope& v, const ConvertedSample& sample) {
    // What the cut took away: the envelope decays from the cut on as the sample did.
    if (sample.cutSeconds > 0 && sample.lostDecayDbPerSecond < -0.5) {
        const double natural = 8.6859 / -sample.lostDecayDbPerSecond;
        const double remaining = sample.oneShot ? 0.0 : std::min(1.0, sample.loopLevel);
        if (v.sustain >= 0.9) {
            v.hold = std::max(v.hold, sample.cutSeconds - v.attack);
            v.decayTau = natural;
            v.sustain = remaining;
        } else {
            // A sound that dies away decays from the cut on, also while its envelope holds.
            if (v.sustain < kSilentSustain)
                v.hold = std::min(v.hold, std::max(0.0, sample.cutSeconds - v.attack));
            v.decayTau = 1.0 / (1.0 / v.decayTau + 1.0 / natural);
            v.sustain *= remaining;
        }
        // The sample goes on decaying after a note off too, while its release runs.
        if (remaining < 0.9)
            v.releaseTau = std::max(kShortestRelease, 1.0 / (1.0 / v.releaseTau + 1.0 / natural));
    }
    // A one-shot that would hold on past its end: close the envelope when the sample ends.
    if (sample.oneShot && v.sustain > 0.01) {
        const double duration = sample.length / std::max(sample.rate, 1.0);
        v.hold = std::max(v.hold, duration - v.attack);
        v.decayTau = std::min(v.decayTau, 0.05);
        v.sustain = 0;
    }
}

}  // namespace

Envelope ArticulationBuilder::fittedEnvelope(const Envelope& e, const ConvertedSample& sample,
                                             double releasedAt) {
    Envelope out = e;
    // Full level, then one exponential fall through the 20 dB and the 60 dB points of the
    // sound's own fall.
    auto level = [&](double t) { return soundLevelDb(e, sample, t, releasedAt); };
    const double t20 = timeToFall(level, 0.0, 20.0);
    const double t60 = timeToFall(level, 0.0, 60.0);
    if (t20 >= 0 && t60 >= 0) {
        const double dbPerSecond = 40.0 / std::max(t60 - t20, 0.01);
        const double fallStart = std::max(0.0, t20 - 20.0 / dbPerSecond);
        out.hold = std::max(0.0, fallStart - e.attack);
        out.decayTau = kDbPerNeper / dbPerSecond;
        out.sustain = 0;
    } else if (t20 >= 0) {
        out.hold = std::max(0.0, t20 - e.attack);
        out.decayTau = kDbPerNeper * 30.0 / 60.0;
        out.sustain = 0;
    }
    // The release of a short hit: the fall from the note off, fitted through it by least
    // squares until the sound has fallen 60 dB (or for 3 s).
    constexpr double kHit = 0.1;
    auto afterHit = [&](double t) {
        return soundLevelDb(e, sample, kHit + t, kHit) - soundLevelDb(e, sample, kHit, kHit);
    };
    double tt = 0, tl = 0;
    for (double t = 0.005; t < 3.0; t += 0.005) {
        const double db = std::max(afterHit(t), -60.0);
        tt += t * t;
        tl += t * db;
        if (db <= -60.0) break;
    }
    if (tl < 0) out.releaseTau = std::max(kShortestRelease, kDbPerNeper * tt / -tl);
    return out;
}

double ArticulationBuilder::levelDb(const SoundFont& font, const ResolvedZone& zone,
                                    const std::vector<double>& power, int key) {
    constexpr double kNote = 0.4, kWindow = 0.05;
    const double speed = std::exp2((key - naturalKey(font, zone, ConvertedSample{}, key)) / 12.0);
    const auto span = std::min(power.size(), static_cast<std::size_t>(kNote * speed / kLevelStepSeconds));
    const auto window = std::clamp(static_cast<std::size_t>(kWindow * speed / kLevelStepSeconds),
                                   std::size_t{1}, std::max<std::size_t>(span, 1));
    double sum = 0, loudest = 0;
    for (std::size_t i = 0; i < span; ++i) {
        sum += power[i];
        if (i >= window) sum -= power[i - window];
        loudest = std::max(loudest, sum / static_cast<double>(window));
    }
    return 10.0 * std::log10(std::max(loudest, 1e-12)) -
           std::clamp(zone[kInitialAttenuation], 0, 1440) * kAttenuationFactor / 10.0 -
           std::clamp(zone[kInitialFilterQ], 0, 960) / 20.0;
}

Articulation ArticulationBuilder::build(const SoundFont& font, const ResolvedZone& zone,
                                        const ConvertedSample& sample, int key) {
    Articulation a;
    a.rootKey = rootKeyOf(font, zone);
    a.naturalKey = naturalKey(font, zone, sample, a.rootKey);
    a.scale = zone[kScaleTuning] / 100.0;
    const double attenuation = std::clamp(zone[kInitialAttenuation], 0, 1440) * kAttenuationFactor;
    a.gain = sample.gain * std::pow(10.0, -attenuation / 200.0);

    a.volume = volumeEnvelope(zone, key);
    Envelope& v = a.volume;
    // A one-shot that was cut falls as the whole sound does, to silence where its data ended.
    const ConvertedSample timed = timedAtKey(font, zone, sample, key);
    if (timed.cutSeconds > 0 && timed.soundSeconds > 0)
        a.volume = fittedEnvelope(a.volume, timed, std::numeric_limits<double>::infinity());
    else
        foldCut(v, timed);

    Envelope& m = a.modulation;
    m.attack = seconds(zone[kAttackModEnv]);
    m.hold = zone[kHoldModEnv] <= -12000
                 ? 0.0
                 : seconds(zone[kHoldModEnv] + zone[kKeynumToModEnvHold] * (60 - key));
    m.decayTau =
        seconds(zone[kDecayModEnv] + zone[kKeynumToModEnvDecay] * (60 - key)) / kModulationTimeConstants;
    m.sustain = 1.0 - std::clamp(zone[kSustainModEnv], 0, 1000) / 1000.0;
    m.releaseTau = std::max(kShortestRelease, seconds(zone[kReleaseModEnv]) / kModulationTimeConstants);
    a.modulationToPitchCents = zone[kModEnvToPitch];
    a.modulationToFilterCents = zone[kModEnvToFilterFc];

    a.cutoffNote = std::clamp(zone[kInitialFilterFc], 1500, 13500) / 100.0;
    // The engines' filter envelopes open the filter by about two octaves at most. A wider sweep
    // keeps its width up to that, and the rest is shared: half raises the cutoff, half is given
    // up at the peak, so that notes high above the cutoff still sound through the attack.
    if (a.modulationToFilterCents > kWidestFilterSweepCents) {
        a.cutoffNote += (a.modulationToFilterCents - kWidestFilterSweepCents) / 200.0;
        a.modulationToFilterCents = kWidestFilterSweepCents;
    }
    const double lowestCutoff = a.cutoffNote + std::min(0.0, a.modulationToFilterCents / 100.0);
    a.filtered = a.cutoffNote < kNoFilterNote || lowestCutoff < kNoFilterNote;
    a.resonanceDb = std::clamp(zone[kInitialFilterQ], 0, 960) / 10.0;
    // A resonant filter lowers the level it passes by half its peak's height (in dB), as the
    // sound font's reference player does; without it, resonant leads and pads play louder than
    // their neighbours by about that much.
    a.gain *= std::pow(10.0, -a.resonanceDb / 40.0);

    a.vibrato = lfo(zone, kFreqVibLfo, kDelayVibLfo);
    a.vibrato.pitchCents = zone[kVibLfoToPitch];
    a.modulationLfo = lfo(zone, kFreqModLfo, kDelayModLfo);
    a.modulationLfo.pitchCents = zone[kModLfoToPitch];
    a.modulationLfo.filterCents = zone[kModLfoToFilterFc];
    a.modulationLfo.volumeCentibels = zone[kModLfoToVolume];
    return a;
}

}  // namespace kel::synth::rom
