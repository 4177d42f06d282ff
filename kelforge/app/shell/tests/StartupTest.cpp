// Start-up: the splash and the hidden main window without a file, the maximised window at
// once with one, and the document's first-show command run once.

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QTest>

#include <fstream>

#include "ShellTestSupport.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgeshell/CSplashScreen.h"
#include "kelforgeshell/KelChildFrame.h"
#include "kelforgeshell/KelDocTemplate.h"
#include "kelforgeshell/KelLogDlg.h"
#include "kelforgeshell/KelMainFrame.h"
#include "kelforgeshell/KelMixerApp.h"
#include "testsupport/Tools.h"

namespace kel::forge::shell::test {
namespace {

constexpr int kShortSplash = 900;  // a three-frame movie of tests/splash

CSplashScreen* findSplash() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* splash = dynamic_cast<CSplashScreen*>(widget); splash && splash->isVisible()) return splash;
    return nullptr;
}

class ShellStartupTest : public PrivateHome {
protected:
    std::unique_ptr<KelMixerApp> makeApp() {
        KelMixerApp::Options options;
        options.ui = &ui;
        options.splashResource = kShortSplash;
        options.splashDisplayMs = 0;
        options.versionDialog = [this](KelWorkspaceSettings&, KelFileProperties&) { ++versionDialogs; };
        options.makeView = [this](int index, doc::KelMixerDoc&) -> QWidget* {
            views[index] = new RecordingView;
            return views[index];
        };
        return std::make_unique<KelMixerApp>(options);
    }
    int settingsHints() const {
        return static_cast<int>(
            std::count(views[2]->hints.begin(), views[2]->hints.end(), doc::HintCode::HINT_SETTINGS_CHANGED));
    }

    ScriptedUi ui;
    RecordingView* views[3] = {};
    int versionDialogs = 0;
};

// --help is answered on the terminal: the usage, exit 0, no window and no file opened (the
// program is bounded: a box nobody answers would keep it).
TEST_F(ShellStartupTest, HelpPrintsTheUsageAndExits) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"song.kfp", "--help"}}) {
        std::vector<std::string> argv = {"/usr/bin/timeout", "60", KELFORGE_PROGRAM};
        argv.insert(argv.end(), words.begin(), words.end());
        const auto result = testsupport::runTool(argv);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, std::string(kUsageText) + "\n");
        EXPECT_EQ(result.errors, "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(home()));
}

TEST_F(ShellStartupTest, WithoutAFileTheSplashRunsAndTheWindowStaysHiddenUntilItEnds) {
    auto app = makeApp();
    ASSERT_TRUE(app->initInstance({}));
    EXPECT_EQ(app->showMode(), KelMixerApp::ShowMode::Hidden);
    ASSERT_NE(app->docTemplate()->document(), nullptr);
    EXPECT_NE(findSplash(), nullptr);
    EXPECT_FALSE(app->mainFrame()->isVisible());
    // The log window exists, hidden, from the end of start-up.
    ASSERT_NE(app->logDialog(), nullptr);
    EXPECT_FALSE(app->logDialog()->isVisible());
    EXPECT_EQ(versionDialogs, 0);
    const int hintsBefore = settingsHints();

    QTRY_VERIFY(app->mainFrame()->isVisible());
    EXPECT_TRUE(app->mainFrame()->windowState() & Qt::WindowMaximized);
    // The frames made while the window was hidden are placed for the shown window, give or
    // take the window's frame that the hidden window did not have yet.
    const QSize client = app->mainFrame()->mdiArea()->viewport()->size();
    for (int index = 0; index < 3; ++index) {
        const QRect placed = app->docTemplate()->frame(index)->geometry();
        const QRect wanted = KelDocTemplate::frameRect(index, client);
        EXPECT_LE(std::abs(placed.right() - wanted.right()), 8) << index;
        EXPECT_LE(std::abs(placed.bottom() - wanted.bottom()), 8) << index;
        EXPECT_LE(placed.right(), client.width()) << index;
        EXPECT_LE(placed.bottom(), client.height()) << index;
    }
    QTRY_COMPARE(versionDialogs, 1);
    EXPECT_EQ(settingsHints(), hintsBefore + 1);
    QTRY_COMPARE(findSplash(), nullptr);
    EXPECT_TRUE(app->docTemplate()->document()->isInitialised());

    // Hiding and showing the window again does not choose the version again.
    app->mainFrame()->hide();
    app->mainFrame()->show();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(versionDialogs, 1);
    EXPECT_EQ(settingsHints(), hintsBefore + 1);
}

