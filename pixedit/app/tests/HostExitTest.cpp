// Hosts that end with editors still open: a small C host (ExitHost.c) run fifty times, a few at
// a time, through the ways a host ends (exit, a return from main, the library closed first,
// editors opened from another thread, a normal unload then exit). Every run must end with its
// own exit code, never a signal or the sanitizers' report.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Process.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace {

using kel::testsupport::ScopedEnv;
using kel::testsupport::ScratchDir;

TEST(HostExitTest, AHostEndingWithEditorsOpenEndsCleanly) {
    ScratchDir home{"pixedit-exit"};
    std::filesystem::create_directories(home.path() / "tmp");
    std::filesystem::create_directories(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    ScopedEnv homeEnv("HOME", home.path().string());
    ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() / "config").string());
    ScopedEnv tmpEnv("TMPDIR", (home.path() / "tmp").string());
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", (home.path() / "run").string());
    ScopedEnv platformEnv("QT_QPA_PLATFORM", std::string("offscreen"));

    const std::vector<std::string> modes = {"exit-open", "return-open", "unload-exit", "dlclose-open",
                                            "thread-open"};
    constexpr int kRuns = 50;
    constexpr std::size_t kAtOnce = 4;
    struct Run {
        std::string mode;
        std::unique_ptr<kel::base::Process> process;
    };
    std::deque<Run> running;
    // A host that hangs at its end (a report of the sanitizers meeting their leak check) is
    // ended after a generous bound and counts as failed.
    auto finish = [&running] {
        Run run = std::move(running.front());
        running.pop_front();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!run.process->tryWait() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!run.process->tryWait()) ::kill(run.process->pid(), SIGKILL);
        const int code = run.process->wait();
        EXPECT_EQ(code, 0) << run.mode << "\n" << run.process->standardError();
    };
    for (int i = 0; i < kRuns; ++i) {
        if (running.size() == kAtOnce) finish();
        const std::string& mode = modes[static_cast<std::size_t>(i) % modes.size()];
        running.push_back({mode, kel::base::Process::start({PIXEDIT_EXIT_HOST, PIXEDIT_LIBRARY, mode},
                                                           kel::base::CaptureOutput::Yes)});
    }
    while (!running.empty()) finish();
    // Nothing of the editors is left in the temporary folders.
    for (const char* folder : {"tmp", "run"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path() / folder))
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

}  // namespace
