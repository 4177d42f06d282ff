// kelforge-cli with animations: the frames placed from the item's time (spread out only with
// --answer yes), a built file that passes the checker and imports back to the same animation and
// frames, and files that are no animations.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "MorphWriter.h"
#include "kelforge/KelData.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelFile.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

// The starts of the "placed ... Animation ..." lines, or of the frame entries a print shows.
std::vector<std::uint32_t> frameStarts(const std::string& out, const std::string& line) {
    std::vector<std::uint32_t> starts;
    // The word passed in becomes part of the regular expression unescaped, so it must hold no
    // special characters; the callers pass "placed" for a build and "entry" for an import. Capture
    // group 1 is the start time.
    const std::regex pattern(line + " [0-9]+ Animation channel 0 start ([0-9]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern); it != std::sregex_iterator();
         ++it) {
        // Frames and their animation both show as "Animation"; the animation has no start.
        const auto start = static_cast<std::uint32_t>(std::stoul((*it)[1]));
        // A start of 4294967295 stands for "no start" and is dropped, so a list of four starts
        // means four frames and no entry for the animation itself.
        if (start != 0xFFFFFFFFu) starts.push_back(start);
    }
    // Sorting makes the result independent of the order in which the command prints its lines, so
    // the tests compare times and not print order.
    std::ranges::sort(starts);
    return starts;
}

// Takes one animation through build, the file model, the checker, import and print. Four frames
// 200 ms apart with the item at 1000 give 1000, 1200, 1400 and 1600, and the same four numbers
// must come back from the import.
TEST(AnimationBuild, FramesPlacedFromTheItemPassTheCheckerAndImportAgain) {
    kel::testsupport::ScratchDir dir("cli-animation");
    const Bytes walk = test::writeMorph(test::walkingSquare(4, 200));
    writeFile(dir.path() / "walk.mor", walk);
    const auto out = (dir.path() / "walk.jiv").string();
    const CliRun built = run({"build", "--version", "0530", out, "animation",
                              (dir.path() / "walk.mor").string(), "at", "1000", "align", "40", "top"});
    // This stops the test at once, because the steps below read the file that the build should
    // have written.
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(frameStarts(built.out, "placed"), (std::vector<std::uint32_t>{1000, 1200, 1400, 1600}))
        << built.out;
    // Frames 200 ms apart fit as they are, so the build must not ask whether to spread them; the
    // next test covers the closer spacing that does ask.
    EXPECT_EQ(built.out.find("question"), std::string::npos) << built.out;

    kel::model::KelFile file;
    file.parse(readFile(out));
    // Times are worked out over the whole set of tracks after parsing, and this has to come before
    // the getTime calls below.
    kel::model::KelFile::computeEventTimes(file.tracks);
    std::vector<std::pair<std::uint32_t, int>> packets;
    // The track also holds events of other kinds; the cast gives null for those and they are
    // passed over. What is left keeps track order, which the comparison below relies on.
    for (const auto& event : file.tracks.at(0))
        if (const auto* p = dynamic_cast<const kel::model::KelEventAnimPkt*>(event.get())) {
            packets.emplace_back(p->getTime(), p->getPacketType());
            // The words "align 40 top" must reach all the packets as 4, 40 and 1, the first packet
            // included, not just those that carry frames.
            EXPECT_EQ(std::make_tuple(p->getHorizAlign(), p->getHorizPosition(), p->getVertAlign()),
                      std::make_tuple(4, 40, 1));
        }
    // Four frames make five packets: one of type 1 at the item's start, then one of type 2 per
    // frame. The list is not sorted, so the type 1 packet must really come before the type 2
    // packet that shares time 1000.
    EXPECT_EQ(packets, (std::vector<std::pair<std::uint32_t, int>>{
                           {1000, 1}, {1000, 2}, {1200, 2}, {1400, 2}, {1600, 2}}));

    // The checker is run if its program has been built; without it this part is passed over and
    // the rest of the test still counts.
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    if (std::filesystem::exists(kelcheck)) {
        const auto checked = kel::testsupport::runTool({kelcheck.string(), "-r", out});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        // The text is searched as well as the exit code, so a complaint that leaves the exit code
        // at 0 still fails the test.
        EXPECT_EQ(checked.output.find("ERROR"), std::string::npos) << checked.output;
        EXPECT_EQ(checked.output.find("WARNING"), std::string::npos) << checked.output;
    }

    const auto workspace = (dir.path() / "walk.kfp").string();
    const CliRun imported = run({"import", out, "--workspace", workspace});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // An import reports its frames on "entry" lines where a build says "placed"; the starts must
    // be the same as those built.
    EXPECT_EQ(frameStarts(imported.out, "entry"), (std::vector<std::uint32_t>{1000, 1200, 1400, 1600}))
        << imported.out;
    // The byte count is that of the file first written, so an import that rebuilt the animation
    // with a different length would show here.
    EXPECT_NE(imported.out.find("animation kind 1 bytes " + std::to_string(walk.size()) + " frames 4"),
              std::string::npos)
        << imported.out;
    // The alignment comes back as the same 4, 1 and 40 that the packets held above.
    EXPECT_NE(imported.out.find("frame 4 decode 0 align 4 1 position 40 0"), std::string::npos)
        << imported.out;
    // Frames that keep their places ask nothing.
    EXPECT_EQ(imported.out.find("question"), std::string::npos) << imported.out;
    // Import has to know how to make both kinds, 34 and 35; a kind without a maker is reported in
    // the output, so the absence of both messages is what counts.
    EXPECT_EQ(imported.out.find("no maker for kind 34"), std::string::npos) << imported.out;
    EXPECT_EQ(imported.out.find("no maker for kind 35"), std::string::npos) << imported.out;

    // The workspace keeps the animation's bytes.
    const CliRun printed = run({"print", workspace});
    // Print is given the workspace alone, so what it shows comes from the saved file and not from
    // the import's memory.
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_NE(printed.out.find("animation kind 1 bytes " + std::to_string(walk.size()) + " frames 4"),
              std::string::npos)
        << printed.out;
}

