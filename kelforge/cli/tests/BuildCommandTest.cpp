// kelforge-cli build end to end: the files it writes pass the checker, read back
// through the Kel file model and the workspace reader, and sound where they were placed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgecli/KelForgeCli.h"
#include "kelmodel/KelFile.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

const std::filesystem::path kSong = "/usr/share/games/openttd/baseset/openmsx/5432gone_redfarn.mid";

// Writes a standard MIDI file from csvmidi's text form; false without csvmidi.
bool writeMidi(const std::filesystem::path& target, const std::string& csv) {
    // An empty path means that the program was not found. The false returned then lets callers
    // skip their test, though a conversion that fails also gives false.
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    if (csvmidi.empty()) return false;
    const auto text = target.string() + ".csv";
    // The stream is a temporary that is closed at the end of this statement, so the text is fully
    // on disk before csvmidi opens it. The .csv file stays beside the target.
    std::ofstream(text) << csv;
    return kel::testsupport::runTool({csvmidi, text, target.string()}).exitCode == 0;
}

// Builds one real song for versions 0300 and 0530 and looks at each result in three ways: parsed
// and written again, run through the checker, and read back from the workspace.
TEST(BuildCommand, RealSongAtBothVersionsPassesTheCheckerAndReadsBack) {
    if (!std::filesystem::exists(kSong)) GTEST_SKIP() << "openttd-openmsx is not installed";
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    kel::testsupport::ScratchDir dir("cli");
    for (const std::string version : {"0300", "0530"}) {
        const auto jiv = dir.path() / ("song" + version + ".jiv");
        const auto kfp = dir.path() / ("song" + version + ".kfp");
        // Options are given both before the item and after the output path, and "at 1230" belongs
        // to the midi item. The same 1230 is looked for in the printed line and in the workspace.
        const CliRun r =
            run({"build", jiv.string(), "--version", version, "--title", "Gone", "--date", "5", "3", "2004",
                 "--workspace", kfp.string(), "midi", kSong.string(), "at", "1230"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The expected text stops after "end " because the end time depends on the length of the
        // song.
        EXPECT_NE(r.out.find("placed 1 MIDI channel 0 start 1230 end "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"5432gone_redfarn.mid\""), std::string::npos) << r.out;

        const Bytes bytes = readFile(jiv);
        kel::model::KelFile file;
        file.parse(bytes);
        Bytes again;
        // The model is written back without a preparing step, so equal bytes show that parsing
        // kept everything the builder wrote and that nothing was tidied up on the way.
        file.getData(again, kel::model::KelFile::Prepare::No);
        EXPECT_EQ(again, bytes) << version;
        // The major version is the number in the first two digits: "0300" gives 3 and "0530" gives
        // 5.
        EXPECT_EQ(file.context.versionMajor, version == "0300" ? 3u : 5u);

        if (std::filesystem::exists(kelcheck)) {
            const auto check = kel::testsupport::runTool({kelcheck.string(), "-r", jiv.string()});
            EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
            EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        }

        KelWorkspace workspace;
        KelMakerRegistry registry;
        // Reading fills an empty workspace, so the properties checked below can come from nowhere
        // but the .kfp file.
        KelWorkspaceFile::read(readFile(kfp), workspace, registry);
        EXPECT_EQ(workspace.properties.version, version);
        EXPECT_EQ(workspace.properties.title, "Gone");
        // The pool must hold its one entry before begin() is followed on the next line; on an
        // empty pool that would be undefined.
        ASSERT_EQ(workspace.pool.size(), 1u);
        const KelResourceInfo& entry = *workspace.pool.begin()->second;
        EXPECT_TRUE(entry.placed);
        EXPECT_EQ(entry.start, 1230u);
        // The cast gives null both for data of another type and for no data at all, so this one
        // check covers both.
        EXPECT_NE(dynamic_cast<const KelDataVorsyn*>(entry.data.get()), nullptr);
    }
}

// kelcheck -r on a file: its output lines of ERROR or WARNING, the line saying that it would
// change the file, and its exit code.
std::string checkerComplaints(const std::filesystem::path& jiv) {
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    const auto check = kel::testsupport::runTool({kelcheck.string(), "-r", jiv.string()});
    // A failing exit code becomes the first line of the result, so a checker that fails without a
    // word still gives a text that is not empty. Callers compare the result with "" to mean a
    // clean pass.
    std::string complaints = check.exitCode == 0 ? "" : "exit " + std::to_string(check.exitCode) + "\n";
    // Normal and error output are joined, so a complaint is found whichever of the two it was
    // printed to.
    std::istringstream lines(check.output + check.errors);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR") != std::string::npos || line.find("WARNING") != std::string::npos ||
            line.starts_with("Would have written"))
            complaints += line + "\n";
    return complaints;
}

// Builds the MIDI files found in two system folders, alternating the version by position in the
// list, and wants no complaint about any of them.
TEST(BuildCommand, RealSongsPassTheCheckerWithoutAWord) {
    std::vector<std::filesystem::path> songs;
    for (const char* folder : {"/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music"}) {
        // One folder may be missing without ending the test; it is skipped below if no song was
        // found in either.
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".mid") songs.push_back(entry.path());
    }
    if (songs.empty()) GTEST_SKIP() << "openttd-openmsx and planetblupi-music-midi are not installed";
    // A directory is listed in no fixed order. Sorting gives a song the same position, and so the
    // same version, on each run with the same set of songs.
    std::sort(songs.begin(), songs.end());
    kel::testsupport::ScratchDir dir("cli-songs");
    for (std::size_t i = 0; i < songs.size(); ++i) {
        // Both generations of the format, song by song.
        const std::string version = i % 2 ? "0530" : "0300";
        // The same output name is used for all songs, so from the second one on the build also
        // replaces an existing file.
        const auto jiv = dir.path() / "song.jiv";
        const CliRun r = run({"build", jiv.string(), "--version", version, "midi", songs[i].string()});
        ASSERT_EQ(r.exitCode, 0) << songs[i] << r.err;
        EXPECT_EQ(checkerComplaints(jiv), "") << songs[i] << " " << version;
    }
}

