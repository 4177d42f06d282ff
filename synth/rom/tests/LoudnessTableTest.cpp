// The loudness and decay of every melodic program (keys 36, 48, 60, 72 and 84) and every drum key
// (35-81) through each engine version and pool, against fluidsynth playing the same notes from
// the same sound font: a hit of 0.1 s at velocity 100, its level while it sounds, 0.5 s and 2 s
// after the note off, and when it has died away. The figures go to a report in the build tree
// (synth/rom/loudness-<engine>.txt); the test checks the bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "SoundSetFixture.h"
#include "synthtest/FluidReference.h"
#include "testsupport/Sampled.h"

namespace kel::synth::test {
using namespace kel::synth::rom;
using namespace kel::synth::engine;
namespace {

constexpr double kHitSeconds = 0.1;
constexpr double kTailSeconds = 2.6;
constexpr double kSlotSeconds = kHitSeconds + kTailSeconds;
constexpr int kVelocity = 100;
// Below this (dB of full scale) a note is not heard.
constexpr double kSilenceDb = -60.0;
constexpr double kMeterSeconds = 0.05;

// Sanitizer and unoptimised builds check a sample of the table.
#if KEL_TEST_SAMPLED
constexpr int kLoudnessProgramStep = 6;
constexpr int kDrumStep = 6;
constexpr std::array<int, 2> kKeys = {48, 72};
#else
constexpr int kLoudnessProgramStep = 1;
constexpr int kDrumStep = 1;
constexpr std::array<int, 5> kKeys = {36, 48, 60, 72, 84};
#endif

struct NoteSpec {
    int program;  // -1: drum
    int key;
};

std::vector<NoteSpec> tableNotes() {
    std::vector<NoteSpec> notes;
    for (int program = 0; program < 128; program += kLoudnessProgramStep)
        for (const int key : kKeys) notes.push_back({program, key});
    for (int key = 35; key <= 81; key += kDrumStep) notes.push_back({-1, key});
    return notes;
}

std::string noteName(const NoteSpec& n) {
    return n.program < 0 ? "drum key " + std::to_string(n.key)
                         : "program " + std::to_string(n.program) + " key " + std::to_string(n.key);
}

// What the table keeps of one note, in dB of full scale.
struct NoteFigures {
    double level = -200;    // loudest 50 ms from the onset to 0.3 s after the note off
    double after05 = -200;  // 50 ms from 0.5 s after the note off
    double after2 = -200;   // 50 ms from 2 s after the note off
    double end = 0;         // seconds after the onset when it was last heard
};

NoteFigures figuresOf(const LevelTrack& track, double onset) {
    NoteFigures f;
    const double off = onset + kHitSeconds;
    f.level = track.loudest(onset, off + 0.3, kMeterSeconds);
    f.after05 = track.db(off + 0.5, off + 0.5 + kMeterSeconds);
    f.after2 = track.db(off + 2.0, off + 2.0 + kMeterSeconds);
    f.end = track.lastAbove(onset, onset + kSlotSeconds, kSilenceDb, kMeterSeconds) - onset;
    return f;
}

// fluidsynth's figures for every note of the table, made once per test program.
const std::vector<NoteFigures>* fluidFigures() {
    static std::once_flag once;
    static std::vector<NoteFigures> figures;
    std::call_once(once, [] {
        if (!std::filesystem::exists(KEL_SOUND_FONT) || !fluidsynthAvailable()) return;
        const std::vector<NoteSpec> notes = tableNotes();
        std::vector<TimedMessage> messages;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const double start = static_cast<double>(i) * kSlotSeconds;
            const NoteSpec& n = notes[i];
            const std::uint8_t channel = n.program < 0 ? midi::kRhythmChannel : 0;
            if (n.program >= 0) messages.push_back({start, 0xC0, static_cast<std::uint8_t>(n.program), 0});
            messages.push_back({start, static_cast<std::uint8_t>(0x90 | channel),
                                static_cast<std::uint8_t>(n.key), kVelocity});
            messages.push_back({start + kHitSeconds, static_cast<std::uint8_t>(0x80 | channel),
                                static_cast<std::uint8_t>(n.key), 0});
            // All sound off before the next slot, so that no tail reaches into it.
            messages.push_back(
                {start + kSlotSeconds - 0.01, static_cast<std::uint8_t>(0xB0 | channel), 120, 0});
        }
        const std::filesystem::path dir = std::filesystem::path(KEL_BINARY_DIR) / "synth" / "rom";
        std::filesystem::create_directories(dir);
        const std::string midi = (dir / ("loudness-table-" + std::to_string(::getpid()) + ".mid")).string();
        if (!writeFile(midi, standardMidiFile(messages))) return;
        LevelTrack track(44100, 32768);
        const bool ok = renderWithFluidsynth(KEL_SOUND_FONT, midi, 44100,
                                             [&](std::span<const std::int16_t> s) { track.add(s); });
        std::filesystem::remove(midi);
        if (!ok) return;
        for (std::size_t i = 0; i < notes.size(); ++i)
            figures.push_back(figuresOf(track, static_cast<double>(i) * kSlotSeconds));
    });
    return figures.empty() ? nullptr : &figures;
}

struct LoudnessTarget {
    const char* name;
    Target target;
    EngineVersion version;
    // How far a note's level may stray from fluidsynth's, once the engine's overall level is
    // matched to it.
    double levelTolerance;
};

// Every pool and version plays at this level against fluidsynth's (at its gain 0.5), to 1 dB:
// the sound set's levels leave the headroom that 16 loud voices need.
constexpr double kEngineLevelDb = -16.5;
constexpr double kEngineLevelToleranceDb = 1.0;

// 1.1 plays every program from one of 23 samples and every drum from one of 15, with the
// release of the sample its family shares: its levels and tails follow that sample, not the
// program's own. It keeps a level bound of 12 dB and caps on the notes that miss it and the
// tail bounds (the report lists each), so that they grow no further.
constexpr double kEngine11LevelMisses = 30;
constexpr double kEngine11TailMisses = 50;
constexpr double kEngine11Outlasting = 3;

const LoudnessTarget kLoudnessTargets[] = {
    {"PoolA44", Target::PoolA, EngineVersion::V44, 6}, {"PoolB44", Target::PoolB, EngineVersion::V44, 6},
    {"PoolA41", Target::PoolA, EngineVersion::V41, 6}, {"PoolB41", Target::PoolB, EngineVersion::V41, 6},
    {"Pool40", Target::PoolB, EngineVersion::V40, 6},  {"Pool30", Target::PoolB, EngineVersion::V30, 6},
    {"Pool22", Target::PoolB, EngineVersion::V22, 6},  {"Engine11", Target::Engine11, EngineVersion::V44, 12},
};

// The notes that the pools and versions other than 1.1 may miss a bound with, each for a cause
// the ROM or the engine cannot follow (or, where marked, a miss whose cause is still open).
// Every other note must hold every bound.
struct KnownMiss {
    int program;  // -1: drum
    std::vector<int> keys;
    const char* fault;  // "level", "tail" or "outlasts"
    const char* cause;
};

// A region plays one sample zone. Where the sound font sounds two or three layers at once
// (detuned pairs, pads over a bell or a sweep), the ROM keeps the loudest, so that the level
// and the tail follow that layer: softer where the layers add up, shorter where a quieter layer
// rings on after the note off.
constexpr const char* kOneLayer = "one layer of a layered preset";

// Each of the others with what was measured (dB of full scale, ours/fluidsynth's after the
// engine's overall level is matched, pool B of 4.4 unless named).
const KnownMiss kKnownMisses[] = {
    {3,
     {48, 60, 72},
     "level",
     "one layer of a layered preset: of two detuned piano layers the ROM keeps one, 3.9-7.2 dB "
     "below fluidsynth's pair at every key, 5.7-6.0 at keys 48 and 60, key 72 -50.3/-43.1"},
    {23, {48, 72}, "level", kOneLayer},
    {83, {36, 48}, "level", kOneLayer},
    {88, {36, 48, 60, 72, 84}, "level", kOneLayer},
    {88, {84}, "tail", kOneLayer},
    {91, {84}, "tail", kOneLayer},
    {93, {36, 48}, "level", kOneLayer},
    {98, {72}, "tail", kOneLayer},
    {99, {36, 48}, "level", kOneLayer},
    {100, {36, 48, 60}, "level", kOneLayer},
    {100, {36}, "tail", kOneLayer},
    {102, {36, 48, 60}, "level", kOneLayer},
    {102, {48}, "tail", kOneLayer},
    {103, {36, 48, 60, 72, 84}, "tail", kOneLayer},
    {14,
     {72},
     "tail",
     "the loop made at the cut of the tubular bell (80 ms over inharmonic partials) sounds 8 dB "
     "below the bell just before it; at key 72 the cut comes 0.5 s after the note off: "
     "-67.5/-55.4 there, within 4 dB before it"},
    {25,
     {48},
     "tail",
     "one zone per key range: key 48 plays the E3 guitar zone kept for keys 0-48, which decays "
     "slower than the key's own A3 zone: -43.7/-55.7 0.5 s after the note off"},
    {116,
     {36},
     "tail",
     "one release for a cut one-shot: the taiko's single release fitted to a short hit (27 dB/s "
     "at key 36) is steeper than the sound font's (10 dB/s) until the cut: -70.9/-57.6 0.5 s "
     "after the note off (pool A -69.8)"},
    {31,
     {36},
     "level",
     "cause open: the guitar harmonics play 1.3-2.7 dB above fluidsynth at keys 48-84; "
     "fluidsynth plays key 36 4 dB below key 48 while the key's own sample measures 1 dB "
     "above the kept zone's: -38.5/-45.1"},
    {47,
     {84},
     "level",
     "2.2 only: the timpani zone (keys 43-127) played at key 84 far above its root is "
     "-46.7/-55.4 on 2.2's 22050 Hz render, while 3.0, 4.0 and 4.1 play the same sample "
     "and region at -55.0"},
};

const KnownMiss* knownMiss(const NoteSpec& n, const std::string& fault) {
    for (const KnownMiss& m : kKnownMisses)
        if (m.program == n.program && fault == m.fault &&
            std::find(m.keys.begin(), m.keys.end(), n.key) != m.keys.end())
            return &m;
    return nullptr;
}

// One note through the target's engine: the output, metered as the listener hears it.
LevelTrack renderNote(const LoudnessTarget& t, const NoteSpec& n) {
    const unsigned channel = n.program < 0 ? midi::kRhythmChannel : 0;
    const auto key = static_cast<unsigned>(n.key);
    if (t.target == Target::Engine11) {
        LevelTrack track(engine11::kSampleRate, kOutputLimit);
        Engine11Runner engine;
        if (n.program >= 0) engine.program(channel, static_cast<unsigned>(n.program));
        engine.noteOn(channel, key, kVelocity);
        track.add<std::int32_t>(engine.render(static_cast<std::size_t>(kHitSeconds * engine11::kSampleRate)));
        engine.noteOff(channel, key);
        track.add<std::int32_t>(
            engine.render(static_cast<std::size_t>(kTailSeconds * engine11::kSampleRate)));
        return track;
    }
    VersionEngine engine(t.version);
    const double rate = engine.twoPools() ? 44100.0 : engine.info().outputRate;
    const double blockFrames = engine.twoPools() ? kBlockFrames : engine.info().blockFrames;
    LevelTrack track(rate, kOutputLimit);
    if (!engine.valid()) return track;
    if (t.target == Target::PoolA) engine.usePoolA(channel);
    if (n.program >= 0) engine.program(channel, static_cast<unsigned>(n.program));
    engine.noteOn(channel, key, kVelocity);
    track.add<std::int32_t>(
        engine.synthesize(static_cast<int>(std::lround(kHitSeconds * rate / blockFrames))));
    engine.noteOff(channel, key);
    track.add<std::int32_t>(
        engine.synthesize(static_cast<int>(std::ceil(kTailSeconds * rate / blockFrames))));
    return track;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string reportPath(const LoudnessTarget& t) {
    const std::filesystem::path dir = std::filesystem::path(KEL_BINARY_DIR) / "synth" / "rom";
    std::filesystem::create_directories(dir);
    return (dir / ("loudness-" + std::string(t.name) + ".txt")).string();
}

class LoudnessTable : public ::testing::TestWithParam<LoudnessTarget> {};

INSTANTIATE_TEST_SUITE_P(Engines, LoudnessTable, ::testing::ValuesIn(kLoudnessTargets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LoudnessTable, LevelsAndDecaysFollowTheSoundFont) {
    const LoudnessTarget& t = GetParam();
    const std::vector<NoteFigures>* fluid = fluidFigures();
    if (!fluid) GTEST_SKIP() << "fluidsynth or the sound font is missing";
    if (t.target != Target::Engine11) {
        ASSERT_TRUE(VersionEngine(t.version).valid());
    }
    const std::vector<NoteSpec> notes = tableNotes();
    ASSERT_EQ(fluid->size(), notes.size());

    std::vector<NoteFigures> ours;
    for (const NoteSpec& n : notes) ours.push_back(figuresOf(renderNote(t, n), 0.0));

    // The engine's overall level against fluidsynth's: the median difference over the notes that
    // both play.
    std::vector<double> differences;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if ((*fluid)[i].level > kSilenceDb && ours[i].level > kSilenceDb)
            differences.push_back(ours[i].level - (*fluid)[i].level);
    const double offset = median(differences);

    std::ofstream report(reportPath(t), std::ios::trunc);
    report << "# " << t.name << ": engine level - fluidsynth level (median) " << std::fixed
           << std::setprecision(1) << offset << " dB; fluidsynth's figures below are moved by it.\n"
           << "# note\tlevel ours/fluid\t+0.5 s ours/fluid\t+2 s ours/fluid\theard until ours/fluid (s)\n";
    auto floorDb = [](double db) { return std::max(db, -99.0); };
    std::map<std::string, int> misses;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const NoteFigures& o = ours[i];
        NoteFigures f = (*fluid)[i];
        f.level += offset;
        f.after05 += offset;
        f.after2 += offset;
        report << noteName(notes[i]) << '\t' << floorDb(o.level) << '/' << floorDb(f.level) << '\t'
               << floorDb(o.after05) << '/' << floorDb(f.after05) << '\t' << floorDb(o.after2) << '/'
               << floorDb(f.after2) << '\t' << std::setprecision(2) << o.end << '/' << f.end
               << std::setprecision(1) << '\n';
        // Where the sound font sounds, the level; after the note off, within 10 dB or below -60 dB
        // where fluidsynth is; and no note heard more than 1 s longer.
        auto tailHolds = [](double ours, double theirs) {
            return ours <= std::max(theirs + 10.0, kSilenceDb) &&
                   (theirs < kSilenceDb || ours >= theirs - 10.0);
        };
        std::vector<std::string> faults;
        if (f.level > kSilenceDb && std::abs(o.level - f.level) > t.levelTolerance) faults.push_back("level");
        if (!tailHolds(o.after05, f.after05) || !tailHolds(o.after2, f.after2)) faults.push_back("tail");
        if (o.end > f.end + 1.0) faults.push_back("outlasts");
        for (const std::string& fault : faults) {
            ++misses[fault];
            const KnownMiss* known = t.target == Target::Engine11 ? nullptr : knownMiss(notes[i], fault);
            report << "#   miss: " << fault << (known ? std::string(" (known: ") + known->cause + ")" : "")
                   << '\n';
            if (t.target != Target::Engine11 && !known)
                ADD_FAILURE() << noteName(notes[i]) << " misses the " << fault << " bound; see "
                              << reportPath(t);
        }
    }
    report << "# notes " << notes.size() << ", missed: level " << misses["level"] << ", tail "
           << misses["tail"] << ", outlasting " << misses["outlasts"] << '\n';
    EXPECT_NEAR(offset, kEngineLevelDb, kEngineLevelToleranceDb);
    if (t.target == Target::Engine11) {
        EXPECT_LE(misses["level"], kEngine11LevelMisses) << "see " << reportPath(t);
        EXPECT_LE(misses["tail"], kEngine11TailMisses) << "see " << reportPath(t);
        EXPECT_LE(misses["outlasts"], kEngine11Outlasting) << "see " << reportPath(t);
    }
}

// The drums fall silent as the sound font's do, in every engine: no drum key may miss a bound
// after its note off (pool A's drums, which ignore the note off, fall as a short hit does).
TEST_P(LoudnessTable, DrumsDieAwayAsTheSoundFontsDo) {
    const LoudnessTarget& t = GetParam();
    const std::vector<NoteFigures>* fluid = fluidFigures();
    if (!fluid) GTEST_SKIP() << "fluidsynth or the sound font is missing";
    const std::vector<NoteSpec> notes = tableNotes();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].program >= 0) continue;
        const NoteFigures o = figuresOf(renderNote(t, notes[i]), 0.0);
        NoteFigures f = (*fluid)[i];
        f.after05 += kEngineLevelDb;
        f.after2 += kEngineLevelDb;
        // 2 s after the hit, nothing is heard that fluidsynth does not play.
        EXPECT_LE(o.after2, std::max(f.after2 + 10.0, kSilenceDb)) << noteName(notes[i]);
        EXPECT_LE(o.after05, std::max(f.after05 + 10.0, kSilenceDb)) << noteName(notes[i]);
        EXPECT_LE(o.end, f.end + 1.0) << noteName(notes[i]);
    }
}

}  // namespace
}  // namespace kel::synth::test
