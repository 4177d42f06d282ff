// The editor's panels on a real X server (Xvfb), driven by xdotool as a person would:
// panels-under-xvfb.sh walks its steps, keeps its grabs in the work folder and prints what differs.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/Process.h"
#include "testsupport/ScratchDir.h"

namespace {

TEST(PanelsUnderX, ToolButtonsColourPopupLayersAndAClipboardDrop) {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/compare"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.d)";
    kel::testsupport::ScratchDir work{"pixedit-panels-x"};
    auto run = kel::base::Process::start(
        {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
         KEL_SOURCE_DIR "/pixedit/app/tests/panels-under-xvfb.sh", PIXEDIT_PROGRAM, work.path().string()},
        kel::base::CaptureOutput::Yes);
    const int status = run->wait();
    // The grabs are kept with the run's pictures.
    const std::filesystem::path pictures = KEL_BINARY_DIR "/test-pictures/pixedit-panels-x";
    std::filesystem::create_directories(pictures);
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        if (entry.path().extension() == ".png")
            std::filesystem::copy_file(entry.path(), pictures / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(status, 0) << run->standardOutput() << run->standardError();
}

}  // namespace
