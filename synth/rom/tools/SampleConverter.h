#pragma once
// Turns one sound-font sample into ROM sample data: a stereo pair mixed to mono, resampled to a
// rate that suits its pitch, cut to a length that a handset ROM can hold (a long sample gets a
// new cross-faded loop at the cut), normalised and reduced to signed 8-bit, followed by the guard
// samples that the interpolators read.
//
// One-shots end in a short silent loop, so that engines whose samples always loop go quiet; the
// level lost by cutting a decaying sample is reported so that the region's envelope can decay
// in its place, and the sample's measured pitch so that its tuning can be corrected.

#include <cstdint>
#include <optional>
#include <vector>

#include "SoundFont.h"

namespace kel::synth::rom {

inline constexpr int kSilentLoopSamples = 2;

struct SampleRequest {
    int sample = 0;  // index into SoundFont::samples
    // Zone address offsets in sample points.
    int startOffset = 0;
    int endOffset = 0;
    int loopStartOffset = 0;
    int loopEndOffset = 0;
    bool looped = false;
    double rootFrequency = 261.6;  // Hz at which the sample plays at its own rate

    bool operator<(const SampleRequest& o) const;
};

struct ConversionLimits {
    double minRate = 11025;
    double maxRate = 22050;
    double ratePerHertz = 48;   // rate = root frequency x this, limited to the two above
    double maxSeconds = 0.3;    // stored length up to the loop end or the cut
    double loopSeconds = 0.08;  // length of a loop made at the cut
    int guardSamples = 3;
    // At most this much of the loudness that the lower rate takes from a bright sample is made
    // up in its gain (as a factor).
    double largestMakeUp = 2.8;
};

struct ConvertedSample {
    std::vector<std::int8_t> data;  // length samples, then the guard samples
    int length = 0;
    int loopStart = 0;  // one-shots: the silent loop at the end
    int loopEnd = 0;
    bool oneShot = false;
    double rate = 0;  // Hz
    double gain = 1;  // full scale of the data as a share of the sound font's full scale
    // When the sample was cut: the time of the cut, the level slope of what was cut away
    // (dB per second, 0 or negative) and the level at the original loop relative to the cut.
    double cutSeconds = 0;
    double lostDecayDbPerSecond = 0;
    double loopLevel = 1;
    // A one-shot that was cut: the time its data ended, and the slope measured on what was cut
    // away (lostDecayDbPerSecond also falls 60 dB by that end).
    double soundSeconds = 0;
    double tailDecayDbPerSecond = 0;
    // The sample's own pitch against the root frequency asked for (cents, sharp positive), as
    // measured on its sustained part; none where it has no clear period.
    std::optional<double> detuneCents;
};

class SampleConverter {
public:
    static ConvertedSample convert(const SoundFont& font, const SampleRequest& request,
                                   const ConversionLimits& limits);
    // The mean square of the request's sample (a stereo pair mixed to mono, as a share of full
    // scale) in steps of stepSeconds over its first `seconds`, at the sound font's rate.
    static std::vector<double> powerCurve(const SoundFont& font, const SampleRequest& request,
                                          double stepSeconds, double seconds);
};

}  // namespace kel::synth::rom
