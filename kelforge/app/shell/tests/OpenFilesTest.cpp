// Opening files in the one document: matching, a path open already, a Kel file with a
// workspace beside it, long paths; and the README's places.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ShellTestSupport.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgeshell/KelDocTemplate.h"
#include "kelforgeshell/KelMixerApp.h"
#include "kelforgeshell/ShellIds.h"

namespace kel::forge::shell::test {
namespace {

namespace fs = std::filesystem;

// Opens files in a running KelMixerApp and checks the outcome through its document and through a
// ScriptedUi that records messages, recent files and save proposals. SetUp writes start.kfp before
// a test body runs, because makeApp starts the application with that file; a test then opens
// further files and tells them apart by simulator width. The applications of one test share the
// fixture's ui, so a test clears a recorded list before the step it checks. The README tests at
// the end put a script in place of the desktop's opener and read back what it was given.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete for whoever opens it next. The folder must exist already.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A workspace whose simulator width tells it apart.
void writeWorkspace(const fs::path& path, int width) {
    KelWorkspace workspace;
    workspace.settings.simulatorWidth = width;
    writeBytes(path, KelWorkspaceFile::write(workspace));
}

class ShellOpenFilesTest : public PrivateHome {
protected:
    // The application keeps a pointer to the fixture's ui, so it must be destroyed before the
    // fixture; a local in the test body is. The empty versionDialog keeps a dialog from waiting
    // for an answer. The check is an EXPECT because the fatal ASSERT macros need a function that
    // returns void.
    std::unique_ptr<KelMixerApp> makeApp() {
        KelMixerApp::Options options;
        options.ui = &ui;
        options.splashDisplayMs = 0;
        options.versionDialog = [](KelWorkspaceSettings&, KelFileProperties&) {};
        auto app = std::make_unique<KelMixerApp>(options);
        EXPECT_TRUE(app->initInstance({(home() / "start.kfp").string()}));
        return app;
    }
    // A Kel file of an empty workspace.
    void writeKel(const fs::path& path) {
        // This application is gone again when the helper returns, before the test makes its own. A
        // failed ASSERT leaves the helper, not the test that called it.
        auto app = makeApp();
        ASSERT_TRUE(app->docTemplate()->document()->writeKelFile(path.string()));
    }
    // The width 1 differs from the widths the tests use later (5, 9, 33 and 77), so a document
    // still showing start.kfp is noticed.
    void SetUp() override { writeWorkspace(home() / "start.kfp", 1); }

