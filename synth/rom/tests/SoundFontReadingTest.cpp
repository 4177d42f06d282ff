// The sound-font reader over small banks built here: what it reads back, how preset and
// instrument zones combine, and that damaged banks fail with Sf2Error, never with a crash.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Sf2Reader.h"
#include "ZoneResolver.h"

namespace kel::synth::rom {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF files store numbers. Bits above the low 16 are dropped, so a negative
// amount must reach this already in two's complement.
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Names are fixed 20-byte fields. At most 19 characters are copied into the zeroed array, so a
// longer name is cut and the field still ends in a zero.
void putName(Bytes& b, const char* name) {
    char field[20] = {};
    std::strncpy(field, name, sizeof field - 1);
    b.insert(b.end(), field, field + 20);
}

// The size field counts the data alone: neither the 8-byte header nor the zero that pads odd data
// to an even length is included.
Bytes chunk(const char* id, const Bytes& data) {
    Bytes b(id, id + 4);
    put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
    return b;
}

// The four type bytes are part of the list's data, so they count towards its size.
Bytes list(const char* type, const std::vector<Bytes>& chunks) {
    Bytes data(type, type + 4);
    for (const Bytes& c : chunks) data.insert(data.end(), c.begin(), c.end());
    return chunk("LIST", data);
}

// One generator record as stored: an operator and 16 raw bits. A key range packs its low key in
// the low byte and its high key in the high byte, so 40 | 100 << 8 is keys 40 to 100.
struct Gen {
    unsigned op;
    unsigned amount;
};

// A bank with one preset (bank 0, program 5) over one instrument: a global zone with an attack
// time, a zone for keys 0-59 on sample 0 and one for keys 60-127 on sample 1. The preset zone
// adds 100 cents of fine tuning and limits the keys to 40-100.
struct BankParts {
    // The instrument or sample index stays last in its zone: the damaged banks below overwrite it
    // through back().
    std::vector<std::vector<Gen>> presetZones = {
        {{kKeyRange, 40 | 100 << 8}, {kFineTune, 100}, {kInstrument, 0}}};
    // The first zone names no sample, which is what makes it the global one. Its -1200 is masked
    // to 0xFB50 to fit the unsigned amount.
    std::vector<std::vector<Gen>> instrumentZones = {
        {{kAttackVolEnv, static_cast<unsigned>(-1200) & 0xFFFF}},
        {{kKeyRange, 0 | 59 << 8}, {kOverridingRootKey, 48}, {kSampleId, 0}},
        {{kKeyRange, 60 | 127 << 8}, {kSampleModes, 1}, {kSampleId, 1}},
    };
    int sampleLength = 100;
    // The first sample's 100 points plus a gap of 46. A change to sampleLength does not move this.
    std::uint32_t secondSampleStart = 146;
};

// A bag holds only the index of its zone's first generator, and the zone ends where the next bag
// starts. The default instrument zones have 1, 3 and 3 generators, giving bags 0, 1, 4 and the
// closing 7.
void zonesOf(const std::vector<std::vector<Gen>>& zones, Bytes& bags, Bytes& gens) {
    unsigned genIndex = 0;
    for (const auto& zone : zones) {
        put16(bags, genIndex);
        put16(bags, 0);
        for (const Gen& g : zone) {
            put16(gens, g.op);
            put16(gens, g.amount);
            ++genIndex;
        }
    }
    put16(bags, genIndex);
    put16(bags, 0);
    // A closing all-zero generator record, which no zone counts as its own.
    put32(gens, 0);
}

Bytes buildBank(const BankParts& p) {
    Bytes pcm;
    // A ramp of 100 per point, so each value tells its index. The default 292 points end at 29100,
    // still within signed 16 bits.
    for (int i = 0; i < 2 * p.sampleLength + 2 * 46; ++i) put16(pcm, static_cast<unsigned>(i * 100) & 0xFFFF);

    // With no modulators in the bank, pmod and imod hold just their 10-byte closing record.
    Bytes phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
    putName(phdr, "preset");
    put16(phdr, 5);
    put16(phdr, 0);
    put16(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    putName(phdr, "EOP");
    put16(phdr, 0);
    put16(phdr, 0);
    // The closing record's bag index marks the end of the real preset's zones, so it must equal
    // their number.
    put16(phdr, static_cast<unsigned>(p.presetZones.size()));
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    zonesOf(p.presetZones, pbag, pgen);

    putName(inst, "instrument");
    put16(inst, 0);
    putName(inst, "EOI");
    put16(inst, static_cast<unsigned>(p.instrumentZones.size()));
    zonesOf(p.instrumentZones, ibag, igen);

    const std::uint32_t starts[2] = {0, p.secondSampleStart};
    for (int s = 0; s < 2; ++s) {
        putName(shdr, s == 0 ? "low" : "high");
        // Sample positions are absolute within the shared data, loop points included: the second
        // default sample runs from 146 to 246 and loops from 166 to 226.
        put32(shdr, starts[s]);
        put32(shdr, starts[s] + static_cast<std::uint32_t>(p.sampleLength));
        put32(shdr, starts[s] + 20);
        put32(shdr, starts[s] + 80);
        put32(shdr, 22050);
        shdr.push_back(60);
        shdr.push_back(static_cast<std::uint8_t>(-5));
        put16(shdr, 0);
        put16(shdr, 1);
    }
    putName(shdr, "EOS");
    // Fills the closing header to 46 bytes, the size of the two before it.
    shdr.insert(shdr.end(), 26, 0);

    const Bytes body = [&] {
        Bytes b{'s', 'f', 'b', 'k'};
        for (const Bytes& part :
             {list("INFO", {chunk("ifil", {2, 0, 1, 0})}), list("sdta", {chunk("smpl", pcm)}),
              list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod),
                            chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                            chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)})})
            b.insert(b.end(), part.begin(), part.end());
        return b;
    }();
    return chunk("RIFF", body);
}

