// The main frame's menus, keys, status pane and bug pages.

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWhatsThis>

#include <algorithm>
#include <fstream>

#include "ShellTestSupport.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgeshell/KelChildFrame.h"
#include "kelforgeshell/KelDocTemplate.h"
#include "kelforgeshell/KelDocumentUi.h"
#include "kelforgeshell/KelMainFrame.h"
#include "kelforgeshell/KelMixerApp.h"

namespace kel::forge::shell::test {
namespace {

// Checks the main window from outside, through its menus, shortcuts, command states and the
// dialogs it opens. Two tests build a bare frame without a document; the others start the whole
// application, usually with views that record the commands reaching them. Expected menus, keys and
// addresses are written out as tables and compared in order. Questions are answered by the
// scripted ui, while real modal boxes are answered by a zero-delay timer that must be started
// before the command, because the command does not return until its box closes.
struct MenuRow {
    std::uint32_t menu;
    QString title;
    QString text;  // empty for a separator
    // The number kept in the action's data, or 0 for a separator. An item without data would also
    // read as 0, but its text tells it from a separator.
    std::uint32_t id;
    // Compares all four fields, so an item with the right id under the wrong menu title still
    // fails.
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of MenuRow.
// Without it a failed comparison would print the rows as raw bytes.
void PrintTo(const MenuRow& row, std::ostream* out) {
    *out << row.menu << " " << row.title.toStdString() << " [" << row.text.toStdString() << "] " << row.id;
}

// Flattens the menus of one id into rows in display order, repeating the menu's title on each row.
// A menu without actions leaves no row.
std::vector<MenuRow> readMenus(const KelMainFrame& frame, std::uint32_t menuId) {
    std::vector<MenuRow> rows;
    for (const QMenu* menu : frame.menus(menuId))
        for (const QAction* action : menu->actions())
            rows.push_back({menuId, menu->title(), action->isSeparator() ? QString() : action->text(),
                            action->isSeparator() ? 0u : action->data().toUInt()});
    return rows;
}

class MainFrameTest : public PrivateHome {
protected:
    // An application whose frames record what reaches them; no splash, no version dialog.
    std::unique_ptr<KelMixerApp> startApp(const std::vector<std::string>& arguments = {}) {
        KelMixerApp::Options options;
        // The application gets a pointer to the fixture's ui; the tests keep the application in a
        // local variable, so it is gone before the ui is.
        options.ui = &ui;
        options.splashResource = 999;
        options.versionDialog = [](KelWorkspaceSettings&, KelFileProperties&) {};
        options.makeView = [this](int index, doc::KelMixerDoc&) -> QWidget* {
            // The array does not own the views. An entry is the latest view made for that index
            // and may be used only while the application and its frames live.
            views[index] = new RecordingView;
            return views[index];
        };
        auto app = std::make_unique<KelMixerApp>(options);
        // EXPECT is needed here, since the ASSERT macros return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_TRUE(app->initInstance(arguments));
        return app;
    }

