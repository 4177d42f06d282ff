// Standard MIDI files into Kel MIDI events: the event tables, the malformed files
// of smf-malformed/ and real songs cut short.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kelforge/KelSmfImporter.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "kelmodel/KelEventMasterBalance.h"
#include "kelmodel/KelEventMasterTune.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::forge {
namespace {

using kel::model::KelEvent;
using kel::model::KelTrackList;
using Bytes = std::vector<std::uint8_t>;

// --- Writing small files ----------------------------------------------------------

Bytes varLen(std::uint32_t value) {
    // Seven bits go into each byte, highest group first, and every byte but the last has its top
    // bit set. For 200 the low seven bits give 0x48, then 1 is left and goes in front as 0x81, so
    // the result is 0x81 0x48. Zero still gives one byte, because the first is written before the
    // loop tests anything.
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

// Events of one track as (delta, bytes); the end of track is added.
struct SmfTrack {
    Bytes bytes;
    // The event goes in as given, with no status byte added or checked, so a test can write
    // running status by leaving the status out, or spell out an event with a wrong length.
    // Returning the track lets calls be chained.
    SmfTrack& at(std::uint32_t delta, Bytes event) {
        const Bytes d = varLen(delta);
        bytes.insert(bytes.end(), d.begin(), d.end());
        bytes.insert(bytes.end(), event.begin(), event.end());
        return *this;
    }
    SmfTrack& meta(std::uint32_t delta, std::uint8_t type, const std::string& text) {
        Bytes event{0xFF, type};
        const Bytes length = varLen(static_cast<std::uint32_t>(text.size()));
        event.insert(event.end(), length.begin(), length.end());
        event.insert(event.end(), text.begin(), text.end());
        return at(delta, event);
    }
};

// A 14-byte header chunk, then for each track "MTrk", a four-byte big-endian length and the body.
// With one track the length lies at offsets 18 to 21 and the body starts at 22, which a test below
// relies on when it cuts a file short. The track count is written in one byte, so the list may
// hold at most 255 tracks.
Bytes smf(const std::vector<SmfTrack>& tracks, int division = 96, int format = 1) {
    Bytes out{'M',
              'T',
              'h',
              'd',
              0,
              0,
              0,
              6,
              0,
              static_cast<std::uint8_t>(format),
              0,
              static_cast<std::uint8_t>(tracks.size()),
              static_cast<std::uint8_t>(division >> 8),
              static_cast<std::uint8_t>(division)};
    for (const SmfTrack& track : tracks) {
        Bytes body = track.bytes;
        // The end of track is part of the chunk, so it must go in before the length is taken. Its
        // delta is 0 and so adds no time after the last event.
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        const auto n = static_cast<std::uint32_t>(body.size());
        out.insert(out.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24),
                               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n)});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// --- Reading the result -----------------------------------------------------------

// An event as a comparable line: "track tick kind fields".
std::string describe(int track, std::uint64_t tick, const KelEvent& event) {
    std::string line = std::to_string(track) + " " + std::to_string(tick) + " ";
    // Each kind is found by its dynamic type and prints only the fields the tables compare. An
    // event of a class not named here still gets a line with its type number, so an unexpected
    // event makes a comparison fail instead of vanishing.
    if (const auto* note = dynamic_cast<const kel::model::KelEventNote*>(&event)) {
        return line + "note c" + std::to_string(note->getChannel()) + " k" + std::to_string(note->getKey()) +
               " s" + std::to_string(note->getOctaveShift()) + " v" + std::to_string(note->getVelocity()) +
               " g" + std::to_string(note->getGate());
    }
    if (const auto* timing = dynamic_cast<const kel::model::KelEventTiming*>(&event))
        return line + "timing " + std::to_string(timing->getTempo()) + "/" +
               std::to_string(timing->getTimebase());
    if (const auto* change = dynamic_cast<const kel::model::KelEventChannelChange*>(&event)) {
        return line + "change" + std::to_string(change->getChannelChangeType()) + " c" +
               std::to_string(change->getChannel()) + " " + std::to_string(change->getValue());
    }
    if (const auto* cue = dynamic_cast<const kel::model::KelEventCuePoint*>(&event))
        return line + (cue->isStart() ? "cue start" : "cue end");
    if (const auto* bend = dynamic_cast<const kel::model::KelEventFinePitchBend*>(&event))
        return line + "bend c" + std::to_string(bend->getChannel()) + " " + std::to_string(bend->getBend());
    if (const auto* volume = dynamic_cast<const kel::model::KelEventMasterVolume*>(&event))
        return line + "master volume " + std::to_string(volume->getVolume());
    if (const auto* balance = dynamic_cast<const kel::model::KelEventMasterBalance*>(&event))
        return line + "master balance " + std::to_string(balance->getBalance());
    if (const auto* tune = dynamic_cast<const kel::model::KelEventMasterTune*>(&event))
        return line + "master tune " + std::to_string(tune->getTune());
    return line + "type " + std::to_string(event.getType());
}

// Every event of the tracks with its tick, rebuilt from the delta times; the
// drum set-up every conversion starts with is left out.
std::vector<std::string> eventsOf(const KelTrackList& tracks) {
    std::vector<std::string> lines;
    for (std::size_t track = 0; track < tracks.size(); ++track) {
        std::uint64_t tick = 0;
        for (const auto& event : tracks[track]) {
            tick += static_cast<std::uint64_t>(event->getDeltaTime());
            const std::string line = describe(static_cast<int>(track), tick, *event);
            // Kel track 2, channel 1 is MIDI channel 9 counted from 0 (2 * 4 + 1), the percussion
            // channel of General MIDI. The match is on the whole line, so the same changes at a
            // later tick or with another value are kept. The tick was added up before this test,
            // so leaving a line out moves no later event.
            if (line != "2 0 change2 c1 63" && line != "2 0 change1 c1 0") lines.push_back(line);
        }
    }
    return lines;
}

struct Converted {
    KelTrackList tracks;
    // Starts at a value no time signature can give, so a test can tell that the conversion wrote
    // it.
    std::int32_t beats = -1;
    std::int32_t lengthMs = 0;
    std::string warnings;
    KelSmfImporter importer;
};

Converted convert(const Bytes& bytes, int major = 5) {
    Converted result;
    result.lengthMs = result.importer.convert(bytes, result.beats, result.tracks, major, 0, result.warnings);
    return result;
}

// The message id of what the conversion raised, 0 when it succeeded.
std::uint32_t failureOf(const Bytes& bytes, int major = 5) {
    // Both error classes carry an id. Any other exception is left to escape, which fails the test
    // rather than passing for a refusal.
    try {
        convert(bytes, major);
        return 0;
    } catch (const KelModelError& error) {
        return error.messageId();
    } catch (const kel::model::KelRuntimeError& error) {
        return error.messageId();
    }
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Set tempo: 0x07A120 is 500,000 microseconds per quarter note, and 60,000,000 / 500,000 = 120
// beats per minute.
const Bytes kTempo120 = {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

// --- Event tables -----------------------------------------------------------------

struct EventCase {
    std::string name;
    Bytes file;
    std::vector<std::string> events;
    int major = 5;
};

class SmfEvents : public testing::TestWithParam<EventCase> {};

TEST_P(SmfEvents, ConvertsToTheseKelEvents) {
    const Converted result = convert(GetParam().file, GetParam().major);
    EXPECT_EQ(eventsOf(result.tracks), GetParam().events);
}

// MIDI channel c goes to Kel track c / 4 as channel c % 4, so 5 becomes track 1, c1. Velocity,
// volume and pan are halved, 100 to 50. Key 60 is k15, counted from 45; 119 needs one octave up,
// 119 - 45 - 12 = 62. Program 70 is bank 3, program 6, as 70 = 64 + 6, while 40 stays in bank 2. A
// note of 600 ticks gives gate 255 at 0 and 252, then 600 - 504 = 96. Tempo 300 at division 96
// becomes 240/120, both products being 28,800.
INSTANTIATE_TEST_SUITE_P(
    SmfImport, SmfEvents,
    testing::Values(
        EventCase{"DefaultTempoWithoutTempoAtZero", smf({SmfTrack{}}), {"0 0 timing 120/96"}},
        EventCase{"TempoAtZeroReplacesTheDefault", smf({SmfTrack().at(0, kTempo120)}), {"0 0 timing 120/96"}},
        EventCase{"LongNoteSplitsEvery252Ticks",
                  smf({SmfTrack().at(0, {0x90, 60, 100}).at(600, {0x80, 60, 0})}),
                  {"0 0 timing 120/96", "0 0 note c0 k15 s0 v50 g255", "0 252 note c0 k15 s0 v50 g255",
                   "0 504 note c0 k15 s0 v50 g96"}},
        EventCase{
            "NoteWithoutOffLastsToTheLongestTrack",
            smf({SmfTrack().at(0, {0x91, 45, 2}), SmfTrack().at(200, {0xC5, 1})}),
            {"0 0 timing 120/96", "0 0 note c1 k0 s0 v1 g200", "1 200 change2 c1 2", "1 200 change1 c1 1"}},
        EventCase{"KeysOutsideTheRangeAreDroppedAndOctavesShift",
                  smf({SmfTrack()
                           .at(0, {0x90, 20, 64})
                           .at(0, {0x90, 120, 64})
                           .at(0, {0x90, 119, 64})
                           .at(0, {0x90, 21, 64})
                           .at(0, {0x90, 44, 64})
                           .at(10, {0x80, 119, 0})
                           .at(0, {0x90, 21, 0})
                           .at(0, {0x80, 44, 0})}),
                  {"0 0 timing 120/96", "0 0 note c0 k62 s1 v32 g10", "0 0 note c0 k0 s-2 v32 g10",
                   "0 0 note c0 k11 s-1 v32 g10"}},
        EventCase{"GeneralMidiProgramsBankOnlyWhenItChanges",
                  smf({SmfTrack().at(0, {0xC3, 40}).at(1, {0xC3, 10}).at(1, {0xC3, 70})}),
                  {"0 0 timing 120/96", "0 0 change2 c3 2", "0 0 change1 c3 40", "0 1 change1 c3 10",
                   "0 2 change2 c3 3", "0 2 change1 c3 6"}},
        EventCase{"PercussionBankHasNoProgram",
                  smf({SmfTrack().at(0, {0xB0, 0, 120}).at(0, {0xC0, 5})}),
                  {"0 0 timing 120/96", "0 0 change2 c0 63"}},
        EventCase{"VolumeAndPanHalved",
                  smf({SmfTrack().at(0, {0xB4, 7, 127}).at(0, {0xB4, 10, 64}).at(0, {0xB4, 11, 5})}),
                  {"0 0 timing 120/96", "1 0 change3 c0 63", "1 0 change4 c0 32"}},
        EventCase{"BendRangeAndFineBendFromVersion4",
                  smf({SmfTrack()
                           .at(0, {0xB0, 101, 0})
                           .at(0, {0xB0, 100, 0})
                           .at(0, {0xB0, 6, 12})
                           .at(0, {0xE0, 0x7F, 0x7F})}),
                  {"0 0 timing 120/96", "0 0 change7 c0 12", "0 0 bend c0 8191"}},
        // The event holds at most 63 semitones: a larger entry takes the most, not an exception.
        EventCase{"BendRangeAbove63TakesTheMost",
                  smf({SmfTrack().at(0, {0xB0, 101, 0}).at(0, {0xB0, 100, 0}).at(0, {0xB0, 6, 100})}),
                  {"0 0 timing 120/96", "0 0 change7 c0 63"}},
        EventCase{"OtherRpnDataEntryIgnored",
                  smf({SmfTrack().at(0, {0xB0, 100, 1}).at(0, {0xB0, 6, 12})}),
                  {"0 0 timing 120/96"}},
        EventCase{"CoarseBendBeforeVersion4",
                  smf({SmfTrack().at(0, {0xE0, 0, 127})}),
                  {"0 0 timing 120/96", "0 0 change5 c0 63"},
                  3},
        EventCase{
            "MarkersMakeCuePoints",
            smf({SmfTrack()
                     .meta(96, 6, "Q00")
                     .meta(0, 6, "Q0F")
                     .meta(0, 6, "")
                     .meta(0, 6, "Q0")
                     .meta(0, 6, "Q00x")
                     .meta(0, 6, "Intro")
                     .meta(0, 6, "Q0E")}),
            {"0 0 timing 120/96", "0 96 cue start", "0 96 cue end", "0 96 cue start", "0 96 cue start"}},
        EventCase{"RunningStatusSurvivesMetaEvents",
                  smf({SmfTrack().at(0, {0x90, 60, 100}).meta(0, 6, "Intro").at(5, {60, 0})}),
                  {"0 0 timing 120/96", "0 0 note c0 k15 s0 v50 g5"}},
        EventCase{"FastTempoFittedWithTheDivision",
                  smf({SmfTrack().at(0, {0xFF, 0x51, 0x03, 0x03, 0x0D, 0x40})}),
                  {"0 0 timing 240/120"}},
        EventCase{"ShortAndZeroTemposIgnored",
                  smf({SmfTrack().at(0, {0xFF, 0x51, 0x02, 0x07, 0xA1}).at(10, {0xFF, 0x51, 0x03, 0, 0, 0})}),
                  {"0 0 timing 120/96"}},
        EventCase{"MasterSysExBalanceOnlyFromVersion5",
                  smf({SmfTrack()
                           .at(0, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7})
                           .at(0, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x20, 0xF7})
                           .at(0, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x7F, 0xF7})
                           .at(0, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x3A, 0xF7})
                           .at(0, {0xF0, 0x06, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0xF7})}),
                  {"0 0 timing 120/96", "0 0 master volume 100", "0 0 master tune 12", "0 0 master tune -6"},
                  3},
        EventCase{"MasterBalanceAtVersion5",
                  smf({SmfTrack().at(0, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x20, 0xF7})}),
                  {"0 0 timing 120/96", "0 0 master balance 32"}},
        EventCase{"ZeroLengthTracksConvertToNothing", smf({SmfTrack{}, SmfTrack{}}), {"0 0 timing 120/96"}},
        // Events of one tick keep the order they are made in: channel by channel (a long note's
        // pieces right after it), then tempos, then SysEx, whatever the file's tracks hold.
        EventCase{
            "EventsOfOneTickInTheOrderTheyAreMade",
            smf({SmfTrack().at(0, {0x90, 60, 100}).at(252, {0xB0, 7, 100}).at(48, {0x80, 60, 0}),
                 SmfTrack()
                     .at(252, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7})
                     .at(0, kTempo120)
                     .at(0, {0xC1, 10})}),
            {"0 0 timing 120/96", "0 0 note c0 k15 s0 v50 g255", "0 252 note c0 k15 s0 v50 g48",
             "0 252 change3 c0 50", "0 252 change2 c1 2", "0 252 change1 c1 10", "0 252 timing 120/96",
             "0 252 master volume 100"}}),
    [](const auto& info) { return info.param.name; });

