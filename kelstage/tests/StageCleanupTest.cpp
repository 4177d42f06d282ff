// What kelstage leaves behind and its answer to --help: the copy of the content goes when a
// signal ends it, old copies of players that are gone are removed at the next start, and
// --help prints the usage without a window.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "StageTestSupport.h"
#include "base/HResult.h"
#include "base/Process.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "kelstage/KelstageStrings.h"
#include "kelstage/StageCleanup.h"
#include "kelwidget/IKELPlayCtl.h"
#include "kelwidget/PlayerCopyName.h"
#include "testsupport/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using kel::testsupport::ScopedEnv;
using namespace std::chrono_literals;

class StageCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelstage-cleanup-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // The names of the player copies in folder.
    static std::vector<std::string> copiesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            if (kel::widget::playerCopyOwner(entry.path().filename().string()))
                names.push_back(entry.path().filename());
        return names;
    }

    fs::path m_root;
};

// A process id that no process has: that of a child that has ended and been reaped.
pid_t goneProcess() {
    auto child = kel::base::Process::start({"/bin/true"});
    const pid_t pid = child->pid();
    child->wait();
    return pid;
}

TEST_F(StageCleanup, OldCopiesOfPlayersThatAreGoneAreRemoved) {
    const pid_t gone = goneProcess();
    auto running = kel::base::Process::start({"/bin/sleep", "30"});
    const std::string goneStem = kel::widget::playerCopyPrefix(gone);
    struct File {
        std::string name;
        std::chrono::hours age;
        bool removed;
    };
    const std::vector<File> files = {
        {goneStem + "a1b2c3", 48h, true},
        {goneStem + "recent", 1h, false},
        {kel::widget::playerCopyPrefix(running->pid()) + "d4e5f6", 48h, false},
        {kel::widget::playerCopyPrefix(::getpid()) + "g7h8i9", 48h, false},
        {"plyrABCDEF", 48h, false},
        {"plyr-12x-abcdef", 48h, false},
        {"cmpABCDEF.tmp", 48h, false},
    };
    const auto now = fs::file_time_type::clock::now();
    for (const File& f : files) {
        std::ofstream(m_root / f.name) << "ludo";
        fs::last_write_time(m_root / f.name, now - f.age);
    }
    // A link under a copy's name is not a copy: neither it nor what it names goes.
    fs::create_directory(m_root / "kept");
    std::ofstream(m_root / "kept" / "target") << "x";
    fs::create_symlink(m_root / "kept" / "target", m_root / (goneStem + "link"));
    fs::create_directory(m_root / (goneStem + "folder"));

    EXPECT_EQ(kel::stage::removeLeftoverPlayerCopies(m_root), 1);
    for (const File& f : files) EXPECT_EQ(fs::exists(m_root / f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_symlink(m_root / (goneStem + "link")));
    EXPECT_TRUE(fs::exists(m_root / "kept" / "target"));
    EXPECT_TRUE(fs::is_directory(m_root / (goneStem + "folder")));
    EXPECT_EQ(kel::stage::removeLeftoverPlayerCopies(m_root / "missing"), 0);
    ::kill(running->pid(), SIGKILL);
    running->wait();
}

TEST_F(StageCleanup, HelpPrintsTheUsageWithoutAWindow) {
    // No display at all: a window would fail to open.
    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"-f", "song.jiv", "--help"}}) {
        std::vector<std::string> argv{KELSTAGE_PROGRAM};
        argv.insert(argv.end(), words.begin(), words.end());
        auto run = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
        EXPECT_EQ(run->wait(), 0) << run->standardError();
        EXPECT_EQ(run->standardOutput(), std::string(kel::stage::kUsageText) + "\n");
        EXPECT_EQ(run->standardError(), "");
    }
}

// kelstage playing a song is asked to end by each signal: its copy of the song goes with it,
// and it ends as that signal ends a process.
TEST_F(StageCleanup, ASignalToEndRemovesTheCopyOfTheContent) {
    {
        ScopedEnv registry("KEL_REGISTRY", KEL_BINARY_DIR "/registry");
        kel::com::ComPtr<kel::com::IDispatch> control;
        if (kel::base::FAILED(kel::com::CoCreateInstance(kel::widget::CLSID_KELPlayCtl, nullptr,
                                                         kel::com::CLSCTX_INPROC_SERVER,
                                                         kel::com::IDispatch::kIid, control.putVoid())))
            GTEST_SKIP() << "the player control is not registered in the build's store";
    }
    const fs::path temporary = m_root / "tmp";
    fs::create_directories(temporary);
    ScopedEnv tmpdir("TMPDIR", temporary.string());
    ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    const fs::path folder = temporary / ("kel-" + std::to_string(::geteuid()));
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        auto run = kel::base::Process::start(
            {KELSTAGE_PROGRAM, "-f", KEL_SOURCE_DIR "/examples/song.jiv", "-loop", "1", "-play"},
            kel::base::CaptureOutput::Yes);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (copiesIn(folder).empty() && !run->tryWait() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(copiesIn(folder).size(), 1u) << run->standardError();
        EXPECT_EQ(kel::widget::playerCopyOwner(copiesIn(folder).front()), run->pid());
        // Playing for a moment.
        std::this_thread::sleep_for(300ms);
        ::kill(run->pid(), signal);
        EXPECT_EQ(run->wait(), -signal) << run->standardError();
        EXPECT_TRUE(copiesIn(folder).empty());
    }
}

}  // namespace