    ScriptedUi ui;
    RecordingView* views[3] = {};
};

TEST_F(MainFrameTest, MenusAndAcceleratorsAreThoseOfTheTables) {
    const QString file = "&File", view = "&View", help = "&Help";
    // The text belongs to the menu, not to the command: 57665 is "E&xit" here but carries Alt+F4
    // in menu 129. A tab parts the label from the key.
    const std::vector<MenuRow> menu128 = {
        {128, file, "&New\tCtrl+N", 57600},
        {128, file, "&Open...\tCtrl+O", 57601},
        {128, file, "", 0},
        {128, file, "Recent File", 57616},
        {128, file, "", 0},
        {128, file, "E&xit", 57665},
        {128, view, "&Toolbar", 59392},
        {128, view, "&Status Bar", 59393},
        {128, view, "&Measures/Beats", 32813},
        {128, view, "&Log Window", 32814},
        {128, help, "&Help Topics", 57667},
        {128, help, "", 0},
        {128, help, "&About Kelforge...", 57664},
        {128, "&Bugs", "Submit A Bug", 32797},
        {128, "&Bugs", "List Bugs", 32798},
    };
    const QString edit = "&Edit", insert = "&Insert", simulator = "Simulator";
    const std::vector<MenuRow> menu129 = {
        {129, file, "&New\tCtrl+N", 57600},
        {129, file, "&Open...\tCtrl+O", 57601},
        {129, file, "&Import Kel File...", 32775},
        {129, file, "&Export Kel File...", 32790},
        {129, file, "&Save\tCtrl+S", 57603},
        {129, file, "Save &As...", 57604},
        {129, file, "", 0},
        {129, file, "Recent File", 57616},
        {129, file, "", 0},
        {129, file, "Estimate .JIV Size", 32803},
        {129, file, "", 0},
        {129, file, "JIV &File Properties\tCtrl+F", 32795},
        {129, file, "&Workspace Settings", 32799},
        {129, file, "&Convert Audio to ADPCM\tAlt+C", 191},
        {129, file, "", 0},
        {129, file, "E&xit\tAlt+F4", 57665},
        {129, edit, "&Undo\tCtrl+Z", 57643},
        {129, edit, "&Redo\tCtrl+Y", 57644},
        {129, edit, "", 0},
        {129, edit, "&Copy\tCtrl+C", 57634},
        {129, edit, "&Paste\tCtrl+V", 57637},
        {129, insert, "&MIDI\tCtrl+M", 32780},
        {129, insert, "&Image\tCtrl+I", 32781},
        {129, insert, "&Wave\tCtrl+W", 32782},
        {129, insert, "&Text\tCtrl+T", 32776},
        {129, view, "&Toolbar", 59392},
        {129, view, "&Status Bar", 59393},
        {129, view, "&Measures/Beats", 32813},
        {129, view, "&Log Window", 32814},
        {129, simulator, "&Start", 32777},
        {129, simulator, "&Pause", 32779},
        {129, simulator, "S&top", 32778},
        {129, simulator, "P&lay Cue Points", 32804},
        {129, simulator, "Loop Play&back", 32805},
        {129, help, "&View README", 194},
        {129, help, "&About Kelforge...", 57664},
    };
    // The order counts, as the lists are compared whole. One command may have several keys, such
    // as 57634 with Ctrl+C and Ctrl+Ins. Keys are spelled as QKeySequence::toString() gives them,
    // hence "Del" and "Ins".
    const std::vector<std::pair<QString, std::uint32_t>> accelerators = {
        {"Ctrl+A", 32785},       {"Ctrl+C", 57634},    {"Ctrl+F", 32795},   {"Ctrl+I", 32781},
        {"Ctrl+M", 32780},       {"Ctrl+N", 57600},    {"Ctrl+O", 57601},   {"Ctrl+S", 57603},
        {"Ctrl+Shift+S", 57604}, {"Ctrl+T", 32776},    {"Ctrl+V", 57637},   {"Alt+Backspace", 57643},
        {"Del", 32787},          {"Shift+Del", 57635}, {"F1", 57670},       {"Shift+F1", 57669},
        {"F6", 57680},           {"Shift+F6", 57681},  {"Ctrl+Ins", 57634}, {"Shift+Ins", 57637},
        {"Ctrl+W", 32782},       {"Ctrl+X", 57635},    {"Ctrl+Y", 57644},   {"Ctrl+Z", 57643},
        {"Alt+C", 191},
    };

    ScriptedUi scripted;
    KelMainFrame frame(scripted, profile(), [] { return nullptr; });
    EXPECT_EQ(readMenus(frame, 128), menu128);
    EXPECT_EQ(readMenus(frame, 129), menu129);
    std::vector<std::pair<QString, std::uint32_t>> built;
    for (const QAction* action : frame.accelerators())
        built.emplace_back(action->shortcut().toString(), action->data().toUInt());
    EXPECT_EQ(built, accelerators);
    // Every key a menu item names reaches the item's command (Alt+F4 closes the window).
    for (const auto& rows : {menu128, menu129})
        for (const MenuRow& row : rows) {
            // "&New\tCtrl+N" gives the key "Ctrl+N", which must be paired with 57600 in the table.
            // Separators and items without a key have no tab and are skipped.
            const qsizetype tab = row.text.indexOf('\t');
            if (tab < 0 || row.text.mid(tab + 1) == "Alt+F4") continue;
            EXPECT_NE(
                std::find(accelerators.begin(), accelerators.end(), std::pair{row.text.mid(tab + 1), row.id}),
                accelerators.end())
                << row.text.toStdString();
        }
    // Without a document the bar shows menu 128.
    QStringList titles;
    for (const QAction* action : frame.menuBar()->actions()) titles << action->text();
    EXPECT_EQ(titles, QStringList({"&File", "&View", "&Help", "&Bugs"}));
    // Toolbar 128 in its order, 16 x 15 buttons.
    std::vector<std::uint32_t> buttons;
    for (const QAction* action : frame.toolBar()->actions())
        buttons.push_back(action->isSeparator() ? 0u : action->data().toUInt());
    // Zeros mark the separators, so the grouping of the buttons is checked along with their order.
    EXPECT_EQ(buttons, (std::vector<std::uint32_t>{57600, 57601, 57603, 0, 57634, 57637, 0, 57664, 57669, 0,
                                                   32777, 32779, 32778, 0, 32803, 0, 32804, 32805}));
    EXPECT_EQ(frame.toolBar()->iconSize(), QSize(16, 15));
    for (const QAction* action : frame.toolBar()->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->data().toUInt();
        }
    }
}

TEST_F(MainFrameTest, FileMenuListsTheSixMostRecentFiles) {
    KelDocumentUi documentUi(profile());
    // Seven files go into a list of six, so song1 drops out and the list runs from 7 down to 2.
    // Using song4 again then moves it to the front without adding an entry: 4, 7, 6, 5, 3, 2.
    for (int i = 1; i <= 7; ++i) documentUi.addToRecentFiles("/work/song" + std::to_string(i) + ".kfp");
    documentUi.addToRecentFiles("/work/song4.kfp");  // used again: first
    const std::vector<std::string> recent = documentUi.recentFiles();
    EXPECT_EQ(recent, (std::vector<std::string>{"/work/song4.kfp", "/work/song7.kfp", "/work/song6.kfp",
                                                "/work/song5.kfp", "/work/song3.kfp", "/work/song2.kfp"}));
    // A bare frame: New and Open belong to the application, which has not taken them.
    KelMainFrame frame(ui, profile(), [] { return nullptr; });
    std::vector<std::string> shown;
    // The frame keeps the function and not a list, so the test can assign to shown and have the
    // next opening of the menu pick it up.
    frame.setRecentFiles([&shown] { return shown; });
    QMenu* file = frame.menus(128).front();
    // Describes each item as "id text enabled", the last part being 1 or 0, and leaves out the
    // separators.
    const auto items = [file] {
        QStringList texts;
        for (const QAction* action : file->actions())
            if (!action->isSeparator())
                texts << QString("%1 %2 %3")
                             .arg(action->data().toUInt())
                             .arg(action->text())
                             .arg(action->isEnabled());
        return texts;
    };
    // Sending the signal rebuilds the menu as opening it would, without a popup. With no files,
    // the disabled "Recent File" item holds the place of the list.
    emit file->aboutToShow();
    EXPECT_EQ(items(), QStringList({"57600 &New\tCtrl+N 0", "57601 &Open...\tCtrl+O 0", "57616 Recent File 0",
                                    "57665 E&xit 1"}));
    // The files replace the placeholder and take ids counted up from 57616, with the position as
    // the mnemonic.
    shown = {recent[0], recent[1]};
    emit file->aboutToShow();
    EXPECT_EQ(items(),
              QStringList({"57600 &New\tCtrl+N 0", "57601 &Open...\tCtrl+O 0", "57616 &1 /work/song4.kfp 1",
                           "57617 &2 /work/song7.kfp 1", "57665 E&xit 1"}));
    shown = recent;
    emit file->aboutToShow();
    // New, Open, six files and Exit make nine items. Index 7 is therefore the sixth file, with id
    // 57616 + 5 = 57621.
    EXPECT_EQ(items().size(), 9);
    EXPECT_EQ(items()[7], "57621 &6 /work/song2.kfp 1");
}

TEST_F(MainFrameTest, DocumentMenuAppearsWithTheFramesAndStatesFollowTheDocument) {
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    QStringList titles;
    for (const QAction* action : frame.menuBar()->actions()) titles << action->text();
    // Starting without arguments already gives a document, so the bar shows the titles of menu
    // 129.
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&Insert", "&View", "Simulator", "&Help"}));
    // Undo and Redo have nothing to do; copy is the view's to decide and no view takes it.
    EXPECT_FALSE(frame.commandState(doc::cmd::kUndo).enabled);
    EXPECT_FALSE(frame.commandState(doc::cmd::kRedo).enabled);
    EXPECT_FALSE(frame.commandState(57634).enabled);
    // The view is told to accept the id and its frame is made active before the state is read
    // again, so that the command has a view to go to.
    views[KelChildFrame::Layout]->handles = {57634};
    frame.mdiArea()->setActiveSubWindow(app->docTemplate()->frame(KelChildFrame::Layout));
    EXPECT_TRUE(frame.commandState(57634).enabled);
    EXPECT_TRUE(frame.onCommand(57634));
    EXPECT_EQ(views[KelChildFrame::Layout]->commands.back(), 57634u);
    EXPECT_TRUE(frame.commandState(57600).enabled);
    // Measures/Beats toggles the document's flag and its check mark.
    EXPECT_FALSE(frame.commandState(32813).checked);
    EXPECT_TRUE(frame.onCommand(32813));
    EXPECT_TRUE(app->docTemplate()->document()->measuresAndBeats());
    EXPECT_TRUE(frame.commandState(32813).checked);
    // Without a tracker both bug items are disabled.
    EXPECT_FALSE(frame.commandState(32797).enabled);
    EXPECT_FALSE(frame.commandState(32798).enabled);
    // A disabled command is refused with false, while the handled ones above return true.
    EXPECT_FALSE(frame.onCommand(32797));
}

TEST_F(MainFrameTest, FrameCommandsToggleBarsChangePanesAndShowTheAboutBox) {
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    // The window may be shown only once events run, so this waits for it.
    QTRY_VERIFY(frame.isVisible());
    // Toolbar and status bar: hidden and shown again, the check mark following.
    for (const std::uint32_t id : {59392u, 59393u}) {
        // The cast is needed because the conditional operator finds no common type for a QToolBar
        // pointer and a QStatusBar pointer.
        QWidget* bar = id == 59392u ? static_cast<QWidget*>(frame.toolBar()) : frame.statusBar();
        EXPECT_TRUE(frame.commandState(id).checked);
        EXPECT_TRUE(frame.onCommand(id));
        // isHidden() tells whether the bar itself was hidden, whatever the state of its window.
        // Both bars start shown and each pass puts its bar back.
        EXPECT_TRUE(bar->isHidden());
        EXPECT_FALSE(frame.commandState(id).checked);
        EXPECT_TRUE(frame.onCommand(id));
        EXPECT_FALSE(bar->isHidden());
    }
    // F6 and Shift+F6 walk the frames.
    QMdiArea& area = *frame.mdiArea();
    // A known frame is made active first, so that the step back can be compared with it. Which
    // frame comes next is left open.
    area.setActiveSubWindow(app->docTemplate()->frame(0));
    const QMdiSubWindow* first = area.activeSubWindow();
    EXPECT_TRUE(frame.onCommand(57680));
    EXPECT_NE(area.activeSubWindow(), first);
    EXPECT_TRUE(frame.onCommand(57681));
    EXPECT_EQ(area.activeSubWindow(), first);
    // Shift+F1 enters What's This mode.
    EXPECT_TRUE(frame.onCommand(57669));
    EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
    // The mode holds for the whole application, so it is ended before the about box is opened.
    QWhatsThis::leaveWhatsThisMode();
    // The about box names the program and its version.
    QString title, text;
    // Queued before the command, because the about box runs its own event loop and the timer fires
    // inside it. If no modal box is up, the strings stay empty and the comparisons below fail.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        title = box->windowTitle();
        // The label is found by its object name, the number 3001 written as text.
        if (auto* label = box->findChild<QLabel*>("3001")) text = label->text();
        box->close();
    });
    EXPECT_TRUE(frame.onCommand(57664));
    EXPECT_EQ(title, "About Kelforge");
    EXPECT_TRUE(text.startsWith("Kelforge for Linux\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Kelforge version " KEL_PROJECT_VERSION)) << text.toStdString();
}

