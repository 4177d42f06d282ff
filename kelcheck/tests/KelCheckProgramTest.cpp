// Runs the built kelcheck over fixture files in a scratch folder and checks
// its lines, exit code and the bytes it writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "KelCheckFixtures.h"
#include "base/Process.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderString.h"
#include "testsupport/FolderNames.h"

namespace kelcheck_kel_check_program_test {

using kel::testsupport::KelFixture;

using namespace kel::model;

namespace fs = std::filesystem;

namespace {

using namespace kelchecktest;

// Each scenario builds file bytes, starts the program as a child process and compares the captured
// lines, exit status and resulting file with what it expects. The repairs and conversions form a
// table that one parameterized test takes through a read-only, a quiet, a normal and a repeated
// run. Written files are mostly judged by parsing them again and comparing event kinds and times,
// so a case states its outcome in milliseconds. The interruption tests use a second program that
// stops itself just before the replacement, which lets the test act at that point and then let it
// go on.
constexpr int kFailed = 255;  // exit code -1 as the shell sees it

struct RunResult {
    int exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines inside the text are kept, since the banner has some, but a closing newline adds
    // none: "a\n\nb\n" gives "a", "" and "b". A last line without a newline still counts, and
    // empty text gives no lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// No shell stands between the test and the program, so patterns such as "*.jiv" arrive unexpanded
// and the program has to expand them itself.
RunResult runKelcheck(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{KELCHECK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
    const int code = process->wait();
    return {code, linesOf(process->standardOutput()), linesOf(process->standardError())};
}

// The empty strings stand for printed blank lines, which linesOf keeps. A quiet run prints none of
// this.
const std::vector<std::string> kBanner = {
    "",
    "kelcheck - Verifies that JIV is valid JIV file and automatically corrects some errors",
    "Release 3.3.0 - July 01, 2004",
    "",
};

// This text is expected on standard error, not on standard output, and without the banner.
const std::vector<std::string> kUsage = {
    "",
    "usage: kelcheck [-h] [-?] [-q] [-p] [-r] [<-1|-2>] <filename 1> ... <filename N>",
    "  -h, -?, --help   display this help (usage) information",
    "  -q, --quiet      \"quiet\" mode - no console output unless there are errors.",
    "  -r, --readonly   read-only - do not change KEL files",
    "  -1, --to-kel-1.1 convert to KEL 1.1 format",
    "  -2, --to-kel-2.2 convert to KEL 2.2 format",
};

// Keeps the order of the parts. An empty part leaves no gap, so a report without notices needs no
// special case.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The standard output of a normal run over one file.
std::vector<std::string> reportOf(const std::string& path, std::size_t readBytes,
                                  const std::vector<std::string>& notices, const std::string& ending) {
    // The size in the "Read" line is that of the input, while the ending carries the size after
    // the repair, and the two usually differ. Notices come between them because VerifyFile logs
    // them while its passes run.
    return joined({kBanner,
                   {"Read " + std::to_string(readBytes) + " bytes from input file '" + path + "'."},
                   notices,
                   {ending, "Verification complete."}});
}

std::string wrote(std::size_t bytes, const std::string& path) {
    return "Wrote " + std::to_string(bytes) + " bytes to output file '" + path + "'.";
}

std::string unchanged(const std::string& path) {
    return "File '" + path + "' unchanged.";
}

KelFile parsed(const KelBytes& bytes) {
    KelFile file;
    file.parse(bytes);
    // A parsed file carries delta times; the checks compare absolute milliseconds, which this step
    // works out under the tempo in force.
    KelFile::computeEventTimes(file.tracks);
    return file;
}

struct EventAt {
    int type;
    std::uint32_t time;
    friend bool operator==(const EventAt&, const EventAt&) = default;
    // Lets a failed comparison print readable events instead of raw object bytes.
    friend std::ostream& operator<<(std::ostream& out, const EventAt& e) {
        return out << "{kind " << e.type << " at " << e.time << " ms}";
    }
};

std::vector<EventAt> eventsOf(const KelTrack& track) {
    std::vector<EventAt> events;
    for (const auto& event : track) events.push_back({event->getType(), event->getTime()});
    return events;
}

// A wrong index or an event of another kind throws here, so a mistaken expectation fails the test
// instead of reading the wrong object.
const KelEventNote& noteOf(const KelTrack& track, std::size_t index) {
    return dynamic_cast<const KelEventNote&>(*track.at(index));
}

// Reads the text of the subchunk itself, whereas context.versionIs gives the version the parser
// settled on. Comparing both shows that the file states its version and does not merely fall back
// to one.
std::string versionText(const KelFile& file) {
    for (const auto& subchunk : file.subchunks) {
        if (subchunk->getType() == KelHeaderSubchunk::kTypeVersion)
            return dynamic_cast<const KelHeaderString&>(*subchunk).getText();
    }
    return "<none>";
}

// Searches the raw bytes, so a subchunk would be found even if the parser passed over it. The
// search minds case: the contents text "SONG;WAVE" does not count as a "wave" subchunk.
bool holdsId(const KelBytes& bytes, std::string_view id) {
    return std::search(bytes.begin(), bytes.end(), id.begin(), id.end()) != bytes.end();
}

constexpr int kNote = KelEvent::kTypeNote;
constexpr int kTiming = KelEvent::kTypeTiming;
constexpr int kJump = KelEvent::kTypeJump;
constexpr int kFiller = KelEvent::kTypeFiller;
constexpr int kEnd = KelEvent::kTypeEndOfTrack;
constexpr int kWave = KelEvent::kTypeWavePkt;
// The kind that the fixture's animation frame is parsed as, one above the first animation kind.
constexpr int kFrame = KelEvent::kTypeAnimPkt1 + 1;

// --- Repairs and conversions ---------------------------------------------------

struct RepairCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    KelBytes input;
    std::vector<std::string> options;
    // Lines between "Read" and "Wrote" on standard output, as a normal run prints them.
    std::vector<std::string> notices;
    // The standard output lines that a quiet run keeps.
    std::vector<std::string> quietNotices;
    // Standard error of a normal run (the quiet run's, when different, follows).
    std::vector<std::string> errors;
    // Differs from the normal run where a conversion strips wave packets: the normal run names
    // each one on standard output, the quiet run gives one count on standard error instead.
    std::vector<std::string> quietErrors;
    int exitCode;
    // Gets the bytes of the normal run, after they have been found equal to those of the quiet
    // run.
    std::function<void(const KelBytes&)> checkWritten;
};

std::vector<RepairCase> repairCases() {
    std::vector<RepairCase> cases;
    const std::vector<std::string> none;

    {
        // The input has end markers at tick 5 (twice) and at tick 30, with a note at tick 10
        // between them. The deleted markers' delta times must pass to that note, 5 + 0 + 5 = 10,
        // and the last marker stays 20 ticks after it. The whole file is compared, so a changed
        // length field or delta time would show as well.
        KelFixture expected = kelFile(3, 0, "SONG");
        timing(expected.track(), 0).note(0, 0, 10, 20).note(10, 0, 12, 20);
        endOfTrack(expected, 20);
        const std::string line =
            "WARNING: Extra End of Track events found. The extra End of Track events have been removed.";
        cases.push_back(
            {"ExtraEndOfTrack",
             extraEndOfTrack(),
             {},
             {line},
             {line},
             none,
             none,
             0,
             [expected = expected.bytes()](const KelBytes& written) { EXPECT_EQ(written, expected); }});
    }
    {
        cases.push_back(
            {"EventsOutOfOrder",
             eventsOutOfOrder(),
             {},
             {"WARNING: Some events are in an incorrect position in the file - the events will be "
              "reordered."},
             none,
             none,
             none,
             0,
             [](const KelBytes& written) {
                 const KelFile file = parsed(written);
                 // At tick 10, which is 100 ms, the input has a note, a timing event and a loop
                 // start in that order. Only the loop start has to move to the front; the note
                 // stays ahead of the timing event.
                 EXPECT_EQ(
                     eventsOf(file.tracks[0]),
                     (std::vector<EventAt>{
                         {kTiming, 0}, {kNote, 0}, {kJump, 100}, {kNote, 100}, {kTiming, 100}, {kEnd, 200}}));
             }});
    }
    {
        // This warning goes to standard error, and a quiet run keeps it, so it is in both error
        // lists and in neither list of notices.
        const std::string line = "WARNING: 'pcpi' subchunk found in KEL 1.X file - removing.";
        cases.push_back({"PcpiInVersionTwoFile",
                         pcpiInVersionTwo(),
                         {},
                         none,
                         none,
                         {line},
                         {line},
                         0,
                         [](const KelBytes& written) {
                             EXPECT_FALSE(holdsId(written, "pcpi"));
                             // The subchunk gives way to the version, not the other way round: the
                             // file must still be a version 2 file.
                             EXPECT_EQ(parsed(written).context.versionMajor, 2u);
                         }});
    }
    {
        cases.push_back(
            {"MissingFillerBeforeJumpBack",
             missingFillerBeforeJumpBack(),
             {},
             {"WARNING: incorrect position of no-op events exist in file. The events will be re-ordered."},
             none,
             none,
             none,
             0,
             [](const KelBytes& written) {
                 // The jump at tick 20 keeps its 200 ms. The added filler takes tick 19, and the
                 // jump's delta time shrinks to the one tick that is left.
                 EXPECT_EQ(eventsOf(parsed(written).tracks[0]),
                           (std::vector<EventAt>{
                               {kTiming, 0}, {kNote, 0}, {kFiller, 190}, {kJump, 200}, {kEnd, 300}}));
             }});
    }
    {
        cases.push_back(
            {"WaveLoopOverlap",
             waveLoopOverlap(),
             {},
             {"WARNING: illegal wave loop overlap exists in file. The events will be re-ordered."},
             none,
             none,
             none,
             0,
             [](const KelBytes& written) {
                 // The jump and the wave packet both start out at 100 ms. The jump goes one tick
                 // later, to 110 ms, and its filler follows to 100 ms, where it comes after the
                 // wave packet. The note at 200 ms and the end at 300 ms do not move, so the shift
                 // must not run on through the track.
                 EXPECT_EQ(eventsOf(parsed(written).tracks[0]), (std::vector<EventAt>{{kTiming, 0},
                                                                                      {kNote, 0},
                                                                                      {kFiller, 90},
                                                                                      {kWave, 100},
                                                                                      {kFiller, 100},
                                                                                      {kJump, 110},
                                                                                      {kNote, 200},
                                                                                      {kEnd, 300}}));
             }});
    }
    {
        cases.push_back(
            {"MissingTimingAtLoopStart",
             missingTimingAtLoopStart(),
             {},
             {"WARNING: At least one event is missing in the file. The missing events will be added."},
             none,
             none,
             none,
             0,
             [](const KelBytes& written) {
                 // The added timing event comes after the loop start and before the note, so that
                 // it lies inside the loop and is met again on each pass.
                 EXPECT_EQ(
                     eventsOf(parsed(written).tracks[0]),
                     (std::vector<EventAt>{
                         {kTiming, 0}, {kNote, 0}, {kJump, 100}, {kTiming, 100}, {kNote, 100}, {kEnd, 200}}));
             }});
    }
    {
        cases.push_back(
            {"EndOfTrackBeforeLastFrameEnds",
             endOfTrackBeforeLastFrameEnds(),
             {},
             {"WARNING: An End of Track event occurs in such a way that the last animation frame may "
              "not be shown. The end of track has been moved."},
             none,
             none,
             none,
             0,
             [](const KelBytes& written) {
                 // The frame comes at tick 10 and the end at tick 30, or 300 ms. The repair moves
                 // the end to 600 ms, 500 ms after the frame, and leaves the frame where it is.
                 EXPECT_EQ(eventsOf(parsed(written).tracks[0]),
                           (std::vector<EventAt>{{kTiming, 0}, {kNote, 0}, {kFrame, 100}, {kEnd, 600}}));
             }});
    }
    {
        // The event number in the notice counts from zero in the track as read: timing, bank,
        // program, note, filler, then the wave packet as number 5.
        cases.push_back({"ConvertsToKel11Levels",
                         songWithWavesAndDrums(),
                         {"-1"},
                         {"Converting MIDI from KEL 2.X levels to KEL 1.1 levels.",
                          "Track 0 event 5 - wave packet group event - stripping"},
                         none,
                         {"WARNING: MIDI level conversion: * Drum key out of range."},
                         {"WARNING: MIDI level conversion: * Drum key out of range.",
                          "WARNING: 1 wave packet group events stripped."},
                         0,
                         [](const KelBytes& written) {
                             const KelFile file = parsed(written);
                             EXPECT_TRUE(file.context.versionIs(2, 0));
                             EXPECT_EQ(versionText(file), "0200");
                             EXPECT_FALSE(holdsId(written, "wave"));
                             // The filler at tick 9 goes together with the wave packet at tick 10
                             // that it stood ahead of. The end keeps its time of 9 + 1 + 10 = 20
                             // ticks, or 200 ms, so their delta times must be handed on.
                             EXPECT_EQ(eventsOf(file.tracks[0]),
                                       (std::vector<EventAt>{{kTiming, 0},
                                                             {KelEvent::kTypeChannelChange1 + 1, 0},
                                                             {KelEvent::kTypeChannelChange1, 0},
                                                             {kNote, 0},
                                                             {kEnd, 200}}));
                             // The scaling works on doubled velocities: the note's 40 counts as
                             // 80, becomes 88 and is read back as 44.
                             EXPECT_EQ(noteOf(file.tracks[0], 3).getVelocity(), 44);  // 80 * 127 / 115 = 88.3
                             // No bank was chosen on this track, and its level stays as it was.
                             // The bank and program set on track 0 must not reach over to it.
                             EXPECT_EQ(noteOf(file.tracks[1], 0).getVelocity(), 40);  // bank 0
                             // The key that is out of range is warned of and replaced, not
                             // dropped, so the key and octave shift are checked along with the
                             // level, which is scaled for the new key.
                             const KelEventNote& drum = noteOf(file.tracks[2], 0);
                             EXPECT_EQ(drum.getVelocity(), 42);  // key 35: 80 * 127 / 120 = 84.7
                             EXPECT_EQ(drum.getKey(), 2);
                             EXPECT_EQ(drum.getOctaveShift(), -1);
                         }});
    }
    {
        cases.push_back({"ConvertsFileWithoutVersionToKel11",
                         songWithoutVersion(),
                         {"-1"},
                         {"Converting MIDI from KEL 2.X levels to KEL 1.1 levels."},
                         none,
                         none,
                         none,
                         0,
                         [](const KelBytes& written) {
                             const KelFile file = parsed(written);
                             EXPECT_TRUE(file.context.versionIs(2, 0));
                             // The input has no version subchunk and is read as 3.00. The
                             // conversion therefore has to add one, or the result would be read as
                             // 3.00 again.
                             EXPECT_EQ(versionText(file), "0200");
                         }});
    }
    {
        cases.push_back({"ConvertsToKel2xLevels",
                         kel11Song(),
                         {"--to-kel-2.2"},
                         {"Converting MIDI from KEL 1.1 levels to KEL 2.X levels."},
                         none,
                         none,
                         none,
                         0,
                         [](const KelBytes& written) {
                             const KelFile file = parsed(written);
                             EXPECT_TRUE(file.context.versionIs(3, 0));
                             EXPECT_EQ(versionText(file), "0300");
                             // The way back works on doubled velocities too: 50 counts as 100,
                             // becomes about 90 and is read back as 45.
                             EXPECT_EQ(noteOf(file.tracks[0], 3).getVelocity(),
                                       45);  // 100 * 115 / 127 = 90.6
                         }});
    }
    {
        // What the conversion writes reads back: the plain packet that 3.00 reads as a wave packet
        // is one, with its filler ahead; those that 3.00 cannot read are stripped.
        const std::string stripped = "WARNING: 2 packets that KEL 2.X cannot read stripped.";
        cases.push_back({"ConvertsToKel2xPacketsAsKel2xReadsThem",
                         kel11SongWithPlainPackets(),
                         {"-2"},
                         {"Converting MIDI from KEL 1.1 levels to KEL 2.X levels.",
                          "Track 0 event 2 - packet that KEL 2.X cannot read - stripping",
                          "Track 0 event 4 - packet that KEL 2.X cannot read - stripping"},
                         none,
                         none,
                         {stripped},
                         0,
                         [](const KelBytes& written) {
                             const KelFile file = parsed(written);
                             EXPECT_TRUE(file.context.versionIs(3, 0));
                             // The input has a short packet at tick 0, then a full wave packet and
                             // another short packet at tick 10. Just the full one survives, and
                             // the writer sets a filler one tick ahead of it at 90 ms. The notices
                             // number the stripped packets 2 and 4, their places before anything
                             // was removed.
                             EXPECT_EQ(
                                 eventsOf(file.tracks[0]),
                                 (std::vector<EventAt>{
                                     {kTiming, 0}, {kNote, 0}, {kFiller, 90}, {kWave, 100}, {kEnd, 200}}));
                         }});
    }
    {
        const std::string extra =
            "WARNING: Extra End of Track events found. The extra End of Track events have been removed.";
        const std::string refused = "ERROR: Conversion from KEL 3.0 and later is not yet supported.";
        // A refusal does not end VerifyFile: it still writes the repaired file and returns the
        // refusal as its outcome. The run after that finds nothing to repair but is refused again,
        // so it too must end with the failing exit code.
        cases.push_back({"RefusesConversionOfVersionFour",
                         versionFourWithExtraEnd(),
                         {"-1"},
                         {extra},
                         {extra},
                         {refused},
                         {refused},
                         kFailed,
                         [](const KelBytes& written) {
                             const KelFile file = parsed(written);
                             EXPECT_TRUE(file.context.versionIs(4, 0));
                             // The marker at tick 5 goes and the one at tick 10 stays, so the
                             // track still ends at 100 ms.
                             EXPECT_EQ(eventsOf(file.tracks[0]),
                                       (std::vector<EventAt>{{kTiming, 0}, {kNote, 0}, {kEnd, 100}}));
                         }});
    }
    return cases;
}

// GoogleTest finds this by the argument's type and uses it to show the parameter; otherwise it
// would dump the bytes of the structure.
void PrintTo(const RepairCase& c, std::ostream* out) {
    *out << c.name;
}

class KelCheckRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(KelCheckRepair, RepairsOnceReportsAndThenLeavesTheFileAlone) {
    const RepairCase& c = GetParam();
    ScratchFolder folder;
    const std::string path = folder.write("song.jiv", c.input);
    // The path has to come last, because file names ahead of a conversion option are not
    // processed.
    auto withFile = [&](std::vector<std::string> options) {
        options.insert(options.end(), c.options.begin(), c.options.end());
        options.push_back(path);
        return options;
    };

