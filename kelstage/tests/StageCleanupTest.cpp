// What kelstage leaves behind and its answer to --help: the copy of the content goes when a
// signal ends it, old temporary files of processes that are gone are removed at the next start,
// and --help prints the usage without a window.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>
#include <charconv>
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
#include "kelwidget/IKELPlayCtl.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempEnv.h"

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
    // The names of the player copies ("plyr.<pid>.XXXXXX") in folder.
    static std::vector<std::string> copiesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            if (entry.path().filename().string().starts_with(kCopyStem))
                names.push_back(entry.path().filename());
        return names;
    }
    // The process that made the copy named name.
    static pid_t ownerOf(const std::string& name) {
        pid_t pid = 0;
        std::from_chars(name.data() + kCopyStem.size(), name.data() + name.size(), pid);
        return pid;
    }
    static std::string copyName(pid_t pid, const std::string& tail) {
        return std::string(kCopyStem) + std::to_string(pid) + "." + tail;
    }

    static constexpr std::string_view kCopyStem = "plyr.";

    fs::path m_root;
};

// A process id that no process has: that of a child that has ended and been reaped.
pid_t goneProcess() {
    auto child = kel::base::Process::start({"/bin/true"});
    const pid_t pid = child->pid();
    child->wait();
    return pid;
}

// At its start kelstage removes the old temporary files of processes that are gone, even when
// it then fails to open its file (on a platform without a screen, without an error box).
TEST_F(StageCleanup, OldCopiesOfPlayersThatAreGoneAreRemovedAtTheStart) {
    const fs::path temporary = m_root / "tmp";
    const fs::path folder = temporary / ("kel-" + std::to_string(::geteuid()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    kel::testsupport::TempEnv tmpdir(temporary);
    ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const pid_t gone = goneProcess();
    auto running = kel::base::Process::start({"/bin/sleep", "30"});
    struct File {
        std::string name;
        std::chrono::hours age;
        bool removed;
    };
    const std::vector<File> files = {
        {copyName(gone, "a1b2c3"), 48h, true},
        {copyName(gone, "recent"), 1h, false},
        {copyName(running->pid(), "d4e5f6"), 48h, false},
        {"plyrABCDEF", 48h, false},
        {"plyr-12x-abcdef", 48h, false},
        {"cmpABCDEF.tmp", 48h, false},
    };
    const auto now = fs::file_time_type::clock::now();
    for (const File& f : files) {
        std::ofstream(folder / f.name) << "ludo";
        fs::last_write_time(folder / f.name, now - f.age);
    }
    // A link under a copy's name is not a copy: neither it nor what it names goes.
    fs::create_directory(m_root / "kept");
    std::ofstream(m_root / "kept" / "target") << "x";
    fs::create_symlink(m_root / "kept" / "target", folder / copyName(gone, "link"));
    fs::create_directory(folder / copyName(gone, "folder"));

    auto run = kel::base::Process::start({KELSTAGE_PROGRAM, "-f", (m_root / "missing.jiv").string()},
                                         kel::base::CaptureOutput::Yes);
    EXPECT_EQ(run->wait(), 1) << run->standardError();
    for (const File& f : files) EXPECT_EQ(fs::exists(folder / f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_symlink(folder / copyName(gone, "link")));
    EXPECT_TRUE(fs::exists(m_root / "kept" / "target"));
    EXPECT_TRUE(fs::is_directory(folder / copyName(gone, "folder")));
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
// and so does the converter's Kel file of a MIDI song or a drawing, and it ends as that signal
// ends a process.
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
    kel::testsupport::TempEnv tmpdir(temporary);
    ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    const fs::path folder = temporary / ("kel-" + std::to_string(::geteuid()));
    const fs::path drawing = m_root / "drawing.svg";
    std::ofstream(drawing) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                              "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>\n";
    // The content, and whether the converter makes a Kel file of it ("kel.<pid>.XXXXXX.jiv").
    const std::pair<std::string, bool> contents[] = {
        {KEL_SOURCE_DIR "/examples/song.jiv", false},
        {KEL_SOURCE_DIR "/kelforge/model/fuzz/smf-seeds/melody.mid", true},
        {drawing.string(), true},
    };
    const auto convertedIn = [](const fs::path& where) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(where, ignored))
            if (entry.path().filename().string().starts_with("kel."))
                names.push_back(entry.path().filename());
        return names;
    };
    for (const auto& [content, converted] : contents) {
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(content + " " + std::to_string(signal));
            auto run = kel::base::Process::start({KELSTAGE_PROGRAM, "-f", content, "-loop", "1", "-play"},
                                                 kel::base::CaptureOutput::Yes);
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while ((copiesIn(folder).empty() || (converted && convertedIn(folder).empty())) &&
                   !run->tryWait() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            ASSERT_EQ(copiesIn(folder).size(), 1u) << run->standardError();
            EXPECT_EQ(ownerOf(copiesIn(folder).front()), run->pid());
            EXPECT_EQ(convertedIn(folder).size(), converted ? 1u : 0u);
            // Playing for a moment.
            std::this_thread::sleep_for(300ms);
            ::kill(run->pid(), signal);
            EXPECT_EQ(run->wait(), -signal) << run->standardError();
            EXPECT_TRUE(copiesIn(folder).empty());
            EXPECT_EQ(convertedIn(folder), std::vector<std::string>{});
        }
    }
}

}  // namespace