TEST(SmfImport, CoarseBendSaturationWarnsOnce) {
    const Bytes file = smf(
        {SmfTrack().at(0, {0xE0, 0, 127}).at(0, {0xB0, 6, 12}).at(1, {0xE0, 0, 127}).at(1, {0xE0, 0, 0})});
    const Converted result = convert(file, 3);
    EXPECT_EQ(eventsOf(result.tracks), (std::vector<std::string>{"0 0 timing 120/96", "0 0 change5 c0 63",
                                                                 "0 1 change5 c0 63", "0 2 change5 c0 0"}));
    // The whole string is compared, and two extreme bends follow the data entry of 12, one up and
    // one down, so a warning line for each bend would fail here.
    EXPECT_EQ(result.warnings, "* Pitch bend saturation occurred.\n");
}

TEST(SmfImport, TextsTimeSignatureAndLength) {
    const Bytes file = smf({SmfTrack()
                                .meta(0, 2, "(c) 2004")
                                .meta(0, 3, "Theme")
                                .at(0, {0xFF, 0x58, 0x04, 3, 2, 24, 8})
                                .at(0, {0xFF, 0x58, 0x00})
                                .at(0, {0x90, 60, 100})
                                .at(192, {0x80, 60, 0})
                                .at(0, {0xB0, 7, 100}),
                            SmfTrack().meta(0, 3, "Piano")});
    Converted result = convert(file);
    EXPECT_EQ(result.importer.copyrightText, "(c) 2004");
    EXPECT_EQ(result.importer.titleText, "Theme Piano");
    // The numerator of the first time signature. The second one, of length 0, comes at the same
    // tick and must neither replace the 3 nor make the conversion fail.
    EXPECT_EQ(result.beats, 3);
    // The last event (the volume) comes 192 ticks at 120 beats per minute and 96
    // ticks per beat into the song; the note's gate is not counted.
    EXPECT_NEAR(result.lengthMs, 1000, 10);
}