// An empty workspace at path.
void writeEmptyWorkspace(const std::filesystem::path& path) {
    const Bytes bytes = KelWorkspaceFile::write(KelWorkspace{});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ShellStartupTest, WithAFileTheWindowIsMaximisedAtOnceAndNoSplashIsMade) {
    writeEmptyWorkspace(home() / "song.kfp");
    auto app = makeApp();
    ASSERT_TRUE(app->initInstance({(home() / "song.kfp").string()}));
    EXPECT_EQ(app->showMode(), KelMixerApp::ShowMode::Maximized);
    EXPECT_TRUE(app->mainFrame()->isVisible());
    EXPECT_TRUE(app->mainFrame()->windowState() & Qt::WindowMaximized);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<CSplashScreen*>(widget), nullptr);
    // More than one file is no command line of kelforge.
    auto second = makeApp();
    EXPECT_FALSE(second->initInstance({"a.kfp", "b.kfp"}));
}

TEST_F(ShellStartupTest, WithTheVersionDialogOffNoDialogButTheSettingsHintStill) {
    std::filesystem::create_directories(home() / "config" / "Norvane" / "KSR");
    std::ofstream(home() / "config" / "Norvane" / "KSR" / "Kelforge.ini")
        << "[Settings]\nShow Version Dialog=0\n";
    auto app = makeApp();
    ASSERT_TRUE(app->initInstance({}));
    const int hintsBefore = settingsHints();
    QTRY_VERIFY(app->mainFrame()->isVisible());
    QTRY_VERIFY(app->docTemplate()->document()->isInitialised());
    EXPECT_EQ(versionDialogs, 0);
    EXPECT_EQ(settingsHints(), hintsBefore + 1);
}

// The main frame's accelerator for key, triggered as the key would.
void pressAccelerator(KelMainFrame& frame, const QString& key) {
    for (QAction* action : frame.accelerators())
        if (action->shortcut().toString() == key) return action->trigger();
    ADD_FAILURE() << key.toStdString() << " has no accelerator";
}

// Events posted so far have been handled.
void handlePosted() {
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(reached);
}

// A saved 4.3 workspace opened again from the command line keeps its version without asking for
// one at the first show, and Ctrl+S then saves it without asking about the Kel file the last
// save wrote beside it.
TEST_F(ShellStartupTest, AReopenedWorkspaceKeepsItsVersionAndSavesWithoutAQuestion) {
    writeEmptyWorkspace(home() / "start.kfp");
    const std::string song = (home() / "song.kfp").string();
    {
        auto first = makeApp();
        ASSERT_TRUE(first->initInstance({(home() / "start.kfp").string()}));
        doc::KelMixerDoc& document = *first->docTemplate()->document();
        document.setFormatVersion(5, 20);
        ASSERT_TRUE(document.doSave(song));
    }
    ASSERT_TRUE(std::filesystem::exists(home() / "song.jiv"));
    ui.messages.clear();
    versionDialogs = 0;

    auto app = makeApp();
    ASSERT_TRUE(app->initInstance({song}));
    QTRY_VERIFY(app->mainFrame()->isVisible());
    handlePosted();
    EXPECT_EQ(versionDialogs, 0);
    doc::KelMixerDoc& document = *app->docTemplate()->document();
    EXPECT_TRUE(document.isInitialised());
    EXPECT_EQ(document.settings().majorVersion, 5);
    EXPECT_EQ(document.settings().minorVersion, 20);
    EXPECT_EQ(document.layout().getFileProperties().version, "0520");
    EXPECT_FALSE(document.isModified());

    std::filesystem::remove(song);
    pressAccelerator(*app->mainFrame(), "Ctrl+S");
    EXPECT_TRUE(ui.messages.empty()) << ui.texts.front();
    EXPECT_TRUE(std::filesystem::exists(song));
}

TEST_F(ShellStartupTest, LogWindowItemShowsTheLog) {
    writeEmptyWorkspace(home() / "song.kfp");
    auto app = makeApp();
    ASSERT_TRUE(app->initInstance({(home() / "song.kfp").string()}));
    EXPECT_FALSE(app->logDialog()->isVisible());
    EXPECT_TRUE(app->mainFrame()->onCommand(32814));
    EXPECT_TRUE(app->logDialog()->isVisible());
}

}  // namespace
}  // namespace kel::forge::shell::test
