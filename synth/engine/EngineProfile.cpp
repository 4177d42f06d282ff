/*
 * Translates a bank-change value into a channel's engine bank and voice pool, and gathers the 4.4
 * engine's settings in a constant profile that carries this translation as its selectBank entry.
 */
#include "EngineProfile.h"

namespace kel::synth {

void selectBank44(ChannelState& channel, std::uint8_t value) {
    switch (value) {
        case 0:
            // Value 0 leaves poolSelect alone, so a pool chosen by an earlier bank change stays in
            // force.
            channel.bank = channel.rhythm ? kDrumBank : kMelodicBank;
            break;
        case 116:
            channel.bank = kDrumBank;
            channel.poolSelect = kSelectPoolA;
            break;
        case 117:
            channel.bank = kMelodicBank;
            channel.poolSelect = kSelectPoolA;
            break;
        case kDlsDrumBank:
        case kDlsMelodicBank:
            channel.bank = value;
            channel.poolSelect = kSelectPoolA;
            break;
        default:
            channel.bank = value;
            channel.poolSelect = kSelectPoolB;
            break;
    }
}

const EngineProfile kEngineProfile44 = {
    .selectBank = selectBank44,
    .resetExpression = 100,
    .controllerResetExpressionA = 127,
    .controllerResetExpressionB = 100,
    .balance = BalanceScope::PoolA,
    .dlsBanks = 1,
};

}  // namespace kel::synth