TEST(SmfImport, FileBytesAreNotReadOnceTheCallerIsToldSo) {
    // The caller lets the file's pages go when told: bytes scribbled over then change nothing.
    std::vector<SmfTrack> smfTracks(2);
    // Channels go round by three and tracks by two, so each channel has notes in both tracks and
    // its messages have to be brought together from both.
    for (std::uint32_t n = 0; n < 200; ++n) {
        const auto channel = static_cast<std::uint8_t>(n % 3);
        const auto key = static_cast<std::uint8_t>(40 + n % 50);
        smfTracks[n % 2]
            .at(n % 2 == 0 ? 7 : 5, {static_cast<std::uint8_t>(0x90 | channel), key, 90})
            .at(30, {static_cast<std::uint8_t>(0x80 | channel), key, 0});
    }
    // Title and tempo come at the end of the first track, so they too have to be taken out of the
    // bytes before the call.
    smfTracks[0].meta(0, 3, "Theme").at(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    const Bytes file = smf(smfTracks);
    const Converted plain = convert(file);
    Bytes scribbled = file;
    int calls = 0;
    Converted told;
    told.lengthMs = told.importer.convert(scribbled, told.beats, told.tracks, 5, 0, told.warnings, {}, [&] {
        ++calls;
        std::fill(scribbled.begin(), scribbled.end(), 0xFF);
    });
    // Without this, a callback that is never called would let the comparisons below pass with
    // nothing scribbled.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(eventsOf(told.tracks), eventsOf(plain.tracks));
    EXPECT_EQ(told.lengthMs, plain.lengthMs);
    EXPECT_EQ(told.importer.titleText, plain.importer.titleText);
}

// --- Refusals ---------------------------------------------------------------------

std::vector<std::filesystem::path> malformedFiles() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KEL_SOURCE_DIR) /
                                                                 "kelforge/model/tests/smf-malformed"))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(SmfImport, MalformedFilesFailWithTheIdOfTheirName) {
    const auto paths = malformedFiles();
    // Guards against a folder that has lost its files, where the loop would pass with little or
    // nothing checked.
    ASSERT_GE(paths.size(), 20u);
    for (const auto& path : paths) {
        // Each file name starts with the five digits of the id it must fail with; a name that does
        // not start with a number makes stoul throw. A new malformed file needs nothing here but
        // the right name.
        const std::uint32_t id =
            static_cast<std::uint32_t>(std::stoul(path.filename().string().substr(0, 5)));
        const Bytes bytes = readFile(path);
        EXPECT_EQ(failureOf(bytes), id) << path.filename();
        // Ids 10056 to 10061 are the refusals isMidiFile() must already see, so it has to be false
        // for those files. The others pass as MIDI files there and fail only in the conversion.
        const std::uint32_t expectHeader = id >= 10056 && id <= 10061 ? id : 0;
        EXPECT_EQ(KelSmfImporter::isMidiFile(bytes), expectHeader == 0) << path.filename();
        // A song's stream takes no file the import refuses.
        EXPECT_FALSE(KelSmfStream(bytes, 3).streamable()) << path.filename();
    }
}

