// The stand-alone editor on a real X server (Xvfb), driven by xdotool as a person would:
// edit-under-xvfb.sh walks its steps and prints what differs.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/Process.h"
#include "testsupport/ScratchDir.h"

namespace {

TEST(EditUnderX, CaptionGridlessCanvasSaveNoticeAndClose) {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/xwininfo"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.d)";
    kel::testsupport::ScratchDir work{"pixedit-x"};
    auto run = kel::base::Process::start(
        {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
         KEL_SOURCE_DIR "/pixedit/app/tests/edit-under-xvfb.sh", PIXEDIT_PROGRAM, work.path().string()},
        kel::base::CaptureOutput::Yes);
    EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();
}

}  // namespace
