// The dialog over a stand-in control: the puts a command line makes, in order and type,
// the caption, size, zoom and full screen, drops, and the peer's messages.

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "StageTestSupport.h"
#include "base/Process.h"
#include "kelstage/CPlayerShellApp.h"
#include "kelstage/CPlayerShellDlg.h"
#include "kelstage/DesktopRegistration.h"
#include "peer/PeerBus.h"
#include "peer/PeerMessages.h"
#include "peer/QtPeerDispatcher.h"
#include "testsupport/Tools.h"

namespace {

using kel::stage::CPlayerShellApp;
using kel::stage::CPlayerShellDlg;
using namespace kel::peer;
using stagetest::putLines;
using stagetest::StageFolder;
using Lines = std::vector<std::string>;

// Carries what one run of the dialog leaves behind. The puts are read from the log only after the
// dialog is done, so they cover the start as well as anything a check caused. PeerMessages::run
// fills in only the puts, so its exitCode stays at -1 and its errors stay empty.
struct StageRun {
    // Starts at a value that no test expects, so it can't pass for the 0 of a good run or the 1 of
    // a refused command line.
    int exitCode = -1;
    std::vector<std::string> errors;
    Lines puts;
};

// Runs kelstage's start in this process; check runs while the dialog shows, then it closes.
StageRun runStage(const StageFolder& folder, const std::vector<std::string>& words,
                  const std::function<void(CPlayerShellDlg&)>& check = {}) {
    StageRun run;
    // InitInstance gets the words, a sink for error texts and a callback that runs once the dialog
    // shows. A failed ASSERT inside check returns from check alone, so the close below still
    // happens and the run ends.
    run.exitCode = CPlayerShellApp::InitInstance(
        words, [&](const std::string& text) { run.errors.push_back(text); },
        [&](CPlayerShellDlg& dialog) {
            // The default check is an empty function, and calling that would throw.
            if (check) check(dialog);
            dialog.close();
        });
    run.puts = putLines(folder.log());
    return run;
}

// Works on the text of the path and the current directory only, so the named file need not exist.
std::string absolute(const std::string& name) {
    return std::filesystem::absolute(name).lexically_normal().string();
}

// The words stand in a deliberately mixed order, while the puts follow the dialog's own fixed
// order: the size from -d comes first and the file last, although -f stands before -d. The -c pair
// leaves no put.
TEST(ShellDialog, PutsEveryValueInOrderWithItsType) {
    StageFolder folder;
    const StageRun run = runStage(folder, {"-synth_builtin",
                                           "2",
                                           "-synth_dll",
                                           "engine.so",
                                           "-loop",
                                           "1",
                                           "-m",
                                           "MIDI-Wave-",
                                           "-e",
                                           "5000",
                                           "-s",
                                           "1000.5",
                                           "-peer",
                                           "0",
                                           "-f",
                                           "/media/songs/one.jiv",
                                           "-d",
                                           "176x208",
                                           "-play",
                                           "-c",
                                           "x"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errors.empty());
    // dispid, VARIANT type (3 VT_I4, 5 VT_R8, 17 VT_UI1, 8 VT_BSTR), value
    EXPECT_EQ(run.puts,
              (Lines{"2 3 176", "3 3 208", "6 3 0", "4 5 1000.500000", "5 5 5000.000000", "7 8 MIDI-Wave-",
                     "8 17 1", "9 17 1", "11 8 engine.so", "10 3 2", "1 8 /media/songs/one.jiv"}));
}

TEST(ShellDialog, CommandLinesAndThePutsTheyMake) {
    struct Case {
        std::vector<std::string> words;
        Lines puts;
    };
    const std::string song = absolute("song.jiv");
    // The puts of a start without options, in order. The cases below change them by index: 1 is
    // the start time and 4 the play flag, so {4, "9 17 1"} turns "9 17 0" into the put that -play
    // makes.
    const Lines defaults = {"6 3 0", "4 5 0.000000", "5 5 -1.000000", "8 17 0", "9 17 0", "10 3 -1"};
    // Takes the lines by value, so defaults stays the same for the next case. The index isn't
    // checked and must lie within the lines passed in.
    auto with = [&](Lines lines, std::initializer_list<std::pair<std::size_t, std::string>> changes) {
        for (const auto& [at, line] : changes) lines[at] = line;
        return lines;
    };
    auto plus = [](Lines lines, const std::string& last) {
        lines.push_back(last);
        return lines;
    };
    // A bare word after the value of -f replaces that value, so song.jiv wins over one.jiv. A path
    // standing alone, with no -f before it, makes no file put at all.
    const Case cases[] = {
        // A relative file becomes absolute; no size puts without -d.
        {{"-f", "song.jiv", "-play"}, plus(with(defaults, {{4, "9 17 1"}}), "1 8 " + song)},
        // The start goes before the file, which the control has not opened yet.
        {{"-s", "1000", "-f", "song.jiv", "-play"},
         plus(with(defaults, {{1, "4 5 1000.000000"}, {4, "9 17 1"}}), "1 8 " + song)},
        {{"-f", "one.jiv", "song.jiv"}, plus(defaults, "1 8 " + song)},
        {{"-c", "whatever", "-f", "song.jiv"}, plus(defaults, "1 8 " + song)},
        {{"/home/user/song.jiv"}, defaults},
        // Sizes of 0 and below are not put.
        {{"-d", "0x240"}, plus({}, "3 3 240")},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, and with it its own log to compare.
        StageFolder folder;
        StageRun run = runStage(folder, c.words);
        EXPECT_EQ(run.exitCode, 0);
        // For 0x240 the width is left out, so the height, "3 3 240", must be the very first put.
        // The case lists that line alone, which is why only the front is compared here.
        if (c.words[0] == "-d") {
            EXPECT_EQ(run.puts.front(), c.puts.front());
        } else {
            EXPECT_EQ(run.puts, c.puts) << c.words[0];
        }
    }
}

// Every refused command line ends with exit code 1, exactly one error text and no puts, and the
// dialog callback doesn't run.
TEST(ShellDialog, BadCommandLinesShowOneErrorAndNoDialog) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // The first two cases turn on letter case: a capital X doesn't separate the dimensions, and -F
    // is not -f but brings up the usage text. 4294967296 is 2^32, one more than the largest
    // unsigned 32-bit number, so it fails although it consists of digits only.
    const Case cases[] = {
        {{"-f", "a.jiv", "-d", "300X200"},
         "Error: Bad argument '300X200' - expected window resolution of the form NNNxMMM - as in 300x200"},
        {{"-F", "a.jiv"},
         "Error: USAGE:   kelstage [-f <filename>] [-d <dimensions>] [-s <start time>] [-e <end time>]\n"
         "[-peer <handle>] [-m <enabledMedia>] [-loop <loopStatus>] [-play]\n"
         "[<-synth_builtin <index>> | <-synth_dll <file name>>] [-?]"},
        {{"-peer", "4294967296"},
         "Error: Bad argument '4294967296' - expected window handle as an unsigned decimal integer"},
    };
    for (const Case& c : cases) {
        StageFolder folder;
        bool shown = false;
        StageRun run = runStage(folder, c.words, [&](CPlayerShellDlg&) { shown = true; });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, std::vector<std::string>{c.error});
        EXPECT_FALSE(shown);
        EXPECT_TRUE(run.puts.empty());
    }
}

