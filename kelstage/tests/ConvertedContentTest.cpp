// kelstage over the build's control on content the control converts: a MIDI melody opened and
// played under Xvfb, with no converted file left behind in the per-user temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Process.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/Tools.h"

namespace {

namespace fs = std::filesystem;

// Writes a small melody as csvmidi text, converts it to a MIDI file and has the play script run
// kelstage on it. The check for leftovers comes last, when the run has ended.
TEST(ConvertedContent, AMidiMelodyPlaysUnderXAndLeavesNoFile) {
    if (!kel::testsupport::haveOwnXServer() || !fs::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    if (csvmidi.empty()) GTEST_SKIP() << "csvmidi is not installed";
    kel::testsupport::ScratchDir dir("kelstage-converted");
    const fs::path csv = dir.path() / "melody.csv";
    {
        std::string text = "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n";
        // The notes start at ticks 240, 720, 1200 and 1680 and sound for 120 ticks each. With 480
        // ticks to a quarter note of 500000 microseconds, End_track at 2400 makes the melody 2.5
        // seconds long.
        for (int note = 0; note < 4; ++note) {
            const int on = 240 + note * 480;
            text += "1, " + std::to_string(on) + ", Note_on_c, 0, 72, 110\n";
            text += "1, " + std::to_string(on + 120) + ", Note_off_c, 0, 72, 0\n";
        }
        text += "1, 2400, End_track\n0, 0, End_of_file\n";
        FILE* out = std::fopen(csv.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(text.c_str(), out);
        // Closing flushes the text to disk; csvmidi reads the file just below.
        std::fclose(out);
    }
    const fs::path melody = dir.path() / "melody.mid";
    ASSERT_EQ(kel::testsupport::runTool({csvmidi, csv.string(), melody.string()}).exitCode, 0);

    // The per-user temporary folder of the run, and the build's control.
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    // Leaves access to the owner alone, whatever the umask gave the new folder.
    fs::permissions(tmp, fs::perms::owner_all);
    kel::testsupport::TempEnv tmpdir(tmp);
    kel::testsupport::ScopedEnv registry("KEL_REGISTRY", KEL_BINARY_DIR "/registry");
    kel::testsupport::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    kel::testsupport::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    // Started only after the variables above are set, so that the program run sees them.
    auto run = kel::base::Process::start(
        kel::testsupport::underOwnXServer(
            "-screen 0 1024x768x24",
            {KEL_SOURCE_DIR "/kelstage/tests/play-under-xvfb.sh", KELSTAGE_PROGRAM, melody.string(), "3"}),
        kel::base::CaptureOutput::Yes);
    EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();

    std::vector<std::string> left;
    // Subfolders are searched too. A name such as "kelAb12.jiv" counts as left behind; files with
    // another beginning or ending do not fail the test.
    for (const auto& entry : fs::recursive_directory_iterator(tmp)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("kel") && name.ends_with(".jiv")) left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

}  // namespace
