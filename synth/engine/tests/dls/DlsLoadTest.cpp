// Loading DLS bank images: where instruments land, how their key ranges are laid out, what
// becomes of their waves, and which images are refused whole (malformed) or load in part.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dls/DlsArticulation.h"
#include "synthengine/VoiceSetup.h"
#include "synthengine/dls/DlsLoader.h"
#include "synthtest/TestRom.h"
#include "testsupport/DlsWriter.h"

namespace kel::synth::engine {

// Sits in the enum's namespace so that GoogleTest finds it by argument-dependent lookup and prints
// a name instead of raw bytes. The result's numeric value indexes the table without a range check,
// so the names must keep the order of the enumerators, and a new enumerator needs a name here.
void PrintTo(DlsLoadResult result, std::ostream* out) {
    static const char* const kNames[] = {"Loaded", "PartiallyLoaded", "Malformed", "OutOfMemory"};
    *out << kNames[static_cast<int>(result)];
}

}  // namespace kel::synth::engine

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::testsupport;

namespace {

constexpr std::uint8_t kMelodic = 115;
constexpr std::uint8_t kDrums = 114;
// Says where in a region's byte array each parameter lies; the tests read key limits, gain and
// envelope times through it instead of fixed offsets.
const RegionLayoutA& kLayout = kRegionLayoutA44;

// The bank number goes into the spec unchanged, so a caller can set kDlsDrumFlag in it. Without a
// region list the instrument gets one default region.
DlsInstrumentSpec instrument(std::uint32_t program, std::vector<DlsRegionSpec> regions = {DlsRegionSpec{}},
                             std::uint32_t bank = 0) {
    DlsInstrumentSpec spec;
    spec.bank = bank;
    spec.program = program;
    spec.regions = std::move(regions);
    return spec;
}

// The cue is an index into the pool table, which leads to a wave in the order of
// DlsBankSpec::waves; 0 means the first wave.
DlsRegionSpec region(std::uint16_t low, std::uint16_t high, std::uint32_t cue = 0) {
    DlsRegionSpec spec;
    spec.lowKey = low;
    spec.highKey = high;
    spec.cue = cue;
    return spec;
}

// Two melodic instruments (programs 0 and 1) over two looping sines of 16 and 8 bits.
DlsBankSpec twoInstruments() {
    // The malformed and partial cases build on this layout. Program 0 needs just wave 0, while
    // wave 1 serves only the lower region of program 1, so a change to wave 1 or to the second
    // instrument leaves everything program 0 uses intact. The region counts, one and two, also
    // tell the instruments apart.
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1, 16), sineWave(64, 2, 8)};
    bank.instruments = {instrument(0, {region(0, 127, 0)}),
                        instrument(1, {region(0, 59, 1), region(60, 127, 0)})};
    return bank;
}

// Reads the limits that the loader stored, both inclusive, which may differ from the ones in the
// image.
std::pair<int, int> keysOf(const RegionA& region) {
    return {region.bytes[kLayout.lowKey], region.bytes[kLayout.highKey]};
}

// GoogleTest builds a new fixture for each test, so each starts with an empty library. A spec is
// first written out as a bank image, so both load overloads take the same path through the loader.
class DlsLoad : public ::testing::Test {
protected:
    DlsLoadResult load(const std::vector<std::uint8_t>& image) { return library.load(image); }
    DlsLoadResult load(const DlsBankSpec& bank) { return load(writeDlsBank(bank)); }
    const InstrumentA* melodic(int program) const { return library.instrument(kMelodic, program); }

    DlsLibrary library;
};

