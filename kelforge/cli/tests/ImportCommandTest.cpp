// kelforge-cli import, print and export: a workspace of every small resource type read back
// prints the same layout and writes the same bytes, export gives the bytes build wrote, and
// the bundled examples import and generate again into files the checker passes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelforge/KelFieldIo.h"
#include "kelforgecli/KelForgeCli.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

// The lines from the properties line on: the layout without the messages before it.
std::string layoutPart(const std::string& printed) {
    // Without a properties line the result is empty, not the whole text.
    const auto at = printed.find("properties ");
    return at == std::string::npos ? std::string() : printed.substr(at);
}

// One workspace goes round three ways: printed, exported to a file, and rebuilt by importing the
// built file. The built file is the reference for the export and for the regenerated file, which
// must match it byte for byte.
TEST(ImportCommand, WorkspaceOfEverySmallTypeReadsBackToTheSameBytesAndExportsTheBuildsFile) {
    kel::testsupport::ScratchDir dir("cli-import");
    const auto jiv = (dir.path() / "built.jiv").string();
    const auto kfp = (dir.path() / "built.kfp").string();
    // The date is fixed and the version given, so neither depends on a default. The led colour is
    // given once by name and once by number, and the second vibrate-like item, the loop, takes a
    // word in place of a count.
    const CliRun built =
        run({"build",       jiv,   "--version", "0530",     "--date",  "1",        "2",      "2026",
             "--workspace", kfp,   "text",      "Hello",    "at",      "100",      "length", "500",
             "wipe",        "3",   "at",        "700",      "led",     "Dark Red", "at",     "0",
             "led",         "12",  "at",        "1050",     "vibrate", "2",        "at",     "0",
             "length",      "800", "loop",      "infinite", "at",      "1000",     "length", "2000"});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    const CliRun printed = run({"print", kfp});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // The text starts at 100 and lasts 500, so it ends at 600, and having a length gives it clear
    // 1. It is entry 1 as the first item on the command line, although led and vibrate start
    // earlier, at 0. The name "Dark Red" comes back with its number, 4.
    for (const char* line : {"entry 1 Text channel 0 start 100 end 600 length 500 lead 0 placed 1 \"Hello\"",
                             "  data text \"Hello\" align 2 2 append 0 clear 1", "  data wipe 3",
                             "  data colour 4 \"Dark Red\"", "  data pattern 2", "  data loop infinite"})
        EXPECT_NE(printed.out.find(line), std::string::npos) << line << "\n" << printed.out;

    // Imported and written again, the workspace prints the same layout.
    const auto again = (dir.path() / "again.kfp").string();
    const auto regenerated = (dir.path() / "again.jiv").string();
    // A single import writes both the workspace and the regenerated file. The answer is given on
    // the command line, and the second import below gives the same one so that the two workspaces
    // can be compared.
    const CliRun imported = run({"import", jiv, "--answer", "no", "--workspace", again, "-o", regenerated});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(readFile(regenerated), readFile(jiv));
    const CliRun reprinted = run({"print", again});
    // A second import, this time without -o, must save the same workspace bytes: saving has to be
    // repeatable and may not depend on whether a file is generated as well.
    const auto twice = (dir.path() / "twice.kfp").string();
    ASSERT_EQ(run({"import", jiv, "--answer", "no", "--workspace", twice}).exitCode, 0);
    EXPECT_EQ(readFile(twice), readFile(again));
    EXPECT_EQ(layoutPart(reprinted.out), layoutPart(run({"print", twice}).out));

    const auto exported = (dir.path() / "exported.jiv").string();
    // The export starts from the workspace that build saved, not from an imported one, so it
    // checks that the saved workspace holds what the generator needs.
    const CliRun exportRun = run({"export", kfp, exported});
    ASSERT_EQ(exportRun.exitCode, 0) << exportRun.err;
    EXPECT_EQ(readFile(exported), readFile(jiv));
}

