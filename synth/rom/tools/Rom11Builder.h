#pragma once
// Builds the version 1.1 ROM image: the plan's samples, converted once each, and the melodic and
// drum instrument tables, each instrument articulated from its own sound-font zone over the
// sample of its family.

#include <cstdint>
#include <vector>

#include "PoolRomBuilder.h"
#include "VersionPlan.h"
#include "ZoneResolver.h"

namespace kel::synth::rom {

class Rom11Builder {
public:
    Rom11Builder(const SoundFont& font, const Rom11Plan& plan)
        : m_font(font), m_plan(plan), m_resolver(font) {}

    std::vector<std::uint8_t> build(RomReport& report);

private:
    const SoundFont& m_font;
    const Rom11Plan& m_plan;
    ZoneResolver m_resolver;
};

}  // namespace kel::synth::rom
