/*
 * Turns master level, volume and pan into a left and a right Q15 gain and scales stereo samples
 * with them. The two curves are tables, each filled on first use and only read afterwards.
 */
#include "kelaudio/AudioMixerGain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kel::audio {

namespace {

const std::array<std::int32_t, 128>& volumeTable() {
    static const std::array<std::int32_t, 128> table = [] {
        std::array<std::int32_t, 128> t{};
        for (int i = 0; i < 128; ++i)
            t[i] = static_cast<std::int32_t>(std::lround(32767.0 * i * i / 16129.0));
        return t;
    }();
    return table;
}

const std::array<std::int32_t, 129>& panTable() {
    static const std::array<std::int32_t, 129> table = [] {
        std::array<std::int32_t, 129> t{};
        for (int k = -64; k <= 64; ++k) {
            // The ends fall just outside the range, -1/126 at k = -64 and 127/126 at k = 64, so
            // the clamp gives exactly 0 and 32767 there.
            const double c = std::clamp((k + 63) / 126.0, 0.0, 1.0);
            t[k + 64] = static_cast<std::int32_t>(std::lround(32767.0 * std::sin(std::numbers::pi / 2 * c)));
        }
        return t;
    }();
    return table;
}

}  // namespace

std::int32_t VolumeCurve(int index) {
    return volumeTable()[std::clamp(index, 0, 127)];
}

std::int32_t PanCurve(int index) {
    return panTable()[std::clamp(index, -64, 64) + 64];
}

// Volume and pan are doubled to reach the curves' index ranges. Master 127, volume 50 and pan 32
// give a gain of 20315, and both pan indices are 0 (23170), so each side gets 14364.
MixerGains ComputeGains(int master, int volume, int pan) {
    volume = std::clamp(volume, 0, 63);
    pan = std::clamp(pan, 0, 63);
    const std::int32_t gain = (VolumeCurve(master) * VolumeCurve(2 * volume)) >> 15;
    return {(PanCurve(64 - 2 * pan) * gain) >> 15, (PanCurve(2 * pan - 64) * gain) >> 15};
}

void ApplyGain(std::int16_t* pairs, std::size_t pairCount, int master, int volume, int pan) {
    const MixerGains gains = ComputeGains(master, volume, pan);
    for (std::size_t i = 0; i < pairCount; ++i) {
        // Gains stay within 0..32767, so the product fits 32 bits and the result needs no
        // saturation. The shift rounds towards minus infinity.
        pairs[2 * i] = static_cast<std::int16_t>((pairs[2 * i] * gains.left) >> 15);
        pairs[2 * i + 1] = static_cast<std::int16_t>((pairs[2 * i + 1] * gains.right) >> 15);
    }
}

}  // namespace kel::audio