TEST_F(MainFrameTest, ExitAsksToSaveAModifiedWorkspaceAndCancelKeepsTheWindow) {
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    QTRY_VERIFY(frame.isVisible());
    ASSERT_TRUE(app->docTemplate()->document()->setTitle("unsaved"));
    ui.answers = {doc::MessageResult::Cancel};
    // True means that the command was handled, not that the window closed: Cancel gives the same
    // result as No does below.
    EXPECT_TRUE(frame.onCommand(57665));
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{61446});
    ui.answers = {doc::MessageResult::No};
    EXPECT_TRUE(frame.onCommand(57665));
    EXPECT_FALSE(frame.isVisible());
}

// The caption and the save question follow the document's file: after Save As they name the
// new file, and Yes writes it.
TEST_F(MainFrameTest, SaveAsRenamesTheCaptionAndTheSaveQuestion) {
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    QTRY_VERIFY(frame.isVisible());
    doc::KelMixerDoc& document = *app->docTemplate()->document();
    QTRY_COMPARE(frame.windowTitle(), QString("KelMix - Kelforge"));
    ASSERT_TRUE(document.setTitle("first"));
    const std::filesystem::path saved = home() / "song.kfp";
    // The name is given without an extension, yet the file expected is song.kfp, so saving must
    // add it.
    ui.saveName = (home() / "song").string();
    QAction* saveAs = nullptr;
    for (QMenu* menu : frame.menus(129))
        for (QAction* action : menu->actions())
            if (action->data().toUInt() == 57604) saveAs = action;
    ASSERT_NE(saveAs, nullptr);
    // Triggers the action in the menu itself, so the link from the item to its command is tested
    // too.
    saveAs->trigger();
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_FALSE(document.isModified());
    // The caption follows when the window next updates itself, so the check waits instead of
    // reading it at once.
    QTRY_COMPARE(frame.windowTitle(), QString("song.kfp - Kelforge"));
    EXPECT_EQ(document.pathName(), saved.string());

    // The next change is asked about under the new name, and Yes writes that file.
    ASSERT_TRUE(document.setTitle("second"));
    // The file is removed so that finding it at the end proves that Yes wrote it again.
    std::filesystem::remove(saved);
    // No file name is scripted from here on, so the save has to go to the path the document
    // already has.
    ui.saveName.reset();
    ui.answers = {doc::MessageResult::Yes};
    EXPECT_TRUE(frame.onCommand(57665));
    // The list was not cleared after Save As, so a single entry also shows that saving under the
    // new name raised no message.
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{61446});
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(ui.texts[0], "Save changes to song.kfp?");
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_FALSE(frame.isVisible());
}

