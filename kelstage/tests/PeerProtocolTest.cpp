// kelstage as a separate process with this test as its peer, as the authoring
// application starts it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "StageTestSupport.h"
#include "base/Process.h"
#include "peer/PeerBus.h"
#include "peer/PeerMessages.h"

namespace {

using namespace kel::peer;
using kel::base::Process;
using stagetest::putLines;
using stagetest::StageFolder;
using Lines = std::vector<std::string>;

class Simulator : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", m_folder.root().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        m_bus = std::make_unique<PeerBus>();
        m_window = m_bus->registerWindow([this](const Message& m) {
            m_received.push_back(m);
            return 0;
        });
    }

    // Waits for a message to the peer window; its index, or -1. The bound only tells a message
    // that never comes from a slow start on a loaded machine.
    int waitFor(std::uint32_t message, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            m_bus->dispatch();
            for (std::size_t i = from; i < m_received.size(); ++i)
                if (m_received[i].message == message) return static_cast<int>(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    bool waitForPut(const std::string& line) {
        return stagetest::pumpUntil([&] {
            m_bus->dispatch();
            const Lines puts = putLines(m_folder.log());
            return !puts.empty() && puts.back() == line;
        });
    }

    std::unique_ptr<Process> startStage() {
        return Process::start({KELSTAGE_PROGRAM, "-f", (m_folder.root() / "kelXXXX.tmp").string(), "-d",
                               "176x208", "-peer", std::to_string(m_window), "-loop", "0", "-m", "MIDI-Wave-",
                               "-synth_dll", "engine.so", "-play"});
    }

    StageFolder m_folder;
    std::unique_ptr<PeerBus> m_bus;
    WindowHandle m_window = 0;
    std::vector<Message> m_received;
};

TEST_F(Simulator, AnnouncesItselfTakesThePeersTextsAndClosesWithTheDocument) {
    auto stage = startStage();
    const int announced = waitFor(WM_KEL_PLAYER_WINDOW);
    ASSERT_GE(announced, 0);
    const WindowHandle player = static_cast<WindowHandle>(m_received[announced].wParam);
    EXPECT_EQ(handlePid(player), static_cast<std::uint32_t>(stage->pid()));
    const Lines puts{"2 3 176",
                     "3 3 208",
                     "6 3 " + std::to_string(static_cast<std::int32_t>(m_window)),
                     "4 5 0.000000",
                     "5 5 -1.000000",
                     "7 8 MIDI-Wave-",
                     "8 17 0",
                     "9 17 1",
                     "11 8 engine.so",
                     "10 3 -1",
                     "1 8 " + (m_folder.root() / "kelXXXX.tmp").string()};
    // The stand-in logs each put as it comes; the last may still be on its way.
    stagetest::pumpUntil([&] { return putLines(m_folder.log()).size() >= puts.size(); },
                         std::chrono::seconds(60));
    EXPECT_EQ(putLines(m_folder.log()), puts);

    // As the authoring application sends them: cbData characters, no terminating zero.
    const std::string media = "MIDI-";
    const auto answer =
        m_bus->send(player, m_window, kCopyDataEnabledMedia,
                    std::span(reinterpret_cast<const std::uint8_t*>(media.data()), media.size()),
                    std::chrono::milliseconds(30000));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 0);
    EXPECT_TRUE(waitForPut("7 8 MIDI-"));
    ASSERT_TRUE(m_bus->post(player, m_window, WM_KEL_LOOP_STATUS, 1, 0));
    EXPECT_TRUE(waitForPut("8 17 1"));

    // Another program of the same user is not the peer.
    auto stranger = Process::start({KELPEER_PROGRAM, "post", std::to_string(player), "0x46C", "0", "0"});
    EXPECT_EQ(stranger->wait(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stage->tryWait().has_value());

    const std::size_t before = m_received.size();
    ASSERT_TRUE(m_bus->post(player, m_window, WM_KEL_DOCUMENT_CLOSED, 0, 0));
    const int gone = waitFor(WM_KEL_PLAYER_WINDOW, before);
    ASSERT_GE(gone, 0);
    EXPECT_EQ(m_received[gone].wParam, 0u);
    EXPECT_EQ(stage->wait(), 0);
}

TEST_F(Simulator, ClosesWhenThePeerIsGone) {
    auto stage = startStage();
    ASSERT_GE(waitFor(WM_KEL_PLAYER_WINDOW), 0);
    // This process's endpoint goes as the authoring application's would when it ends.
    m_bus.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stage->tryWait() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(stage->tryWait().has_value()) << "kelstage outlived its peer";
    EXPECT_EQ(stage->wait(), 0);
}

}  // namespace

