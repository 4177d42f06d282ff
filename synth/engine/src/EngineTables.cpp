/*
 * Gives bounded access to the engine's lookup tables and builds the full resampler kernel from its
 * stored half. Each accessor clamps its argument first, so out-of-range sums of parameters read
 * the end entries.
 */
#include "synthengine/EngineTables.h"

#include <algorithm>

namespace kel::synth::engine {

namespace {

// The first half of the resampler's low-pass kernel; the second half mirrors it.
constexpr std::array<std::int16_t, 66> kResamplerHalf = {
    -20,   -60,   -97,   -131,  -159,  -177,  -184,  -175,  -149,  -103,  -39,   43,    138,   239,
    338,   424,   485,   511,   491,   418,   290,   108,   -118,  -374,  -640,  -891,  -1100, -1239,
    -1283, -1213, -1017, -694,  -256,  275,   861,   1456,  2005,  2451,  2737,  2814,  2643,  2205,
    1499,  551,   -591,  -1853, -3140, -4343, -5342, -6017, -6255, -5959, -5059, -3515, -1326, 1470,
    4793,  8526,  12519, 16599, 20576, 24258, 27461, 30023, 31809, 32727};

constexpr std::array<std::int16_t, 132> mirrored(const std::array<std::int16_t, 66>& half) {
    std::array<std::int16_t, 132> full{};
    for (std::size_t n = 0; n < half.size(); ++n) {
        full[n] = half[n];
        // Entry 0 also goes to 131 and entry 65 to 66, so the two largest values meet in the
        // middle.
        full[full.size() - 1 - n] = half[n];
    }
    return full;
}

}  // namespace

const std::array<std::int16_t, 132> kResamplerKernel = mirrored(kResamplerHalf);

int gainCurve(int index) {
    return kGainCurve[static_cast<std::size_t>(std::clamp(index, 0, 127))];
}

int panLaw(int c) {
    // The offset moves -64 to 64 onto entries 0 to 128; centre is entry 64.
    return kPanLaw[static_cast<std::size_t>(std::clamp(c, -64, 64) + 64)];
}

int levelCurve(int index) {
    // Same scheme with 257 entries: level 0 reads entry 128.
    return kLevelCurve[static_cast<std::size_t>(std::clamp(index, -128, 128) + 128)];
}

int timeIndex(int index) {
    // Returns the clamped index, not a table value, so a caller can use it on its own table.
    return std::clamp(index, 0, kTimeIndices - 1);
}

int depthIndex(int index) {
    return std::clamp(index, 0, kTimeIndices - 1);
}

}  // namespace kel::synth::engine
