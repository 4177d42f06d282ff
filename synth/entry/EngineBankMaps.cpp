/*
 * Translates a Kel bank number into the bank number of an engine, with one stateless function for
 * each map. The 4.1 and 4.0 maps look at the bank alone, while the 3.0 map also looks at the
 * channel. A bank without a case of its own falls to the melodic bank, so every input gets an
 * answer.
 */
#include "EngineBankMaps.h"

namespace kel::synth {

namespace {

constexpr std::uint8_t kDrums = 120;
constexpr std::uint8_t kMelodic = 121;
constexpr std::uint8_t kEffects = 125;
constexpr std::uint8_t kSounds = 20;
// Banks that select pool A on the two-pool engines.
constexpr std::uint8_t kDrumsPoolA = 116;
constexpr std::uint8_t kMelodicPoolA = 117;
constexpr unsigned kRhythmChannel = 9;

}  // namespace

std::uint8_t engineBank41(std::uint8_t kelBank) {
    switch (kelBank) {
        case 0:
        case 1:
            return kEffects;
        // The 4.0 map has no case for 4, 5 or 62, so there they give 121.
        case 4:
        case 5:
            return kMelodicPoolA;
        case 52:
        case 53:
            return kSounds;
        case 62:
            return kDrumsPoolA;
        case 63:
            return kDrums;
        default:
            return kMelodic;
    }
}

std::uint8_t engineBank40(std::uint8_t kelBank) {
    switch (kelBank) {
        case 0:
        case 1:
            return kEffects;
        case 52:
        case 53:
            return kSounds;
        case 63:
            return kDrums;
        default:
            return kMelodic;
    }
}

std::uint8_t engineBank30(std::uint8_t channel, std::uint8_t kelBank) {
    if (kelBank == 52 || kelBank == 53) {
        return kSounds;
    }
    // The mask keeps the low four bits, so channel 25 (0x19) counts as 9. The sound banks are
    // tested first: on channel 9, bank 52 gives 20 but bank 0 gives 120, not 125.
    if ((channel & 0x0F) == kRhythmChannel) {
        return kDrums;
    }
    return kelBank <= 1 ? kEffects : kMelodic;
}

}  // namespace kel::synth
