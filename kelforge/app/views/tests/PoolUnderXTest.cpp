// The pool view beside the layout view in a real X session under Xvfb, driven by xdotool: the
// MIDI tab's item dragged onto the timeline places the song at the time under the pointer (a grab
// of the window shows its box there, and kelforge-cli prints the saved workspace so), and Ctrl+C,
// Ctrl+V and Delete act while the pool's list has the focus. The test runs itself again under
// an X server of its own on the xcb platform.

#include <QAction>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ResPoolSupport.h"
#include "base/Process.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelPropertySheet.h"
#include "kelforgeviews/KelViewLayout.h"
#include "kelforgeviews/KelViewResPool.h"
#include "kelforgeviews/ResourceToken.h"
#include "testsupport/Tools.h"

namespace kel::forge::views::test {
namespace {

// Tells the two runs apart: without it the test starts itself again under its own X server, with
// it the test body runs. Only its presence counts, not its value.
constexpr const char* kUnderX = "KEL_POOL_UNDER_X";

// Runs a program and keeps the event loop going until it has ended and done holds.
bool runPumping(
    const std::vector<std::string>& argv, const std::function<bool()>& done = [] { return true; }) {
    // The program acts on windows of this very process, so a blocking wait would leave its input
    // and paint requests unanswered. Events are handled between polls instead.
    auto process = base::Process::start(argv);
    const QDeadlineTimer deadline(10000);
    bool ended = false;
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!ended && process->tryWait()) ended = true;
        // Checking done only after the exit keeps a sequence such as the drag from being cut
        // short. Both conditions share the one ten-second limit, after which the result is false.
        if (ended && done()) return true;
        usleep(5000);
    }
    return false;
}

std::string xdotool() {
    return testsupport::findProgram("xdotool");
}

// One top-level window holds both views on one document, 380 pixels of its width going to the
// pool. The window is their Qt parent and deletes them, so the pointers are not owned here.
struct Desk : DocFixture {
    Desk() {
        window.resize(1000, 320);
        auto* row = new QHBoxLayout(&window);
        pool = new KelViewResPool(doc, &window);
        layout = new KelViewLayout(doc, &window);
        pool->setFixedWidth(380);
        row->addWidget(pool);
        row->addWidget(layout);
        doc.addView(*pool);
        doc.addView(*layout);
        const std::pair<std::uint32_t, QKeySequence> keys[] = {
            {ResPool::kCopy, QKeySequence(Qt::CTRL | Qt::Key_C)},
            {ResPool::kPaste, QKeySequence(Qt::CTRL | Qt::Key_V)},
            {ResPool::kDelete, QKeySequence(Qt::Key_Delete)}};
        for (const auto& [id, key] : keys) {
            auto* action = new QAction(&window);
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
            // The id is copied into the lambda because the loop variable is gone by the time a key
            // fires the action.
            QObject::connect(action, &QAction::triggered, &window, [this, id = id] { pool->onCommand(id); });
            window.addAction(action);
        }
    }
    // The body runs before the members are destroyed, so both views leave the document while they
    // still exist. The window deletes them only afterwards.
    ~Desk() {
        doc.removeView(*layout);
        doc.removeView(*pool);
    }
    // Grabs the window by its X id, so pixel positions in the image are window coordinates. The
    // path comes back even if the grab failed, which then shows as a null image.
    std::string grab(const std::string& name) {
        const std::string path = (config.path() / name).string();
        runPumping({testsupport::findProgram("import"), "-window", std::to_string(window.winId()), path});
        return path;
    }

    QWidget window;
    KelViewResPool* pool;
    KelViewLayout* layout;
};