// The file dialogs that the main frame's menu items and keys open, with the program's own
// boxes and prompts: each titled by its command's prompt, with the command's filters for the
// workspace's version.
TEST_F(MainFrameTest, FileDialogsAreTitledByTheirCommandsPrompts) {
    KelMixerApp::Options options;
    options.splashResource = 999;
    options.versionDialog = [](KelWorkspaceSettings&, KelFileProperties&) {};
    options.makeView = [](int, doc::KelMixerDoc&) -> QWidget* { return new RecordingView; };
    KelMixerApp app(options);
    ASSERT_TRUE(app.initInstance({}));
    KelMainFrame& frame = *app.mainFrame();
    QTRY_VERIFY(frame.isVisible());
    KelWorkspaceSettings& settings = app.docTemplate()->document()->settings();
    // The menu item of the command, else its key (Insert Animation has only Ctrl+A).
    const auto actionOf = [&frame](std::uint32_t id) -> QAction* {
        for (QMenu* menu : frame.menus(129))
            for (QAction* action : menu->actions())
                if (action->data().toUInt() == id) return action;
        // Searched after the menus, for commands that are reached by a key alone. An id found in
        // neither place gives null, which stops the test at the ASSERT.
        for (QAction* action : frame.actions())
            if (action->data().toUInt() == id) return action;
        return nullptr;
    };
    struct Case {
        std::uint32_t id;
        int minor;
        QString title;
        QStringList filters;
    };
    const QStringList allMidi = {"All Files (*.mid *.xmf *.mxmf)", "MIDI Files (*.mid)",
                                 "XMF Files (*.xmf *.mxmf)"};
    const Case cases[] = {
        {32780, 30, "Insert MIDI/XMF", allMidi},
        {32780, 20, "Insert MIDI/XMF", {"All Files (*.mid)"}},
        {32782, 30, "Insert WAV", {"Audio files (*.wav *.dwa *.aac *.mp4)"}},
        {32781, 30, "Insert Image", {"Image files (*.png *.jpg *.bmp *.gif)"}},
        {32785, 30, "Insert Animation", {"Animation files (*.wpj *.mor *.wex)"}},
        {57601, 30, "Open", {"KelMix Files (*.kfp *.jiv)", "All Files (*)"}},
        {32775, 30, "Import Kel", {"Kel files (*.jiv)", "All Files (*)"}},
        {32790, 30, "Export Kel", {"Kel files (*.jiv)", "All Files (*)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        settings.majorVersion = 5;
        // Set before the action is triggered, as the filters depend on the workspace's version:
        // for 32780, minor 30 offers the XMF files as well, while minor 20 offers *.mid alone.
        settings.minorVersion = c.minor;
        QAction* action = actionOf(c.id);
        ASSERT_NE(action, nullptr);
        QString title;
        QStringList filters;
        // A local timer, not QTimer::singleShot: it is destroyed before the title and filters its
        // lambda refers to, so a late timeout can never write to them.
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // If the active modal window is no file dialog, title and filters stay empty and the
            // case fails on both comparisons.
            if (!dialog) return;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->reject();
        });
        // Started first, because trigger() does not return until the dialog has been rejected.
        answer.start(0);
        action->trigger();
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(filters, c.filters);
    }
}

