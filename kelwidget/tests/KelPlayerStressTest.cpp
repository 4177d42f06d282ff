// Many players opened, run, sought and deleted at once on several threads while their
// clocks tick fast and their callbacks queue up: no deadlock, no call after a delete, no
// private file left behind. Run under the sanitizers too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "PlaybackFiles.h"
#include "base/HResult.h"
#include "base/TempFile.h"
#include "com/ComPtr.h"
#include "graph/ManualClock.h"
#include "kelwidget/IKelPlayerSink.h"
#include "kelwidget/KelMediaPlayer.h"
#include "kelwidget/KelSimplePlayer.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"

// SDL keeps a few allocations of its audio start-up when the audio subsystem is stopped and
// started again hundreds of times, as the players here do; they are SDL's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n";
}

namespace keltest::player_stress_test {
namespace {

using kel::com::ComPtr;
using kel::graph::ManualClock;
using kel::widget::KelPlayerBase;
namespace hr = kel::base;
namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kRounds = 500;

// Slow to take its positions, so that callbacks queue behind it; stops the player when it
// ends, on the dispatcher thread, as the control does. Counts calls that come after its
// player was deleted.
class BusySink : public kel::widget::IKelPlayerSink {
public:
    void onPosition(const std::int64_t&, const std::int64_t&, const std::int64_t&) override {
        check();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    void onStarted() override { check(); }
    void onStopped() override { check(); }
    void onLedColor(bool, std::uint32_t) override { check(); }
    void onVibrate(bool, std::uint32_t) override { check(); }
    void onEnded() override {
        check();
        if (KelPlayerBase* player = m_player.load()) player->stop();
    }
    void onError(hr::HRESULT) override { check(); }

    void attach(KelPlayerBase* player) {
        m_player = player;
        m_deleted = false;
    }
    void deleted() {
        m_player = nullptr;
        m_deleted = true;
    }
    int late() const { return m_late.load(); }

private:
    void check() {
        if (m_deleted.load()) ++m_late;
    }
    std::atomic<KelPlayerBase*> m_player{nullptr};
    std::atomic<bool> m_deleted{false};
    std::atomic<int> m_late{0};
};

// Moves every registered clock on by 50 ms each millisecond, so ticks flow fast.
class ClockPump {
public:
    ClockPump() : m_thread([this] { pump(); }) {}
    ~ClockPump() {
        m_done = true;
        m_thread.join();
    }
    void add(ManualClock* clock) {
        std::lock_guard lock(m_mutex);
        m_clocks.push_back(clock);
    }
    void remove(ManualClock* clock) {
        std::lock_guard lock(m_mutex);
        std::erase(m_clocks, clock);
    }

private:
    void pump() {
        while (!m_done.load()) {
            {
                std::lock_guard lock(m_mutex);
                for (ManualClock* clock : m_clocks) clock->advance(50 * 10000);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::mutex m_mutex;
    std::vector<ManualClock*> m_clocks;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

int plyrFiles() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(kel::base::TempFile::directory()))
        count += entry.path().filename().string().starts_with("plyr");
    return count;
}

TEST(KelPlayerStress, ManyPlayersOpenRunSeekAndGoWhileTicksFlow) {
    kel::testsupport::ScratchDir tmp("kelwidget-stress");
    kel::testsupport::TempEnv tmpdir(tmp.path());
    std::vector<std::int16_t> samples(1600, 400);  // 200 ms
    ASSERT_TRUE(
        kel::testsupport::writeWaveFile(tmp.path() / "w.wav", kel::testsupport::pcmWave(samples, 8000)));
    const auto wave = fileBytes(tmp.path() / "w.wav");
#ifdef KEL_SYNTH_SERVERS_BUILT
    const auto song = fileBytes(fs::path(KEL_EXAMPLES_DIR) / "song.jiv");
#endif
    const int before = plyrFiles();

    ClockPump pump;
    std::atomic<int> failures{0};
    std::atomic<int> late{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            BusySink sink;
            for (int round = t; round < kRounds; round += kThreads) {
                auto clock = ComPtr<ManualClock>(new ManualClock());
                ComPtr<kel::graph::IReferenceClock> reference(clock.get());
                std::unique_ptr<KelPlayerBase> player;
                std::span<const std::uint8_t> bytes = wave;
#ifdef KEL_SYNTH_SERVERS_BUILT
                if (round % 10 == 0) {
                    player = std::make_unique<kel::widget::KelMediaPlayer>(reference);
                    bytes = song;
                }
#endif
                if (!player) player = std::make_unique<kel::widget::KelSimplePlayer>(reference);
                player->setSink(&sink);
                sink.attach(player.get());
                pump.add(clock.get());
                if (player->open(bytes, 176, 200, u"") != hr::S_OK) ++failures;
                if (player->run() != hr::S_OK) ++failures;
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                player->seek(random() % 200);
                if (round % 3 == 0) player->pause();
                if (round % 3 == 1) player->run();
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
                // Half the players go while running, with positions still queued.
                if (round % 2 == 0) player->stop();
                player.reset();
                sink.deleted();
                pump.remove(clock.get());
            }
            late += sink.late();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(late.load(), 0);
    EXPECT_EQ(plyrFiles(), before);
}

}  // namespace
}  // namespace keltest::player_stress_test