    ScriptedUi ui;
};

TEST_F(ShellOpenFilesTest, MatchingAndAPathOpenAlready) {
    auto app = makeApp();
    KelDocTemplate& t = *app->docTemplate();
    // The open document's own path scores 5, the two known extensions 4 in whatever case they are
    // written, and another extension or none 3. The /x paths are not created here, so the score
    // follows from the name alone.
    EXPECT_EQ(t.matchConfidence((home() / "start.kfp").string()), 5);
    EXPECT_EQ(t.matchConfidence("/x/song.JIV"), 4);
    EXPECT_EQ(t.matchConfidence("/x/song.Kfp"), 4);
    EXPECT_EQ(t.matchConfidence("/x/song.txt"), 3);
    EXPECT_EQ(t.matchConfidence("/x/song"), 3);

    // Open already: nothing is read again, the recent list stays.
    ui.recent.clear();
    // The 77 exists only in memory while the file holds 1, so reading the file again would bring
    // back 1. The extra "." makes the path a different string for the same file, which a plain
    // text comparison would miss.
    app->docTemplate()->document()->settings().simulatorWidth = 77;
    EXPECT_TRUE(app->openDocumentFile((home() / "." / "start.kfp").string()));
    EXPECT_TRUE(ui.recent.empty());
    EXPECT_EQ(app->docTemplate()->document()->settings().simulatorWidth, 77);
    // A quoted path is taken from its quotes.
    writeWorkspace(home() / "b c.kfp", 5);
    EXPECT_TRUE(app->openDocumentFile("\"" + (home() / "b c.kfp").string() + "\""));
    EXPECT_EQ(app->docTemplate()->document()->settings().simulatorWidth, 5);
    EXPECT_EQ(app->docTemplate()->document()->pathName(), (home() / "b c.kfp").string());
}

TEST_F(ShellOpenFilesTest, AKelFileWithAWorkspaceBesideIt) {
    writeKel(home() / "song.jiv");
    struct Case {
        std::string name;
        doc::MessageResult answer;
        int width;  // of the workspace opened; 0 for the import
    };
    for (const Case& c : {Case{"yes", doc::MessageResult::Yes, 9}, Case{"no", doc::MessageResult::No, 0}}) {
        SCOPED_TRACE(c.name);
        // Written anew in each round, so that both answers start from the same workspace of width
        // 9, whatever the round before did to it.
        writeWorkspace(home() / "song.kfp", 9);
        auto app = makeApp();
        // Cleared after makeApp, because opening start.kfp goes through the same ui.
        ui.messages.clear();
        ui.recent.clear();
        // One answer is queued for one question. ScriptedUi answers Ok once the queue is empty, so
        // the exact comparison of messages below is what catches a second question.
        ui.answers = {c.answer};
        ASSERT_TRUE(app->openDocumentFile((home() / "song.jiv").string()));
        ASSERT_EQ(ui.messages, std::vector<std::uint32_t>{ids::kWorkspaceFound});
        doc::KelMixerDoc& document = *app->docTemplate()->document();
        // The path and title are the same for both answers: an import of song.jiv takes the name
        // song.kfp too. What tells them apart is the width or the imported flag, and the recent
        // list, which gets the file that was really read.
        EXPECT_EQ(document.pathName(), (home() / "song.kfp").string());
        EXPECT_EQ(document.documentTitle(), "song.kfp");
        if (c.width != 0) {
            EXPECT_EQ(document.settings().simulatorWidth, c.width);
            EXPECT_EQ(ui.recent, std::vector<std::string>{(home() / "song.kfp").string()});
        } else {
            EXPECT_TRUE(document.isImported());
            EXPECT_EQ(ui.recent, std::vector<std::string>{(home() / "song.jiv").string()});
        }
    }
    // No workspace beside it: imported without a question.
    fs::remove(home() / "song.kfp");
    auto app = makeApp();
    ui.messages.clear();
    ASSERT_TRUE(app->openDocumentFile((home() / "song.jiv").string()));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(app->docTemplate()->document()->pathName(), (home() / "song.kfp").string());
}

TEST_F(ShellOpenFilesTest, ALongPathOpensAndAFileThatDoesNotLeavesAnEmptyUntitledWorkspace) {
    // A round adds 41 characters, a separator and 40 letters, which keeps every added folder name
    // short while the whole path grows. From a home of 30 characters, seven rounds give 317, and
    // "/long.kfp" makes 326.
    fs::path folder = home();
    while (folder.string().size() < 300) folder /= std::string(40, 'd');
    fs::create_directories(folder);
    const fs::path file = folder / "long.kfp";
    ASSERT_GT(file.string().size(), 300u);
    writeWorkspace(file, 33);
    auto app = makeApp();
    ASSERT_TRUE(app->openDocumentFile(file.string()));
    EXPECT_EQ(app->docTemplate()->document()->settings().simulatorWidth, 33);
    EXPECT_EQ(app->docTemplate()->document()->pathName(), file.string());

    // Four bytes that are no workspace. The failed open must not leave long.kfp as the document:
    // path and resource pool are empty afterwards and the title is the default one.
    writeBytes(home() / "bad.kfp", {'k', 'f', 'p', '?'});
    ui.messages.clear();
    EXPECT_FALSE(app->openDocumentFile((home() / "bad.kfp").string()));
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{61379});
    doc::KelMixerDoc& document = *app->docTemplate()->document();
    EXPECT_TRUE(document.pathName().empty());
    EXPECT_EQ(document.documentTitle(), KelDocTemplate::kDocumentName);
    EXPECT_TRUE(document.getResourcePool().empty());
    // Its save proposes Untitled.kfp, as a new document's does; one from a file proposes that
    // file (its title would gain a second extension).
    EXPECT_FALSE(document.doSave(""));
    ASSERT_TRUE(app->openDocumentFile(file.string()));
    // saveName is unset, so the save prompt is answered with nothing and doSave returns false;
    // what counts is the proposal it records.
    EXPECT_FALSE(app->docTemplate()->document()->doSave(""));
    ASSERT_NE(app->docTemplate()->openNewDocument(false), nullptr);
    EXPECT_FALSE(app->docTemplate()->document()->doSave(""));
    // The proposals are not cleared in this test, so the list shows the three saves in order:
    // after the failed open, after long.kfp, and after the new document.
    EXPECT_EQ(ui.proposals, (std::vector<std::string>{"Untitled.kfp", file.string(), "Untitled.kfp"}));
}

TEST_F(ShellOpenFilesTest, TheReadmeIsLookedForInItsThreePlacesInTurn) {
    const std::vector<std::string> places = KelMixerApp::readmePlaces();
    ASSERT_EQ(places.size(), 3u);
    // The expected paths are worked out at run time, since the first depends on the working
    // directory and the other two on where the test program lies.
    EXPECT_EQ(places[0], QDir::current().absoluteFilePath("README").toStdString());
    const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
    EXPECT_EQ(places[1], programFolder + "/README");
    EXPECT_EQ(places[2], programFolder + "/Documentation/README");
}

}  // namespace
}  // namespace kel::forge::shell::test

