// The library's functions in a host with a QApplication, called from its thread (requests run
// at once, the prompts are modal there) and from another thread (queued to it, the caller
// waits). The editors' windows are looked at directly.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "pixedit/PixeditApi.h"
#include "pixeditapp/PixeditFrameWindow.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

// Qt's libraries are not built for ThreadSanitizer: the handing over of work inside them (its
// thread pool, its posted events) is invisible to it and shows as races within Qt.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}

using kel::pixedit::CPixeditFrameWindow;

namespace {

// Windows that are closed but not yet deleted can still be in Qt's list, so hidden ones are passed
// over. With several visible editors the last one listed wins; with none the result is null.
CPixeditFrameWindow* visibleEditor() {
    CPixeditFrameWindow* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<CPixeditFrameWindow*>(widget); window && window->isVisible())
            found = window;
    return found;
}

// While the next modal box is open: runs `during`, then presses the button.
void whenPromptOpens(QMessageBox::StandardButton button, std::function<void()> during = {}) {
    // The timer fires only once an event loop runs, and the modal box supplies it. So this must be
    // called before the Unload_Editor that opens the prompt, which blocks until the click.
    QTimer::singleShot(0, [button, during] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text().toStdString(), "Do you save changes?");
        EXPECT_EQ(box->windowTitle().toStdString(), "Belvaro ImageEditor");
        if (during) during();
        box->button(button)->click();
    });
}

void writeBmp24(const std::filesystem::path& path, int width, int height) {
    // BMP rows are padded to a multiple of four bytes: width 40 gives 120, which stays 120, while
    // width 41 gives 123, rounded up to 124.
    const int stride = (width * 3 + 3) / 4 * 4;
    // The pixels start after a 14-byte file header and a 40-byte info header; 40 x 30 makes 54 +
    // 3600 = 3654 bytes.
    const int size = 54 + stride * height;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0x80);
    // Stores the low byte first, as BMP requires whatever the host's byte order: 3654 becomes 46
    // 0E 00 00 in hex.
    auto put32 = [&](int at, int value) {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(at + i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    // Clears only the headers, so fields not set below, such as the compression, read as 0 while
    // the pixels keep their grey 0x80.
    std::fill(bytes.begin(), bytes.begin() + 54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bytes[26] = 1;
    bytes[28] = 24;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
}

}  // namespace

// One QApplication serves all the tests: it is made before the first and destroyed after the last.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps a reference to argc and uses argv for its whole life, so both must
        // outlive SetUp.
        static int argc = 1;
        static char name[] = "pixeditapi-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class ApiQtTest : public ::testing::Test {
protected:
    // Must stay the first member: the two variables below take their values from its path, and
    // members are destroyed in reverse order, so the folder outlasts them.
    kel::testsupport::ScratchDir m_dir{"pixedit-apiqt"};
    kel::testsupport::ScopedEnv m_home{"HOME", m_dir.path().string()};
    kel::testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.path() / "config").string()};
};

TEST_F(ApiQtTest, SizesTravelWholeAndBelowZeroCountsAsZero) {
    const intptr_t key = Load_Editor();
    EXPECT_TRUE(key != 0);
    EXPECT_EQ(SetParam_MaxSize(key, 40000, 10), key);
    const intptr_t window = Update_Editor(key);
    EXPECT_TRUE(window != 0 && window != key);
    CPixeditFrameWindow* editor = visibleEditor();
    EXPECT_TRUE(editor);
    EXPECT_EQ(editor->frame().params().maxWidth, 40000);
    EXPECT_EQ(editor->frame().params().maxHeight, 10);
    // The new limits are looked at only after the next Update_Editor; -5 arrives as 0, and 70000,
    // too large for 16 bits, arrives unchanged.
    EXPECT_EQ(SetParam_MaxSize(window, -5, 70000), window);
    EXPECT_EQ(Update_Editor(window), window);
    EXPECT_EQ(editor->frame().params().maxWidth, 0);
    EXPECT_EQ(editor->frame().params().maxHeight, 70000);
    EXPECT_EQ(editor->windowTitle().toStdString(), "Belvaro ImageEditor");
    EXPECT_TRUE(editor->minimumSize() == QSize(800, 600));
    EXPECT_EQ(editor->statusPane(3)->text().toStdString(), "Size:100 x 100, Scale:800%");
    EXPECT_EQ(Unload_Editor(window, 0), 1);
}

