#pragma once
// Flattens a preset into the zones that a note can sound: every preset zone crossed with the
// zones of its instrument, with instrument generators (global zone, then local) as absolute
// values and preset generators added to them as offsets (SoundFont 2.01, sections 9.4-9.5).

#include <array>
#include <vector>

#include "SoundFont.h"

namespace kel::synth::rom {

struct ResolvedZone {
    int keyLow = 0;
    int keyHigh = 127;
    int velocityLow = 0;
    int velocityHigh = 127;
    int sample = 0;  // index into SoundFont::samples
    std::array<int, kGeneratorCount> value{};

    int operator[](Generator g) const { return value[g]; }
};

class ZoneResolver {
public:
    explicit ZoneResolver(const SoundFont& font) : m_font(font) {}

    std::vector<ResolvedZone> resolve(const Sf2Preset& preset) const;

    // The generator values that apply when a zone sets nothing.
    static std::array<int, kGeneratorCount> defaults();

private:
    const SoundFont& m_font;
};

}  // namespace kel::synth::rom