TEST_F(MainFrameTest, CtrlAReachesInsertAnimationThoughNoMenuItemHasIt) {
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    for (const std::uint32_t menu : {128u, 129u})
        for (const MenuRow& row : readMenus(frame, menu)) EXPECT_NE(row.id, doc::cmd::kInsertAnimation);
    views[KelChildFrame::Layout]->handles = {doc::cmd::kInsertAnimation};
    frame.mdiArea()->setActiveSubWindow(app->docTemplate()->frame(KelChildFrame::Layout));
    frame.activateWindow();
    // Qt matches shortcuts for the active window, so the key must not be sent before the window
    // has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QTest::keyClick(&frame, Qt::Key_A, Qt::ControlModifier);
    const auto& commands = views[KelChildFrame::Layout]->commands;
    // Exactly one, so a key press that reached the command by two routes would fail as well.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), doc::cmd::kInsertAnimation), 1);
}

TEST_F(MainFrameTest, ModPaneShowsWhileTheDocumentIsModified) {
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    doc::KelMixerDoc& document = *app->docTemplate()->document();
    // Brings the pane up to date at once for a known start. The later changes are left to the
    // frame's own updates, which the checks wait for.
    frame.updateUi();
    EXPECT_EQ(frame.modifiedPane()->text(), "");
    ASSERT_TRUE(document.setTitle("first change"));
    ASSERT_TRUE(document.isModified());
    QTRY_COMPARE(frame.modifiedPane()->text(), QString("MOD"));
    document.setModified(false);
    QTRY_COMPARE(frame.modifiedPane()->text(), QString(""));
}

