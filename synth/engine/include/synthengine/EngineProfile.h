#pragma once
// What the control side does differently from one engine version to the next. Each
// instance points at the profile of its version.

#include <cstdint>

#include "synthengine/ChannelState.h"
#include "synthengine/EngineBanks.h"

namespace kel::synth::engine {

enum class EngineVersion : std::uint8_t;

// Which channels master balance pans.
enum class BalanceScope : std::uint8_t { None, PoolA, AllChannels };

struct EngineProfile {
    void (*selectBank)(ChannelState& channel, std::uint8_t value);  // controller 0
    std::uint8_t resetExpression;                                   // channel reset
    std::uint8_t controllerResetExpressionA;                        // controller 121 on a pool A channel
    std::uint8_t controllerResetExpressionB;                        // controller 121 on a pool B channel
    BalanceScope balance;
    std::uint8_t dlsBanks;  // 1: banks 114 and 115 hold single-layer DLS instruments
    EngineVersion version;
};

// Bank select of version 4.4: 116 and 117 name the drum and melodic banks of pool A, the DLS
// banks live in pool A, every other bank in pool B; 0 restores the channel's default bank.
void selectBank44(ChannelState& channel, std::uint8_t value);
// Version 4.1: as 4.4 without the DLS banks, so 114 and 115 are pool B banks like any other.
void selectBank41(ChannelState& channel, std::uint8_t value);
// Version 4.0: any value is the bank; 0 restores the default.
void selectBank40(ChannelState& channel, std::uint8_t value);
// Versions 3.0 and 2.2: a drum channel takes only even banks and the others only odd ones;
// other values are ignored, 0 restores the default.
void selectBank30(ChannelState& channel, std::uint8_t value);

extern const EngineProfile kEngineProfile44;
extern const EngineProfile kEngineProfile41;
extern const EngineProfile kEngineProfile40;
extern const EngineProfile kEngineProfile30;
extern const EngineProfile kEngineProfile22;

}  // namespace kel::synth::engine
