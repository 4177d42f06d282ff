#pragma once
// Which zone of a preset each key plays, and how a melodic preset's zones are reduced to a few
// contiguous key ranges. The ROM has no velocity layers, so zones are chosen for a mezzo-forte
// velocity; where zones overlap (stereo halves, layers) the loudest one sounds.

#include <vector>

#include "ZoneResolver.h"

namespace kel::synth::rom {

struct KeyRange {
    int low = 0;
    int high = 127;
    int zone = 0;  // index into the resolved zones
};

class KeyMap {
public:
    static constexpr int kVelocity = 100;

    // The zone that sounds `key`, or -1.
    static int zoneAt(const SoundFont& font, const std::vector<ResolvedZone>& zones, int key);

    // Contiguous ranges that cover keys 0..127, at most maxRanges of them, each played by the
    // zone at its middle; empty when no key has a zone.
    static std::vector<KeyRange> ranges(const SoundFont& font, const std::vector<ResolvedZone>& zones,
                                        int maxRanges);
};

}  // namespace kel::synth::rom
