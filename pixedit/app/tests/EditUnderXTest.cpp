// The stand-alone editor on a real X server (Xvfb), driven by xdotool as a person would:
// edit-under-xvfb.sh walks its steps and prints what differs. The gestures it plays on the
// window (edit-gestures.txt) are replayed here on a frame without windows, and both saves must
// hold the same bytes. A WMF and an EMF made here are opened through the Picture tool's dialog.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "base/Process.h"
#include "kelraster/DeviceContext.h"
#include "pixedit/DrawingTools.h"
#include "pixedit/GestureScript.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixeditapp/FrameInsertionDialogs.h"
#include "pixeditapp/PixeditFrame.h"
#include "pixeditapp/PixeditFrameWindow.h"
#include "pixeditmodel/Picture.h"
#include "pixeditui/CImageInsertionDlg.h"
#include "pixeditui/CResizeImageDlg.h"
#include "pixeditui/CTextInsertionDlg.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

constexpr std::uint32_t kGestureSeed = 20240;

// No window: every question is answered as a person at the X server answers it.
struct ReplayUi : FrameUi {
    Answer AskSaveChanges(const std::string&) override { return Answer::No; }
    void ShowMessage(const std::string& text) override { messages += text + "\n"; }
    std::optional<std::filesystem::path> SaveFileDialog() override { return std::nullopt; }
    std::optional<std::filesystem::path> OpenFileDialog() override { return std::nullopt; }
    std::optional<NewImageChoice> NewImageDialog(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t) override {
        return std::nullopt;
    }
    // The dialog as it opens, the new size typed into it and OK.
    std::optional<ResizeChoice> ResizeDialog(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                                             std::int32_t maxHeight, std::int32_t interval) override {
        if (!resizeTo) return std::nullopt;
        const int maxSize[2] = {maxWidth, maxHeight};
        CResizeImageDlg dialog(width, height, std::span<const int, 2>(maxSize), interval);
        dialog.InitDialog();
        const auto [newWidth, newHeight] = *std::exchange(resizeTo, std::nullopt);
        return ResizeChoice{newWidth,          newHeight,         dialog.anchor % 3,
                            dialog.anchor / 3, dialog.horzAdjust, dialog.vertAdjust};
    }
    std::optional<std::pair<int, int>> resizeTo;
    std::string messages;
};