// Writes twelve random songs as csvmidi text, converts and builds them, and passes them to the
// checker. The failure messages carry the song number or the whole text, so a bad case can be
// found again.
TEST(BuildCommand, SongsOfManyTracksAndTempoChangesPassTheCheckerWithoutAWord) {
    kel::testsupport::ScratchDir dir("cli-songs");
    // The seed is fixed, so repeated runs of the same test program make the same songs.
    std::mt19937 random(79);
    for (int song = 0; song < 12; ++song) {
        // Up to eight tracks on their own channels (the drums among them), tempo changes,
        // silences of several seconds and divisions whose ticks are shorter than a millisecond.
        const int division = std::vector<int>{96, 384, 480, 960}[song % 4];
        // Gives 2 to 8 note tracks. Division goes by song % 4 and version by song % 2, so 96 and
        // 480 are built as 0400 while 384 and 960 are built as 0530.
        const int tracks = 2 + static_cast<int>(random() % 7);
        // The header counts one track more than the note tracks, because track 1 holds nothing but
        // the tempo changes.
        std::string csv = "0, 0, Header, 1, " + std::to_string(tracks + 1) + ", " + std::to_string(division) +
                          "\n1, 0, Start_track\n";
        std::uint32_t tick = 0;
        for (int change = 0; change < 6; ++change) {
            // A beat lasts from 250000 to 1149999 microseconds, about 240 down to 52 beats a
            // minute. At 960 ticks a beat the shortest tick is 250000 / 960, about 0.26 ms.
            csv += "1, " + std::to_string(tick) + ", Tempo, " + std::to_string(250000 + random() % 900000) +
                   "\n";
            // The next change comes 1 to 12 whole beats later. After the sixth change this step
            // also leaves room before the end of the tempo track.
            tick += static_cast<std::uint32_t>(division) * (1 + random() % 12);
        }
        csv += "1, " + std::to_string(tick) + ", End_track\n";
        for (int t = 0; t < tracks; ++t) {
            // The second note track takes channel 9, the drums when counting from 0. The others
            // use their own index, at most 7, so no two tracks share a channel.
            const int channel = t == 1 ? 9 : t;
            csv += std::to_string(t + 2) + ", 0, Start_track\n";
            std::uint32_t at = static_cast<std::uint32_t>(random() % division);
            for (int note = 0; note < 20; ++note) {
                const int key = 40 + static_cast<int>(random() % 40);
                // A note sounds for 1 tick up to two beats, never for 0 ticks, so its end always
                // lies after its start.
                const std::uint32_t gate = 1 + static_cast<std::uint32_t>(random() % (2 * division));
                csv += std::to_string(t + 2) + ", " + std::to_string(at) + ", Note_on_c, " +
                       std::to_string(channel) + ", " + std::to_string(key) + ", 90\n";
                csv += std::to_string(t + 2) + ", " + std::to_string(at + gate) + ", Note_off_c, " +
                       std::to_string(channel) + ", " + std::to_string(key) + ", 0\n";
                // The gate is added first, so a note cannot overlap the one before it in its
                // track. The gap is below one beat three times in four and otherwise below ten
                // beats, which at the slowest tempo is about 11 seconds. A gap of 0 puts a start
                // on the tick of the last end.
                at += gate + static_cast<std::uint32_t>(random() % (random() % 4 ? division : 10 * division));
            }
            // Here "at" is past the end of the last note, or equal to it when the last gap was 0,
            // so the track does not end before its notes do.
            csv += std::to_string(t + 2) + ", " + std::to_string(at) + ", End_track\n";
        }
        csv += "0, 0, End_of_file\n";
        const auto mid = dir.path() / ("song" + std::to_string(song) + ".mid");
        // This can skip in the first round, before anything has been built, when the converter is
        // not there.
        if (!writeMidi(mid, csv)) GTEST_SKIP() << "csvmidi is not installed";
        const auto jiv = dir.path() / "song.jiv";
        const std::string version = song % 2 ? "0530" : "0400";
        const CliRun r = run({"build", jiv.string(), "--version", version, "midi", mid.string()});
        ASSERT_EQ(r.exitCode, 0) << csv << r.err;
        EXPECT_EQ(checkerComplaints(jiv), "") << "song " << song << " version " << version;
    }
}