TEST_F(DlsLoad, SmallBankLoadsIntoTheMelodicBank) {
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1, 16, 22050, 64)};
    bank.instruments = {instrument(5, {region(40, 50)})};
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);

    const InstrumentA* loaded = melodic(5);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(library.instrument(kDrums, 5), nullptr);
    EXPECT_EQ(loaded->lowestKey, -1);
    ASSERT_EQ(loaded->regionCount, 1);
    const RegionA& r = loaded->regions[0];
    ASSERT_NE(r.sample, nullptr);
    // The wave was written with 16 bits; the loader keeps it as 8-bit samples.
    EXPECT_EQ(r.sample->format, kSampleFormat8);
    EXPECT_EQ(r.sample->length, 100);
    EXPECT_EQ(r.sample->loopStart, 0);
    // Loop positions carry 12 fraction bits and the end is exclusive: a loop from 0 over 100
    // samples ends at 100 << 12 = 409600.
    EXPECT_EQ(r.sample->loopEnd, 100 << 12);
    EXPECT_EQ(r.sample->releaseLoopEnd, r.sample->loopEnd);
    EXPECT_EQ(r.sample->rootRate, dlsRootRate(64, 0, 22050));
    EXPECT_EQ(r.bytes[kLayout.outputGain], 127);
}

// The name becomes part of the test's name, so it must be unique within the suite and hold no
// spaces or punctuation.
struct KeyRangeCase {
    std::string name;
    std::vector<std::pair<int, int>> written;
    std::vector<std::pair<int, int>> loaded;  // in lookup order
};

void PrintTo(const KeyRangeCase& c, std::ostream* out) {
    *out << c.name;
}

class DlsKeyRanges : public DlsLoad, public ::testing::WithParamInterface<KeyRangeCase> {};

// In these cases the loaded low keys follow from the high keys alone. Regions are ordered by high
// key, the first starts at 0, each later one starts a key above its predecessor's end, and the
// last is stretched to 127. So 10-20, 30-40, 70-90 become 0-20, 21-40, 41-127. With two regions
// ending at 127 the second would start at 128, which is limited to 127, leaving it the single key
// 127.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DlsKeyRanges,
    ::testing::Values(
        KeyRangeCase{"OneRegionCoversTheKeyboard", {{40, 50}}, {{0, 127}}},
        KeyRangeCase{"TwoRegionsMeetAfterTheFirst", {{0, 59}, {0, 127}}, {{0, 59}, {60, 127}}},
        KeyRangeCase{"RegionsAreSortedByHighKey", {{60, 127}, {0, 59}}, {{0, 59}, {60, 127}}},
        KeyRangeCase{"GapsAreClosed", {{10, 20}, {30, 40}, {70, 90}}, {{0, 20}, {21, 40}, {41, 127}}},
        KeyRangeCase{"SameHighKeysKeepTheirOrder", {{0, 127}, {50, 127}}, {{0, 127}, {127, 127}}},
        KeyRangeCase{"KeysBeyond127AreLimited", {{0, 300}, {0, 200}}, {{0, 127}, {127, 127}}}),
    [](const auto& info) { return info.param.name; });

TEST_P(DlsKeyRanges, AreNormalisedOverTheKeyboard) {
    const KeyRangeCase& c = GetParam();
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1)};
    std::vector<DlsRegionSpec> regions;
    for (const auto& [low, high] : c.written)
        regions.push_back(region(static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high)));
    // All regions use wave 0, so nothing but the key ranges differs between them.
    bank.instruments = {instrument(0, regions)};
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);
    const InstrumentA* loaded = melodic(0);
    ASSERT_NE(loaded, nullptr);
    std::vector<std::pair<int, int>> keys;
    for (int i = 0; i < loaded->regionCount; ++i) keys.push_back(keysOf(loaded->regions[i]));
    EXPECT_EQ(keys, c.loaded);
}

TEST_F(DlsLoad, KeysFindTheirRegionThroughThePool) {
    TestRom rom;
    // The pool is created while the library is still empty; the lookups below show that it sees a
    // bank loaded afterwards.
    auto dls = DlsVoicePool::create(rom.poolA(), kPoolATables44, kPoolANodes, library);
    ASSERT_NE(dls, nullptr);
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1)};
    // Written with the wide region first, so the loader has to reorder them: regions[0] becomes
    // 0-59 and regions[1] 60-127. Keys 59 and 60 then test both sides of the border, 0 and 127 the
    // ends of the keyboard.
    bank.instruments = {instrument(3, {region(0, 127), region(0, 59)})};
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);
    const RomA& poolRom = *dls->pool().rom;
    const InstrumentA* loaded = melodic(3);
    EXPECT_EQ(lookupRegion(poolRom, kMelodic, 3, 0, 0), &loaded->regions[0]);
    EXPECT_EQ(lookupRegion(poolRom, kMelodic, 3, 59, 0), &loaded->regions[0]);
    EXPECT_EQ(lookupRegion(poolRom, kMelodic, 3, 60, 0), &loaded->regions[1]);
    EXPECT_EQ(lookupRegion(poolRom, kMelodic, 3, 127, 0), &loaded->regions[1]);
    // An empty slot falls back to the ROM's melodic bank.
    const RegionA* fallback = lookupRegion(poolRom, kMelodic, 4, 60, 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->sample, &rom.sineA());
}