// QDesktopServices calls its handler by slot name, so the recorder must be a QObject with a real
// slot. Being declared in a source file, it also needs the .moc include at the end.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(MainFrameTest, BugItemsOpenTheTrackersPagesOrReportTheBrowser) {
    // An output stream creates no directories, so they have to exist before the settings file is
    // written.
    std::filesystem::create_directories(home() / "config" / "Norvane" / "KSR");
    {
        // The inner scope closes the stream, so the settings are on disk before the application
        // starts.
        std::ofstream ini(home() / "config" / "Norvane" / "KSR" / "Kelforge.ini");
        ini << "[Settings]\nBug tracker=https://bugs.example.org/kel/\n";
    }
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    // The page's path and query are appended to the configured address, which already ends in a
    // slash.
    EXPECT_EQ(frame.bugPage(32797).toString(),
              "https://bugs.example.org/kel/bugzilla/enter_bug.cgi?product=Kel&component=Kelforge");
    EXPECT_EQ(frame.bugPage(32798).toString(),
              "https://bugs.example.org/kel/bugzilla/buglist.cgi?bug_status=UNCONFIRMED&bug_status=NEW"
              "&bug_status=ASSIGNED&bug_status=REOPENED&product=Kel");
    UrlRecorder recorder;
    // While the handler is set, https addresses go to the recorder and no browser starts. It is
    // removed again before the recorder, a local object, is destroyed.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    EXPECT_TRUE(frame.onCommand(32798));
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.front(), frame.bugPage(32798));
    EXPECT_TRUE(ui.messages.empty());

    // A browser that cannot be started is reported; an address that is no web page's opens
    // nothing and is reported the same way.
    for (const char* tracker : {"https://", "kel-no-such-scheme://tracker", "file:///etc"}) {
        SCOPED_TRACE(tracker);
        {
            // Opening the stream empties the old file. The application is already running, so
            // these cases rely on the address being read when the command is given.
            std::ofstream ini(home() / "config" / "Norvane" / "KSR" / "Kelforge.ini");
            ini << "[Settings]\nBug tracker=" << tracker << "\n";
        }
        ui.messages.clear();
        ui.texts.clear();
        // Catches an attempt to open the file address, which would otherwise go to the desktop.
        // The count at the end shows that none was made.
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        // The command counts as handled even when nothing could be opened; the failure shows in
        // the message alone.
        EXPECT_TRUE(frame.onCommand(32797));
        QDesktopServices::unsetUrlHandler("file");
        EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{61218});
        EXPECT_EQ(ui.texts, std::vector<std::string>{"Error launching web browser"});
    }
    // The one address is still the bug list opened earlier.
    EXPECT_EQ(recorder.urls.size(), 1);
}

}  // namespace
}  // namespace kel::forge::shell::test

#include "MainFrameTest.moc"
