// Position callbacks of a playing KelGraph on the system clock (event thread, 50 ms advice,
// dispatcher thread) next to a plain timerfd loop at 50 ms, both for the same span in the
// same run: the intervals' median and the 99th percentile of their deviation from 50 ms.
// Usage: kelwidget_bench_ticks [SECONDS]   (60 by default; sound goes to SDL's dummy device
// unless SDL_AUDIODRIVER says otherwise)

#include <stdlib.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "kelwidget/IKelGraphHooks.h"
#include "kelwidget/KelGraph.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stamps each position callback on arrival, ignoring the positions it reports. The mutex guards
// the list because callbacks come from the graph's own thread while main() reads it.
class TimedHooks : public kel::widget::IKelGraphHooks {
public:
    void onPosition(std::int64_t, std::int64_t) override {
        std::lock_guard lock(m_mutex);
        m_times.push_back(Clock::now());
    }
    void onEnded() override {}
    void onError(kel::com::HRESULT) override {}
    // Zero is S_OK, so neither graph hook reports a failure.
    kel::com::HRESULT onGraphBuilt() override { return 0; }
    kel::com::HRESULT onGraphTeardown() override { return 0; }
    // Returns a copy made under the lock, so the caller can work through it even if another
    // callback is still adding a time.
    std::vector<Clock::time_point> times() {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

private:
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_times;
};

struct Figures {
    std::size_t count = 0;
    double medianMs = 0;
    double p99DeviationMs = 0;
};

// Turns n arrival times into n - 1 intervals. With fewer than two times all figures stay zero, and
// the zero median then fails main()'s check, so a run without callbacks cannot pass.
Figures figures(const std::vector<Clock::time_point>& times) {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    Figures out;
    out.count = intervals.size();
    if (intervals.empty()) return out;
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    // The upper middle for an even count: of 4 intervals, index 2.
    out.medianMs = sorted[sorted.size() / 2];
    std::vector<double> deviations;
    for (double interval : intervals) deviations.push_back(std::abs(interval - 50.0));
    std::sort(deviations.begin(), deviations.end());
    // For 1199 deviations the index is 1187; for 100 it is 99, the largest.
    out.p99DeviationMs = deviations[std::min(deviations.size() - 1, deviations.size() * 99 / 100)];
    return out;
}

std::vector<Clock::time_point> timerfdLoop(int seconds) {
    std::vector<Clock::time_point> times;
    const int fd = timerfd_create(CLOCK_MONOTONIC, 0);
    if (fd < 0) return times;
    itimerspec spec{};
    spec.it_interval.tv_nsec = 50'000'000;
    // A zero it_value would leave the timer disarmed, so the first expiry is set as well as the
    // interval.
    spec.it_value.tv_nsec = 50'000'000;
    timerfd_settime(fd, 0, &spec, nullptr);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        std::uint64_t expirations = 0;
        // Blocks until the next expiry. Expiries missed meanwhile come back as one count and get
        // one time, so a late wake-up shows as a long interval.
        if (read(fd, &expirations, sizeof expirations) != sizeof expirations) break;
        times.push_back(Clock::now());
    }
    close(fd);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // Text that is not a number gives 0 from atoi and ends here too. The upper limit also bounds
    // the samples built below.
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "usage: kelwidget_bench_ticks [SECONDS]\n");
        return 2;
    }
    // The last argument 0 keeps a value the caller has already set.
    setenv("KEL_REGISTRY", KEL_BUILD_REGISTRY_PATH, 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    // A quiet sound longer than the run.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(8000) * (seconds + 5), 100);
    kel::testsupport::ScratchDir dir("kelwidget-bench");
    const auto wav = dir.path() / "long.wav";
    if (!kel::testsupport::writeWaveFile(wav, kel::testsupport::pcmWave(samples, 8000))) return 1;
    std::ifstream in(wav, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};

    // Declared before the graph, so it is destroyed after the graph that calls it.
    TimedHooks hooks;
    kel::widget::KelGraph graph(hooks);
    if (graph.open(bytes) != 0 || graph.run() != 0) {
        std::fprintf(stderr, "kelwidget_bench_ticks: the graph does not play (is mediagraph registered?)\n");
        return 1;
    }
    std::vector<Clock::time_point> reference;
    std::thread timer([&] { reference = timerfdLoop(seconds); });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The thread writes reference, so it may be read only after this join.
    timer.join();
    graph.stop();

    const Figures player = figures(hooks.times());
    const Figures plain = figures(reference);
    std::printf("%-22s %8s %12s %16s\n", "", "count", "median ms", "p99 |dev| ms");
    std::printf("%-22s %8zu %12.3f %16.3f\n", "player callbacks", player.count, player.medianMs,
                player.p99DeviationMs);
    std::printf("%-22s %8zu %12.3f %16.3f\n", "timerfd at 50 ms", plain.count, plain.medianMs,
                plain.p99DeviationMs);
    const bool medianOk = std::abs(player.medianMs - 50.0) < 1.0;
    // The 0.1 ms floor keeps a very steady timer from making the limit unreachable: 0.03 ms still
    // allows 0.2 ms, while 0.3 ms allows 0.6 ms.
    const bool p99Ok = player.p99DeviationMs <= 2.0 * std::max(plain.p99DeviationMs, 0.1);
    std::printf("median 50 ms: %s; p99 deviation within 2x timerfd's: %s\n", medianOk ? "yes" : "no",
                p99Ok ? "yes" : "no");
    return medianOk && p99Ok ? 0 : 1;
}
