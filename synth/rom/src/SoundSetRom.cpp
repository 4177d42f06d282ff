/*
 * Builds a playable sound set from an image in one forward pass: samples, regions, instruments and
 * banks of pool A, then the same for pool B. Each table refers to the one before it by index,
 * which is checked and turned into a pointer into that table's vector. A vector must therefore
 * have its final size before the next table is read. Sample data is not copied but points into the
 * image.
 */
#include "synthrom/SoundSetRom.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include "RomBlobReader.h"

namespace kel::synth::rom {

using namespace kel::synth::engine;

namespace {

constexpr std::uint32_t kNoSample = 0xFFFFFFFF;

// Copies at most 15 characters into a zeroed array, so the result is zero terminated.
std::array<char, 16> fixedName(const std::string& text) {
    std::array<char, 16> out{};
    std::memcpy(out.data(), text.data(), std::min<std::size_t>(text.size(), 15));
    return out;
}

// Instruments name their regions as a run [first, first + count) of the region table.
template <class Instrument, class Region>
bool readInstruments(RomBlobReader& in, std::vector<Instrument>& instruments,
                     const std::vector<Region>& regions) {
    // Six bytes a record: lowest key, region count and a 32-bit index of the first region.
    const std::uint32_t count = in.count(6);
    instruments.resize(count);
    for (Instrument& instrument : instruments) {
        instrument.lowestKey = static_cast<std::int8_t>(in.u8());
        instrument.regionCount = static_cast<std::uint8_t>(in.u8());
        const std::uint64_t first = in.u32();
        // `first` is 64 bits wide so the sum cannot wrap. With 10 regions, a run of 3 from 7
        // passes and one from 8 fails.
        if (first + instrument.regionCount > regions.size()) return false;
        instrument.regions = instrument.regionCount ? &regions[first] : nullptr;
    }
    return !in.failed();
}

// Bank entries are one-based: 0 means no instrument, 1 the first record, and an index equal to the
// table size is still the valid last one.
template <class Bank, class Instrument>
bool readBanks(RomBlobReader& in, std::vector<Bank>& banks, const std::vector<Instrument>& instruments) {
    const std::size_t entries = std::tuple_size_v<decltype(Bank::instruments)>;
    const std::uint32_t count = in.count(1 + 2 * entries);
    banks.resize(count);
    for (Bank& bank : banks) {
        bank.number = static_cast<std::uint8_t>(in.u8());
        for (auto& entry : bank.instruments) {
            const std::uint32_t index = in.u16();
            if (index > instruments.size()) return false;
            entry = index ? &instruments[index - 1] : nullptr;
        }
    }
    return !in.failed();
}

}  // namespace

std::unique_ptr<SoundSetRom> SoundSetRom::fromImage(EngineVersion version,
                                                    std::span<const std::uint8_t> image) {
    const EngineVersionInfo& info = engineVersionInfo(version);
    // The image kind is the version number.
    RomBlobReader in(image, static_cast<std::uint32_t>(info.version));
    std::unique_ptr<SoundSetRom> rom(new SoundSetRom());
    rom->m_version = info.version;
    rom->m_hasPoolA = info.design == PoolDesign::TwoPools;
    // Number of extra samples that must be readable past each sample's length. A rejected image
    // gives 0 here and empty tables below, so it needs no early exit.
    const int guard = static_cast<int>(in.u8());

    // 45 bytes a record: seven 32-bit words, the format byte and a 16-byte name.
    rom->m_samplesA.resize(in.count(45));
    for (SampleA& s : rom->m_samplesA) {
        const std::uint32_t offset = in.u32();
        s.length = in.i32();
        s.loopStart = in.i32();
        s.loopEnd = in.i32();
        s.releaseLoopStart = in.i32();
        s.releaseLoopEnd = in.i32();
        s.rootRate = in.u32();
        s.format = static_cast<std::uint8_t>(in.u8());
        s.name = fixedName(in.name());
        // Lengths count samples, not bytes: 100 samples of 16 bits with a guard of 4 need 208
        // bytes.
        const std::uint64_t width = s.format == kSampleFormat16 ? 2 : 1;
        // A negative length has to be refused before the unsigned cast below, which would turn -1
        // into 4294967295.
        if (s.length < 0 || (s.format != kSampleFormat8 && s.format != kSampleFormat16)) return nullptr;
        s.data = in.data(offset, (std::uint64_t{static_cast<std::uint32_t>(s.length)} + guard) * width);
        // Offsets are relative to the data section, so a 16-bit sample has to begin at an even
        // one.
        if (offset % width != 0) return nullptr;
    }
    rom->m_regionsA.resize(in.count(4 + kRegionABytes));
    for (RegionA& r : rom->m_regionsA) {
        const std::uint32_t sample = in.u32();
        if (sample != kNoSample && sample >= rom->m_samplesA.size()) return nullptr;
        r.sample = sample == kNoSample ? nullptr : &rom->m_samplesA[sample];
        const auto bytes = in.bytes(kRegionABytes);
        // An empty span means the read failed; the copy is skipped and the sticky flag makes
        // readInstruments() refuse the image.
        if (!bytes.empty()) std::memcpy(r.bytes.data(), bytes.data(), kRegionABytes);
    }
    if (!readInstruments(in, rom->m_instrumentsA, rom->m_regionsA)) return nullptr;
    if (!readBanks(in, rom->m_banksA, rom->m_instrumentsA)) return nullptr;

    // 36 bytes a record: five 32-bit words and the name. There is no format byte, since pool B
    // samples are 8-bit.
    rom->m_samplesB.resize(in.count(36));
    for (SampleB& s : rom->m_samplesB) {
        const std::uint32_t offset = in.u32();
        s.length = in.i32();
        s.loopStart = in.i32();
        s.loopEnd = in.i32();
        s.rootRate = in.u32();
        s.name = fixedName(in.name());
        if (s.length < 0) return nullptr;
        s.data = reinterpret_cast<const std::int8_t*>(
            in.data(offset, std::uint64_t{static_cast<std::uint32_t>(s.length)} + guard));
    }
    rom->m_regionsB.resize(in.count(4 + kRegionBBytes));
    for (RegionB& r : rom->m_regionsB) {
        const std::uint32_t sample = in.u32();
        if (sample != kNoSample && sample >= rom->m_samplesB.size()) return nullptr;
        r.sample = sample == kNoSample ? nullptr : &rom->m_samplesB[sample];
        const auto bytes = in.bytes(kRegionBBytes);
        if (!bytes.empty()) std::memcpy(r.bytes.data(), bytes.data(), kRegionBBytes);
    }
    if (!readInstruments(in, rom->m_instrumentsB, rom->m_regionsB)) return nullptr;
    if (!readBanks(in, rom->m_banksB, rom->m_instrumentsB)) return nullptr;
    // Both tests are needed: bytes left over mean the image has another layout, while a rejected
    // image has an empty table and so counts as being at its end.
    if (in.failed() || !in.atEnd()) return nullptr;

    // The lists hold addresses of vector elements, so they are filled only now that the bank
    // vectors no longer grow.
    for (const BankA& bank : rom->m_banksA) rom->m_bankListA.push_back(&bank);
    for (const BankB& bank : rom->m_banksB) rom->m_bankListB.push_back(&bank);
    rom->m_romA.banks = rom->m_bankListA;
    rom->m_romA.guardSamples = guard;
    // A version without a layout of its own keeps the default one in the ROM.
    if (info.regionLayoutA) rom->m_romA.layout = info.regionLayoutA;
    rom->m_romB.banks = rom->m_bankListB;
    rom->m_romB.guardSamples = guard;
    // A single-pool version's image holds no pool A; a two-pool version needs one.
    if (rom->m_hasPoolA ? !romIsPlayable(rom->m_romA) : !rom->m_banksA.empty()) return nullptr;
    if (!romIsPlayable(rom->m_romB)) return nullptr;
    return rom;
}

}  // namespace kel::synth::rom
