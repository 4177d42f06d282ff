#pragma once
// What a sound-font zone asks of a voice, in physical units (seconds, linear levels, cents,
// notes), before it is written into any engine's region bytes. Times are evaluated for one key,
// so key-dependent envelope generators apply to the region that the key falls in.

#include "SampleConverter.h"
#include "ZoneResolver.h"

namespace kel::synth::rom {

struct Envelope {
    double attack = 0;    // seconds from start level to full
    double hold = 0;      // seconds at full before the decay
    double decayTau = 0;  // time constant of the approach to the sustain level
    double sustain = 1;   // share of full: linear amplitude (volume) or of the depth (modulation)
    double releaseTau = 0.01;
};

struct Lfo {
    double rate = 8.176;  // Hz
    double delay = 0;     // seconds
    double pitchCents = 0;
    double filterCents = 0;
    double volumeCentibels = 0;
};

struct Articulation {
    // Pitch: the sample plays at its own rate at `naturalKey` (fractional), and `scale` of a
    // semitone per key away from `rootKey`.
    int rootKey = 60;
    double naturalKey = 60;
    double scale = 1;
    double gain = 1;  // linear, sample normalisation and attenuation together
    Envelope volume;
    Envelope modulation;
    double modulationToPitchCents = 0;
    double modulationToFilterCents = 0;
    bool filtered = false;
    double cutoffNote = 135;  // note number of the low-pass cutoff
    double resonanceDb = 0;
    Lfo vibrato;
    Lfo modulationLfo;
};

class ArticulationBuilder {
public:
    // The sample request of a zone: its sample, address offsets, loop mode and natural pitch.
    static SampleRequest sampleRequest(const SoundFont& font, const ResolvedZone& zone);

    // The zone's articulation at `key`, with the converted sample's level and the decay that
    // cutting it lost folded into gain and volume envelope.
    static Articulation build(const SoundFont& font, const ResolvedZone& zone, const ConvertedSample& sample,
                              int key);

    // How loud a short note of the zone sounds at `key` (dB of full scale): the loudest 50 ms of
    // what the note's first 0.4 s play of its sample (fewer of the sample's seconds below its
    // pitch, more above), with the zone's attenuation and resonance applied as build() applies
    // them. `power` is the sample's powerCurve in steps of kLevelStepSeconds.
    static constexpr double kLevelStepSeconds = 0.001;
    static constexpr double kLevelCurveSeconds = 2.0;
    static double levelDb(const SoundFont& font, const ResolvedZone& zone, const std::vector<double>& power,
                          int key);

    // The zone's own volume envelope at `key` (key-number-to-hold and -decay applied).
    static Envelope volumeEnvelope(const ResolvedZone& zone, int key);

    // A volume envelope `e` over its converted sample as the engines can play a sound that dies
    // away (drums, and one-shots whose sample was cut): full level, then one fall to silence through
    // the points where the sound itself (the envelope, and after a cut the sample's lost decay
    // down to its loop's level or to the end of a one-shot's data) has fallen 20 and 60 dB, for
    // a note released at `releasedAt` seconds (infinity: held); the release fitted to a short hit.
    static Envelope fittedEnvelope(const Envelope& e, const ConvertedSample& sample, double releasedAt);

    // The converted sample's times as a note at `key` hears them: a sample played below its own
    // pitch runs slower, so its cut, its end and its decay come later (and sooner above it).
    static ConvertedSample timedAtKey(const SoundFont& font, const ResolvedZone& zone,
                                      const ConvertedSample& sample, int key);

    // The semitones that the zone shifts the sample at `key`, relative to its natural pitch.
    static double pitchShift(const SoundFont& font, const ResolvedZone& zone, int key);

    // The (fractional) key at which the converted sample plays at its own rate, so that `key`
    // sounds as the zone asks. Where the sample's pitch was measured, the measured deviation is
    // corrected, so every region plays in tune: fine detuning in a sound font mostly sets layers
    // apart, and the ROM keeps one layer.
    static double naturalKey(const SoundFont& font, const ResolvedZone& zone, const ConvertedSample& sample,
                             int key);
};

}  // namespace kel::synth::rom