// Items that overlap in time: two waves together on channels 0 and 1, and a third on channel 3
// that starts 5 ms into a loop. The workspace must keep enough of this for the export to give the
// built bytes again.
TEST(ImportCommand, WavesOnTwoChannelsAndALoopBesideThemExportAsBuilt) {
    kel::testsupport::ScratchDir dir("cli-import");
    std::vector<std::int16_t> tone(12000);
    // 12000 samples at 8000 a second last 1500 ms, so a wave placed at 10 ends at 1510.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 10) % 2 ? 8000 : -8000;
    const auto wav = (dir.path() / "tone.wav").string();
    ASSERT_TRUE(kel::testsupport::writeWaveFile(wav, kel::testsupport::pcmWave(tone, 8000)));
    const auto jiv = (dir.path() / "built.jiv").string();
    const auto kfp = (dir.path() / "built.kfp").string();
    const CliRun built =
        run({"build",  jiv,    "--workspace", kfp,  "wave",    wav,    "at",      "10", "channel", "0",
             "wave",   wav,    "at",          "10", "channel", "1",    "loop",    "2",  "at",      "3000",
             "length", "1000", "wave",        wav,  "at",      "3005", "channel", "3"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const CliRun printed = run({"print", kfp});
    // Both waves keep their start at 10, so sharing the time on different channels moves neither
    // of them.
    for (const char* line :
         {"entry 1 Wave channel 0 start 10 end 1510 ", "entry 2 Wave channel 1 start 10 end 1510 "})
        EXPECT_NE(printed.out.find(line), std::string::npos) << line << "\n" << printed.out;
    const auto exported = (dir.path() / "exported.jiv").string();
    ASSERT_EQ(run({"export", kfp, exported}).exitCode, 0);
    EXPECT_EQ(readFile(exported), readFile(jiv));
}

// The song is an installed one, so its length isn't written down here. The place that build prints
// is taken as the expected value for the import.
TEST(ImportCommand, ASongComesBackFromItsKelFileWithTheLengthItWasBuiltWith) {
    const std::filesystem::path song = "/usr/share/games/openttd/baseset/openmsx/5432gone_redfarn.mid";
    if (!std::filesystem::exists(song)) GTEST_SKIP() << "openttd-openmsx is not installed";
    kel::testsupport::ScratchDir dir("cli-import");
    const auto jiv = (dir.path() / "song.jiv").string();
    const CliRun built = run({"build", jiv, "midi", song.string(), "at", "500"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const auto end = built.out.find(" end ");
    ASSERT_NE(end, std::string::npos) << built.out;
    // Cuts out the text from " start " up to, but not including, " lead ", which gives " start 500
    // end N" when the song stays at 500. The leading space is kept and the trailing one left out,
    // so the piece fits between "channel 0" and " length " in the entry line below.
    const std::string place =
        built.out.substr(built.out.find(" start "), built.out.find(" lead ") - built.out.find(" start "));
    const CliRun imported = run({"import", jiv});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.out.find("entry 1 MIDI channel 0" + place + " length "), std::string::npos)
        << place << "\n"
        << imported.out;
}

// Runs import and generation over the example files in the source tree and lets the separate
// checker program judge the results, so this needs a build that includes kelcheck.
TEST(ImportCommand, BundledExamplesGenerateAgainIntoFilesTheCheckerPasses) {
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    if (!std::filesystem::exists(kelcheck)) GTEST_SKIP() << "kelcheck is not built";
    kel::testsupport::ScratchDir dir("cli-examples");
    int seen = 0;
    for (const auto& example :
         std::filesystem::directory_iterator(std::filesystem::path(KEL_SOURCE_DIR) / "examples")) {
        // Other files may lie in the examples folder; they are passed over and not counted.
        if (example.path().extension() != ".jiv") continue;
        ++seen;
        const auto out = (dir.path() / example.path().filename()).string();
        const CliRun imported = run({"import", example.path().string(), "-o", out});
        ASSERT_EQ(imported.exitCode, 0) << example.path() << imported.err;
        // Track ends have no maker, so the import must say so instead of dropping them in silence.
        EXPECT_NE(imported.out.find("no maker for kind 16 (end of track):"), std::string::npos)
            << "track ends are counted";
        const auto checked = kel::testsupport::runTool({kelcheck.string(), "-r", out});
        EXPECT_EQ(checked.exitCode, 0) << example.path() << "\n" << checked.output;
        // The exit code alone is not enough here: the checker's text may hold neither a warning
        // nor an error.
        EXPECT_EQ(checked.output.find("WARNING"), std::string::npos) << example.path() << "\n"
                                                                     << checked.output;
        EXPECT_EQ(checked.output.find("ERROR"), std::string::npos) << example.path() << "\n"
                                                                   << checked.output;
    }
    // An empty folder would run the loop zero times and pass, so at least one example must have
    // been seen.
    EXPECT_GE(seen, 1);
}

}  // namespace
}  // namespace kel::forge::cli