// The Text and Picture tools' dialogs over their logic, answered as a person at the X server
// answers them: what the next dialog is told comes from the gesture line before the press.
struct ScriptedInsertion : InsertionDialogs {
    explicit ScriptedInsertion(CPixeditFrame& frame) : frame(frame) {}
    // Text Insertion: the text typed, the knob turned to the angle (tenths of a degree), OK.
    bool RunTextInsertion(const PixeditImage* image, const raster::LogFont& font, raster::ColorRef colour,
                          TextInsertionResult& result) override {
        if (!text) return false;
        const auto [angle, typed] = *std::exchange(text, std::nullopt);
        const InsertionFrame insertion = InsertionFrameOf(image, {});
        raster::LogFont chosen = font;
        std::vector<raster::Point> origins;
        raster::Rect bounds = CTextInsertionDlg::kNoBounds;
        CTextInsertionDlg dialog(insertion, &chosen, colour, &origins, &bounds);
        dialog.SetText(typed);
        dialog.angle = angle;
        dialog.OnOK();
        if (dialog.text.empty()) return false;
        result.text = dialog.text;
        result.colour = dialog.textColor;
        result.font = chosen;
        result.lineOrigins = std::move(origins);
        result.bounds = bounds;
        return true;
    }
    // Image Insertion: the file loaded, the knob turned to the step, the Pick box checked and the
    // result's pixel clicked in the preview, the transparent colour switched on, OK.
    bool RunImageInsertion(const PixeditImage* image, raster::ColorRef transparentColour,
                           raster::ColorRef otherColour, ImageInsertionResult& result) override {
        if (!picture) return false;
        const Picture answer = *std::exchange(picture, std::nullopt);
        const InsertionFrame insertion =
            InsertionFrameOf(image, [this] { frame.image().OnPaletteChanged(); });
        CImageInsertionDlg dialog(insertion, transparentColour, otherColour, &result.bitmap, &result.outline,
                                  &result.corners);
        dialog.SetPreviewSize(160, 120);
        if (!dialog.LoadImage(answer.file)) return false;
        dialog.angleStep = answer.step;
        dialog.Transform();
        dialog.pick = true;
        const raster::Point origin = dialog.PreviewOrigin();
        dialog.PickRelease({origin.x + answer.pick.x, origin.y + answer.pick.y});
        dialog.ToggleTransparent();
        result.transparent = dialog.transparent;
        result.transparentColour = dialog.transparentColor;
        return dialog.HasPicture();
    }
    struct Picture {
        std::filesystem::path file;
        int step = 0;
        raster::Point pick;
    };
    CPixeditFrame& frame;
    std::optional<std::pair<int, std::string>> text;
    std::optional<Picture> picture;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// xdotool's key names as a virtual-key code and the MK_ modifiers.
bool keyOf(std::string name, std::uint32_t& key, std::uint32_t& modifiers) {
    modifiers = 0;
    if (name.rfind("ctrl+", 0) == 0) {
        modifiers |= MK_CONTROL;
        name.erase(0, 5);
    }
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        key = static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    const std::pair<const char*, std::uint32_t> named[] = {
        {"Return", 0x0D}, {"Escape", 0x1B}, {"Delete", 0x2E}};
    for (const auto& [text, code] : named)
        if (name == text) {
            key = code;
            return true;
        }
    return false;
}

// The gestures on the image file, then a save; the first line the replay cannot take fails it.
std::string replay(const std::filesystem::path& gestures, const std::filesystem::path& bmp) {
    ReplayUi ui;
    CPixeditFrame frame(ui);
    frame.LoadEditor(bmp.string(), EditorParams{}, NewImageChoice{});
    CPixeditView& view = *frame.activeView();
    view.OnSize(640, 480);
    ScriptedInsertion insertion(frame);
    view.m_pInsertionDialogs = &insertion;
    GestureScript script(view);
    std::ifstream in(gestures);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string verb, argument;
        words >> verb >> argument;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (verb == "hit") {
            std::uint32_t key = 0, modifiers = 0;
            if (!keyOf(argument, key, modifiers)) return where + "no key " + argument;
            CanvasKeyDown(view, key, modifiers, 1, [&](std::int32_t id) {
                if (!IsFrameCommand(id)) return false;
                frame.OnCommand(id);
                return true;
            });
            view.OnKeyUp(key, 1, modifiers);
        } else if (verb == "resize") {
            int width = 0, height = 0;
            if (std::sscanf(argument.c_str(), "%dx%d", &width, &height) != 2) return where + "no size";
            ui.resizeTo = std::pair{width, height};
            frame.OnCommand(cmd::Resize);
            if (ui.resizeTo) return where + "the frame asked for no size";
        } else if (verb == "picture") {
            // picture FILE STEP X,Y: the file beside the image
            ScriptedInsertion::Picture answer;
            std::string pick;
            words >> answer.step >> pick;
            answer.file = bmp.parent_path() / argument;
            if (!words || std::sscanf(pick.c_str(), "%d,%d", &answer.pick.x, &answer.pick.y) != 2)
                return where + "no picture answers";
            insertion.picture = answer;
        } else if (verb == "text") {
            // text ANGLE WORD
            int angle = 0;
            std::string typed;
            if (std::sscanf(argument.c_str(), "%d", &angle) != 1 || !(words >> typed))
                return where + "no text answers";
            insertion.text = std::pair{angle, typed};
        } else if (verb == "warped-to") {
            int x = 0, y = 0;
            if (std::sscanf(argument.c_str(), "%d,%d", &x, &y) != 2) return where + "no point";
            raster::DeviceContext dc;
            view.SetViewMapping(dc);
            if (view.m_cursorWarps.empty() || view.m_cursorWarps.back() != dc.LPtoDP(raster::Point{x, y}))
                return where + "no pointer move onto " + argument;
            view.m_cursorWarps.clear();
        } else if (!script.Run(line)) {
            return where + script.error();
        }
    }
    if (insertion.text || insertion.picture) return "a dialog's answers were not asked for";
    if (!frame.Save()) return "the replay did not save: " + ui.messages;
    return {};
}