namespace kel::forge::shell::test {
namespace {

// xdg-open first on PATH, writing its arguments one per line into a file.
class RecordingOpener {
public:
    // The bin folder goes in front of PATH, so a search for xdg-open finds the script before an
    // installed one. The old PATH stays behind it because the script itself needs mv.
    explicit RecordingOpener(const fs::path& folder)
        : m_folder(folder), m_path("PATH", (folder / "bin").string() + ":" + std::getenv("PATH")) {
        fs::create_directories(folder / "bin");
        const fs::path script = folder / "bin" / "xdg-open";
        // The script writes opened.tmp and then renames it, so a reader waiting for "opened"
        // cannot find it half written. With one line per argument, a path split at a space would
        // show as several lines.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                              << (folder / "opened.tmp").string() << "\"\nmv \""
                              << (folder / "opened.tmp").string() << "\" \"" << (folder / "opened").string()
                              << "\"\n";
        // Without the execute permission the search along PATH would pass the script over.
        fs::permissions(script, fs::perms::owner_all);
    }
    // The arguments of the last call, once it has been made.
    std::vector<std::string> arguments() {
        const fs::path opened = m_folder / "opened";
        // The viewer is started detached: its file appears while events are handled.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(opened); }, 10000)) << "xdg-open was not run";
        std::ifstream in(opened);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Removed so that the next call waits for a new run instead of reading this one's
        // arguments again.
        fs::remove(opened);
        return lines;
    }

private:
    fs::path m_folder;
    testsupport::ScopedEnv m_path;
};

TEST_F(ShellOpenFilesTest, TheFirstReadmeThatOpensGoesToTheDesktopsViewerAsOneArgument) {
    auto app = makeApp();
    RecordingOpener opener(home());
    // The space and the semicolon would split or cut the path if it went through a shell unquoted.
    const fs::path places = home() / "a b;c";
    const std::vector<std::string> readmes = {(places / "README").string(),
                                              (places / "program" / "README").string(),
                                              (places / "program" / "Documentation" / "README").string()};
    for (const std::string& readme : readmes) {
        fs::create_directories(fs::path(readme).parent_path());
        std::ofstream(readme) << "read me";
    }
    // Each round deletes the README it has just seen opened, so the next place in the list becomes
    // the first that exists: round one opens the first, round two the second, round three the
    // third.
    for (const std::string& readme : readmes) {
        SCOPED_TRACE(readme);
        ui.messages.clear();
        app->viewReadme(readmes);
        EXPECT_TRUE(ui.messages.empty());
        const std::vector<std::string> arguments = opener.arguments();
        ASSERT_EQ(arguments.size(), 1u);
        // The argument has to be a file URL: toLocalFile undoes its encoding and gives an empty
        // string for a bare path.
        EXPECT_EQ(QUrl(QString::fromStdString(arguments[0])).toLocalFile().toStdString(), readme);
        fs::remove(readme);
    }
    // No README is left now, so the failure message appears and the viewer's script has nothing to
    // record.
    app->viewReadme(readmes);
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{ids::kReadmeFailed});
}

}  // namespace
}  // namespace kel::forge::shell::test
