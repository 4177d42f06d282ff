/*
 * Holds the behaviour that differs between engine versions: how a bank select value is read, which
 * expression values resets use and where master balance applies. Control change handling calls
 * selectBank through the instance's profile. The functions change only the channel's bank and pool
 * selection. They build on each other, with the 4.4 rules handing most values to the 4.1 rules.
 */
#include "synthengine/EngineProfile.h"

#include "synthengine/EngineVersion.h"

namespace kel::synth::engine {

namespace {

// Leaves poolSelect alone, so bank 0 returns to the default bank within the channel's current
// pool.
void selectDefaultBank(ChannelState& channel) {
    channel.bank = channel.rhythm ? kDrumBank : kMelodicBank;
}

}  // namespace

// Adds the two DLS banks, both played from pool A, to the 4.1 rules.
void selectBank44(ChannelState& channel, std::uint8_t value) {
    switch (value) {
        case kDlsDrumBank:
        case kDlsMelodicBank:
            channel.bank = value;
            channel.poolSelect = kSelectPoolA;
            break;
        default:
            selectBank41(channel, value);
            break;
    }
}

// Two values are aliases for the standard drum and melodic banks in pool A. Other nonzero values
// are stored as given and move the channel to pool B.
void selectBank41(ChannelState& channel, std::uint8_t value) {
    switch (value) {
        case 0:
            selectDefaultBank(channel);
            break;
        case kDrumPoolABank:
            channel.bank = kDrumBank;
            channel.poolSelect = kSelectPoolA;
            break;
        case kMelodicPoolABank:
            channel.bank = kMelodicBank;
            channel.poolSelect = kSelectPoolA;
            break;
        default:
            channel.bank = value;
            channel.poolSelect = kSelectPoolB;
            break;
    }
}

void selectBank40(ChannelState& channel, std::uint8_t value) {
    if (value == 0)
        selectDefaultBank(channel);
    else
        channel.bank = value;
}

void selectBank30(ChannelState& channel, std::uint8_t value) {
    if (value == 0) {
        selectDefaultBank(channel);
        return;
    }
    const bool even = (value & 1) == 0;
    // Rhythm channels accept even banks and melodic channels odd ones; a mismatch keeps the old
    // bank. On a melodic channel, 3 is stored and 2 is ignored.
    if (even == (channel.rhythm != 0)) channel.bank = value;
}

const EngineProfile kEngineProfile44 = {
    .selectBank = selectBank44,
    .resetExpression = 100,
    .controllerResetExpressionA = 127,
    .controllerResetExpressionB = 100,
    .balance = BalanceScope::PoolA,
    .dlsBanks = 1,
    .version = EngineVersion::V44,
};

const EngineProfile kEngineProfile41 = {
    .selectBank = selectBank41,
    .resetExpression = 100,
    .controllerResetExpressionA = 127,
    .controllerResetExpressionB = 100,
    .balance = BalanceScope::PoolA,
    .dlsBanks = 0,
    .version = EngineVersion::V41,
};

const EngineProfile kEngineProfile40 = {
    .selectBank = selectBank40,
    .resetExpression = 100,
    .controllerResetExpressionA = 100,
    .controllerResetExpressionB = 100,
    .balance = BalanceScope::None,
    .dlsBanks = 0,
    .version = EngineVersion::V40,
};

const EngineProfile kEngineProfile30 = {
    .selectBank = selectBank30,
    .resetExpression = 100,
    .controllerResetExpressionA = 100,
    .controllerResetExpressionB = 100,
    .balance = BalanceScope::None,
    .dlsBanks = 0,
    .version = EngineVersion::V30,
};

// Shares the 3.0 bank rules but differs in its reset expression and in applying balance to all
// channels.
const EngineProfile kEngineProfile22 = {
    .selectBank = selectBank30,
    .resetExpression = 127,
    .controllerResetExpressionA = 100,
    .controllerResetExpressionB = 100,
    .balance = BalanceScope::AllChannels,
    .dlsBanks = 0,
    .version = EngineVersion::V22,
};

}  // namespace kel::synth::engine
