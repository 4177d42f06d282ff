/*
 * Turns pitches into playback increments and rescales DLS time indices, both through tables held
 * by the pool; neither function keeps state.
 */
#include <algorithm>
#include <cmath>

#include "synthengine/VoiceSetup.h"

namespace kel::synth::engine {

namespace {

constexpr std::int64_t kSemitone = 65536;
constexpr std::int64_t kOctave = 12 * kSemitone;
constexpr std::int64_t kTableBase = 129 * kSemitone;

}  // namespace

std::uint32_t pitchIncrement(const PoolTables& tables, std::uint32_t rootRate, std::int64_t t) {
    std::int64_t c = std::min(t - kTableBase, kOctave - 1);
    int shift = 6;
    if (c < 0) {
        // Rounds up, so that c lands in 0 to kOctave - 1 and c >> 9 in 0 to 1535. One unit below
        // the base, c = -1 gives 1 octave, c = 786431 and shift 7.
        const std::int64_t octaves = (-c - 1) / kOctave + 1;
        c += octaves * kOctave;
        if (octaves >= 32) return 0;
        shift += static_cast<int>(octaves);
    }
    if (shift >= 32) return 0;
    const std::uint32_t d = tables.exponent[static_cast<std::size_t>(c >> 9)];
    std::uint32_t increment = ((rootRate >> 16) * d) >> shift;
    // From shift 16 up, the low half would be shifted by 32 bits or more, which is undefined, so
    // it is left out.
    if (shift < 16) increment += ((rootRate & 0xFFFFu) * d) >> (shift + 16);
    return increment;
}

int rescaleDlsTime(const PoolTables& tables, int index, int value, int scaling) {
    index = timeIndex(index);
    const int e = value * scaling;
    if (e == 0) return index;
    // The factor 2^(2e/1200) in 16.16, bounded so that the products below stay in 64 bits;
    // anything that large ends at the last index anyway.
    const double factor = std::exp2(2.0 * e * static_cast<double>(1.0f / 1200.0f)) * 65536.0;
    const std::int64_t f = factor >= 0x1p40 ? (std::int64_t{1} << 40) : static_cast<std::int64_t>(factor);
    std::int64_t g = (std::int64_t{tables.ticks[static_cast<std::size_t>(index)]} * 164 * f) >> 16;
    g = (g * 400) >> 16;
    // Maps g back to an index through four linear pieces, finest first; a result past a piece's
    // last index falls through to the next. g = 36 gives 10 here, while g = 40 gives 11 and goes
    // on to the second piece.
    if (std::int64_t i = (g + 4) / 4; i <= 10) return static_cast<int>(i);
    if (std::int64_t i = (g + 49) / 8; i <= 56) return static_cast<int>(i);
    if (std::int64_t i = (g + 4200) / 77; i <= 106) return static_cast<int>(i);
    return static_cast<int>(std::min<std::int64_t>((g + 69427) / 675, 127));
}

}  // namespace kel::synth::engine