TEST_F(DlsLoad, DrumFlagAloneChoosesTheBank) {
    struct Case {
        std::uint32_t bank;
        std::uint32_t program;
        std::uint8_t engineBank;
        int slot;
    };
    // The slots all differ, so no instrument is skipped as a duplicate and the load can report
    // Loaded. Bank numbers such as 0x0102 have no influence on the choice. Program 0x84 is 132,
    // and its low seven bits give slot 4.
    const Case cases[] = {{0, 0, kMelodic, 0},
                          {0x0102, 1, kMelodic, 1},
                          {kDlsDrumFlag, 2, kDrums, 2},
                          {kDlsDrumFlag | 0x7F7F, 3, kDrums, 3},
                          {0x7F7F, 0x84, kMelodic, 4}};
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1)};
    for (const Case& c : cases) bank.instruments.push_back(instrument(c.program, {DlsRegionSpec{}}, c.bank));
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);
    for (const Case& c : cases) {
        // The opposite bank must stay empty at the same slot, otherwise an instrument entered in
        // both banks would pass.
        const std::uint8_t other = c.engineBank == kMelodic ? kDrums : kMelodic;
        EXPECT_NE(library.instrument(c.engineBank, c.slot), nullptr) << "bank " << std::hex << c.bank;
        EXPECT_EQ(library.instrument(other, c.slot), nullptr) << "bank " << std::hex << c.bank;
    }
}

TEST_F(DlsLoad, LoadingTheSameBankTwiceKeepsTheFirstInstruments) {
    const auto image = writeDlsBank(twoInstruments());
    ASSERT_EQ(load(image), DlsLoadResult::Loaded);
    const InstrumentA* first = melodic(0);
    const InstrumentA* second = melodic(1);
    // The image is well formed but each of its programs is already taken, so the result is
    // PartiallyLoaded although nothing new was added. The unchanged pointers show that the old
    // instruments were neither replaced nor moved.
    EXPECT_EQ(load(image), DlsLoadResult::PartiallyLoaded);
    EXPECT_EQ(melodic(0), first);
    EXPECT_EQ(melodic(1), second);

    // Unloading empties the slots, so the same image now meets no taken program and loads
    // completely. The pointers saved above are not used past this point.
    library.unload();
    EXPECT_EQ(melodic(0), nullptr);
    EXPECT_EQ(melodic(1), nullptr);
    EXPECT_EQ(load(image), DlsLoadResult::Loaded);
    EXPECT_NE(melodic(1), nullptr);
}

TEST_F(DlsLoad, LaterBanksFillFreeSlots) {
    ASSERT_EQ(load(twoInstruments()), DlsLoadResult::Loaded);
    DlsBankSpec more;
    more.waves = {sineWave(50, 1)};
    // Program 1 is taken and program 2 is free, so one instrument is skipped and the other loaded.
    more.instruments = {instrument(1), instrument(2)};
    EXPECT_EQ(load(more), DlsLoadResult::PartiallyLoaded);
    ASSERT_NE(melodic(2), nullptr);
    EXPECT_EQ(melodic(2)->regions[0].sample->length, 50);
    // The skipped newcomer has one region; a count of two proves that program 1 is still the first
    // bank's.
    EXPECT_EQ(melodic(1)->regionCount, 2);
}