namespace {

// The same with the real player control of the build's store playing a song.
class RealSimulator : public Simulator {
protected:
    void SetUp() override {
        Simulator::SetUp();
        ::setenv("KEL_REGISTRY", KEL_BINARY_DIR "/registry", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!std::filesystem::exists(KEL_BINARY_DIR "/lib/kelwidget.so"))
            GTEST_SKIP() << "the player control is not built";
    }

    std::unique_ptr<Process> startSong() {
        return Process::start({KELSTAGE_PROGRAM, "-f", KEL_SOURCE_DIR "/examples/song.jiv", "-d", "176x208",
                               "-peer", std::to_string(m_window), "-loop", "0", "-m", "MIDI-", "-play"});
    }

    std::size_t count(std::uint32_t message, std::size_t from = 0) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < m_received.size(); ++i) n += m_received[i].message == message;
        return n;
    }
};

// The real control and the synthesizer's servers of the build play the song.
TEST_F(RealSimulator, ThePeerCycle) {
    auto stage = startSong();
    const int announced = waitFor(WM_KEL_PLAYER_WINDOW);
    ASSERT_GE(announced, 0);
    const WindowHandle player = static_cast<WindowHandle>(m_received[announced].wParam);

    // The song plays to its end: started twice over, positions, stopped.
    ASSERT_GE(waitFor(WM_KEL_STOPPED), 0);
    EXPECT_EQ(count(WM_KEL_PLAYING), 2u);
    EXPECT_GT(count(WM_KEL_POSITION), 0u);

    // After a stop a play range from 0 asks the peer to rebuild the content.
    std::size_t mark = m_received.size();
    const std::string media = "MIDI-";
    EXPECT_TRUE(m_bus->send(player, m_window, kCopyDataEnabledMedia,
                            std::span(reinterpret_cast<const std::uint8_t*>(media.data()), media.size()),
                            std::chrono::milliseconds(30000)));
    ASSERT_TRUE(m_bus->post(player, m_window, WM_KEL_PLAY_RANGE, 0, 0));
    EXPECT_GE(waitFor(WM_KEL_RELOAD_REQUEST, mark), 0);
    EXPECT_EQ(count(WM_KEL_PLAYING, mark), 0u);

    // The replay plays; pause holds the position; stop stops.
    mark = m_received.size();
    ASSERT_TRUE(m_bus->post(player, m_window, WM_KEL_REPLAY, 0, 0));
    ASSERT_GE(waitFor(WM_KEL_POSITION, mark), 0);
    EXPECT_EQ(count(WM_KEL_PLAYING, mark), 2u);
    mark = m_received.size();
    ASSERT_TRUE(m_bus->post(player, m_window, WM_KEL_STOP, 0, 0));
    ASSERT_GE(waitFor(WM_KEL_STOPPED, mark), 0);

    // A range from 2000 to 5000 while stopped plays from 2000 and stops at 5000.
    mark = m_received.size();
    ASSERT_TRUE(m_bus->post(player, m_window, WM_KEL_PLAY_RANGE, 2000, 5000));
    // Positions count from the start of play: the stop before it may still report 0, and on a
    // loaded machine that stop's own report may come after the range was asked for. The range's
    // end is the first stop after a position of its play.
    std::vector<std::uint64_t> positions;
    std::size_t seen = mark;
    bool playing = false;
    const bool ended = stagetest::pumpUntil([&] {
        m_bus->dispatch();
        for (; seen < m_received.size(); ++seen) {
            const std::uint32_t message = m_received[seen].message;
            playing = playing || message == WM_KEL_PLAYING;
            if (playing && message == WM_KEL_POSITION) positions.push_back(m_received[seen].wParam);
            if (!positions.empty() && message == WM_KEL_STOPPED) return true;
        }
        return false;
    });
    std::string received;
    for (std::size_t i = mark; i < m_received.size(); ++i)
        received += " " + std::to_string(m_received[i].message) + ":" + std::to_string(m_received[i].wParam);
    ASSERT_TRUE(ended) << "messages since the range was asked for:" << received;
    ASSERT_FALSE(positions.empty());
    EXPECT_GE(positions.front(), 2000u);
    EXPECT_LT(positions.front(), 3000u);
    // Positions come every 50 ms, so the last one before the end may fall short of it by a tick.
    EXPECT_GE(positions.back(), 4900u);
    EXPECT_LT(positions.back(), 6000u);

    // Closing: the control's window says stopped, then the player window is gone.
    mark = m_received.size();
    ASSERT_TRUE(m_bus->post(player, m_window, WM_KEL_DOCUMENT_CLOSED, 0, 0));
    const int gone = waitFor(WM_KEL_PLAYER_WINDOW, mark);
    ASSERT_GE(gone, 0);
    EXPECT_EQ(m_received[gone].wParam, 0u);
    EXPECT_GE(count(WM_KEL_STOPPED, mark), 1u);
    EXPECT_EQ(stage->wait(), 0);
}

}  // namespace