TEST(SmfImport, TempoNothingFitsIsTheImportsError) {
    // 1000 beats per minute at 480 ticks per beat: an eighth of a millisecond a tick.
    EXPECT_EQ(failureOf(smf({SmfTrack().at(0, {0xFF, 0x51, 0x03, 0x00, 0xEA, 0x60})}, 480)), 10037u);
}

TEST(SmfImport, FailureLeavesTheCallersTracksAlone) {
    KelSmfImporter importer;
    importer.titleText = "kept";
    KelTrackList tracks(1);
    tracks[0].push_back(std::make_unique<kel::model::KelEventNote>());
    std::int32_t beats = 4;
    std::string warnings;
    // The track name comes before the broken note, so titleText would show "lost" if the importer
    // stored it as soon as it was read.
    Bytes file = smf({SmfTrack().meta(0, 3, "lost").at(0, {0x90, 60, 100})});
    file.resize(file.size() - 6);  // the end of track and both data bytes
    // The chunk length at offsets 18 to 21 is set again to fit the shorter body: 38 bytes became
    // 32, and 32 - 22 = 10. Otherwise the chunk would claim more bytes than there are, and the
    // failure could come from that rather than from the note cut short. Only the low byte needs
    // writing, as the length is under 256.
    file[21] = static_cast<std::uint8_t>(file.size() - 22);
    EXPECT_THROW(importer.convert(file, beats, tracks, 5, 0, warnings), KelModelError);
    EXPECT_EQ(tracks.size(), 1u);
    EXPECT_EQ(importer.titleText, "kept");
    EXPECT_EQ(beats, 4);
}

