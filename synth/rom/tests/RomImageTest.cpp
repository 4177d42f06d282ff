// The ROM images compiled into the sound-set libraries: what they hold, their size, that they
// come from the sound font where it is installed, and that a damaged image loads as nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "RomBlobReader.h"
#include "RomBlobWriter.h"
#include "SoundSetRom11.h"
#include "SoundSetRom44.h"
#include "VoiceSetup.h"

namespace kel::synth {
namespace {

constexpr std::size_t kMegabyte = 1u << 20;

TEST(RomImage, BuiltInImagesComeFromTheSoundFontWhereItIsInstalled) {
    const bool installed = std::filesystem::exists(KEL_SOUND_FONT);
    EXPECT_EQ(SoundSetRom44::builtFromSoundFont(), installed);
    EXPECT_EQ(SoundSetRom11::builtFromSoundFont(), installed);
}

TEST(RomImage, BuiltInImagesFitAHandset) {
    EXPECT_LE(SoundSetRom44::builtInImage().size(), 4 * kMegabyte);
    EXPECT_LT(SoundSetRom11::builtInImage().size(), kMegabyte);
}

TEST(RomImage, Rom44HoldsEveryProgramAndDrumKeyInItsBanks) {
    const auto rom = SoundSetRom44::create();
    ASSERT_TRUE(rom);
    EXPECT_TRUE(romIsPlayable(rom->poolA()));
    EXPECT_TRUE(romIsPlayable(rom->poolB()));
    std::vector<int> banksA, banksB;
    for (const BankA* bank : rom->poolA().banks) banksA.push_back(bank->number);
    for (const BankB* bank : rom->poolB().banks) banksB.push_back(bank->number);
    EXPECT_EQ(banksA, (std::vector<int>{121, 120, 125, 20}));
    EXPECT_EQ(banksB, (std::vector<int>{121, 120, 125, 20, 123, 122, 127, 22}));
    for (int program = 0; program < 128; ++program) {
        EXPECT_NE(lookupRegion(rom->poolA(), 121, program, 60, 0), nullptr) << program;
        EXPECT_NE(lookupRegion(rom->poolB(), 121, program, 60), nullptr) << program;
        // Variation banks fall back on the melodic bank.
        EXPECT_NE(lookupRegion(rom->poolB(), 123, program, 60), nullptr) << program;
    }
    for (int key = 35; key <= 81; ++key) {
        EXPECT_NE(lookupRegion(rom->poolA(), 120, 0, key, 0), nullptr) << key;
        EXPECT_NE(lookupRegion(rom->poolB(), 22, 0, key), nullptr) << key;
    }
}

TEST(RomImage, Rom11HoldsItsSamplesAndBothInstrumentTables) {
    const Rom11& rom = SoundSetRom11::builtIn().rom();
    EXPECT_EQ(rom.samples.size(), static_cast<std::size_t>(kRomSamples11));
    EXPECT_EQ(rom.melodic.size(), static_cast<std::size_t>(kMelodicInstruments11));
    EXPECT_EQ(rom.drums.size(), static_cast<std::size_t>(kDrumInstruments11));
}

// Cuts across every part of the image, and a few bytes in the header and the first counts.
TEST(RomImage, DamagedImagesLoadAsNothing) {
    const auto check = [](std::span<const std::uint8_t> image, auto load) {
        const std::vector<std::uint8_t> whole(image.begin(), image.end());
        for (std::size_t step = 0; step < 400; ++step) {
            const std::size_t length = whole.size() * step / 400;
            EXPECT_FALSE(load(std::span(whole.data(), length))) << "cut at " << length;
        }
        for (const std::size_t at : {0, 4, 8, 12, 16, 20, 24, 33, 37}) {
            std::vector<std::uint8_t> damaged = whole;
            damaged[at] ^= 0xFF;
            EXPECT_FALSE(load(std::span<const std::uint8_t>(damaged))) << "byte " << at;
        }
    };
    check(SoundSetRom44::builtInImage(),
          [](auto image) { return SoundSetRom44::fromImage(image) != nullptr; });
    check(SoundSetRom11::builtInImage(),
          [](auto image) { return SoundSetRom11::fromImage(image) != nullptr; });
}

TEST(RomImage, ReaderRefusesReadsPastTheTable) {
    RomBlobWriter writer;
    writer.u32(7);
    const std::vector<std::uint8_t> image = writer.finish(kRomKind11);
    RomBlobReader reader(image, kRomKind11);
    EXPECT_EQ(reader.u32(), 7u);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.u8(), 0u);
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(RomBlobReader(image, kRomKind44).failed());
}

}  // namespace
}  // namespace kel::synth