// Gives a good item followed by a bad one and checks that neither the Kel file nor the workspace
// appears, then checks the exit code for wrong usage.
TEST(BuildCommand, FailuresWriteNothing) {
    kel::testsupport::ScratchDir dir("cli");
    const auto jiv = dir.path() / "out.jiv";
    const auto kfp = dir.path() / "out.kfp";
    const auto good = dir.path() / "good.mid";
    if (!writeMidi(good,
                   "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
                   "1, 96, Note_off_c, 0, 60, 0\n1, 96, End_track\n0, 0, End_of_file\n"))
        GTEST_SKIP() << "csvmidi is not installed";
    // A track that claims more bytes than the file holds.
    Bytes cut = readFile(good);
    // The header chunk takes 14 bytes and the track's name 4 more, so bytes 18 to 21 are the track
    // length with the lowest byte last. Setting byte 21 to 0x7F claims 127 bytes, where this
    // one-note track has far fewer.
    cut[21] = 0x7F;
    std::ofstream(dir.path() / "cut.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    // The name ends in .mid but the content has no MIDI header, so the refusal must come from the
    // content.
    std::ofstream(dir.path() / "text.mid") << "not music";

    struct Case {
        std::vector<std::string> items;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"midi", (dir.path() / "missing.mid").string()}, "ERROR: 69015 "},
        {{"midi", (dir.path() / "cut.mid").string()}, "ERROR: 10054 "},
        {{"midi", (dir.path() / "text.mid").string()}, "ERROR: 10171 "},
        {{"midi", good.string(), "at", "nine"}, "ERROR: 69014 "},
    };
    for (const Case& c : cases) {
        // The good song is placed ahead of the failing item, so a build that wrote as it went
        // along would leave files behind.
        std::vector<std::string> args = {"build",      jiv.string(), "--workspace",
                                         kfp.string(), "midi",       good.string()};
        args.insert(args.end(), c.items.begin(), c.items.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        // The expected texts end with a space after the number, so a longer number that merely
        // begins with the same digits does not pass.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << c.error << " vs " << r.err;
        EXPECT_FALSE(std::filesystem::exists(jiv)) << c.error;
        EXPECT_FALSE(std::filesystem::exists(kfp)) << c.error;
    }
    // Exit code 2 is for a command line that does not amount to a build, as opposed to 1 for a
    // build that was tried and failed.
    EXPECT_EQ(run({"help"}).exitCode, 2);
    EXPECT_EQ(run({"build"}).exitCode, 2);
}