TEST(SmfImport, HeldNoteInALongSilenceIsRefusedNotSplitIntoMillions) {
    // 40 bytes of file, one note and a rest of 10^8 ticks: 400,000 pieces.
    const Bytes file = smf({SmfTrack().at(0, {0x90, 60, 100}).at(100000000, {0xFF, 0x06, 0x00})});
    EXPECT_EQ(failureOf(file), msg::kSmfTooManyEvents);
    // The same rest with the note ended converts.
    const Bytes ended =
        smf({SmfTrack().at(0, {0x90, 60, 100}).at(10, {0x80, 60, 0}).at(100000000, {0xFF, 0x06, 0x00})});
    EXPECT_EQ(failureOf(ended), 0u);
}

TEST(SmfImport, ChannelsSpreadOverTracksOfALargeFileComeOutInTickOrder) {
    // 18,000 one-tick notes, each at a tick of its own, dealt round three tracks and six
    // channels: every channel's messages come from all three tracks and must be merged, and
    // the file is large enough for the message list to take large pages.
    constexpr int kNotes = 18000;
    std::vector<SmfTrack> smfTracks(3);
    // The tick each track has been written up to, since a track stores deltas while the loop
    // counts in song ticks. Note 3 starts at tick 6 on track 0, whose last event was at 1, so its
    // delta is 5.
    std::vector<std::uint32_t> lastTick(3, 0);
    std::vector<std::string> expected{"0 0 timing 120/96"};
    // Channels 4 and 5 land on Kel track 1. eventsOf() lists track by track, so their lines are
    // held back here and appended after those of track 0.
    std::vector<std::string> second;
    for (int n = 0; n < kNotes; ++n) {
        const auto track = static_cast<std::size_t>(n % 3);
        const int channel = n * 7 % 6;
        const auto tick = static_cast<std::uint32_t>(2 * n);
        // Keys run from 45 to 104, all inside the range that needs no octave shift, so the
        // expected key is n % 60.
        const auto key = static_cast<std::uint8_t>(45 + n % 60);
        // Even, so that halving gives back exactly 1 + n % 60. It is never 0, which would turn the
        // event into a note off.
        const auto velocity = static_cast<std::uint8_t>(2 * (1 + n % 60));
        smfTracks[track]
            .at(tick - lastTick[track], {static_cast<std::uint8_t>(0x90 | channel), key, velocity})
            .at(1, {static_cast<std::uint8_t>(0x80 | channel), key, 0});
        lastTick[track] = tick + 1;
        (channel < 4 ? expected : second)
            .push_back(std::to_string(channel / 4) + " " + std::to_string(tick) + " note c" +
                       std::to_string(channel % 4) + " k" + std::to_string(n % 60) + " s0 v" +
                       std::to_string(1 + n % 60) + " g1");
    }
    expected.insert(expected.end(), second.begin(), second.end());
    const Converted result = convert(smf(smfTracks));
    EXPECT_EQ(eventsOf(result.tracks), expected);
}