TEST_F(DlsLoad, ChunksAfterOddSizedDataAreFoundPastThePadByte) {
    DlsBankSpec bank;
    DlsWaveSpec odd;
    odd.bitsPerSample = 8;
    // Eight-bit wave data is unsigned around 128, while the loaded samples are signed, so 0
    // becomes -128, 128 becomes 0 and 255 becomes 127.
    odd.samples = {0, 64, 128, 192, 255};  // five bytes of data and a pad byte
    DlsWaveSpec after;
    after.bitsPerSample = 16;
    // Only the high byte survives the reduction to 8 bits: 0x0100 loads as 1, 0x0200 as 2.
    after.samples = {0x0100, 0x0200, 0x0300};
    bank.waves = {odd, after};
    // The links are crossed: program 0 plays the second wave, which can be found only if the pad
    // byte after the first wave's five data bytes is stepped over.
    bank.instruments = {instrument(0, {region(0, 127, 1)}), instrument(1, {region(0, 127, 0)})};
    const auto image = writeDlsBank(bank);
    // Confirms that the writer really added the padding; without it the test would not exercise
    // the case.
    ASSERT_EQ(image.size() % 2, 0u);
    ASSERT_EQ(load(image), DlsLoadResult::Loaded);

    // Copies the first samples out as plain numbers for comparison; count must not exceed the
    // length of the loaded wave.
    auto samplesOf = [&](int program, int count) {
        const auto* data = static_cast<const std::int8_t*>(melodic(program)->regions[0].sample->data);
        return std::vector<int>(data, data + count);
    };
    EXPECT_EQ(samplesOf(0, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(samplesOf(1, 5), (std::vector<int>{-128, -64, 0, 64, 127}));
}

TEST_F(DlsLoad, RegionSampleParametersOverrideTheWaves) {
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1, 16, 22050, 60)};
    DlsRegionSpec own = region(0, 59);
    // The fields are unity note, fine tune, gain and loop. The gain is in 16.16 fixed point, in
    // tenths of a decibel, so -60 * 65536 is 6 dB down. The loop is given as start and length, so
    // 10 and 20 end at sample 30.
    own.sample = DlsSampleSpec{72, 0, -60 * 65536, DlsLoopSpec{10, 20}};
    bank.instruments = {instrument(0, {own, region(60, 127)})};
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);
    const InstrumentA* loaded = melodic(0);
    const SampleA& withOwn = *loaded->regions[0].sample;
    const SampleA& withWaves = *loaded->regions[1].sample;
    EXPECT_EQ(withOwn.rootRate, dlsRootRate(72, 0, 22050));
    EXPECT_EQ(withOwn.loopStart, 10 << 12);
    EXPECT_EQ(withOwn.loopEnd, 30 << 12);
    EXPECT_EQ(loaded->regions[0].bytes[kLayout.outputGain], dlsGainIndex(-60 * 65536));
    // The second region links the same wave but has no parameters of its own, so it keeps the
    // wave's unity note 60 and full loop, untouched by its neighbour's override.
    EXPECT_EQ(withWaves.rootRate, dlsRootRate(60, 0, 22050));
    EXPECT_EQ(withWaves.loopStart, 0);
    EXPECT_EQ(withWaves.loopEnd, 100 << 12);
    EXPECT_EQ(loaded->regions[1].bytes[kLayout.outputGain], 127);
}

TEST_F(DlsLoad, WaveWithoutSampleParametersPlaysOnceAtKey60) {
    DlsBankSpec bank;
    DlsWaveSpec wave = sineWave(100, 1, 8, 11025);
    // Drops the wave's unity note, gain and loop, leaving the loader to its defaults.
    wave.sample.reset();
    bank.waves = {wave};
    bank.instruments = {instrument(0)};
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);
    const SampleA& sample = *melodic(0)->regions[0].sample;
    EXPECT_EQ(sample.rootRate, dlsRootRate(60, 0, 11025));
    // Playing once is done with a loop of two silent samples behind the wave: it runs from 100 to
    // 102, so a held note stays in silence instead of repeating the sound.
    EXPECT_EQ(sample.loopStart, 100 << 12);
    EXPECT_EQ(sample.loopEnd, 102 << 12);
    const auto* data = static_cast<const std::int8_t*>(sample.data);
    // Checks the two loop samples, 100 and 101, and the kGuardSamples after them; a nonzero value
    // there could be heard while the voice loops.
    for (int i = 100; i < 102 + kGuardSamples; ++i) EXPECT_EQ(data[i], 0) << i;
}

