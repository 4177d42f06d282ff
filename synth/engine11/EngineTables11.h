#pragma once
// Fixed tables of the version 1.1 engine, computed once on first use.

#include <array>
#include <cstdint>

namespace kel::synth {

inline constexpr int kTableEntries11 = 128;

struct EngineTables11 {
    // Gain curve V, 128 at index 127 (square law).
    std::array<std::int32_t, kTableEntries11> volume{};
    // Pan law P[c] at index c + 64 for c = -64..64: 1024 (unity) for c >= 0, falling to 0 at -64.
    std::array<std::int32_t, 129> pan{};
    // Filter coefficient 2 sin(pi fc / fs) in Q14 for the cutoff note.
    std::array<std::int32_t, kTableEntries11> cutoff{};
    // Filter damping in Q15, negative: from weak to strong resonance.
    std::array<std::int32_t, kTableEntries11> resonance{};
    // Length of an envelope segment in blocks of 128 frames, and its per-sample rate in Q19.
    std::array<std::int32_t, kTableEntries11> counter{};
    std::array<std::int32_t, kTableEntries11> rate{};

    std::int32_t panAt(int c) const { return pan[c + 64]; }
};

const EngineTables11& engineTables11();

// Table lookups clamp the index to the table.
inline int tableIndex11(int index) {
    return index < 0 ? 0 : (index >= kTableEntries11 ? kTableEntries11 - 1 : index);
}

}  // namespace kel::synth
