#include "KelBankMap.h"

#include <array>

namespace kel::synth {

namespace {

enum Column { k44, k41, k40, kRhythm30, kOther30, kColumns };

struct Row {
    std::uint8_t firstKelBank;
    std::uint8_t lastKelBank;
    std::array<std::uint8_t, kColumns> engineBank;
};

constexpr std::array<Row, 7> kRows = {{
    {0, 1, {125, 125, 125, 120, 125}},
    {4, 5, {117, 117, 121, 120, 121}},
    {6, 7, {115, 121, 121, 120, 121}},
    {52, 53, {20, 20, 20, 20, 20}},
    {61, 61, {114, 121, 121, 120, 121}},
    {62, 62, {116, 116, 121, 120, 121}},
    {63, 63, {120, 120, 120, 120, 121}},
}};
constexpr std::array<std::uint8_t, kColumns> kOtherBanks = {121, 121, 121, 120, 121};

Column columnOf(EngineVersion version, std::uint8_t channel) {
    switch (version) {
        case EngineVersion::V44:
            return k44;
        case EngineVersion::V41:
            return k41;
        case EngineVersion::V40:
            return k40;
        case EngineVersion::V30:
        case EngineVersion::V22:
            break;
    }
    // The engine reads the channel from the low four bits.
    return (channel & 0x0F) == 9 ? kRhythm30 : kOther30;
}

// Mode 0 gives pool A no voices, so its banks go to their pool B namesakes; mode 7 gives
// pool A the most, so the default banks go to pool A.
std::uint8_t applyPolyphonyMode(EngineVersion version, std::uint8_t bank, std::uint8_t mode) {
    if (mode == 0) {
        if (bank == 116) return 120;
        if (bank == 117) return 121;
        if (version == EngineVersion::V44 && bank == 114) return 120;
        if (version == EngineVersion::V44 && bank == 115) return 121;
    } else if (mode == 7) {
        if (bank == 120) return 116;
        if (bank == 121) return 117;
    }
    return bank;
}

}  // namespace

std::uint8_t engineBank(EngineVersion version, std::uint8_t channel, std::uint8_t kelBank,
                        std::uint8_t polyphonyMode) {
    const Column column = columnOf(version, channel);
    std::uint8_t bank = kOtherBanks[column];
    for (const Row& row : kRows)
        if (kelBank >= row.firstKelBank && kelBank <= row.lastKelBank) bank = row.engineBank[column];
    if (synthServerProfile(version).hybrid) bank = applyPolyphonyMode(version, bank, polyphonyMode);
    return bank;
}

}  // namespace kel::synth
