// The ROM images compiled into the sound-set libraries: what they hold, their size, that they
// come from the sound font where it is installed, and that a damaged image loads as nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RomBlobReader.h"
#include "RomBlobWriter.h"
#include "synthengine/VoiceSetup.h"
#include "synthrom/SoundSetRom.h"
#include "synthrom11/SoundSetRom.h"

namespace kel::synth {
using namespace kel::synth::rom;
using namespace kel::synth::engine;
namespace {

constexpr std::size_t kMegabyte = 1u << 20;

// The version is a template argument of builtInRomImage, so withEngineVersion turns the run-time
// value into a type whose constant value picks the image. The parameterized tests below get their
// bytes through here.
BuiltInRomImage builtInImage(EngineVersion version) {
    return withEngineVersion(version, [](auto v) { return builtInRomImage<decltype(v)::value>(); });
}

// The suffix of each parameterized test is the enumerator's integer value, because googletest
// accepts only letters, digits and underscores there and needs the names to be unique.
std::string versionName(const ::testing::TestParamInfo<EngineVersion>& info) {
    return std::to_string(static_cast<int>(info.param));
}

TEST(RomImage, Rom11ComesFromTheSoundFontWhereItIsInstalledAndFitsAHandset) {
    // The check holds in both directions: it fails if the font is present but the image was built
    // without it, and also if an image built from the font is tested where KEL_SOUND_FONT no
    // longer exists.
    EXPECT_EQ(rom11::SoundSetRom::builtFromSoundFont(), std::filesystem::exists(KEL_SOUND_FONT));
    EXPECT_LT(rom11::SoundSetRom::builtInImage().size(), kMegabyte);
}

class PoolRomImage : public ::testing::TestWithParam<EngineVersion> {};

INSTANTIATE_TEST_SUITE_P(Versions, PoolRomImage, ::testing::ValuesIn(kEngineVersions), versionName);

TEST_P(PoolRomImage, ComesFromTheSoundFontWhereItIsInstalledAndFitsAHandset) {
    const BuiltInRomImage image = builtInImage(GetParam());
    EXPECT_EQ(image.fromSoundFont, std::filesystem::exists(KEL_SOUND_FONT));
    // The bound is inclusive: an image of exactly 4194304 bytes still passes, while the 1.1 image
    // must stay strictly below 1048576.
    EXPECT_LE(image.bytes.size(), 4 * kMegabyte);
    // The single-pool versions carry pool B alone.
    if (engineVersionInfo(GetParam()).design == PoolDesign::PoolBOnly) {
        EXPECT_LT(image.bytes.size(), builtInRomImage<EngineVersion::V44>().bytes.size());
    }
}

TEST_P(PoolRomImage, HoldsEveryProgramAndDrumKeyInItsBanks) {
    const EngineVersionInfo& info = engineVersionInfo(GetParam());
    const auto rom = SoundSetRom::fromImage(info.version, builtInImage(info.version).bytes);
    // This has to be an assertion that ends the test, since everything after it dereferences rom.
    ASSERT_TRUE(rom);
    EXPECT_EQ(rom->version(), info.version);
    EXPECT_TRUE(romIsPlayable(rom->poolB()));
    std::vector<int> banksB;
    for (const BankB* bank : rom->poolB().banks) banksB.push_back(bank->number);
    // Comparing whole vectors fixes the order of the banks as well as their numbers, so a
    // reordered, repeated or additional bank fails too.
    EXPECT_EQ(banksB, (std::vector<int>{121, 120, 125, 20, 123, 122, 127, 22}));
    if (info.design == PoolDesign::TwoPools) {
        ASSERT_NE(rom->poolA(), nullptr);
        EXPECT_EQ(rom->poolA()->layout, info.regionLayoutA);
        EXPECT_TRUE(romIsPlayable(*rom->poolA()));
        std::vector<int> banksA;
        for (const BankA* bank : rom->poolA()->banks) banksA.push_back(bank->number);
        EXPECT_EQ(banksA, (std::vector<int>{121, 120, 125, 20}));
    } else {
        EXPECT_EQ(rom->poolA(), nullptr);
    }
    // One key per program is looked up, key 60, so a gap elsewhere in a program's key range does
    // not show here.
    for (int program = 0; program < 128; ++program) {
        if (rom->poolA()) {
            EXPECT_NE(lookupRegion(*rom->poolA(), 121, program, 60, 0), nullptr) << program;
        }
        EXPECT_NE(lookupRegion(rom->poolB(), 121, program, 60), nullptr) << program;
        // Variation banks fall back on the melodic bank.
        EXPECT_NE(lookupRegion(rom->poolB(), 123, program, 60), nullptr) << program;
    }
    // The drum lookups keep program 0 and vary the key, 35 to 81 inclusive, which makes 47 keys.
    for (int key = 35; key <= 81; ++key) {
        if (rom->poolA()) {
            EXPECT_NE(lookupRegion(*rom->poolA(), 120, 0, key, 0), nullptr) << key;
        }
        EXPECT_NE(lookupRegion(rom->poolB(), 22, 0, key), nullptr) << key;
    }
}

// An image read as another version's would play its regions in the wrong layout or pool.
TEST_P(PoolRomImage, LoadsAsItsOwnVersionOnly) {
    const BuiltInRomImage image = builtInImage(GetParam());
    // Two booleans are compared, so the test fails both when the image's own version refuses it
    // and when another version accepts it.
    for (const EngineVersion other : kEngineVersions)
        EXPECT_EQ(SoundSetRom::fromImage(other, image.bytes) != nullptr, other == GetParam())
            << static_cast<int>(other);
}

// Cuts across every part of the image, and a few bytes in the header and the first counts.
void checkDamagedImagesLoadAsNothing(std::span<const std::uint8_t> image,
                                     const std::function<bool(std::span<const std::uint8_t>)>& load) {
    // A private copy leaves the compiled-in bytes untouched and gives each damaged variant the
    // same intact start.
    const std::vector<std::uint8_t> whole(image.begin(), image.end());
    for (std::size_t step = 0; step < 400; ++step) {
        // The cuts run from an empty image at step 0 to 399/400 of it at the last step, never the
        // whole. For 1000000 bytes they lie 2500 apart and end at 997500.
        const std::size_t length = whole.size() * step / 400;
        EXPECT_FALSE(load(std::span(whole.data(), length))) << "cut at " << length;
    }
    // The offsets are not checked against the size, so the image must have at least 38 bytes.
    for (const std::size_t at : {0, 4, 8, 12, 16, 20, 24, 33, 37}) {
        std::vector<std::uint8_t> damaged = whole;
        // Flipping all eight bits changes the byte whatever it held: 0x00 becomes 0xFF and 0x2C
        // becomes 0xD3.
        damaged[at] ^= 0xFF;
        EXPECT_FALSE(load(std::span<const std::uint8_t>(damaged))) << "byte " << at;
    }
}

TEST_P(PoolRomImage, DamagedImagesLoadAsNothing) {
    const EngineVersion version = GetParam();
    checkDamagedImagesLoadAsNothing(builtInImage(version).bytes, [version](auto image) {
        return SoundSetRom::fromImage(version, image) != nullptr;
    });
}

TEST(RomImage, Rom11HoldsItsSamplesAndBothInstrumentTables) {
    const engine11::Rom& rom = rom11::SoundSetRom::builtIn().rom();
    EXPECT_EQ(rom.samples.size(), static_cast<std::size_t>(engine11::kRomSamples));
    EXPECT_EQ(rom.melodic.size(), static_cast<std::size_t>(engine11::kMelodicInstruments));
    EXPECT_EQ(rom.drums.size(), static_cast<std::size_t>(engine11::kDrumInstruments));
}

TEST(RomImage, DamagedRom11ImagesLoadAsNothing) {
    checkDamagedImagesLoadAsNothing(rom11::SoundSetRom::builtInImage(), [](auto image) {
        return rom11::SoundSetRom::fromImage(image) != nullptr;
    });
}

// The table holds a single 32-bit value, so the first read uses it up and the next one, even of a
// single byte, runs past the end.
TEST(RomImage, ReaderRefusesReadsPastTheTable) {
    RomBlobWriter writer;
    writer.u32(7);
    const std::vector<std::uint8_t> image = writer.finish(kRomKind11);
    RomBlobReader reader(image, kRomKind11);
    EXPECT_EQ(reader.u32(), 7u);
    EXPECT_FALSE(reader.failed());
    // A refused read returns 0, which looks like a stored zero; only failed() tells the two apart.
    EXPECT_EQ(reader.u8(), 0u);
    EXPECT_TRUE(reader.failed());
    // An image of another kind is refused on construction, before any read.
    EXPECT_TRUE(RomBlobReader(image, kRomKind44).failed());
}

}  // namespace
}  // namespace kel::synth