TEST_F(DlsLoad, RegionArticulationOverridesTheInstruments) {
    const std::int32_t oneSecond = 0;
    // Times are in 16.16 fixed-point time cents, where 1200 cents double the time and 0 is one
    // second: 2400 cents give 2^2 = 4 seconds.
    const std::int32_t fourSeconds = 2400 * 65536;
    // Makes an articulation with a single connection that has no source or control, so its scale
    // sets the attack time directly.
    auto attack = [](DlsArtKind kind, std::int32_t scale) {
        return DlsArticulationSpec{kind, {DlsConnectionSpec{0, 0, 0x206, 0, scale}}};
    };
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1)};
    DlsRegionSpec own = region(0, 59);
    // The lower region's own list is of the second kind and the instrument's of the first, so the
    // test also covers both chunk kinds. The upper region has no list and must take the
    // instrument's time.
    own.articulations = {attack(DlsArtKind::Art2, fourSeconds)};
    DlsInstrumentSpec spec = instrument(0, {own, region(60, 127)});
    spec.articulations = {attack(DlsArtKind::Art1, oneSecond)};
    bank.instruments = {spec};
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);
    const InstrumentA* loaded = melodic(0);
    EXPECT_EQ(loaded->regions[0].bytes[kLayout.amplitudeTimes], dlsTimeIndex(fourSeconds));
    EXPECT_EQ(loaded->regions[1].bytes[kLayout.amplitudeTimes], dlsTimeIndex(oneSecond));
}

TEST_F(DlsLoad, RegionsSharingAWaveKeepTheirOwnLoops) {
    DlsBankSpec bank;
    bank.waves = {sineWave(100, 1)};
    DlsRegionSpec low = region(0, 59);
    // Both regions link wave 0. Their loops, samples 0 to 50 and 50 to 100, can both survive only
    // if each region gets its own sample record instead of one shared per wave.
    low.sample = DlsSampleSpec{60, 0, 0, DlsLoopSpec{0, 50}};
    DlsRegionSpec high = region(60, 127);
    high.sample = DlsSampleSpec{60, 0, 0, DlsLoopSpec{50, 50}};
    bank.instruments = {instrument(0, {low, high})};
    ASSERT_EQ(load(bank), DlsLoadResult::Loaded);
    const InstrumentA* loaded = melodic(0);
    EXPECT_EQ(loaded->regions[0].sample->loopEnd, 50 << 12);
    EXPECT_EQ(loaded->regions[1].sample->loopStart, 50 << 12);
    EXPECT_EQ(loaded->regions[1].sample->loopEnd, 100 << 12);
}