    // Read-only: reported, nothing written.
    RunResult readOnly = runKelcheck(withFile({"-r"}));
    EXPECT_EQ(readOnly.exitCode, c.exitCode);
    EXPECT_EQ(ScratchFolder::read(path), c.input);
    // Stops the test before size() - 2 could wrap around on a shorter output.
    ASSERT_GE(readOnly.out.size(), 2u);
    // The last line is "Verification complete.", so the file's own ending is the one before it.
    const std::string wouldWrite = readOnly.out[readOnly.out.size() - 2];
    ASSERT_TRUE(wouldWrite.starts_with("Would have written ")) << wouldWrite;

    // Quiet: the same repair with fewer lines.
    RunResult quiet = runKelcheck(withFile({"-q"}));
    EXPECT_EQ(quiet.exitCode, c.exitCode);
    EXPECT_EQ(quiet.out, c.quietNotices);
    EXPECT_EQ(quiet.err, c.quietErrors);
    const KelBytes quietBytes = ScratchFolder::read(path);
    EXPECT_NE(quietBytes, c.input);

    // The quiet run has already repaired the file, so the normal run needs the damaged input back.
    folder.write("song.jiv", c.input);
    RunResult normal = runKelcheck(withFile({}));
    const KelBytes written = ScratchFolder::read(path);
    EXPECT_EQ(normal.exitCode, c.exitCode);
    EXPECT_EQ(normal.out, reportOf(path, c.input.size(), c.notices, wrote(written.size(), path)));
    EXPECT_EQ(normal.err, c.errors);
    // The size that the read-only run announced must be the size that the normal run really wrote.
    EXPECT_EQ(wouldWrite, "Would have written " + std::to_string(written.size()) + " bytes to output file '" +
                              path + "'.");
    // Quiet mode may change what is printed, never what is written.
    EXPECT_EQ(written, quietBytes);
    c.checkWritten(written);