TEST_F(ApiQtTest, EditFileOnAnOpenEditorWaitsForUpdate) {
    const auto file = m_dir.path() / "small.bmp";
    writeBmp24(file, 40, 30);
    const intptr_t window = Update_Editor(Load_Editor());
    EXPECT_TRUE(window != 0);
    CPixeditFrameWindow* editor = visibleEditor();
    EXPECT_EQ(EditFile(0, 9, file.c_str(), window), window);
    // Until Update_Editor runs, the editor still has its starting picture, 100 wide, and the
    // cookie -1; afterwards it shows the 40 x 30 file with cookie 9.
    EXPECT_EQ(editor->frame().image().width, 100);
    EXPECT_EQ(editor->frame().params().cookie, intptr_t{-1});
    EXPECT_EQ(Update_Editor(window), window);
    EXPECT_EQ(editor->frame().image().width, 40);
    EXPECT_EQ(editor->frame().image().height, 30);
    EXPECT_EQ(editor->frame().params().cookie, intptr_t{9});
    EXPECT_EQ(editor->frame().path(), file.string());
    EXPECT_EQ(Unload_Editor(window, 0), 1);
}

TEST_F(ApiQtTest, CancelInTheUnloadPromptKeepsTheEditorReachable) {
    const intptr_t window = Update_Editor(Load_Editor());
    CPixeditFrameWindow* editor = visibleEditor();
    // Marks the picture as changed without drawing, so that Unload_Editor with 1 has something to
    // ask about.
    editor->frame().image().m_bModified = true;
    intptr_t duringPrompt = 0;
    // Starts at -1 so that the 0 expected later proves the nested call really ran.
    intptr_t unloadDuringPrompt = -1;
    whenPromptOpens(QMessageBox::Cancel, [&] {
        duringPrompt = Update_Editor(window);
        unloadDuringPrompt = Unload_Editor(window, 0);
    });
    // Cancel makes the unload answer 0, and the same window value keeps working until the second
    // prompt is answered with No.
    EXPECT_EQ(Unload_Editor(window, 1), intptr_t{0});
    // While the prompt was open the editor was busy: the window at once, nothing else.
    EXPECT_EQ(duringPrompt, window);
    EXPECT_EQ(unloadDuringPrompt, intptr_t{0});
    EXPECT_TRUE(editor->frame().image().m_bModified);
    EXPECT_EQ(SetParam_Interval(window, 2), window);
    whenPromptOpens(QMessageBox::No);
    EXPECT_EQ(Unload_Editor(window, 1), intptr_t{1});
    EXPECT_EQ(Update_Editor(window), intptr_t{0});
}

TEST_F(ApiQtTest, AWindowClosedByTheUserAnswersNothing) {
    const intptr_t window = Update_Editor(Load_Editor());
    CPixeditFrameWindow* editor = visibleEditor();
    // The picture is unmodified, so the close goes through without a prompt. The window's value
    // stops working at once, before the deferred deletion has run.
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(Update_Editor(window), intptr_t{0});
    EXPECT_EQ(SetParam_Interval(window, 1), intptr_t{0});
    EXPECT_EQ(Unload_Editor(window, 1), intptr_t{0});
    // The closed window goes now, storing its settings in this test's folder.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ApiQtTest, CallsFromAnotherThreadAreQueuedToTheApplication) {
    std::atomic<bool> done{false};
    // Plain variables are enough here, because they are read only after the join.
    intptr_t window = 0, set = 0, unloaded = 0;
    std::thread caller([&] {
        const intptr_t key = Load_Editor();
        window = Update_Editor(key);
        set = SetParam_Flexibility(window, 1);
        unloaded = Unload_Editor(window, 0);
        done = true;
    });
    // Waiting must keep this thread's event loop running, since the caller's requests are carried
    // out here; a bare join would leave both threads waiting for each other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    caller.join();
    EXPECT_TRUE(window != 0);
    EXPECT_EQ(set, window);
    EXPECT_EQ(unloaded, intptr_t{1});
}

// Each window loads and stores the user's settings: the instrumented builds run a tenth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCycles = 100;
#else
constexpr int kCycles = 1000;
#endif

TEST_F(ApiQtTest, AThousandLoadAndUnloadCyclesLeaveNoWindow) {
    const auto before = QApplication::topLevelWidgets().size();
    for (int i = 0; i < kCycles; ++i) {
        const intptr_t key = Load_Editor();
        ASSERT_NE(key, 0) << i;
        ASSERT_EQ(Unload_Editor(key, 1), 1) << i;
        ASSERT_EQ(Update_Editor(key), 0) << i;
    }
    // Deferred deletions normally wait for an event loop, and the loop above runs none, so they
    // are forced before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Not an exact match, because that flush may also remove windows left over from earlier tests,
    // which were in the first count.
    EXPECT_LE(QApplication::topLevelWidgets().size(), before);
}