TEST(ShellDialog, CaptionTooltipAndAboutEntry) {
    StageFolder folder;
    runStage(folder, {"-f", "song.jiv"}, [&](CPlayerShellDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Kelstage - song.jiv");
        // The tooltip starts as the path; FileChanged makes it "Kelstage - <path>" later.
        EXPECT_EQ(dialog.toolTip().toStdString(), absolute("song.jiv"));
        // Called directly with a relative name: the caption keeps the bare file name, while the
        // tooltip gets the absolute path.
        dialog.OnFileChanged(u"other.jiv");
        EXPECT_EQ(dialog.windowTitle(), "Kelstage - other.jiv");
        EXPECT_EQ(dialog.toolTip().toStdString(), "Kelstage - " + absolute("other.jiv"));
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
        const auto actions = dialog.actions();
        // An ASSERT, because front() on an empty list is undefined. With ActionsContextMenu, Qt
        // builds the context menu from this same list of actions.
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions.front()->text(), "&About Kelstage...");
        EXPECT_EQ(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    });
    runStage(folder, {}, [&](CPlayerShellDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Kelstage");
        EXPECT_EQ(dialog.toolTip(), "Kelstage");
    });
    // Registered at the start, in the data folder of the environment.
    EXPECT_TRUE(std::filesystem::exists(folder.dataHome() / kel::stage::kDesktopEntryPath));
}

