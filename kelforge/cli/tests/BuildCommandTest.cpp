// kelforge-cli build end to end: the files it writes pass the checker, read back
// through the Kel file model and the workspace reader, and sound where they were placed.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    if (csvmidi.empty()) return false;
    const auto text = target.string() + ".csv";
    std::ofstream(text) << csv;
    return kel::testsupport::runTool({csvmidi, text, target.string()}).exitCode == 0;
}

TEST(BuildCommand, RealSongAtBothVersionsPassesTheCheckerAndReadsBack) {
    if (!std::filesystem::exists(kSong)) GTEST_SKIP() << "openttd-openmsx is not installed";
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    kel::testsupport::ScratchDir dir("cli");
    for (const std::string version : {"0300", "0530"}) {
        const auto jiv = dir.path() / ("song" + version + ".jiv");
        const auto kfp = dir.path() / ("song" + version + ".kfp");
        const CliRun r =
            run({"build", jiv.string(), "--version", version, "--title", "Gone", "--date", "5", "3", "2004",
                 "--workspace", kfp.string(), "midi", kSong.string(), "at", "1230"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("placed 1 MIDI channel 0 start 1230 end "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"5432gone_redfarn.mid\""), std::string::npos) << r.out;

        const Bytes bytes = readFile(jiv);
        kel::model::KelFile file;
        file.parse(bytes);
        Bytes again;
        file.getData(again, kel::model::KelFile::Prepare::No);
        EXPECT_EQ(again, bytes) << version;
        EXPECT_EQ(file.context.versionMajor, version == "0300" ? 3u : 5u);

        if (std::filesystem::exists(kelcheck)) {
            const auto check = kel::testsupport::runTool({kelcheck.string(), "-r", jiv.string()});
            EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
            EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        }

        KelWorkspace workspace;
        KelMakerRegistry registry;
        KelWorkspaceFile::read(readFile(kfp), workspace, registry);
        EXPECT_EQ(workspace.properties.version, version);
        EXPECT_EQ(workspace.properties.title, "Gone");
        ASSERT_EQ(workspace.pool.size(), 1u);
        const KelResourceInfo& entry = *workspace.pool.begin()->second;
        EXPECT_TRUE(entry.placed);
        EXPECT_EQ(entry.start, 1230u);
        EXPECT_NE(dynamic_cast<const KelDataVorsyn*>(entry.data.get()), nullptr);
    }
}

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
    cut[21] = 0x7F;
    std::ofstream(dir.path() / "cut.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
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
        std::vector<std::string> args = {"build",      jiv.string(), "--workspace",
                                         kfp.string(), "midi",       good.string()};
        args.insert(args.end(), c.items.begin(), c.items.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << c.error << " vs " << r.err;
        EXPECT_FALSE(std::filesystem::exists(jiv)) << c.error;
        EXPECT_FALSE(std::filesystem::exists(kfp)) << c.error;
    }
    EXPECT_EQ(run({"help"}).exitCode, 2);
    EXPECT_EQ(run({"build"}).exitCode, 2);
}

// Onsets (s) that aubioonset finds in a WAV file.
std::vector<double> onsetsOf(const std::string& aubioonset, const std::filesystem::path& wav) {
    const auto result = kel::testsupport::runTool({aubioonset, "-i", wav.string()});
    std::vector<double> onsets;
    std::istringstream lines(result.output);
    for (double t = 0; lines >> t;) onsets.push_back(t);
    return onsets;
}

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
        const std::uint32_t tick = ms * 96 * 2 / 1000;
        csv += "1, " + std::to_string(tick) + ", Note_on_c, 0, 72, 120\n";
        csv += "1, " + std::to_string(tick + 48) + ", Note_off_c, 0, 72, 0\n";
    }
    csv += "1, 700, End_track\n0, 0, End_of_file\n";
    if (!writeMidi(dir.path() / "melody.mid", csv)) GTEST_SKIP() << "csvmidi is not installed";
    std::ofstream(dir.path() / "layout.txt") << "--version 0530\nmidi melody.mid at 1230\n";

    const auto jiv = dir.path() / "melody.jiv";
    const CliRun r = run({"build", jiv.string(), "--from", (dir.path() / "layout.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto wav = dir.path() / "melody.wav";
    const auto render = kel::testsupport::runTool({KEL_KELGRAPH, "wav", jiv.string(), wav.string()});
    ASSERT_EQ(render.exitCode, 0) << render.output << render.errors << r.out;

    const std::vector<double> onsets = onsetsOf(aubioonset, wav);
    ASSERT_EQ(onsets.size(), noteMs.size()) << r.out;
    double worst = 0;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const double expected = (1230.0 + noteMs[i]) / 1000.0;
        worst = std::max(worst, std::abs(onsets[i] - expected));
        EXPECT_NEAR(onsets[i], expected, 0.030) << "note " << i;
    }
    RecordProperty("worst_onset_error_ms", std::to_string(worst * 1000.0));
#endif
}

}  // namespace
}  // namespace kel::forge::cli