TEST(SmfImport, IndexedNoteEndsMatchThePlainScan) {
    // The seed is fixed and the numbers are taken straight from the engine with %, so every run
    // sees the same lists; the library's distributions may differ between implementations.
    std::mt19937 random(59);
    for (int round = 0; round < 200; ++round) {
        std::vector<KelSmfMessage> messages(random() % 300);
        std::uint32_t time = 0;
        for (auto& message : messages) {
            time += random() % 4;
            // 0x90 stands twice, so about half the messages are note ons, and about a third of
            // those have velocity 0 and count as note offs. Six keys and steps of 0 to 3 ticks
            // make repeated keys and shared ticks common.
            const std::uint8_t kinds[] = {0x80, 0x90, 0x90, 0xB0};
            message = {time, kinds[random() % 4], static_cast<std::uint8_t>(random() % 6),
                       static_cast<std::uint8_t>(random() % 3)};
        }
        const auto indexed = smfNoteEnds(messages, time + 7);
        const auto scanned = smfNoteEndsByScan(messages, time + 7);
        for (std::size_t index = 0; index < messages.size(); ++index) {
            // Only the entries of sounding note ons are compared; the two functions are not held
            // to agree on what they leave at the index of another message.
            if ((messages[index].status & 0xF0) == 0x90 && messages[index].data2 != 0) {
                ASSERT_EQ(indexed[index], scanned[index]) << round << " " << index;
            }
        }
    }
}

