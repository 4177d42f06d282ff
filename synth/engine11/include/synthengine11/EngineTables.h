#pragma once
// Fixed tables of the version 1.1 engine, computed once on first use.

#include <array>
#include <cstdint>

namespace kel::synth::engine11 {

inline constexpr int kTableEntries = 128;

struct EngineTables {
    // Gain curve V, 128 at index 127 (square law).
    std::array<std::int32_t, kTableEntries> volume{};
    // Pan law P[c] at index c + 64 for c = -64..64: 1024 (unity) for c >= 0, falling to 0 at -64.
    std::array<std::int32_t, 129> pan{};
    // Filter coefficient 2 sin(pi fc / fs) in Q14 for the cutoff note.
    std::array<std::int32_t, kTableEntries> cutoff{};
    // Filter damping in Q15, negative: from weak to strong resonance.
    std::array<std::int32_t, kTableEntries> resonance{};
    // Length of an envelope segment in blocks of 128 frames, and its per-sample rate in Q19.
    std::array<std::int32_t, kTableEntries> counter{};
    std::array<std::int32_t, kTableEntries> rate{};

    std::int32_t panAt(int c) const { return pan[c + 64]; }
};

const EngineTables& engineTables();

// Table lookups clamp the index to the table.
inline int tableIndex(int index) {
    return index < 0 ? 0 : (index >= kTableEntries ? kTableEntries - 1 : index);
}

}  // namespace kel::synth::engine11