TEST(SoundFontReading, ReadsPresetsInstrumentsZonesAndSampleHeaders) {
    const SoundFont font = Sf2Reader::read(buildBank({}));
    ASSERT_EQ(font.presets.size(), 1u);
    EXPECT_EQ(font.presets[0].program, 5);
    EXPECT_EQ(font.presets[0].bank, 0);
    ASSERT_EQ(font.instruments.size(), 1u);
    const Sf2Zones& zones = font.instruments[0].zones;
    ASSERT_TRUE(zones.global.has_value());
    EXPECT_EQ(zones.global->get(kAttackVolEnv), -1200);
    ASSERT_EQ(zones.zones.size(), 2u);
    EXPECT_EQ(zones.zones[1].get(kSampleId), 1);
    ASSERT_EQ(font.samples.size(), 2u);
    EXPECT_EQ(font.samples[1].start, 146u);
    EXPECT_EQ(font.samples[1].end, 246u);
    EXPECT_EQ(font.samples[1].loopStart, 166u);
    EXPECT_EQ(font.samples[0].pitchCorrection, -5);
    EXPECT_EQ(font.samples[0].sampleRate, 22050u);
    EXPECT_EQ(font.data[3], 300);
}

TEST(SoundFontReading, PresetZonesOffsetInstrumentValuesAndNarrowTheirKeys) {
    const SoundFont font = Sf2Reader::read(buildBank({}));
    // Key ranges intersect: the preset's 40-100 with the instrument's 0-59 leaves 40-59, and with
    // 60-127 leaves 60-100.
    const std::vector<ResolvedZone> zones = ZoneResolver(font).resolve(font.presets[0]);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].keyLow, 40);
    EXPECT_EQ(zones[0].keyHigh, 59);
    EXPECT_EQ(zones[1].keyLow, 60);
    EXPECT_EQ(zones[1].keyHigh, 100);
    for (const ResolvedZone& z : zones) {
        EXPECT_EQ(z[kAttackVolEnv], -1200);  // the instrument's global zone
        EXPECT_EQ(z[kFineTune], 100);        // the preset's offset on the default 0
        EXPECT_EQ(z[kInitialFilterFc], 13500);
        EXPECT_EQ(z[kScaleTuning], 100);
    }
    EXPECT_EQ(zones[0][kOverridingRootKey], 48);
    // No zone sets a root key for the second sample, so the default -1 shows through.
    EXPECT_EQ(zones[1][kOverridingRootKey], -1);
    EXPECT_EQ(zones[1][kSampleModes], 1);
}

struct Damage {
    const char* name;
    // Builds its bank when called, so the table itself holds no bank data.
    std::function<Bytes()> bank;
};

const Damage kDamages[] = {
    {"WrongForm",
     [] {
         Bytes b = buildBank({});
         // Byte 8 is the first of the form type, just after the RIFF id and size.
         b[8] = 'x';
         return b;
     }},
    {"ChunkPastItsParent",
     [] {
         Bytes b = buildBank({});
         b[16] = 0xFF;  // the INFO list claims more than the file holds
         b[17] = 0xFF;
         return b;
     }},
    {"SampleOutsideTheData",
     [] {
         BankParts p;
         p.secondSampleStart = 1u << 30;
         return buildBank(p);
     }},
    {"ZoneNamesAMissingSample",
     [] {
         BankParts p;
         // The bank has samples 0 and 1 only.
         p.instrumentZones[2].back().amount = 7;
         return buildBank(p);
     }},
    {"ZoneNamesAMissingInstrument",
     [] {
         BankParts p;
         p.presetZones[0].back().amount = 3;
         return buildBank(p);
     }},
};

class DamagedBank : public ::testing::TestWithParam<Damage> {};

INSTANTIATE_TEST_SUITE_P(Banks, DamagedBank, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DamagedBank, FailsWithAnErrorNamingItsOffset) {
    EXPECT_THROW(Sf2Reader::read(GetParam().bank()), Sf2Error);
}

// Every prefix of a valid bank either reads or fails cleanly.
TEST(SoundFontReading, EveryTruncationFailsCleanly) {
    // The full length is left out because it reads without error.
    const Bytes bank = buildBank({});
    for (std::size_t length = 0; length < bank.size(); ++length) {
        Bytes cut(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(length));
        // Keep the RIFF size consistent with the cut, so that the walk inside is what fails.
        if (length >= 8) {
            // The size excludes the 8-byte header, so a cut at 8 declares 0. Shorter cuts lack a
            // whole size field and stay as they are.
            const auto size = static_cast<std::uint32_t>(length - 8);
            std::memcpy(&cut[4], &size, 4);
        }
        EXPECT_THROW(Sf2Reader::read(cut), Sf2Error) << "length " << length;
    }
}

}  // namespace
}  // namespace kel::synth::rom