TEST(SmfImport, EventKeysSortAsThePlainSortDoes) {
    // Tracks of 1 to 90 runs (past 64 the keys are sorted instead of merged), runs of every
    // length down to one key, ticks shared between runs.
    std::mt19937 random(5959);
    for (int round = 0; round < 300; ++round) {
        const std::size_t runs = 1 + random() % (round < 200 ? 12 : 90);
        std::vector<std::uint64_t> keys;
        for (std::size_t run = 0; run < runs; ++run) {
            std::uint64_t tick = random() % 50;
            for (std::size_t count = 1 + random() % 40; count > 0; --count) {
                tick += random() % 3;
                // The tick sits in the high 32 bits and the key's place in the low ones, so keys
                // sort by tick first and then in the order they were made: a fourth key at tick 5
                // is 5 << 32 | 3. No two keys are equal, which lets std::sort serve as the
                // reference though it is not stable.
                keys.push_back(tick << 32 | keys.size());
            }
        }
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        // Has to be worked out before the call below, which sorts keys in place. That function
        // returns whether it had to change the order, so false is expected for keys already
        // sorted.
        const bool wasInOrder = expected == keys;
        EXPECT_EQ(sortSmfEventKeys(keys), !wasInOrder) << round;
        ASSERT_EQ(keys, expected) << round;
    }
}