// Three frames 100 ms apart cannot keep their places. Without an answer the build fails, and with
// "--answer yes" the same words succeed with the frames moved apart.
TEST(AnimationBuild, FramesTooCloseNeedAnswerYes) {
    kel::testsupport::ScratchDir dir("cli-animation-close");
    writeFile(dir.path() / "walk.mor", test::writeMorph(test::walkingSquare(3, 100)));
    const auto out = dir.path() / "walk.jiv";
    const std::string mor = (dir.path() / "walk.mor").string();
    const CliRun refused = run({"build", "--version", "0530", out.string(), "animation", mor, "at", "1000"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("ERROR: 69017"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("walk.mor"), std::string::npos) << refused.err;
    // The question goes to the normal output even when the build is refused, while the error with
    // the file's name goes to the error output.
    EXPECT_NE(refused.out.find("question 10179"), std::string::npos) << refused.out;
    // No file may be left by the refused build; this also means that the second run below starts
    // without an earlier output.
    EXPECT_FALSE(std::filesystem::exists(out));

    const CliRun spread =
        run({"build", "--version", "0530", "--answer", "yes", out.string(), "animation", mor, "at", "1000"});
    ASSERT_EQ(spread.exitCode, 0) << spread.err;
    // The first frame keeps the item's start and the others follow 170 ms apart: 1000, 1170, 1340
    // in place of 1000, 1100, 1200.
    EXPECT_EQ(frameStarts(spread.out, "placed"), (std::vector<std::uint32_t>{1000, 1170, 1340}))
        << spread.out;
    EXPECT_NE(spread.out.find("question 10179"), std::string::npos) << spread.out;
    EXPECT_NE(spread.out.find("-> Yes"), std::string::npos) << spread.out;
}

// Runs bad files and bad words through the same build; all must end with exit code 1, an error at
// the very start of the error output, and no output file.
TEST(AnimationBuild, FilesThatAreNoAnimationsAreRefused) {
    kel::testsupport::ScratchDir dir("cli-animation-bad");
    Bytes cut = test::writeMorph(test::walkingSquare(3, 200));
    // Half of a well-formed file remains, so its beginning is genuine and the failure has to come
    // from what is lacking further on.
    cut.resize(cut.size() / 2);
    writeFile(dir.path() / "cut.mor", cut);
    writeFile(dir.path() / "text.mor", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // This file is well formed with frames 300 ms apart, so the cases that use it fail because of
    // their words and not because of its content.
    writeFile(dir.path() / "walk.mor", test::writeMorph(test::walkingSquare(3, 300)));
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    const std::string walk = (dir.path() / "walk.mor").string();
    // The cut file may fail with any error number, so its case gives just the common prefix. The
    // others name their number; the text file and the version 0200 case share 69016.
    const std::vector<Case> cases = {
        {{"animation", (dir.path() / "text.mor").string()}, "ERROR: 69016"},
        {{"animation", (dir.path() / "cut.mor").string()}, "ERROR: "},
        {{"--version", "0200", "animation", walk}, "ERROR: 69016"},
        {{"animation", walk, "length", "500"}, "ERROR: 69043"},
        {{"--answer", "maybe", "animation", walk}, "ERROR: 69019"},
    };
    const auto out = dir.path() / "bad.jiv";
    for (const Case& c : cases) {
        std::vector<std::string> args{"build", out.string()};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const CliRun result = run(args);
        // The trace uses the first two words, so a new case needs at least two or at(1) throws.
        SCOPED_TRACE(c.words.front() + " " + c.words.at(1));
        EXPECT_EQ(result.exitCode, 1);
        // Searching backwards from position 0 can match at position 0 alone, so this tests that
        // the error output starts with the expected text.
        EXPECT_EQ(result.err.rfind(c.error, 0), 0u) << result.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace kel::forge::cli
