#include "KeyMap.h"

#include <algorithm>
#include <tuple>

namespace kel::synth::rom {

namespace {

// Left halves and mono samples before right halves; the converter mixes a pair to mono anyway.
int typeRank(const SoundFont& font, const ResolvedZone& zone) {
    return font.samples[static_cast<std::size_t>(zone.sample)].type == Sf2SampleType::Right ? 1 : 0;
}

}  // namespace

int KeyMap::zoneAt(const SoundFont& font, const std::vector<ResolvedZone>& zones, int key) {
    int best = -1;
    int bestDistance = 0;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const ResolvedZone& z = zones[i];
        if (key < z.keyLow || key > z.keyHigh) continue;
        // Prefer a zone whose velocity range holds the chosen velocity, then the nearest one.
        const int distance = kVelocity < z.velocityLow    ? z.velocityLow - kVelocity
                             : kVelocity > z.velocityHigh ? kVelocity - z.velocityHigh
                                                          : 0;
        if (best < 0) {
            best = static_cast<int>(i);
            bestDistance = distance;
            continue;
        }
        const ResolvedZone& b = zones[static_cast<std::size_t>(best)];
        const auto rank = [&](const ResolvedZone& zone, int d) {
            return std::tuple(d, zone[kInitialAttenuation], typeRank(font, zone));
        };
        if (rank(z, distance) < rank(b, bestDistance)) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<KeyRange> KeyMap::ranges(const SoundFont& font, const std::vector<ResolvedZone>& zones,
                                     int maxRanges) {
    std::vector<KeyRange> runs;
    for (int key = 0; key < 128; ++key) {
        const int zone = zoneAt(font, zones, key);
        if (zone < 0) continue;
        if (!runs.empty() && runs.back().zone == zone && runs.back().high == key - 1)
            runs.back().high = key;
        else
            runs.push_back({key, key, zone});
    }
    if (runs.empty()) return runs;

    std::vector<KeyRange> out;
    const auto n = static_cast<int>(runs.size());
    const int groups = std::min(n, std::max(1, maxRanges));
    for (int g = 0; g < groups; ++g) {
        const int first = g * n / groups;
        const int last = (g + 1) * n / groups - 1;
        out.push_back({runs[static_cast<std::size_t>(first)].low, runs[static_cast<std::size_t>(last)].high,
                       runs[static_cast<std::size_t>((first + last) / 2)].zone});
    }
    // Close the gaps: each range reaches up to the next one, the ends to the keyboard's ends.
    out.front().low = 0;
    for (std::size_t i = 1; i < out.size(); ++i) out[i].low = out[i - 1].high + 1;
    out.back().high = 127;
    return out;
}

}  // namespace kel::synth::rom
