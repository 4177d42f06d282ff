// The editor frame's logic without its window: enable rules, the save protocol with the host's
// notification and its temporary files, the save prompt, New and Open, the drop-downs, the status
// text and the settings of a first start. Each test has its own HOME, XDG_CONFIG_HOME and
// per-user temporary folder.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <set>

#include "pixedit/UndoRecords.h"
#include "pixeditapp/PixeditFrame.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

using testsupport::ScopedEnv;
using testsupport::ScratchDir;

// Plays the user for a frame without a window. The frame calls these overrides when it would open
// a dialog, and gets back what the test stored beforehand; the counters and the message list show
// afterwards what the frame asked for. The fixture owns this object and RecordingNotifier, and
// makeFrame passes both to the frames it builds. Stored values and counts therefore carry over
// from one frame to the next within a test, until the test changes them.
struct ScriptedUi : FrameUi {
    // Used up front to back, one per prompt. With the queue empty the answer is Cancel, so a
    // prompt the test did not plan for stops the action.
    std::deque<Answer> answers;
    std::vector<std::string> messages;
    // Empty means the dialog was cancelled. A stored path is not used up: later dialogs return it
    // again.
    std::optional<std::filesystem::path> saveAs;
    std::optional<std::filesystem::path> open;
    std::optional<NewImageChoice> newImage;
    int saveDialogs = 0;
    int prompts = 0;
    Answer AskSaveChanges(const std::string& text) override {
        ++prompts;
        // EXPECT and not ASSERT, because GoogleTest's fatal checks work only in functions that
        // return void.
        EXPECT_EQ(text, "Do you save changes?");
        Answer answer = answers.empty() ? Answer::Cancel : answers.front();
        if (!answers.empty()) answers.pop_front();
        return answer;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::optional<std::filesystem::path> SaveFileDialog() override {
        ++saveDialogs;
        return saveAs;
    }
    std::optional<std::filesystem::path> OpenFileDialog() override { return open; }
    std::optional<NewImageChoice> NewImageDialog(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t) override {
        return newImage;
    }
    // Empty means Cancel: SettingDialog then returns false before it touches its arguments.
    std::optional<FrameSettings> settingsAnswer;
    // Written for command 10170 when the dialog is confirmed. The start value differs from the
    // default 'F', so a rebuilt key table can be told from the old one.
    std::uint16_t marqueeKey = 'Q';
    // On OK the results go back through the references: the settings as a whole, a tile width of
    // 16 and one changed hot key. The unnamed argument keeps its value.
    bool SettingDialog(FrameSettings& settings, std::int32_t& tileWidth, std::int32_t&,
                       HotKeyMap& hotKeys) override {
        if (!settingsAnswer) return false;
        settings = *settingsAnswer;
        tileWidth = 16;
        hotKeys[10170] = marqueeKey;
        return true;
    }
    std::optional<ResizeChoice> ResizeDialog(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                             std::int32_t) override {
        return std::nullopt;
    }
};

// One delivered notification. An empty path stands for the null pointer the frame passes when it
// saved to its own file.
struct Notice {
    std::intptr_t notify, cookie;
    std::optional<std::filesystem::path> path;
};

// Two switches model two different failures. With available false the frame knows beforehand that
// it cannot notify; with delivers false it finds out only when the call returns false, after the
// file has been written. An undelivered call leaves no Notice.
struct RecordingNotifier : SavedNotifier {
    bool available = true;
    bool delivers = true;
    std::vector<Notice> notices;
    bool Available() const override { return available; }
    bool NotifySaved(std::intptr_t notify, std::intptr_t cookie, const std::filesystem::path* path) override {
        if (!delivers) return false;
        notices.push_back({notify, cookie, path ? std::optional(*path) : std::nullopt});
        return true;
    }
};

// An action that changes nothing and only has a name, so the history's position and the drop-down
// labels can be tested without drawing.
struct Step : CAction {
    std::string GetName(int) const override { return "step"; }
    void Redo() override {}
    void Undo() override {}
    void Refresh() override {}
};

class FrameTest : public ::testing::Test {
protected:
    // The order of the members matters: the variables below take their values from this folder, so
    // it must be built first, and it is destroyed after them.
    ScratchDir m_dir{"pixedit-frame"};
    ScopedEnv m_home{"HOME", m_dir.path().string()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.path() / "config").string()};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", (m_dir.path() / "run").string()};
    ScriptedUi m_ui;
    RecordingNotifier m_notifier;