TEST(ShellDialog, SizeZoomAndFullScreenFollowTheControl) {
    StageFolder folder;
    const StageRun run = runStage(folder, {"-d", "200x150"}, [&](CPlayerShellDlg& dialog) {
        // The stand-in reports its window as ImageWidth x ImageHeight times the zoom.
        EXPECT_EQ(dialog.size(), QSize(200, 150));
        EXPECT_EQ(dialog.controlWindow()->geometry(), QRect(0, 0, 200, 150));
        // The window has to be active before keys are sent. If it doesn't become active, the
        // ASSERT leaves the check and runStage still closes the dialog.
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // One step up goes from zoom 1 to 2, so 200x150 becomes 400x300.
        QTest::keyClick(&dialog, Qt::Key_Equal, Qt::ControlModifier);
        EXPECT_EQ(dialog.size(), QSize(400, 300));
        QTest::keyClick(&dialog, Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_EQ(dialog.size(), QSize(200, 150));
        // Zooms in again first, so that Ctrl+0 has something to reset.
        QTest::keyClick(&dialog, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&dialog, Qt::Key_0, Qt::ControlModifier);
        EXPECT_EQ(dialog.size(), QSize(200, 150));

        const QSize screen = dialog.screen()->geometry().size();
        // Works out the zoom expected in full screen: the largest from 4 down to 1 at which the
        // 200x150 picture fits the screen both ways. On 1024x768 that is 4 (800x600); on 640x480
        // it is 3 (600x450). If nothing fits, it stays 1.
        int fitting = 1;
        for (int z = 4; z >= 1; --z)
            if (200 * z <= screen.width() && 150 * z <= screen.height()) {
                fitting = z;
                break;
            }
        QTest::keyClick(&dialog, Qt::Key_F11);
        EXPECT_TRUE(dialog.isFullScreen());
        EXPECT_EQ(dialog.zoom(), fitting);
        // Escape has two stages: the first press leaves full screen and restores zoom 1 with the
        // dialog still showing, the second closes it. The close that runStage makes afterwards
        // then meets a hidden dialog, and the exit code must still be 0.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isFullScreen());
        EXPECT_EQ(dialog.zoom(), 1);
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ShellDialog, ADroppedLocalFileOpensAndPlays) {
    StageFolder folder;
    const StageRun run = runStage(folder, {}, [&](CPlayerShellDlg& dialog) {
        // The local file comes second, so the last puts of the run must stem from it. Its %20 has
        // to reach the control as a plain space.
        for (const char* url : {"https://example.com/a.jiv", "file:///tmp/dropped%20song.jiv"}) {
            QMimeData data;
            data.setUrls({QUrl(url)});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // sendEvent handles the event before it returns, so data, to which the events only
            // point, outlives its use.
            QApplication::sendEvent(&dialog, &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &drop);
        }
    });
    // Guards the end() - 2 below. The puts made at the start come before the two compared, and the
    // play flag again goes ahead of the file.
    ASSERT_GE(run.puts.size(), 2u);
    EXPECT_EQ(Lines(run.puts.end() - 2, run.puts.end()), (Lines{"9 17 1", "1 8 /tmp/dropped song.jiv"}));
}

// The peer's messages, with this process as the peer: its windows on this process's bus.
class PeerMessages : public ::testing::Test {
protected:
    // Registers two windows that record what they get: one plays the peer, the other stands where
    // the control's window would receive messages. googletest builds a new fixture for each test,
    // so handles and recordings aren't shared between tests.
    void SetUp() override {
        m_peer = m_bus.registerWindow([this](const Message& m) {
            m_atPeer.push_back(m);
            return 0;
        });
        m_controlTarget = m_bus.registerWindow([this](const Message& m) {
            m_atControl.push_back(m);
            return 0;
        });
    }

    // Runs the dialog with this process as its peer.
    StageRun run(const std::function<void(CPlayerShellDlg&)>& check) {
        StageRun result;
        QtPeerDispatcher dispatcher(m_bus);
        {
            CPlayerShellDlg dialog(&m_bus);
            kel::stage::PlayerSettings settings;
            settings.peer = m_peer;
            settings.file = "/tmp/song.jiv";
            dialog.applySettings(settings);
            std::string error;
            EXPECT_TRUE(dialog.initDialog(&error)) << error;
            dialog.controlWindow()->setProperty(CPlayerShellDlg::kControlBusWindowProperty, m_controlTarget);
            // The timer fires only once exec has its event loop running, so check sees a live
            // dialog. Without the close after it, exec would not return.
            QTimer::singleShot(0, &dialog, [&] {
                check(dialog);
                dialog.close();
            });
            dialog.exec();
        }
        stagetest::pumpUntil([] { return true; });
        // The dialog is destroyed by now, while the dispatcher is still there. This dispatch hands
        // over what remained queued, so that the closing message can be found in m_atPeer after
        // run returns.
        m_bus.dispatch();
        result.puts = putLines(m_folder.log());
        return result;
    }

    // Posts as the peer and then pumps until a dispatch returns 0, so one message is dealt with
    // before the next is sent. A failed post ends this helper only, not the test that called it.
    void deliver(CPlayerShellDlg& dialog, std::uint32_t message, std::uint64_t w, std::int64_t l) {
        ASSERT_TRUE(m_bus.post(dialog.busWindow(), m_peer, message, w, l));
        stagetest::pumpUntil([&] { return m_bus.dispatch() == 0; });
    }

    StageFolder m_folder;
    // Lives inside m_folder, which must therefore be declared first, as members are built in the
    // order of declaration.
    PeerBus m_bus{m_folder.root() / "bus"};
    WindowHandle m_peer = 0;
    WindowHandle m_controlTarget = 0;
    // Both recordings go on growing when a test calls run more than once.
    std::vector<Message> m_atPeer;
    std::vector<Message> m_atControl;
};

// With a peer set, the dialog shows a plain caption, no tooltip and no minimize button, even
// though the settings name a file. It first tells the peer its bus window, then passes playback
// messages on to the control's window.
TEST_F(PeerMessages, PlaybackMessagesReachTheControlWindow) {
    run([&](CPlayerShellDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Kelstage");
        EXPECT_TRUE(dialog.toolTip().isEmpty());
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
        stagetest::pumpUntil([&] { return !m_atPeer.empty(); });
        ASSERT_EQ(m_atPeer.size(), 1u);
        EXPECT_EQ(m_atPeer[0].message, WM_KEL_PLAYER_WINDOW);
        EXPECT_EQ(m_atPeer[0].wParam, dialog.busWindow());
        EXPECT_NE(dialog.busWindow(), 0u);

        deliver(dialog, WM_KEL_PLAY_RANGE, 2000, 5000);
        // Pause and stop carry 7 and 8 only to show that the dialog doesn't pass them on: they
        // must arrive as 0 and 0. Play range and replay keep their values, including 0xFFFFFFFF
        // and -1.
        deliver(dialog, WM_KEL_PAUSE, 7, 8);
        deliver(dialog, WM_KEL_STOP, 7, 8);
        deliver(dialog, WM_KEL_REPLAY, 0xFFFFFFFF, -1);
        deliver(dialog, WM_KEL_LOOP_STATUS, 0x101, 0);
        // Five messages are sent but four expected, since the loop status becomes a put on the
        // control instead of a message. Forwarded messages cross the bus a second time, hence the
        // further pumping.
        stagetest::pumpUntil([&] { return m_atControl.size() == 4; });
    });
    // Must hold before the loop below indexes four entries.
    ASSERT_EQ(m_atControl.size(), 4u);
    const std::tuple<std::uint32_t, std::uint64_t, std::int64_t> expected[] = {
        {WM_KEL_PLAY_RANGE, 2000, 5000},
        {WM_KEL_PAUSE, 0, 0},
        {WM_KEL_STOP, 0, 0},
        {WM_KEL_REPLAY, 0xFFFFFFFF, -1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_atControl[i].message, std::get<0>(expected[i]));
        EXPECT_EQ(m_atControl[i].wParam, std::get<1>(expected[i]));
        EXPECT_EQ(m_atControl[i].lParam, std::get<2>(expected[i]));
    }
    // LoopStatus takes the low byte; closing tells the peer the window is gone.
    const Lines puts = putLines(m_folder.log());
    // 0x101 has the low byte 0x01, so the put value is 1.
    EXPECT_EQ(puts.back(), "8 17 1");
    ASSERT_FALSE(m_atPeer.empty());
    EXPECT_EQ(m_atPeer.back().message, WM_KEL_PLAYER_WINDOW);
    EXPECT_EQ(m_atPeer.back().wParam, 0u);
}

TEST_F(PeerMessages, EnabledMediaTakesExactlyTheBytesSent) {
    struct Case {
        std::uint64_t code;
        std::string bytes;
        std::optional<std::string> put;
    };
    // The text ends at the first zero byte, so "Wave-\0Text-" gives "Wave-", and a leading zero
    // byte leaves nothing to put, just like empty data. The explicit lengths 11 and 6 are needed
    // because a std::string made from a plain literal would stop at that zero. 0xC3 opens a
    // two-byte UTF-8 sequence that never finishes, so the whole text is refused. Codes other than
    // 1 make no put, however good their bytes.
    const Case cases[] = {
        {1, "MIDI-", "7 8 MIDI-"},
        {1, std::string("Wave-\0Text-", 11), "7 8 Wave-"},
        {1, "Image-Wipe-", "7 8 Image-Wipe-"},
        {1, "", std::nullopt},
        {1, std::string("\0MIDI-", 6), std::nullopt},
        {1, "MIDI-\xC3", std::nullopt},
        {2, "engine.so", std::nullopt},
        {3, "MIDI-", std::nullopt},
    };
    run([&](CPlayerShellDlg& dialog) {
        for (const Case& c : cases) {
            // Counted afresh for each case, because the log keeps growing through the run.
            const std::size_t before = putLines(m_folder.log()).size();
            Message message{dialog.busWindow(),
                            m_peer,
                            WM_COPYDATA,
                            m_peer,
                            0,
                            c.code,
                            std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())};
            // Calls the handler directly, without the bus, so any put is in the log on return.
            // Refused data is answered with 0 as well.
            EXPECT_EQ(dialog.onPeerMessage(message), 0);
            const Lines puts = putLines(m_folder.log());
            if (c.put) {
                ASSERT_EQ(puts.size(), before + 1) << c.bytes;
                EXPECT_EQ(puts.back(), *c.put);
            } else {
                EXPECT_EQ(puts.size(), before) << c.bytes;
            }
        }
    });
}

TEST_F(PeerMessages, OtherProcessesAreNotHeard) {
    run([&](CPlayerShellDlg& dialog) {
        const std::size_t before = putLines(m_folder.log()).size();
        // A handle that differs from the peer's in its process number, which makes the sender
        // another process.
        const WindowHandle stranger = makeHandle(handlePid(m_peer) + 1, 1);
        // Each of these has an effect when the peer sends it: a forwarded message, a put, or the
        // dialog closing. The checks below look for all three.
        for (std::uint32_t message :
             {WM_KEL_PLAY_RANGE, WM_KEL_LOOP_STATUS, WM_KEL_DOCUMENT_CLOSED, WM_COPYDATA})
            dialog.onPeerMessage(Message{dialog.busWindow(), stranger, message, 1, 1, 1, {'M', '-'}});
        // The condition never holds, so this waits out the full 50 ms and gives a late reaction
        // time to show up.
        stagetest::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(putLines(m_folder.log()).size(), before);
        EXPECT_TRUE(m_atControl.empty());
    });
}

// Covers both ways the peer ends the player: by a message saying that the document closed, and by
// its window vanishing without a word.
TEST_F(PeerMessages, TheDocumentClosingAndThePeerGoingCloseThePlayer) {
    run([&](CPlayerShellDlg& dialog) {
        deliver(dialog, WM_KEL_DOCUMENT_CLOSED, 0, 0);
        EXPECT_TRUE(stagetest::pumpUntil([&] { return !dialog.isVisible(); }));
    });
    // Reads the raw log, since "deactivate" is not a put. It has to be looked for before the
    // second run, which writes to the same log.
    const auto lines = stagetest::readLines(m_folder.log());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "deactivate"), lines.end());

    run([&](CPlayerShellDlg& dialog) {
        // After this m_peer names a window that no longer exists, so this run has to come last. No
        // message is sent; the dialog must notice the loss by itself within five seconds.
        m_bus.unregisterWindow(m_peer);
        EXPECT_TRUE(stagetest::pumpUntil([&] { return !dialog.isVisible(); }, std::chrono::seconds(5)));
    });
}

}  // namespace