// Songs of three tracks with tempo changes in each, notes on all sixteen channels (so on all
// four Kel tracks), long notes split into pieces, markers and ticks shared between tracks: the
// times the import sets are those the model's own pass works out from the delta times, and
// every track is in tick order.
TEST(SmfImport, TimesMatchTheModelsOwnPassOnGeneratedSongs) {
    std::mt19937 random(1959);
    for (int song = 0; song < 40; ++song) {
        std::vector<SmfTrack> smfTracks(3);
        const int longNotes = song % 4 == 3 ? 60 : 4;  // many pieces: a track of many runs
        for (std::size_t track = 0; track < smfTracks.size(); ++track) {
            for (int event = 0; event < 400; ++event) {
                const std::uint32_t delta = random() % 4 == 0 ? 0 : random() % 40;
                const unsigned kind = random() % 20;
                if (kind == 0) {
                    // Tempos from 40 to 250 give 1,500,000 down to 240,000 microseconds, which
                    // fits the event's three bytes.
                    const std::uint32_t micros = 60000000 / (40 + random() % 211);
                    smfTracks[track].at(
                        delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16),
                                static_cast<std::uint8_t>(micros >> 8), static_cast<std::uint8_t>(micros)});
                } else if (kind == 1) {
                    smfTracks[track].meta(delta, 0x06, random() % 2 ? "Q00" : "Q0F");
                } else {
                    const auto channel = static_cast<std::uint8_t>(random() % 16);
                    const auto key = static_cast<std::uint8_t>(30 + random() % 80);
                    // Long notes come early in each track and last 300 to 2299 ticks, so each is
                    // over the gate limit of 255 and gets split; 300 gives pieces of 255 and 48.
                    // The later ones, 0 to 29 ticks, stay whole. A gate of 0 puts a note's on and
                    // off at one tick.
                    const std::uint32_t gate = event < longNotes ? 300 + random() % 2000 : random() % 30;
                    smfTracks[track].at(delta, {static_cast<std::uint8_t>(0x90 | channel), key, 100});
                    smfTracks[track].at(gate, {static_cast<std::uint8_t>(0x80 | channel), key, 0});
                }
            }
        }
        const Converted result = convert(smf(smfTracks, 96 + 96 * (song % 5)));
        ASSERT_EQ(result.tracks.size(), 4u);
        kel::model::KelEventTimes times;
        kel::model::KelFile::eventTimesOf(result.tracks, times);
        std::uint32_t length = 0;
        for (std::size_t track = 0; track < result.tracks.size(); ++track) {
            // The call to back() below needs an entry, so an empty track has to stop the test
            // here.
            ASSERT_FALSE(result.tracks[track].empty()) << song << " " << track;
            for (std::size_t index = 0; index < result.tracks[track].size(); ++index)
                ASSERT_EQ(result.tracks[track][index]->getTime(), times[track][index])
                    << song << " " << track << " " << index;
            // The length is the time of the latest event on any track; how long a last note sounds
            // does not enter.
            length = std::max(length, times[track].back());
        }
        EXPECT_EQ(result.lengthMs, static_cast<std::int32_t>(length)) << song;
    }
}

// Every prefix of a real song (with its track length cut to fit) converts or fails
// with a message id, at every major version.
TEST(SmfImport, PrefixesOfARealSongConvertOrFailWithAnId) {
    const std::filesystem::path folder = "/usr/share/games/openttd/baseset/openmsx";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "openttd-openmsx is not installed";
    std::vector<std::filesystem::path> songs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".mid") songs.push_back(entry.path());
    ASSERT_FALSE(songs.empty());
    std::sort(songs.begin(), songs.end());
    const Bytes song = readFile(songs.front());
    ASSERT_EQ(failureOf(song), 0u);
    // Every length up to 64 is tried, then the step grows with the size, to 101 at 6400 bytes.
    // That keeps the number of conversions down on a long song while the header and the start of
    // the first track are cut at each byte.
    for (std::size_t size = 0; size < song.size(); size += 1 + size / 64) {
        const Bytes prefix(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(size));
        for (const int major : {3, 5}) {
            const std::uint32_t id = failureOf(prefix, major);
            EXPECT_TRUE(id == 0 || (id >= 10054 && id <= 10070) || id == msg::kSmfTooManyEvents)
                << size << " " << id;
            // This holds one way only: a prefix that is refused must not be streamable, but one
            // that converts may be either.
            if (id != 0) {
                EXPECT_FALSE(KelSmfStream(prefix, major).streamable()) << size;
            }
        }
    }
}

}  // namespace
}  // namespace kel::forge