    // The XDG rules want the runtime folder open to its owner only. create_directories leaves the
    // mode to the umask, so it is set explicitly.
    void SetUp() override {
        std::filesystem::create_directories(m_dir.path() / "run");
        ::chmod((m_dir.path() / "run").c_str(), 0700);
    }
    // The NewImageChoice describes the blank image a frame shows when the path is empty: 100 x 100
    // with 256 colours. The widths and the status text expected below come from these numbers.
    std::unique_ptr<CPixeditFrame> makeFrame(const std::string& path, EditorParams params) {
        auto frame = std::make_unique<CPixeditFrame>(m_ui, m_notifier);
        frame->LoadEditor(path, params, NewImageChoice{100, 100, 256});
        return frame;
    }
    // A saved 40 x 30 image at the path.
    std::filesystem::path savedImage(const char* name) {
        // With no path this frame holds the blank image of makeFrame, so the file is 100 x 100
        // too; the Open test relies on that width.
        auto frame = makeFrame("", EditorParams{});
        const auto path = m_dir.path() / name;
        EXPECT_TRUE(frame->image().SaveImage(path));
        return path;
    }
    // The frame must hand both numbers back unchanged, so tests compare the notices with 0x123 and
    // the given cookie.
    static EditorParams withNotify(std::intptr_t cookie = 77) {
        EditorParams params;
        params.notify = 0x123;
        params.cookie = cookie;
        return params;
    }
};

