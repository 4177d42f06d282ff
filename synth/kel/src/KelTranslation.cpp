/*
 * Maps a Kel bank to an engine bank by table lookup: the version, and for some versions the
 * channel, picks a column, and the Kel bank picks a row or the fallback. Versions 44 and 41 then
 * pass the result through the polyphony remap, while version 11 bypasses both steps. No state is
 * kept between calls.
 */
#include "synthkelmsg/KelTranslation.h"

#include "synthengine/EngineBanks.h"
#include "synthengine/SynthInstance.h"
#include "synthengine11/ChannelState.h"

namespace kel::synth::kelmsg {

namespace {

using namespace kel::synth::engine;

// These index both Row::engineBank and kOtherBanks, so their order must match the initialisers
// there.
enum Column { k44, k41, k40, kRhythm30, kOther30, kColumns };

struct Row {
    std::uint8_t firstKelBank;
    std::uint8_t lastKelBank;
    std::array<std::uint8_t, kColumns> engineBank;
};

constexpr std::array<Row, 7> kRows = {{
    {0, 1, {kEffectsBank, kEffectsBank, kEffectsBank, kDrumBank, kEffectsBank}},
    {4, 5, {kMelodicPoolABank, kMelodicPoolABank, kMelodicBank, kDrumBank, kMelodicBank}},
    {6, 7, {kDlsMelodicBank, kMelodicBank, kMelodicBank, kDrumBank, kMelodicBank}},
    {52, 53, {kSoundsBank, kSoundsBank, kSoundsBank, kSoundsBank, kSoundsBank}},
    {61, 61, {kDlsDrumBank, kMelodicBank, kMelodicBank, kDrumBank, kMelodicBank}},
    {62, 62, {kDrumPoolABank, kDrumPoolABank, kMelodicBank, kDrumBank, kMelodicBank}},
    {63, 63, {kDrumBank, kDrumBank, kDrumBank, kDrumBank, kMelodicBank}},
}};
// For Kel banks in no row, such as 2, 3 or 99.
constexpr std::array<std::uint8_t, kColumns> kOtherBanks = {kMelodicBank, kMelodicBank, kMelodicBank,
                                                            kDrumBank, kMelodicBank};

Column columnOf(unsigned version, std::uint8_t channel) {
    if (version == 44) return k44;
    if (version == 41) return k41;
    if (version == 40) return k40;
    // Every remaining version lands here, so 11 must be handled before the call. Channel 25 counts
    // as rhythm, since its low four bits are 9.
    return isRhythmChannel(channel) ? kRhythm30 : kOther30;
}

// Mode 0 gives pool A no voices, so its banks go to their pool B namesakes (and 4.4's DLS
// banks with them); mode 7 gives pool A the most, so the default banks go to pool A.
std::uint8_t applyPolyphonyMode(unsigned version, std::uint8_t bank, std::uint8_t mode) {
    if (mode == kModeAllPoolB) {
        if (bank == kDrumPoolABank) return kDrumBank;
        if (bank == kMelodicPoolABank) return kMelodicBank;
        if (version == 44 && bank == kDlsDrumBank) return kDrumBank;
        if (version == 44 && bank == kDlsMelodicBank) return kMelodicBank;
    } else if (mode == kModeMostPoolA) {
        if (bank == kDrumBank) return kDrumPoolABank;
        if (bank == kMelodicBank) return kMelodicPoolABank;
    }
    // Effects and sounds banks stay put in every mode.
    return bank;
}

}  // namespace

std::uint8_t engineBank(unsigned version, std::uint8_t channel, std::uint8_t kelBank,
                        std::uint8_t polyphonyMode) {
    if (version == 11) return kelBank <= 1 ? engine11::kEffectsBank : engine11::kDefaultBank;
    const Column column = columnOf(version, channel);
    std::uint8_t bank = kOtherBanks[column];
    // Row bounds are inclusive and must not overlap: the loop runs on after a match, so a later
    // row would win.
    for (const Row& row : kRows)
        if (kelBank >= row.firstKelBank && kelBank <= row.lastKelBank) bank = row.engineBank[column];
    // Compares engine banks, so it must follow the lookup: Kel bank 2 in version 41 gives
    // kMelodicBank, which mode 7 turns into kMelodicPoolABank.
    if (version == 44 || version == 41) bank = applyPolyphonyMode(version, bank, polyphonyMode);
    return bank;
}

}  // namespace kel::synth::kelmsg