    struct stat before {};
    // Write-back puts a new file in the old one's place, which changes the inode. An inode that
    // stays the same therefore shows that no write-back took place.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    RunResult again = runKelcheck(withFile({}));
    // No notices are expected, not even for the conversions: a file already at its target level
    // must not be converted again, or its velocities would be scaled with each run.
    EXPECT_EQ(again.out, reportOf(path, written.size(), {}, unchanged(path)));
    EXPECT_EQ(again.exitCode, c.exitCode);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten with the same bytes
    EXPECT_EQ(ScratchFolder::read(path), written);
}

INSTANTIATE_TEST_SUITE_P(EachDefect, KelCheckRepair, testing::ValuesIn(repairCases()),
                         [](const testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

// A file with one defect, for the runs that only look at which files were touched.
KelBytes fileToRepair() {
    // End markers at ticks 5 and 10, of which the first is the defect. The bytes are the same on
    // each call, so tests can call this again to tell whether a file on disk was touched.
    KelFixture file = kelFile(3, 0, "SONG");
    timing(file.track(), 0).note(0, 0, 10, 20);
    endOfTrack(file, 5);
    endOfTrack(file, 5);
    return file.bytes();
}

TEST(KelCheckRun, CleanFileIsReportedUnchanged) {
    ScratchFolder folder;
    const KelBytes clean = cleanFile();
    const std::string path = folder.write("clean.jiv", clean);
    RunResult run = runKelcheck({path});
    EXPECT_EQ(run.exitCode, 0);
    // This also shows that parsing and writing a sound file gives back the same bytes; otherwise
    // it would count as changed.
    EXPECT_EQ(run.out, reportOf(path, clean.size(), {}, unchanged(path)));
    EXPECT_TRUE(run.err.empty());
    EXPECT_EQ(ScratchFolder::read(path), clean);
}

// A song whose ticks are shorter than a millisecond, with long silences bridged by fillers, as
// the writer's passes leave it when they run on the file again: the first note starts `lead`
// ticks in.
KelBytes settledSparseSong(int lead) {
    // The contents text names neither songs nor waves, so kelFile leaves both content bits unset.
    auto file = kelFile(3, 0, "\x01");
    file.track().control(0, 4, 0xCD, 130);  // timebase 480, tempo 130: 0.96 ms a tick
    file.note(lead, 0, 10, 20);
    for (int note = 0; note < 6; ++note) {
        // Thirteen fillers of 255 ticks make 3315, and the note adds 15 or more: the first gap is
        // 3330 ticks, about 3202 ms. The rest grows by one tick per note, so the rounding to
        // milliseconds falls differently at each gap.
        for (int i = 0; i < 13; ++i) filler(file, 255);
        file.note(15 + note, 0, 12, 20);
    }
    endOfTrack(file, 40);
    KelBytes bytes = file.bytes();
    // Runs the writer's passes over their own output until it no longer changes, but four times at
    // most. The result is then a file on which these passes have nothing left to do.
    for (int round = 0; round < 4; ++round) {
        KelFile song;
        song.parse(bytes);
        KelFile::computeEventTimes(song.tracks);
        KelBytes again;
        song.getData(again, KelFile::Prepare::Yes);
        if (again == bytes) break;
        bytes = again;
    }
    return bytes;
}

// kelcheck -r over files that need nothing: no warning, and each is read and left unchanged.
void expectReadAndLeftUnchanged(const std::vector<KelBytes>& files) {
    // The files share one command line, so the banner and the closing line are expected once, with
    // a "Read" and an "unchanged" line for each file in the order given. The "unchanged" line
    // depends on the bytes alone, so read-only mode does not hide a repair: that would print
    // "Would have written" instead.
    ScratchFolder folder;
    std::vector<std::string> arguments{"-r"};
    std::vector<std::string> expected = kBanner;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string path = folder.write("song" + std::to_string(index) + ".jiv", files[index]);
        arguments.push_back(path);
        expected.push_back("Read " + std::to_string(files[index].size()) + " bytes from input file '" + path +
                           "'.");
        expected.push_back(unchanged(path));
    }
    expected.push_back("Verification complete.");
    RunResult run = runKelcheck(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(run.err.empty());
}

TEST(KelCheckRun, FillersAsTheWriterLeavesThemAreNotReportedMisplaced) {
    // Where a tick is shorter than a millisecond, the bridges came out split when the delta
    // times were derived again from the times; which leads did so depended on the rounding.
    // (Deriving the ticks of such fillers again from their times may still move them: the
    // kelforge generator lays its fillers where it does not.)
    ScratchFolder folder;
    std::vector<std::string> arguments{"-r"};
    // Moving the start by one tick at a time changes how each later time is rounded, and a fault
    // may show with some leads and not with others.
    for (int lead = 0; lead < 8; ++lead)
        arguments.push_back(folder.write("song" + std::to_string(lead) + ".jiv", settledSparseSong(lead)));
    RunResult run = runKelcheck(arguments);
    EXPECT_EQ(run.exitCode, 0);
    // The test looks for warnings alone and does not ask for "unchanged" lines, because the last
    // derivation of delta times may still move a filler without any pass reporting it.
    for (const std::string& line : run.out) EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    EXPECT_TRUE(run.err.empty());
}

TEST(KelCheckRun, EventsATickApartInOneMillisecondGoToTheTickNearestTheirTime) {
    // Ticks 13 and 14 of 0.96 ms are both at 13 ms; tick 14 is the one nearest 13 ms, so the
    // repair puts both notes there. Written so, the file is left as it is.
    auto file = kelFile(3, 0, "SONG");
    file.track().control(0, 4, 0xCD, 130);  // timebase 480, tempo 130: 0.96 ms a tick
    file.note(13, 0, 10, 20).note(1, 0, 12, 20);
    endOfTrack(file, 40);
    const KelFile song = parsed(file.bytes());
    // These two confirm the premise: 13 ticks are 12.5 ms and 14 ticks are 13.46 ms, and both
    // round to 13.
    ASSERT_EQ(song.tracks[0][1]->getTime(), 13u);
    ASSERT_EQ(song.tracks[0][2]->getTime(), 13u);
    ScratchFolder folder;
    const std::string path = folder.write("song.jiv", file.bytes());
    // No pass has anything to report here. The change comes from VerifyFile deriving the delta
    // times again from the rounded times before it writes.
    ASSERT_EQ(runKelcheck({"-q", path}).exitCode, 0);
    const KelBytes repaired = ScratchFolder::read(path);
    const KelFile written = parsed(repaired);
    std::vector<int> deltas;
    for (const auto& event : written.tracks[0]) deltas.push_back(event->getDeltaTime());
    // 13 ms divided by 0.9615 ms is 13.52, nearest to tick 14, so both notes land there. The end
    // at tick 54 is at 51.9 ms, is rounded to 52 and comes back as tick 54, which leaves 40 ticks
    // after the notes.
    EXPECT_EQ(deltas, (std::vector<int>{0, 14, 0, 40}));
    expectReadAndLeftUnchanged({repaired});
}

TEST(KelCheckRun, ARepairedFileOfShortTicksIsLeftAsItIsByTheNextRepair) {
    // Another tool's file: silences bridged by fillers of 255 ticks each, an extra end of track
    // for the repair to remove. Where a tick is a millisecond or shorter, the delta times worked
    // out again from the rounded times must come out so that the repair that follows changes
    // nothing; a repair that moved a filler again, or added one, would change the file each
    // time it is checked, and one that laid them apart from where the writer's passes lay them
    // would have the next check report them misplaced.
    struct Timing {
        int classByte;  // timebase by the low nibble
        int tempo;
    };
    // With the timebase of 480 that 0xCD stands for, tempo 125 gives exactly 1 ms a tick, tempo
    // 130 gives 0.96 ms and tempo 200 gives 0.625 ms.
    const Timing timings[] = {{0xCD, 130}, {0xCD, 125}, {0xCD, 200}, {0xCE, 60}, {0xCE, 100}, {0xC6, 255}};
    for (const Timing timing : timings) {
        for (int lead = 0; lead < 6; ++lead) {
            SCOPED_TRACE(testing::Message()
                         << "class " << timing.classByte << " tempo " << timing.tempo << " lead " << lead);
            auto file = kelFile(3, 0, "SONG");
            file.track().control(0, 4, timing.classByte, timing.tempo);
            file.note(lead, 0, 10, 20);
            for (int note = 0; note < 5; ++note) {
                // The bridges grow from 3 to 19 fillers, so the longest silence has 4845 ticks of
                // filler, and the ticks left over before the note grow from 1 to 29.
                for (int i = 0; i < 3 + 4 * note; ++i) filler(file, 255);
                file.note(7 * note + 1, 0, 12, 20);
            }
            endOfTrack(file, 40);
            // With this second marker the one before it becomes the extra one. Its deletion
            // changes the bytes, which makes VerifyFile derive the delta times anew before the
            // other passes; a file without a defect would skip that step.
            endOfTrack(file, 5);
            ScratchFolder folder;
            const std::string path = folder.write("song.jiv", file.bytes());
            ASSERT_EQ(runKelcheck({"-q", path}).exitCode, 0);
            const KelBytes repaired = ScratchFolder::read(path);
            // Without a repair in the first run, the comparison below would prove nothing.
            ASSERT_NE(repaired, file.bytes());
            struct stat before {};
            ASSERT_EQ(::stat(path.c_str(), &before), 0);
            RunResult again = runKelcheck({path});
            EXPECT_EQ(again.exitCode, 0);
            ASSERT_GE(again.out.size(), 2u);
            EXPECT_EQ(again.out[again.out.size() - 2], unchanged(path));
            // The unchanged file alone is not enough: a pass could report a warning although its
            // changes cancel out in the end.
            for (const std::string& line : again.out)
                EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(ScratchFolder::read(path), repaired);
        }
    }
}

TEST(KelCheckRun, AMissingFillerWhereTicksAreShortIsStillReported) {
    // Fillers laid as the repair lays them again stand; one that the writer's passes have to add
    // ahead of a jump back is reported however short the tick.
    const std::pair<int, int> timings[] = {{0xCD, 130}, {0xCE, 60}, {0xC6, 255}};
    for (const auto& [classByte, tempo] : timings) {
        SCOPED_TRACE(testing::Message() << "class " << classByte << " tempo " << tempo);
        auto file = kelFile(3, 0, "SONG");
        file.track().control(0, 4, classByte, tempo);
        file.note(0, 0, 10, 20);
        // The jump comes 20 ticks after the note with no filler between, so the writer's passes
        // must add one whatever the length of a tick.
        jumpBack(file, 20);
        endOfTrack(file, 10);
        ScratchFolder folder;
        RunResult run = runKelcheck({"-r", folder.write("song.jiv", file.bytes())});
        EXPECT_EQ(run.exitCode, 0);
        // The line must match as a whole, but other lines may stand around it.
        EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                            "WARNING: incorrect position of no-op events exist in file. The events will be "
                            "re-ordered."),
                  run.out.end());
    }
}

TEST(KelCheckRun, WriteBackKeepsTheModeOfTheFile) {
    ScratchFolder folder;
    const std::string path = folder.write("song.jiv", fileToRepair());
    // The repaired bytes go into a new file, so the mode has to be carried over on purpose. 0640
    // is unlike the usual modes of new files, which makes a missed copy show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(runKelcheck({"-q", path}).exitCode, 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_NE(ScratchFolder::read(path), fileToRepair());
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(KelCheckRun, WriteBackKeepsExtendedAttributes) {
    ScratchFolder folder;
    const std::string path = folder.write("song.jiv", fileToRepair());
    const std::string origin = "kelforge 2.1";
    // Not every file system lets users set attributes, and a temporary folder may lie on one that
    // does not. That says nothing about kelcheck, so the test is skipped.
    if (::setxattr(path.c_str(), "user.kel.origin", origin.data(), origin.size(), 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    ASSERT_EQ(runKelcheck({"-q", path}).exitCode, 0);
    EXPECT_NE(ScratchFolder::read(path), fileToRepair());
    // The buffer is larger than the value, so a longer one would be noticed too. After the call it
    // is cut to the size that was read.
    std::string kept(64, '\0');
    const ssize_t size = ::getxattr(path.c_str(), "user.kel.origin", kept.data(), kept.size());
    // Must come before the resize: a failed call gives -1, which would turn into a huge size.
    ASSERT_GE(size, 0);
    kept.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(kept, origin);
}

TEST(KelCheckRun, FailedWriteBackLeavesTheOriginalAndFails) {
    ScratchFolder folder;
    // So long a name leaves no room for the temporary file's name beside it.
    const std::string name(250, 'k');
    const KelBytes input = fileToRepair();
    const std::string path = folder.write(name, input);
    RunResult run = runKelcheck({"-q", path});
    EXPECT_EQ(run.exitCode, kFailed);
    // The repair is reported while the passes run, before the write is tried, so its warning is
    // printed although the file stays as it was.
    EXPECT_EQ(run.out, (std::vector<std::string>{"WARNING: Extra End of Track events found. The extra End of "
                                                 "Track events have been removed."}));
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_EQ(run.err[0], "ERROR: unable to open output file '" + path + "' - File name too long");
    EXPECT_EQ(ScratchFolder::read(path), input);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(KelCheckRun, ErrorStopsTheRunAtTheFailingFile) {
    ScratchFolder folder;
    const std::string first = folder.write("1.jiv", fileToRepair());
    // The length field after the four letters says 90, but one byte follows it, so the parser must
    // reject the file at its head.
    const std::string broken = folder.write("2.jiv", {'l', 'u', 'd', 'o', 0, 0, 0, 90, 0});
    const std::string last = folder.write("4.jiv", fileToRepair());
    RunResult run = runKelcheck({"-q", first, broken, last});
    EXPECT_EQ(run.exitCode, kFailed);
    EXPECT_EQ(
        run.err.back(),
        "ERROR: KelFile::parse - file appears truncated, as the file length field value is larger than the "
        "actual size of the rest of the file following the field");
    // Files are finished one by one: the first keeps its repair although a later one fails, and
    // the last is never reached.
    EXPECT_NE(ScratchFolder::read(first), fileToRepair());
    EXPECT_EQ(ScratchFolder::read(last), fileToRepair());
}

TEST(KelCheckRun, UnreadableFileIsAnError) {
    ScratchFolder folder;
    const std::string link = (folder.path() / "dangling.jiv").string();
    // The link's target is never created, so the name is there for the pattern to match while
    // opening it cannot succeed.
    ASSERT_EQ(::symlink((folder.path() / "nowhere").c_str(), link.c_str()), 0);
    // The dangling link itself matches the pattern; opening it fails.
    RunResult run = runKelcheck({"-q", (folder.path() / "dang*.jiv").string()});
    EXPECT_EQ(run.exitCode, kFailed);
    EXPECT_EQ(run.err, (std::vector<std::string>{"ERROR: unable to open input file '" + link +
                                                 "' - No such file or directory"}));
}

// Names that exist, or may, but cannot be looked at are errors with the system's
// reason when their turn comes; the files before them are done.
TEST(KelCheckRun, NameThatCannotBeExaminedIsAnError) {
    struct Case {
        const char* name;
        std::string path;
        std::string reason;
    };
    ScratchFolder folder;
    const std::string song = folder.write("song.jiv", cleanFile());
    // The first name has 304 characters, more than the 255 that common file systems allow. The
    // second treats a regular file as if it were a folder.
    std::vector<Case> cases = {
        {"name too long", (folder.path() / (std::string(300, 'k') + ".jiv")).string(), "File name too long"},
        {"path through a file", song + "/inner.jiv", "Not a directory"},
    };
    if (::geteuid() != 0) {
        // Root may search every folder.
        fs::create_directory(folder.path() / "locked");
        folder.write("locked/song.jiv", cleanFile());
        fs::permissions(folder.path() / "locked", fs::perms::none);
        cases.push_back({"folder without search permission", (folder.path() / "locked" / "song.jiv").string(),
                         "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written afresh for each case, as the case before has already repaired the
        // first one.
        const std::string first = folder.write("first.jiv", fileToRepair());
        const std::string last = folder.write("last.jiv", fileToRepair());
        RunResult run = runKelcheck({"-q", first, c.path, last});
        EXPECT_EQ(run.exitCode, kFailed);
        // The whole error output is compared, so a case must give this one line and no "did not
        // match any files" warning.
        EXPECT_EQ(run.err, (std::vector<std::string>{"ERROR: unable to open input file '" + c.path + "' - " +
                                                     c.reason}));
        EXPECT_NE(ScratchFolder::read(first), fileToRepair());
        EXPECT_EQ(ScratchFolder::read(last), fileToRepair());
    }
    std::error_code ignored;
    // Without its permissions back, the locked folder could not be emptied when the scratch folder
    // is removed. Under root it was never created, which is why the error is ignored.
    fs::permissions(folder.path() / "locked", fs::perms::owner_all, ignored);
}

// Devices and FIFOs are neither read nor waited for, whether named or matched.
TEST(KelCheckRun, FilesThatAreNotRegularAreSkipped) {
    ScratchFolder folder;
    const std::string fifo = (folder.path() / "pipe.jiv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string song = folder.write("song.jiv", fileToRepair());
    // The FIFO comes up twice, by its own name and as a match of the pattern, hence its two
    // warnings. The song is reached through the pattern alone, which shows that a skipped match
    // does not end the expansion.
    RunResult run = runKelcheck({"-q", "/dev/zero", fifo, (folder.path() / "*.jiv").string()});
    // A skipped file is a warning and does not make the run fail.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, (std::vector<std::string>{
                           "WARNING: \"/dev/zero\" is not a regular file - skipping.",
                           "WARNING: \"" + fifo + "\" is not a regular file - skipping.",
                           "WARNING: \"" + fifo + "\" is not a regular file - skipping.",
                       }));
    EXPECT_NE(ScratchFolder::read(song), fileToRepair());
}

// --- Interrupted runs --------------------------------------------------------------

// The stopping kelcheck as a child, its output in files; it stops once it has written
// a replacement file, before it checks the file and replaces it.
class StoppingRun {
public:
    StoppingRun(const std::vector<std::string>& arguments, const fs::path& outputFolder)
        : m_out(outputFolder / "out.txt"), m_err(outputFolder / "err.txt") {
        std::vector<std::string> argv{STOPPING_KELCHECK_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_pid = ::fork();
        // Ignored signals and the mask of blocked ones are passed on through exec, so they would
        // still hold inside kelcheck if they were not reset here.
        if (m_pid == 0) {
            // Whatever this test was started with, the child gets the signals' defaults.
            for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // The child leaves through _exit, so it neither flushes output buffers copied from the
            // test process nor runs its exit handlers. stopped() then gives false, since the child
            // ended instead of stopping.
            if (!std::freopen(m_out.c_str(), "w", stdout) || !std::freopen(m_err.c_str(), "w", stderr))
                ::_exit(126);
            // The pointers refer to the strings in argv, which live until exec replaces the
            // process. The array must end with a null pointer.
            std::vector<char*> pointers;
            for (std::string& argument : argv) pointers.push_back(argument.data());
            pointers.push_back(nullptr);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
    }
    ~StoppingRun() {
        // A test that leaves early may still have a stopped child. SIGKILL ends it even in that
        // state, and the wait keeps it from remaining as a zombie.
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    StoppingRun(const StoppingRun&) = delete;
    StoppingRun& operator=(const StoppingRun&) = delete;

    // Blocks until the child stops or ends; WUNTRACED is what makes waitpid return for a stop. An
    // ended child, or one stopped by another signal than SIGSTOP, gives false.
    bool stopped() {
        int status = 0;
        return m_pid > 0 && ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status) &&
               WSTOPSIG(status) == SIGSTOP;
    }
    // A stopped child does not act on these signals yet. They stay pending until finish() lets it
    // go on.
    void signal(int number) { ::kill(m_pid, number); }
    // Lets the child go on and gives its wait status.
    int finish() {
        ::kill(m_pid, SIGCONT);
        int status = 0;
        // Loops until the child has exited or was ended by a signal, since only then is the status
        // final. Another status makes it continue the child once more.
        while (::waitpid(m_pid, &status, 0) == m_pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
            ::kill(m_pid, SIGCONT);
        }
        // Keeps the destructor from signalling a process number that is no longer the child's.
        m_ended = true;
        return status;
    }
    // To be read after finish(), when the child has written and closed its output.
    std::vector<std::string> errorLines() const {
        std::ifstream in(m_err);
        return linesOf(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }

private:
    fs::path m_out;
    fs::path m_err;
    pid_t m_pid = -1;
    bool m_ended = false;
};

using kel::testsupport::namesIn;

TEST(KelCheckInterrupted, FileChangedDuringTheRunIsNotOverwritten) {
    ScratchFolder folder;
    // The child's output files go to a folder of their own, so that the folder with the song holds
    // just the song and its replacement when the names are counted.
    ScratchFolder output;
    const std::string path = folder.write("song.jiv", fileToRepair());
    StoppingRun run({"-q", path}, output.path());
    ASSERT_TRUE(run.stopped());
    // Shows that the stop came after the replacement was written, the moment at which a change by
    // someone else matters.
    ASSERT_EQ(namesIn(folder.path()).size(), 2u);  // the file and its replacement
    // Another program saves its own version meanwhile.
    const KelBytes theirs = cleanFile();
    // Written into the existing file, which keeps its inode, so the check before the replacement
    // has to notice more than another file under the same name.
    folder.write("song.jiv", theirs);
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kFailed);
    EXPECT_EQ(run.errorLines(), (std::vector<std::string>{"ERROR: unable to write output file '" + path +
                                                          "' - the file was changed after it was read"}));
    // The other program's version wins: kelcheck gives up its repair and removes its own
    // replacement file.
    EXPECT_EQ(ScratchFolder::read(path), theirs);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"song.jiv"});
}

TEST(KelCheckInterrupted, SignalsRemoveTheReplacementFile) {
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        ScratchFolder folder;
        ScratchFolder output;
        const std::string path = folder.write("song.jiv", fileToRepair());
        StoppingRun run({"-q", path}, output.path());
        ASSERT_TRUE(run.stopped());
        ASSERT_EQ(namesIn(folder.path()).size(), 2u);
        // Sent while the child is stopped, so it takes effect as soon as finish() continues the
        // child, before the replacement can happen.
        run.signal(number);
        const int status = run.finish();
        // Ended by the signal, as without the clean-up.
        ASSERT_TRUE(WIFSIGNALED(status));
        // The caller must see a death by this very signal. A child that cleaned up and then exited
        // normally would fail the check above.
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_EQ(ScratchFolder::read(path), fileToRepair());
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"song.jiv"});
    }
}

// --- Command line ----------------------------------------------------------------

TEST(KelCheckCommandLine, WithoutFilesPrintsBannerAndCompletes) {
    RunResult run = runKelcheck({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, joined({kBanner, {"Verification complete."}}));
    EXPECT_TRUE(run.err.empty());

    // Quiet mode drops the banner and the closing line, so a run without files prints nothing.
    run = runKelcheck({"--quiet"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(run.err.empty());
}

TEST(KelCheckCommandLine, HelpPrintsOnlyTheUsageEvenWithFiles) {
    ScratchFolder folder;
    const KelBytes input = fileToRepair();
    const std::string path = folder.write("song.jiv", input);
    // The last entry is a shortened long option, accepted because no other option starts that way.
    for (const char* help : {"-h", "-?", "--help", "--he"}) {
        SCOPED_TRACE(help);
        // Help stands between a file and a conversion option to show that its place does not
        // matter and that the file named before it is not processed.
        RunResult run = runKelcheck({path, help, "-1"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(run.err, kUsage);
    }
    EXPECT_EQ(ScratchFolder::read(path), input);
}

TEST(KelCheckCommandLine, OptionErrorsFailWithTheirLines) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> errors;
    };
    // Letters can share one dash: in "-qx" the q is accepted and just the x is reported, and "-21"
    // is the same conflict as "-1 -2", named after whichever option comes second. "--to" is the
    // start of two long options, so it is refused with both listed.
    const Case cases[] = {
        {{"-p"}, {"ERROR: Unknown option 'p' specified on the command line"}},
        {{"-qx"}, {"ERROR: Unknown option 'x' specified on the command line"}},
        {{"--foo=1"}, {"ERROR: Unknown option 'foo=1' specified on the command line"}},
        {{"--"}, {"ERROR: Unknown option '--' specified on the command line"}},
        {{"-"}, {"ERROR: Unknown option '-' specified on the command line"}},
        {{"-1", "-2"},
         {"ERROR: Conflicting option '2' found.", "Only one of -1 and -2 can be specified at any time"}},
        {{"-21"},
         {"ERROR: Conflicting option '1' found.", "Only one of -1 and -2 can be specified at any time"}},
        {{"--to"},
         {"ERROR: Unable to resolve option '--to'. Possible completions include: to-kel-1.1, to-kel-2.2"}},
    };
    ScratchFolder folder;
    const KelBytes input = fileToRepair();
    const std::string path = folder.write("song.jiv", input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(path);
        RunResult run = runKelcheck(arguments);
        EXPECT_EQ(run.exitCode, kFailed);
        // Not even the banner appears: the whole command line is checked before anything is
        // printed or a file is opened.
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(run.err, c.errors);
    }
    EXPECT_EQ(ScratchFolder::read(path), input);
}

TEST(KelCheckCommandLine, OnlyFilesAfterTheLastConversionOptionAreProcessed) {
    ScratchFolder folder;
    const std::string before = folder.write("before.jiv", fileToRepair());
    const std::string after = folder.write("after.jiv", fileToRepair());
    RunResult run = runKelcheck({"-q", before, "-2", after});
    EXPECT_EQ(run.exitCode, 0);
    // The file named ahead of -2 is passed over without a warning, and the exit code is still 0.
    EXPECT_EQ(ScratchFolder::read(before), fileToRepair());
    EXPECT_NE(ScratchFolder::read(after), fileToRepair());
}

TEST(KelCheckCommandLine, PatternsExpandOnlyWhereNoFileHasTheName) {
    ScratchFolder folder;
    const fs::path& dir = folder.path();
    // Written before a.jiv, so the order of creation differs from the name order that is expected
    // below.
    const std::string b = folder.write("b.jiv", cleanFile());
    const std::string a = folder.write("a.jiv", cleanFile());
    folder.write("other.txt", cleanFile());
    // Named as it is, although the name reads as a pattern.
    const std::string literal = folder.write("[ab].jiv", cleanFile());
    // Its name matches "*.jiv" as well, so the folder is met once through the pattern and once by
    // name, and gives two warnings.
    fs::create_directory(dir / "sub.jiv");

    RunResult run = runKelcheck(
        {"-r", (dir / "*.jiv").string(), literal, (dir / "sub.jiv").string(), (dir / "none*.jiv").string()});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> read;
    for (const std::string& line : run.out) {
        if (line.starts_with("Read ")) read.push_back(line);
    }
    // The songs have the same content, so one size fits each line and only the path tells them
    // apart. "[" sorts before "a", which puts the literal name first among the matches. Read as a
    // pattern, that name would have given a.jiv and b.jiv instead.
    const auto readLine = [&](const std::string& path) {
        return "Read " + std::to_string(cleanFile().size()) + " bytes from input file '" + path + "'.";
    };
    // The pattern's matches in name order, then the literal name; folders are skipped.
    EXPECT_EQ(read,
              (std::vector<std::string>{readLine(literal), readLine(a), readLine(b), readLine(literal)}));
    const std::string subPath = (dir / "sub.jiv").string();
    EXPECT_EQ(run.err, (std::vector<std::string>{
                           "WARNING: \"" + subPath + "\" is a directory - skipping.",
                           "WARNING: \"" + subPath + "\" is a directory - skipping.",
                           "WARNING: input file name/pattern \"" + (dir / "none*.jiv").string() +
                               "\" did not match any files.",
                       }));
}

TEST(KelCheckCommandLine, PatternWithoutMatchIsOnlyAWarning) {
    ScratchFolder folder;
    const std::string pattern = (folder.path() / "*.jiv").string();
    // Options start with a dash, so "/q" is taken as a file name. It does not make the run quiet
    // either: the banner is still expected.
    RunResult run = runKelcheck({pattern, "/q"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, joined({kBanner, {"Verification complete."}}));
    EXPECT_EQ(run.err, (std::vector<std::string>{
                           "WARNING: input file name/pattern \"" + pattern + "\" did not match any files.",
                           "WARNING: input file name/pattern \"/q\" did not match any files.",
                       }));
}

// --- Damaged files -----------------------------------------------------------------

// A track that claims more bytes than the file holds is read to the end of the
// data; the missing event is the error.
TEST(KelCheckDamagedFiles, TrackLongerThanTheFileNamesTheMissingEvent) {
    ScratchFolder folder;
    // One length is a little too large, the other is the largest that four bytes hold, where
    // adding it to a position in 32 bits would wrap around.
    for (std::uint32_t length : {40u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        KelFixture file = kelFile(3, 0, "SONG");
        // The track has no end marker, so the reader looks for another event after the note and
        // meets the end of the data there.
        timing(file.track(), 0).note(0, 0, 10, 20);
        const KelBytes input = file.trackLength(0, length).bytes();
        const std::string path = folder.write("long.jiv", input);
        RunResult run = runKelcheck({path});
        EXPECT_EQ(run.exitCode, kFailed);
        // The output ends after the "Read" line: the error comes from parsing, and "Verification
        // complete." is not printed after a failure.
        EXPECT_EQ(
            run.out,
            joined({kBanner,
                    {"Read " + std::to_string(input.size()) + " bytes from input file '" + path + "'."}}));
        EXPECT_EQ(run.err,
                  (std::vector<std::string>{"ERROR: KelEvent::parse - unexpected end of data encountered"}));
        EXPECT_EQ(ScratchFolder::read(path), input);
    }
}

// The program as a whole; the damage sweeps run in-process.
TEST(KelCheckDamagedFiles, TruncatedFilesFailWithOneErrorLine) {
    ScratchFolder folder;
    for (const KelBytes& source : {songWithWavesAndDrums(), KelFixture::everyEventKind().bytes()}) {
        // The step grows with the length, giving 0, 1, 2, 3, 4, 6, 8, 11, 14, 18 and so on. That
        // tries the file's head closely and the rest in few cuts, as each one starts a process.
        for (std::size_t length = 0; length < source.size(); length += 1 + length / 4) {
            SCOPED_TRACE("cut to " + std::to_string(length));
            const std::string path =
                folder.write("cut.jiv", KelBytes(source.begin(), source.begin() + static_cast<long>(length)));
            RunResult run = runKelcheck({"-q", "-1", path});
            EXPECT_EQ(run.exitCode, kFailed);
            // Checked before back() is used, which must not be called on an empty list. It also
            // rules out further lines after the error.
            ASSERT_EQ(run.err.size(), 1u);
            EXPECT_TRUE(run.err.back().starts_with("ERROR: ")) << run.err.back();
        }
    }
}

}  // namespace

}  // namespace kelcheck_kel_check_program_test