// With a notify value and an available notifier, Save As opens no dialog: it writes a new
// temporary file and passes its path to the host. New and Open are refused both by the enable rule
// and when the command is sent directly.
TEST_F(FrameTest, NotifyWindowDisablesNewAndOpenAndSaveAsHandsOverPrivateUniqueFiles) {
    const auto file = savedImage("host.bmp");
    auto frame = makeFrame(file.string(), withNotify(77));
    EXPECT_FALSE(frame->IsEnabled(cmd::New));
    EXPECT_FALSE(frame->IsEnabled(cmd::Open));
    EXPECT_FALSE(frame->OnCommand(cmd::New));

    std::set<std::filesystem::path> names;
    // Many saves in quick succession: a name that was reused, or built from a coarse clock, would
    // appear twice and leave fewer than 100 entries in the set.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(frame->OnCommand(cmd::SaveAs));
    ASSERT_EQ(m_notifier.notices.size(), 100u);
    EXPECT_EQ(m_ui.saveDialogs, 0);
    for (const Notice& notice : m_notifier.notices) {
        EXPECT_EQ(notice.notify, 0x123);
        EXPECT_EQ(notice.cookie, 77);
        ASSERT_TRUE(notice.path);
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(notice.path->filename().string().rfind("~~", 0), 0u) << *notice.path;
        EXPECT_EQ(notice.path->extension(), ".bmp");
        struct stat info {};
        // lstat does not follow symbolic links, so a link in the file's place would fail the
        // regular-file check.
        ASSERT_EQ(::lstat(notice.path->c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A BMP file header of 14 bytes and an info header of 40 make 54; a larger file also holds
        // palette or pixel data.
        EXPECT_GT(info.st_size, 54);
        names.insert(*notice.path);
    }
    EXPECT_EQ(names.size(), 100u);
    EXPECT_EQ(frame->path(), file.string());  // the frame's own file stays

    // Save to the own file tells the host with no path.
    ASSERT_TRUE(frame->OnCommand(cmd::Save));
    ASSERT_EQ(m_notifier.notices.size(), 101u);
    EXPECT_FALSE(m_notifier.notices.back().path);
}

// No host will pick up a file it was never told about, so the frame has to delete it again. SaveAs
// still reports true.
TEST_F(FrameTest, UndeliveredNotificationRemovesItsFile) {
    auto frame = makeFrame(savedImage("host.bmp").string(), withNotify());
    m_notifier.delivers = false;
    ASSERT_TRUE(frame->SaveAs());
    std::size_t left = 0;
    // Searched recursively, so the test does not depend on which subfolder of the runtime folder
    // the frame uses.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path() / "run"))
        if (entry.path().filename().string().rfind("~~", 0) == 0) ++left;
    EXPECT_EQ(left, 0u);
}

TEST_F(FrameTest, WithoutNotifyWindowOrBusSaveAsAsksForAFileAndTakesItsPath) {
    // Handing over needs both a notify value and an available notifier. The first round has only
    // the value, the second only the notifier, and both must fall back to the dialog.
    for (bool busOpen : {false, true}) {
        m_notifier.available = busOpen;
        auto frame = makeFrame("", busOpen ? EditorParams{} : withNotify());
        EXPECT_TRUE(frame->IsEnabled(cmd::New));
        EXPECT_TRUE(frame->IsEnabled(cmd::Open));
        EXPECT_FALSE(frame->IsEnabled(cmd::Save));
        m_ui.saveAs = m_dir.path() / "chosen.bmp";
        // The counter runs on across the rounds, so the test compares with its value just before
        // the command.
        const int dialogs = m_ui.saveDialogs;
        ASSERT_TRUE(frame->OnCommand(cmd::SaveAs));
        EXPECT_EQ(m_ui.saveDialogs, dialogs + 1);
        EXPECT_EQ(frame->path(), m_ui.saveAs->string());
        EXPECT_TRUE(frame->IsEnabled(cmd::Save));
        EXPECT_TRUE(m_notifier.notices.empty());
    }
}

TEST_F(FrameTest, PromptWithoutPathRunsSaveAsAndAFailedSaveCountsAsCancel) {
    auto frame = makeFrame("", EditorParams{});
    // Set directly instead of by drawing, so that closing has something to ask about.
    frame->image().m_bModified = true;
    // Yes without a path: the file dialog; its Cancel cancels the close.
    m_ui.answers = {Answer::Yes};
    EXPECT_FALSE(frame->QueryClose(true));
    EXPECT_EQ(m_ui.saveDialogs, 1);
    // A save that fails shows why and keeps the window.
    m_ui.answers = {Answer::Yes};
    // The parent folders do not exist, so the dialog succeeds but writing the file fails.
    m_ui.saveAs = m_dir.path() / "missing" / "folder" / "x.bmp";
    EXPECT_FALSE(frame->QueryClose(true));
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_EQ(m_ui.messages[0].rfind("Cannot save " + m_ui.saveAs->string() + ": ", 0), 0u)
        << m_ui.messages[0];
    // Only the presence of a reason after the prefix is checked, not its wording.
    EXPECT_GT(m_ui.messages[0].size(), ("Cannot save " + m_ui.saveAs->string() + ": ").size());
    EXPECT_TRUE(frame->image().IsImageModified());
    // No and a good Yes let it go; Cancel does not.
    m_ui.answers = {Answer::No};
    // No lets the window go but leaves the image modified, which is why the next QueryClose asks
    // again and can be cancelled.
    EXPECT_TRUE(frame->QueryClose(true));
    m_ui.answers = {Answer::Cancel};
    EXPECT_FALSE(frame->QueryClose(true));
    m_ui.answers = {Answer::Yes};
    m_ui.saveAs = m_dir.path() / "good.bmp";
    EXPECT_TRUE(frame->QueryClose(true));
    EXPECT_TRUE(std::filesystem::exists(*m_ui.saveAs));
    // After cancelled, failed and successful saves alike the frame must not be left marked busy.
    EXPECT_FALSE(frame->IsBusy());
}

TEST_F(FrameTest, AFileThatFailsToLoadIsNeverOverwrittenByTheBlankImage) {
    const auto file = m_dir.path() / "host.bmp";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // frame reads it.
    std::ofstream(file) << "not a bitmap";
    auto frame = makeFrame(file.string(), EditorParams{});
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_FALSE(m_ui.messages[0].empty());
    // Dropping the path is what protects the file: without one, Save is disabled and also fails
    // when called directly, past the enable rule.
    EXPECT_TRUE(frame->path().empty());
    EXPECT_FALSE(frame->IsEnabled(cmd::Save));
    EXPECT_FALSE(frame->Save());
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a bitmap");
}

// A failed load names the file, with the reason the reader or the image codec gives.
TEST_F(FrameTest, AFailedLoadNamesTheFileAndItsReason) {
    const auto missing = m_dir.path() / "missing.bmp";
    const auto folder = m_dir.path() / "folder.bmp";
    std::filesystem::create_directory(folder);
    const auto tiny = m_dir.path() / "tiny.bmp";
    // The right signature, but only two bytes, so the header is incomplete.
    std::ofstream(tiny) << "BM";
    const auto cut = m_dir.path() / "cut.bmp";
    // The four bytes after "BM" are the file size, lowest byte first: FF 00 00 00 says 255, while
    // the file has 2 + 1 + 40 = 43 bytes. The zeros come from std::string because a streamed
    // literal would end at its first zero.
    std::ofstream(cut) << "BM" << std::string(1, '\xFF') << std::string(40, '\0');
    const auto text = m_dir.path() / "text.bmp";
    std::ofstream(text) << "XY\x05" << std::string(3, '\0') << std::string(40, 'x');
    const struct {
        std::filesystem::path file;
        std::string reason;
    } cases[] = {
        {missing, "No such file or directory"},
        {folder, "it is not a regular file"},
        {tiny, "Input data too small even for BMP header"},
        {cut, "BMP file header contains bad size field"},
        {text, "Given data is not a BMP file"},
    };
    for (const auto& c : cases) {
        // Compared as a whole, so a codec that words its errors differently fails here.
        const std::string expected = "Cannot load " + c.file.string() + ": " + c.reason;
        // At the first show, and through Open.
        m_ui.messages.clear();
        auto frame = makeFrame(c.file.string(), EditorParams{});
        EXPECT_EQ(m_ui.messages, std::vector<std::string>{expected});
        m_ui.messages.clear();
        m_ui.open = c.file;
        // True means the command was handled, not that the file loaded. The frame is unmodified,
        // so no save prompt comes first; the empty queue would have answered it with Cancel.
        ASSERT_TRUE(frame->OnCommand(cmd::Open));
        EXPECT_EQ(m_ui.messages, std::vector<std::string>{expected});
    }
}

TEST_F(FrameTest, NewCancelKeepsTheImageAndOpenTakesThePath) {
    auto frame = makeFrame("", EditorParams{});
    frame->image().m_bModified = true;
    // The address shows whether the bitmap was replaced; an unchanged size alone would not.
    const auto before = frame->image().m_pActiveView->m_pLayerBitmap.get();
    m_ui.answers = {Answer::No};
    m_ui.newImage.reset();
    ASSERT_TRUE(frame->OnCommand(cmd::New));
    EXPECT_EQ(frame->image().m_pActiveView->m_pLayerBitmap.get(), before);
    EXPECT_TRUE(frame->image().m_bModified);
    EXPECT_EQ(frame->image().width, 100);

    // The cancelled New left the image modified, so the prompt comes again and needs another
    // answer.
    m_ui.answers = {Answer::No};
    m_ui.newImage = NewImageChoice{20, 10, 16};
    ASSERT_TRUE(frame->OnCommand(cmd::New));
    EXPECT_EQ(frame->image().width, 20);
    EXPECT_EQ(frame->image().palette.entryCount, 16);

    const auto other = savedImage("other.bmp");
    m_ui.open = other;
    // No answer is queued: the image New has just made is unmodified, so Open goes ahead without a
    // prompt.
    ASSERT_TRUE(frame->OnCommand(cmd::Open));
    EXPECT_EQ(frame->path(), other.string());
    EXPECT_EQ(frame->image().width, 100);
}

TEST_F(FrameTest, IntervalZeroDisablesResizeAndCrop) {
    for (std::int32_t interval : {0, 1, 8}) {
        EditorParams params;
        params.interval = interval;
        auto frame = makeFrame("", params);
        EXPECT_EQ(frame->IsEnabled(cmd::Resize), interval != 0) << interval;
        EXPECT_FALSE(frame->IsEnabled(cmd::Crop)) << "no selection";
    }
}

// With 4 + 8 = 12 steps the list stops at nine, though a command can undo more. Ten undone steps
// leave position 12 - 10 = 2, and of the ten steps that can be redone nine are listed.
TEST_F(FrameTest, DropDownsShowAtMostNineSteps) {
    auto frame = makeFrame("", EditorParams{});
    CPixeditView& view = *frame->activeView();
    EXPECT_TRUE(frame->UndoDropDown().empty());
    for (int i = 0; i < 4; ++i) view.m_imageHistory.Push(std::make_unique<Step>());
    EXPECT_EQ(frame->UndoDropDown(),
              (std::vector<std::string>{"Undo &1 Step", "Undo &2 Step", "Undo &3 Step", "Undo &4 Step"}));
    for (int i = 0; i < 8; ++i) view.m_imageHistory.Push(std::make_unique<Step>());
    const auto undo = frame->UndoDropDown();
    ASSERT_EQ(undo.size(), 9u);
    EXPECT_EQ(undo.back(), "Undo &9 Step");
    // cmd::Undo itself takes back one step, and each id above it one more, so + 9 means ten steps.
    ASSERT_TRUE(frame->OnCommand(cmd::Undo + 9));  // the command takes ten
    EXPECT_EQ(view.m_imageHistory.m_nPosition, 2);
    const auto redo = frame->RedoDropDown();
    ASSERT_EQ(redo.size(), 9u);
    EXPECT_EQ(redo.front(), "Redo &1 Step");
}

TEST_F(FrameTest, SettingTakesTheDialogsValuesAndRebuildsTheKeysOnlyOnOk) {
    auto frame = makeFrame("", EditorParams{});
    CPixeditView& view = *frame->activeView();
    ASSERT_EQ(view.TranslateKey('F', 0), 10170);
    ASSERT_TRUE(frame->OnCommand(cmd::Setting));  // Cancel
    EXPECT_EQ(frame->image().m_settings, FrameSettings{});
    FrameSettings changed;
    changed.tileGrid = 0;
    changed.rulerTextColor = 0x123456;
    m_ui.settingsAnswer = changed;
    ASSERT_TRUE(frame->OnCommand(cmd::Setting));
    EXPECT_EQ(frame->image().m_settings, changed);
    EXPECT_EQ(frame->image().m_tileWidth, 16);
    EXPECT_EQ(view.TranslateKey('Q', 0), 10170);
    // The old key must be gone, not just joined by the new one; 0 means that no command belongs to
    // the key.
    EXPECT_EQ(view.TranslateKey('F', 0), 0);
    // The hot keys are the process's: back to the default for the frames that follow.
    m_ui.marqueeKey = 'F';
    ASSERT_TRUE(frame->OnCommand(cmd::Setting));
}

TEST_F(FrameTest, StatusPaneAndPromptsAndMenus) {
    auto frame = makeFrame("", EditorParams{});
    EXPECT_EQ(frame->SizeStatus(), "Size:100 x 100, Scale:800%");
    EXPECT_EQ(StatusPrompt(cmd::Save), "Save the image");
    // One string holds three texts separated by line breaks; StatusPrompt gives the first. An
    // unknown id gives an empty text.
    EXPECT_EQ(PromptString(cmd::Undo), "Undo the last action\nUndo [Ctrl+Z]\nUndo");
    EXPECT_EQ(StatusPrompt(4242), "");
    ASSERT_EQ(FrameMenus().size(), 5u);
    EXPECT_STREQ(FrameMenus()[4].items[0].text, "&Option...");
    EXPECT_EQ(FrameMenus()[4].items[0].id, cmd::Setting);
}

TEST_F(FrameTest, FirstStartWritesTheDefaults) {
    { auto frame = makeFrame("", EditorParams{}); }
    const auto file = m_dir.path() / "config" / "Belvaro" / "pixedit.conf";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string python = testsupport::findProgram("python3");
    ASSERT_FALSE(python.empty()) << "python3 is needed (scripts/packages.d)";
    // Python's configparser checks the file independently of the editor's own reader. Strict mode
    // rejects duplicate sections and keys, interpolation is off so that percent signs stay as they
    // are, and optionxform keeps the case of the keys, which would otherwise be lowered.
    const std::string script = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
c.read(sys.argv[1])
for section in c.sections():
    for key, value in c[section].items():
        print(section + "\\" + key + "=" + value)
)";
    const testsupport::ToolResult result = testsupport::runTool({python, "-c", script, file.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The hex values list bytes lowest first: 01000000 is 1, and 4600 is 0x0046, the letter 'F'
    // that command 10170 has by default. The line break added to the searched text makes the value
    // match to its end.
    for (const char* line :
         {"View\\Ruler=hex:01000000", "View\\Grid=hex:01000000",
          "Setting\\Color\\RulerBackgroundColor=dword:00ffff00", "Setting\\Acc\\10170=hex:4600"})
        EXPECT_NE(result.output.find(std::string("Software\\Belvaro\\pixedit\\") + line + "\n"),
                  std::string::npos)
            << line << "\n"
            << result.output;
}

}  // namespace
}  // namespace kel::pixedit