// Onsets (s) that aubioonset finds in a WAV file.
std::vector<double> onsetsOf(const std::string& aubioonset, const std::filesystem::path& wav) {
    const auto result = kel::testsupport::runTool({aubioonset, "-i", wav.string()});
    std::vector<double> onsets;
    std::istringstream lines(result.output);
    // Reads one time after another and stops at the first text that is no number. If the tool
    // printed nothing the list is empty, and the caller's count check fails.
    for (double t = 0; lines >> t;) onsets.push_back(t);
    return onsets;
}

// Checks the timing by ear, so to speak: a song is built, rendered to a WAV file, and the onsets
// found in the sound are compared with the places asked for.
TEST(BuildCommand, SparseMelodySoundsWhereItWasPlaced) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not part of this build";
#else
    const std::string aubioonset = kel::testsupport::findProgram("aubioonset");
    if (aubioonset.empty()) GTEST_SKIP() << "aubio-tools is not installed";
    kel::testsupport::ScratchDir dir("cli");
    // Four short piano notes a second apart (120 bpm, 96 ticks a beat), from a layout description.
    const std::vector<std::uint32_t> noteMs = {0, 1000, 2000, 3000};
    std::string csv =
        "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
        "1, 0, Program_c, 0, 0\n";
    for (const std::uint32_t ms : noteMs) {
        // 120 beats a minute at 96 ticks a beat make 192 ticks a second, so 1000 ms is tick 192
        // and 3000 ms is tick 576. Multiplying before dividing keeps the whole-number result exact
        // here.
        const std::uint32_t tick = ms * 96 * 2 / 1000;
        csv += "1, " + std::to_string(tick) + ", Note_on_c, 0, 72, 120\n";
        // 48 ticks are half a beat or 250 ms, which leaves 750 ms without a new note before the
        // next one and keeps the onsets easy to tell apart.
        csv += "1, " + std::to_string(tick + 48) + ", Note_off_c, 0, 72, 0\n";
    }
    // The last note ends at tick 576 + 48 = 624, so an end at 700 lies behind it.
    csv += "1, 700, End_track\n0, 0, End_of_file\n";
    if (!writeMidi(dir.path() / "melody.mid", csv)) GTEST_SKIP() << "csvmidi is not installed";
    // The description names the song without a folder; it is found because relative names are
    // taken from the folder of the description.
    std::ofstream(dir.path() / "layout.txt") << "--version 0530\nmidi melody.mid at 1230\n";

    const auto jiv = dir.path() / "melody.jiv";
    const CliRun r = run({"build", jiv.string(), "--from", (dir.path() / "layout.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto wav = dir.path() / "melody.wav";
    const auto render = kel::testsupport::runTool({KEL_KELGRAPH, "wav", jiv.string(), wav.string()});
    ASSERT_EQ(render.exitCode, 0) << render.output << render.errors << r.out;

    const std::vector<double> onsets = onsetsOf(aubioonset, wav);
    // The counts must agree before the loop, which uses the same index for both lists; a note
    // missed or found twice would also shift all later comparisons.
    ASSERT_EQ(onsets.size(), noteMs.size()) << r.out;
    double worst = 0;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        // The item's start is added to the note's own time, so the onsets are expected at 1.230,
        // 2.230, 3.230 and 4.230 seconds.
        const double expected = (1230.0 + noteMs[i]) / 1000.0;
        worst = std::max(worst, std::abs(onsets[i] - expected));
        // An onset may be up to 30 ms early or late.
        EXPECT_NEAR(onsets[i], expected, 0.030) << "note " << i;
    }
    // The largest error goes into the test report even when the test passes, so a slow drift
    // towards the limit can be seen.
    RecordProperty("worst_onset_error_ms", std::to_string(worst * 1000.0));
#endif
}

}  // namespace
}  // namespace kel::forge::cli
