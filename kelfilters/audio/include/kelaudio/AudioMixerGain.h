#pragma once
// The audio mixer's volume and pan: a square-law volume curve over 0..127 and a sine pan
// curve over -64..64, both Q15, applied to 16-bit stereo pairs in integer arithmetic.

#include <cstddef>
#include <cstdint>

namespace kel::audio {

inline constexpr int kMixerMasterLevel = 127;
inline constexpr int kMixerDefaultVolume = 50;
inline constexpr int kMixerDefaultPan = 32;

// round(32767 x i^2 / 16129); indices outside 0..127 are clamped.
std::int32_t VolumeCurve(int index);
// round(32767 x sin(pi/2 x c)), c = (k + 63) / 126 limited to 0..1; k clamped to -64..64.
std::int32_t PanCurve(int index);

struct MixerGains {
    std::int32_t left;
    std::int32_t right;
};
// The left and right Q15 gains; volume and pan are clamped to 0..63, master to 0..127.
MixerGains ComputeGains(int master, int volume, int pan);

// Scales pairCount left/right pairs in place.
void ApplyGain(std::int16_t* pairs, std::size_t pairCount, int master, int volume, int pan);

}  // namespace kel::audio