// A WMF and an EMF that Inkscape exports from blocks.svg (white, red and blue only: the image's
// own colours, which the Image Insertion dialog keeps), each beside the editor's drawing of it
// as FILE.ppm, for the run's metafile steps.
void makeMetafiles(const std::filesystem::path& work) {
    {
        testsupport::ScopedEnv home{"HOME", work.string()};
        testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (work / "inkscape-config").string()};
        testsupport::ScopedEnv cache{"XDG_CACHE_HOME", (work / "inkscape-cache").string()};
        testsupport::ScopedEnv data{"XDG_DATA_HOME", (work / "inkscape-data").string()};
        std::filesystem::create_directories(work / "inkscape-tmp");
        std::filesystem::create_directories(work / "inkscape-run");
        std::filesystem::permissions(work / "inkscape-run", std::filesystem::perms::owner_all);
        testsupport::ScopedEnv tmp{"TMPDIR", (work / "inkscape-tmp").string()};
        testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", (work / "inkscape-run").string()};
        std::filesystem::copy_file(KEL_SOURCE_DIR "/pixedit/app/tests/blocks.svg", work / "blocks.svg");
        std::filesystem::permissions(work / "blocks.svg", std::filesystem::perms(0600));
        auto inkscape = base::Process::start(
            {"/usr/bin/inkscape", "--export-type=emf,wmf", (work / "blocks.svg").string()},
            base::CaptureOutput::Yes);
        ASSERT_EQ(inkscape->wait(), 0) << inkscape->standardError();
    }
    for (const char* name : {"blocks.wmf", "blocks.emf"}) {
        CPicture picture;
        ASSERT_TRUE(picture.Load(work / name)) << name << ": " << picture.LastError();
        std::ofstream ppm(work / (std::string(name) + ".ppm"), std::ios::binary);
        ppm << "P6\n" << picture.m_width << " " << picture.m_height << "\n255\n";
        for (std::int32_t y = 0; y < picture.m_height; ++y)
            for (std::int32_t x = 0; x < picture.m_width; ++x) {
                const std::uint32_t pixel = raster::pixelRow(picture.Bitmap(), y)[x];
                ppm << static_cast<char>(pixel >> 16) << static_cast<char>(pixel >> 8)
                    << static_cast<char>(pixel);
            }
    }
}

TEST(EditUnderX, GesturesOnTheWindowSaveWhatTheirHeadlessReplaySaves) {
    if (!testsupport::haveOwnXServer()) GTEST_SKIP() << "Xvfb is not installed (scripts/packages.d)";
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/xwininfo", "/usr/bin/inkscape"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.d)";
    testsupport::ScratchDir work{"pixedit-x"};
    testsupport::ScopedEnv fonts{"FONTCONFIG_FILE", PIXEDIT_FONTS_CONF};
    makeMetafiles(work.path());
    if (HasFatalFailure()) return;
    const std::filesystem::path gestures = KEL_SOURCE_DIR "/pixedit/app/tests/edit-gestures.txt";
    auto run = base::Process::start(
        testsupport::underOwnXServer("-screen 0 1024x768x24",
                                     {KEL_SOURCE_DIR "/pixedit/app/tests/edit-under-xvfb.sh", PIXEDIT_PROGRAM,
                                      work.path().string(), gestures.string(), std::to_string(kGestureSeed)}),
        base::CaptureOutput::Yes);
    ASSERT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();

    testsupport::ScopedEnv home{"HOME", work.path().string()};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (work.path() / "replay-config").string()};
    const std::filesystem::path replayed = work.path() / "replayed.bmp";
    std::filesystem::copy_file(work.path() / "before.bmp", replayed);
    SeedAirbrushRandom(kGestureSeed);
    ASSERT_EQ(replay(gestures, replayed), "");
    const std::string edited = readFile(work.path() / "edited.bmp");
    EXPECT_FALSE(edited.empty());
    EXPECT_NE(edited, readFile(work.path() / "before.bmp")) << "the gestures changed nothing";
    EXPECT_TRUE(edited == readFile(replayed)) << "the window's save differs from the replay's";
    // Undo twice and Redo once leave the bucket's red in the blue block with the marquee's hole
    // filled again (the eyedropper takes the red only once the ellipse is finished); the
    // inserted picture lets the red through its transparent blue.
    PixeditImage image;
    const std::optional<raster::Bitmap32> saved = image.LoadBmpFile(replayed);
    ASSERT_TRUE(saved.has_value());
    for (const raster::Point p :
         {raster::Point{24, 16}, raster::Point{20, 12}, raster::Point{36, 26}, raster::Point{33, 15}})
        EXPECT_EQ(raster::getPixel(*saved, p.x, p.y) & 0xFFFFFF, 0x0000FFu) << p.x << "," << p.y;
}

}  // namespace
}  // namespace kel::pixedit
