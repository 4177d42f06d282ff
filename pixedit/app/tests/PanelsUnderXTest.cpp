// The editor's panels on a real X server (Xvfb), driven by xdotool as a person would:
// panels-under-xvfb.sh walks its steps, keeps its grabs in the work folder and prints what differs.
// The same steps are replayed here on a frame without windows, through the logic the panels'
// buttons and drops call, and the three saves of both must hold the same bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "base/Process.h"
#include "pixedit/EditCommands.h"
#include "pixedit/GestureScript.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/ToolBoxModel.h"
#include "pixeditapp/PixeditFrame.h"
#include "pixeditapp/PixeditFrameWindow.h"
#include "pixeditui/PanelLayout.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

// No window: no question is asked by these steps.
struct ReplayUi : FrameUi {
    Answer AskSaveChanges(const std::string&) override { return Answer::No; }
    void ShowMessage(const std::string& text) override { messages += text + "\n"; }
    std::optional<std::filesystem::path> SaveFileDialog() override { return std::nullopt; }
    std::optional<std::filesystem::path> OpenFileDialog() override { return std::nullopt; }
    std::optional<NewImageChoice> NewImageDialog(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t) override {
        return std::nullopt;
    }
    std::optional<ResizeChoice> ResizeDialog(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                             std::int32_t) override {
        return std::nullopt;
    }
    std::string messages;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

constexpr std::uint32_t kReturn = 0x0D;

// The steps of panels-under-xvfb.sh on the file, each save copied beside it with the suffix of
// the script's copy; the first step that fails is told.
std::string replay(const std::filesystem::path& bmp) {
    ReplayUi ui;
    CPixeditFrame frame(ui);
    frame.LoadEditor(bmp.string(), EditorParams{}, NewImageChoice{});
    PixeditImage& image = frame.image();
    std::set<CPixeditView*> sized;
    // The active layer's view, sized as a canvas the first time it is shown.
    const auto view = [&]() -> CPixeditView& {
        CPixeditView& active = *frame.activeView();
        if (sized.insert(&active).second) active.OnSize(640, 480);
        return active;
    };
    const auto gestures = [&](std::initializer_list<const char*> lines) {
        GestureScript script(view());
        for (const char* line : lines)
            if (!script.Run(line)) return std::string(line) + ": " + script.error();
        return std::string();
    };
    // A key on the canvas, as the window passes it on.
    const auto key = [&](std::uint32_t code, std::uint32_t modifiers) {
        CPixeditView& target = view();
        CanvasKeyDown(target, code, modifiers, 1, [&](std::int32_t id) {
            if (!IsFrameCommand(id)) return false;
            frame.OnCommand(id);
            return true;
        });
        target.OnKeyUp(code, 1, modifiers);
    };
    const auto saved = [&](const char* name) {
        key('S', MK_CONTROL);
        std::filesystem::copy_file(bmp, bmp.parent_path() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    };

    // Blue from the left well's popup; the Paint Bucket's button; a click into the white.
    view().m_crLeft = 0xFF0000;
    SelectToolThroughToolBox(view(), ID_TOOL_PAINT_BUCKET);
    if (auto error = gestures({"move 15,20", "press L 15,20", "release L 15,20"}); !error.empty())
        return error;
    saved("replayed-bottom.bmp");
    // New Layer; the Pen's button; a stroke, Enter.
    if (!AddLayer(image)) return "no new layer";
    SelectToolThroughToolBox(view(), ID_TOOL_PEN);
    if (auto error = gestures({"move 3,25", "press L 3,25", "move 14,28", "release L 14,28"}); !error.empty())
        return error;
    key(kReturn, 0);
    saved("replayed-stroked.bmp");
    // The first line's eye box; Layer Down.
    if (!ToggleLayerVisible(image, 0)) return "the top layer was not hidden";
    if (!MoveSelectedLayer(image, +1)) return "the top layer did not move down";
    // A double click on the first line: selected, then active.
    image.m_nSelectedLine = 0;
    image.ActivateLayer(image.m_layers[0].get());
    // The Marquee's button, Ctrl+A, Ctrl+C; the Pen's button; the entry dropped at 24,18.
    SelectToolThroughToolBox(view(), ID_TOOL_MARQUEE);
    key('A', MK_CONTROL);
    key('C', MK_CONTROL);
    if (image.m_clipboardHistory.size() != 1) return "no clipboard entry";
    SelectToolThroughToolBox(view(), ID_TOOL_PEN);
    const raster::Point origin = view().ImageOrigin();
    const std::int32_t scale = 1 << view().m_nZoomShift;
    DropClipping(view(), *image.m_clipboardHistory[0],
                 {origin.x + 24 * scale + scale / 2, origin.y + 18 * scale + scale / 2});
    if (view().m_nTool != ID_TOOL_MARQUEE) return "the drop did not choose the Marquee";
    key(kReturn, 0);
    saved("replayed-edited.bmp");
    return ui.messages;
}

TEST(PanelsUnderX, ToolButtonsColourPopupLayersAndAClipboardDropSaveWhatTheirReplaySaves) {
    if (!testsupport::haveOwnXServer()) GTEST_SKIP() << "Xvfb is not installed (scripts/packages.d)";
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/compare"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.d)";
    testsupport::ScratchDir work{"pixedit-panels-x"};
    auto run = base::Process::start(
        testsupport::underOwnXServer("-screen 0 1024x768x24",
                                     {KEL_SOURCE_DIR "/pixedit/app/tests/panels-under-xvfb.sh",
                                      PIXEDIT_PROGRAM, work.path().string()}),
        base::CaptureOutput::Yes);
    const int status = run->wait();
    // The grabs are kept with the run's pictures.
    const std::filesystem::path pictures = KEL_BINARY_DIR "/test-pictures/pixedit-panels-x";
    std::filesystem::create_directories(pictures);
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        if (entry.path().extension() == ".png")
            std::filesystem::copy_file(entry.path(), pictures / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(status, 0) << run->standardOutput() << run->standardError();

    testsupport::ScopedEnv home{"HOME", work.path().string()};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (work.path() / "replay-config").string()};
    const std::filesystem::path replayed = work.path() / "replayed.bmp";
    std::filesystem::copy_file(work.path() / "before.bmp", replayed);
    ASSERT_EQ(replay(replayed), "");
    for (const char* name : {"bottom.bmp", "stroked.bmp", "edited.bmp"}) {
        const std::string edited = readFile(work.path() / name);
        EXPECT_FALSE(edited.empty()) << name;
        EXPECT_TRUE(edited == readFile(work.path() / (std::string("replayed-") + name)))
            << "the window's " << name << " differs from the replay's";
    }
}

}  // namespace
}  // namespace kel::pixedit
