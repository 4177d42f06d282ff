// Kel banks to engine banks, version by version, with the polyphony remaps: the one map of the
// servers and the engine-object libraries.

#include <gtest/gtest.h>

#include <ostream>

#include "synthengine/EngineVersion.h"
#include "synthkelmsg/KelTranslation.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

struct BankCase {
    EngineVersion version;
    int channel;
    int kelBank;
    int mode;
    int expected;
};

void PrintTo(const BankCase& c, std::ostream* out) {
    *out << "v" << static_cast<int>(c.version) << " ch" << c.channel << " bank " << c.kelBank << " mode "
         << c.mode;
}

class BankMapTest : public ::testing::TestWithParam<BankCase> {};

TEST_P(BankMapTest, MapsKelBankToEngineBank) {
    const BankCase& c = GetParam();
    EXPECT_EQ(kelmsg::engineBank(static_cast<unsigned>(c.version), static_cast<std::uint8_t>(c.channel),
                                 static_cast<std::uint8_t>(c.kelBank), static_cast<std::uint8_t>(c.mode)),
              c.expected);
}

using V = EngineVersion;
constexpr int kNoMode = kelmsg::kNoPolyphonyMode;
// Version 1.1 has its own engine, outside EngineVersion.
constexpr auto V11 = static_cast<EngineVersion>(11);

INSTANTIATE_TEST_SUITE_P(
    Versions, BankMapTest,
    ::testing::Values(
        // Bank 0 on the rhythm channel: the default set everywhere but 3.0 and 2.2.
        BankCase{V::V44, 9, 0, 7, 125}, BankCase{V::V41, 9, 1, 7, 125}, BankCase{V::V40, 9, 0, 0, 125},
        BankCase{V::V30, 9, 0, 0, 120}, BankCase{V::V22, 9, 1, 0, 120}, BankCase{V::V30, 0, 0, 0, 125},
        // 3.0 and 2.2 tell the rhythm channel by the engine's four channel bits.
        BankCase{V::V30, 25, 4, 0, 120}, BankCase{V::V22, 8, 4, 0, 121},
        // Banks that only 4.4 sends to the DLS banks, and that 4.0 folds into the default.
        BankCase{V::V44, 0, 6, 3, 115}, BankCase{V::V41, 0, 6, 3, 121}, BankCase{V::V44, 0, 61, 3, 114},
        BankCase{V::V41, 0, 61, 3, 121}, BankCase{V::V41, 0, 62, 3, 116}, BankCase{V::V40, 0, 62, 0, 121},
        BankCase{V::V44, 0, 4, 3, 117}, BankCase{V::V40, 0, 5, 0, 121},
        // 52 and 53 are bank 20 everywhere; 63 is the drum set except on the melodic
        // channels of 3.0 and 2.2.
        BankCase{V::V22, 9, 53, 0, 20}, BankCase{V::V30, 3, 52, 0, 20}, BankCase{V::V40, 0, 63, 0, 120},
        BankCase{V::V30, 0, 63, 0, 121}, BankCase{V::V30, 9, 63, 0, 120},
        // Unlisted banks.
        BankCase{V::V44, 0, 2, 3, 121}, BankCase{V::V40, 0, 255, 0, 121}, BankCase{V::V22, 9, 64, 0, 120},
        // Mode 0 moves pool A banks to pool B; 4.4 does so for its DLS banks too.
        BankCase{V::V44, 0, 6, 0, 121}, BankCase{V::V44, 0, 61, 0, 120}, BankCase{V::V44, 0, 4, 0, 121},
        BankCase{V::V44, 0, 62, 0, 120}, BankCase{V::V41, 0, 4, 0, 121}, BankCase{V::V41, 0, 62, 0, 120},
        // Mode 7 moves the default sets to pool A.
        BankCase{V::V44, 0, 63, 7, 116}, BankCase{V::V44, 0, 99, 7, 117}, BankCase{V::V41, 0, 6, 7, 117},
        BankCase{V::V44, 0, 6, 7, 115}, BankCase{V::V44, 0, 0, 7, 125},
        // Versions without polyphony modes ignore the mode.
        BankCase{V::V40, 0, 99, 7, 121}, BankCase{V::V30, 9, 63, 7, 120},
        // Before a mode is set no bank moves.
        BankCase{V::V41, 0, 4, kNoMode, 117}, BankCase{V::V41, 0, 63, kNoMode, 120},
        // 1.1: banks 0 and 1 select its second program set, every other bank the first.
        BankCase{V11, 0, 1, kNoMode, 124}, BankCase{V11, 9, 0, kNoMode, 124},
        BankCase{V11, 0, 2, kNoMode, 120}, BankCase{V11, 0, 63, kNoMode, 120}));

}  // namespace
}  // namespace kel::synth::test