namespace {

// The leak check at the end of a sanitizer build's run is no part of closing.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kClosingLimitMs = "10000";
#else
// Kept as text because it is handed to the script as a command-line argument.
constexpr const char* kClosingLimitMs = "2000";
#endif

// Runs the real program as a separate process under its own X server and leaves the window checks
// to the script, whose exit code decides. Where the tools are absent the test is skipped, not
// failed.
TEST(WindowUnderX, FoundByCaptionFullScreenAndClosed) {
    if (!kel::testsupport::haveOwnXServer() || !std::filesystem::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    StageFolder folder;
    // The program opens a copy in the private folder, so anything it wrote beside the song would
    // turn up in the listing below.
    const std::filesystem::path file = folder.root() / "song.jiv";
    std::filesystem::copy_file(KEL_SOURCE_DIR "/examples/song.jiv", file);
    auto run = kel::base::Process::start(
        kel::testsupport::underOwnXServer(
            "-screen 0 1024x768x24", {KEL_SOURCE_DIR "/kelstage/tests/window-under-xvfb.sh", KELSTAGE_PROGRAM,
                                      file.string(), kClosingLimitMs}),
        kel::base::CaptureOutput::Yes);
    // The captured output is added to the message only on failure, by which time wait has
    // returned.
    EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();
    // Nothing left behind in the private folder but what the test put there.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root()))
        if (entry.path().filename().string().rfind("registry", 0) != 0)
            left.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"data", "puts.log", "song.jiv"}));
}

}  // namespace