// An image and what is done to it.
struct ImageCase {
    std::string name;
    // The image is built when the test body calls this, not when the cases are registered, so a
    // failed assertion in a helper is reported by the test that runs it.
    std::function<std::vector<std::uint8_t>()> image;
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

// Overwrites the first match at or after the given offset. Both names must have the same length,
// as the bytes are replaced in place and no chunk size is adjusted. The assertion leaves only this
// function, so after a failed search the caller goes on with an unchanged image.
void rename(std::vector<std::uint8_t>& image, const std::string& from, const std::string& to,
            std::size_t after = 0) {
    const std::size_t at = findChunk(image, from, after);
    ASSERT_NE(at, std::string::npos) << from;
    std::copy(to.begin(), to.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Edits the finished bytes, so chunk sizes and offsets are not recomputed and can be made to
// contradict the contents.
std::vector<std::uint8_t> changed(std::function<void(std::vector<std::uint8_t>&)> change) {
    auto image = writeDlsBank(twoInstruments());
    change(image);
    return image;
}

// Here the writer computes the enclosing sizes, so the image is consistent except for what the
// chunk itself holds. It goes into the first instrument, beside its regular chunks.
std::vector<std::uint8_t> withInstrumentChunk(DlsRawChunk chunk) {
    DlsBankSpec bank = twoInstruments();
    bank.instruments[0].extra.push_back(std::move(chunk));
    return writeDlsBank(bank);
}

// Damages the last region of the second instrument, so the refusal must also cover program 0,
// which comes earlier and is intact.
std::vector<std::uint8_t> withRegionChunk(DlsRawChunk chunk) {
    DlsBankSpec bank = twoInstruments();
    bank.instruments[1].regions[1].extra.push_back(std::move(chunk));
    return writeDlsBank(bank);
}

// A "lart" list whose "art1" claims more connections than it holds.
DlsRawChunk overlongArticulation() {
    RiffWriter w;
    w.id("lart");
    w.open("art1");
    w.u32(8);
    w.u32(3);
    // Twelve 16-bit zeros are 24 bytes, room for two connections of 12 bytes, while the count
    // above claims three.
    for (int i = 0; i < 12; ++i) w.u16(0);
    w.close();
    return {"LIST", w.take()};
}

// The five words form the 20-byte fixed header; 60 fills the unity note and leaves the fine tune
// 0. The final resize cuts or pads the chunk to the wanted size whatever the header claims. With
// 20, 2 and 36, two loops of 16 bytes need 52 bytes, but there is room for one.
DlsRawChunk sampleParams(std::uint32_t headerSize, std::uint32_t loops, std::size_t bytes) {
    RiffWriter w;
    w.u32(headerSize);
    w.u32(60);
    w.u32(0);
    w.u32(0);
    w.u32(loops);
    auto data = w.take();
    data.resize(bytes, 0);
    return {"wsmp", data};
}

std::vector<ImageCase> malformedImages() {
    return {
        {"Empty", [] { return std::vector<std::uint8_t>{}; }},
        {"Truncated", [] { return changed([](auto& image) { image.pop_back(); }); }},
        {"HeaderOnly", [] { return changed([](auto& image) { image.resize(8); }); }},
        {"NotRiff", [] { return changed([](auto& image) { rename(image, "RIFF", "RIFX"); }); }},
        {"NotDls", [] { return changed([](auto& image) { rename(image, "DLS ", "WAVE"); }); }},
        {"NoWavePool", [] { return changed([](auto& image) { rename(image, "wvpl", "wvpx"); }); }},
        {"NoPoolTable", [] { return changed([](auto& image) { rename(image, "ptbl", "ptbx"); }); }},
        {"CuePastTheWavePool",
         [] {
             // From the start of the "ptbl" chunk, offset 4 holds its size, 8 its header size, 12
             // the cue count and 16 the first cue's offset into the wave pool. The neighbouring
             // cases overwrite these fields one at a time.
             return changed([](auto& image) { putLe32(image, findChunk(image, "ptbl") + 16, 0x7FFFFFF0); });
         }},
        {"CueInsideAWave",
         [] { return changed([](auto& image) { putLe32(image, findChunk(image, "ptbl") + 16, 12); }); }},
        {"MoreCuesThanThePoolTableHolds",
         [] { return changed([](auto& image) { putLe32(image, findChunk(image, "ptbl") + 12, 1000); }); }},
        {"PoolTableHeaderPastItsChunk",
         [] { return changed([](auto& image) { putLe32(image, findChunk(image, "ptbl") + 8, 64); }); }},
        {"ChunkPastItsList",
         [] {
             return changed([](auto& image) { putLe32(image, findChunk(image, "rgnh") + 4, 0xFFFF0000); });
         }},
        {"WaveDataPastItsWave",
         [] { return changed([](auto& image) { putLe32(image, findChunk(image, "data") + 4, 0x10000); }); }},
        {"ShortInstrumentHeader",
         [] {
             // An instrument header takes 12 bytes: region count, bank and program.
             return withInstrumentChunk({"insh", std::vector<std::uint8_t>(8)});
         }},
        {"ShortRegionHeader",
         [] {
             return withRegionChunk({"rgnh", std::vector<std::uint8_t>(6)});
         }},
        {"ShortWaveLink",
         [] {
             return withRegionChunk({"wlnk", std::vector<std::uint8_t>(4)});
         }},
        {"ListWithoutType",
         [] {
             // A list starts with a four-character type, which two bytes cannot hold.
             return withRegionChunk({"LIST", std::vector<std::uint8_t>(2)});
         }},
        {"ConnectionsPastTheirChunk", [] { return withRegionChunk(overlongArticulation()); }},
        {"SampleLoopsPastTheirChunk", [] { return withRegionChunk(sampleParams(20, 2, 36)); }},
        {"SampleHeaderPastItsChunk", [] { return withRegionChunk(sampleParams(40, 0, 20)); }},
        {"ShortSampleParameters", [] { return withRegionChunk(sampleParams(20, 0, 16)); }},
    };
}

class DlsMalformed : public DlsLoad, public ::testing::WithParamInterface<ImageCase> {};

INSTANTIATE_TEST_SUITE_P(Images, DlsMalformed, ::testing::ValuesIn(malformedImages()),
                         [](const auto& info) { return info.param.name; });

// The intact parts must not be entered either: a malformed image leaves both programs empty,
// wherever the damage lies.
TEST_P(DlsMalformed, IsRefusedWhole) {
    EXPECT_EQ(load(GetParam().image()), DlsLoadResult::Malformed);
    EXPECT_EQ(melodic(0), nullptr);
    EXPECT_EQ(melodic(1), nullptr);
}

// Images in which something is skipped; program 0 loads in each.
std::vector<ImageCase> partialImages() {
    // Changes the spec before it is written, so sizes and offsets stay consistent and the loader
    // has a reason to skip something but none to refuse the image. The cases capture this helper
    // by copy because they run after the function has returned.
    auto with = [](std::function<void(DlsBankSpec&)> change) {
        DlsBankSpec bank = twoInstruments();
        change(bank);
        return writeDlsBank(bank);
    };
    // The changes hit the second instrument or wave 1. With two waves the valid cues are 0 and 1,
    // so 2 is the first one out of range.
    return {
        {"WaveLinkAtTheCueCount",
         [=] { return with([](auto& bank) { bank.instruments[1].regions[0].cue = 2; }); }},
        {"RegionWithoutWaveLink",
         [=] { return with([](auto& bank) { bank.instruments[1].regions[0].cue.reset(); }); }},
        {"WaveOfTwentyFourBits", [=] { return with([](auto& bank) { bank.waves[1].bitsPerSample = 24; }); }},
        {"InstrumentWithoutHeader",
         [=] { return with([](auto& bank) { bank.instruments[1].header = false; }); }},
        {"MoreRegionsThanTheHeaderCounts",
         [=] { return with([](auto& bank) { bank.instruments[1].regionCount = 1; }); }},
        {"SecondInstrumentForAProgram",
         [=] { return with([](auto& bank) { bank.instruments[1].program = 0; }); }},
        {"WaveLinkToAListThatIsNoWave",
         [] {
             // Searching from four bytes past the first match finds the second wave, which program
             // 0 does not use; the same step below picks the second instrument.
             return changed([](auto& image) { rename(image, "wave", "wavx", findChunk(image, "wave") + 4); });
         }},
        {"InstrumentListThatIsNoInstrument",
         [] {
             return changed([](auto& image) { rename(image, "ins ", "inx ", findChunk(image, "ins ") + 4); });
         }},
    };
}

class DlsPartial : public DlsLoad, public ::testing::WithParamInterface<ImageCase> {};

INSTANTIATE_TEST_SUITE_P(Images, DlsPartial, ::testing::ValuesIn(partialImages()),
                         [](const auto& info) { return info.param.name; });

TEST_P(DlsPartial, LoadsTheRestAndSaysSo) {
    EXPECT_EQ(load(GetParam().image()), DlsLoadResult::PartiallyLoaded);
    ASSERT_NE(melodic(0), nullptr);
    // When both instruments claim program 0, this count shows which one won: the first has one
    // region, the second two.
    EXPECT_EQ(melodic(0)->regionCount, 1);
}

}  // namespace
}  // namespace kel::synth::test
