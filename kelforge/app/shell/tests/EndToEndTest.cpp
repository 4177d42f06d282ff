// kelforge as a program in a real X session under Xvfb, driven by xdotool; the one run also
// drags a file onto the timeline and a placed wave along it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ShellTestSupport.h"
#include "base/Process.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgeshell/CSplashScreen.h"
#include "kelforgeshell/KelMixerApp.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::shell::test {
namespace {

// The leak check at the end of a sanitizer build's run is no part of closing.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kClosingLimitMs = "10000";
#else
constexpr const char* kClosingLimitMs = "2000";
#endif

class KelforgeUnderX : public PrivateHome {};

TEST_F(KelforgeUnderX, SplashMainWindowVersionDialogExitAndGioOpen) {
    if (!testsupport::haveOwnXServer()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwininfo", "import", "gio", "xdg-mime"})
        if (testsupport::findProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    // The grabs are kept with the build's test output.
    const std::filesystem::path artefacts =
        std::filesystem::path(KEL_BINARY_DIR) / "testing" / "kelforge-under-x";
    std::filesystem::create_directories(artefacts);
    const int textHeight = CSplashScreen::textBlockSize(splashText(), CSplashScreen::textFont()).height();
    // The workspace the desktop opens once the first start has registered its type.
    const std::filesystem::path workspace = home() / "x.kfp";
    {
        const Bytes bytes = KelWorkspaceFile::write(KelWorkspace{});
        std::ofstream(workspace, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The file dragged onto the timeline, and the workspace it is placed and moved in.
    ASSERT_TRUE(std::filesystem::exists(KELFORGE_CLI)) << "kelforge-cli is not built";
    const std::filesystem::path dragWorkspace = home() / "drag.kfp";
    const std::filesystem::path wave = home() / "tone.wav";
    {
        KelWorkspace empty;
        empty.timeline.scale = 0.06;  // pixels per ms
        const Bytes bytes = KelWorkspaceFile::write(empty);
        std::ofstream(dragWorkspace, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    testsupport::writeWaveFile(wave, testsupport::pcmWave(std::vector<std::int16_t>(8000, 1000), 8000));
    const testsupport::ScopedEnv dragEnv[] = {{"DRAG_WORKSPACE", dragWorkspace.string()},
                                              {"DRAG_WAVE", wave.string()},
                                              {"DRAG_SOURCE", KELFORGE_DRAG_SOURCE},
                                              {"KELFORGE_CLI", KELFORGE_CLI}};
    auto run = base::Process::start(
        testsupport::underOwnXServer(
            "-screen 0 1024x768x24",
            {KEL_SOURCE_DIR "/kelforge/app/shell/tests/kelforge-under-xvfb.sh", KELFORGE_PROGRAM,
             artefacts.string(), std::to_string(textHeight), kClosingLimitMs, workspace.string()}),
        base::CaptureOutput::Yes);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();
    EXPECT_TRUE(std::filesystem::exists(artefacts / "splash.png"));
    EXPECT_TRUE(std::filesystem::exists(artefacts / "main.png"));
    EXPECT_TRUE(std::filesystem::exists(artefacts / "drag-2.png"));
}

// A new user's run from an empty HOME: inserting, placing from the pool, moving, undo and redo,
// saving, reopening, exporting, a Kel 4.3 workspace with a 13K wave at 6 s saved, exported and
// reopened without a question, the simulator playing to SDL's disk device, bad input, and a
// loop dropped from the pool whose number its dialog asks (kelforge-new-user.sh says what it
// checks).
TEST_F(KelforgeUnderX, NewUserFromAnEmptyHomeToAnExportedKelFile) {
    if (!testsupport::haveOwnXServer()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "csvmidi", "espeak-ng", "python3", "sox"})
        if (testsupport::findProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    const std::filesystem::path artefacts =
        std::filesystem::path(KEL_BINARY_DIR) / "testing" / "kelforge-new-user";
    std::filesystem::create_directories(artefacts);
    auto run = base::Process::start(
        testsupport::underOwnXServer(
            "-screen 0 1024x768x24",
            {KEL_SOURCE_DIR "/kelforge/app/shell/tests/kelforge-new-user.sh",
             std::filesystem::path(KELFORGE_PROGRAM).parent_path().string(), artefacts.string()}),
        base::CaptureOutput::Yes);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();
    for (const char* grab : {"wave-moved.png", "undone.png", "redone.png", "saved-timeline.png",
                             "reopened-timeline.png", "simulator.png", "loop-refused.png", "renamed.png"})
        EXPECT_TRUE(std::filesystem::exists(artefacts / grab)) << grab;
}

}  // namespace
}  // namespace kel::forge::shell::test