TEST(PoolUnderX, SongDraggedOntoTheTimelineAndTheFrameKeys) {
    if (!std::getenv(kUnderX)) {
        if (!testsupport::haveOwnXServer()) GTEST_SKIP() << "Xvfb is not installed";
        for (const char* tool : {"xdotool", "import"})
            if (testsupport::findProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        // Both variables must be set before the child starts, as it reads them from its
        // environment: one selects the test body, the other Qt's xcb platform.
        const kel::testsupport::ScopedEnv mark(kUnderX, "1");
        const kel::testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        char self[4096] = {};
        // readlink adds no terminating zero. The zeroed buffer and the one byte held back supply
        // it.
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        auto run = base::Process::start(
            testsupport::underOwnXServer("-screen 0 1280x800x24", {self, "--gtest_filter=PoolUnderX.*"}),
            base::CaptureOutput::Yes);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Desk d;
    const auto songPath = d.writeSong("song.mid");
    d.pool->pool().dropFiles({songPath.string()});
    ASSERT_EQ(d.poolSize(), 1u);
    // The pool holds exactly one entry, as just asserted, so the first key is the song's id.
    const std::uint32_t song = d.doc.getResourcePool().begin()->first;
    d.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.window));
    // Shortcuts with the window context fire only while their window is active, which the key
    // presses further down depend on.
    d.window.activateWindow();
    QTreeWidget* midi = d.pool->page(0)->list();
    ASSERT_EQ(d.pool->sheet()->currentWidget(), d.pool->page(0));
    ASSERT_EQ(midi->topLevelItemCount(), 1);

    // The drag: from the item onto the timeline, past the ruler.
    const QPoint from = midi->viewport()->mapToGlobal(midi->visualItemRect(midi->topLevelItem(0)).center());
    CTimelineWnd& timeline = d.layout->timeline();
    const QPoint local(240, timeline.state().rulerHeight() / 2);
    const QPoint to = timeline.mapToGlobal(local);
    // Worked out before the drag from the timeline's state at that moment, so it does not depend
    // on what the drop stores.
    const auto expected = static_cast<std::uint32_t>(timeline.state().timeAt(local.x()));
    const auto at = [](QPoint p) {
        return std::vector<std::string>{std::to_string(p.x()), std::to_string(p.y())};
    };
    // A single xdotool call runs the whole chain. The two short moves with the button down let a
    // drag begin before the jump to the target, and the pauses give the event loop time to see
    // each step.
    std::vector<std::string> drag = {xdotool(), "mousemove"};
    for (const auto& s : at(from)) drag.push_back(s);
    for (const char* s :
         {"sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mousemove_relative", "--", "12", "0", "sleep",
          "0.2", "mousemove_relative", "--", "20", "0", "sleep", "0.2", "mousemove"})
        drag.push_back(s);
    for (const auto& s : at(to)) drag.push_back(s);
    // One pixel right and one back give the target more motion while the pointer ends exactly on
    // the chosen point, so the expected time still holds.
    for (const char* s : {"sleep", "0.3", "mousemove_relative", "--", "1", "0", "sleep", "0.3",
                          "mousemove_relative", "--", "-1", "0", "sleep", "0.3", "mouseup", "1"})
        drag.push_back(s);
    const std::string before = d.grab("before.png");
    ASSERT_TRUE(runPumping(drag, [&] { return d.entry(song).placed; })) << "the song was not placed";
    EXPECT_EQ(d.entry(song).start, expected);
    // A grab shows the song's box where it was dropped, once the window has painted it.
    const QImage was(QString::fromStdString(before));
    // The middle of the box in the first track row. With origin 0, zoom 0.1, start 2000 and length
    // 1000, x would be (2000 + 500) * 0.1 = 250. Going through global coordinates turns it into a
    // position in the grabbed image.
    const QPoint box = d.window.mapFromGlobal(timeline.mapToGlobal(
        QPoint(static_cast<int>((d.entry(song).start + d.entry(song).length / 2 - timeline.state().origin()) *
                                timeline.state().zoom()),
               timeline.state().rulerHeight() + timeline.state().trackPitch() / 2)));
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        // Running a program that does nothing pumps the event loop once more, so a pending repaint
        // can happen before the next grab.
        runPumping({"/bin/true"});
        const QImage is(QString::fromStdString(d.grab("after.png")));
        shown = !is.isNull() && is.pixel(box) != was.pixel(box);
    }
    EXPECT_TRUE(shown) << "no box at " << box.x() << "," << box.y();
    // The saved workspace says the same.
    const std::string saved = (d.config.path() / "dragged.kfp").string();
    ASSERT_TRUE(d.doc.doSave(saved));
    const std::string cli = KEL_BINARY_DIR "/bin/kelforge-cli";
    ASSERT_EQ(access(cli.c_str(), X_OK), 0) << cli << " is not built";
    auto print = base::Process::start({cli, "print", saved}, base::CaptureOutput::Yes);
    ASSERT_EQ(print->wait(), 0) << print->standardError();
    const std::string& out = print->standardOutput();
    // The space after the start time ends the number, so an expected 100 cannot match an entry
    // that starts at 1000.
    const std::size_t line =
        out.find("entry " + std::to_string(song) + " MIDI channel 0 start " + std::to_string(expected) + " ");
    ASSERT_NE(line, std::string::npos) << out;
    // The search stops at the end of the song's own line, so another entry's placed mark cannot
    // satisfy it.
    EXPECT_NE(out.substr(line, out.find('\n', line) - line).find(" placed 1 "), std::string::npos) << out;

    // The frame's keys while the list has the focus.
    midi->setFocus();
    // With the clipboard emptied first, the resource format can only appear there through the
    // copy.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(runPumping({xdotool(), "key", "--clearmodifiers", "ctrl+c"}, [] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(kResourceMimeType);
    }));
    const auto copied =
        ResourceToken::resolve(QGuiApplication::clipboard()->mimeData()->data(kResourceMimeType));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->id, song);
    // Pasting the copied token adds a second entry to the pool, and Delete then brings the count
    // back to one.
    ASSERT_TRUE(
        runPumping({xdotool(), "key", "--clearmodifiers", "ctrl+v"}, [&] { return d.poolSize() == 2; }));
    EXPECT_EQ(midi->topLevelItemCount(), 2);
    ASSERT_TRUE(runPumping({xdotool(), "key", "Delete"}, [&] { return d.poolSize() == 1; }));
}

}  // namespace
}  // namespace kel::forge::views::test
