// kelgraph as a user runs it, where things go wrong: inputs that are no regular files,
// an output that is the input, a full disk, a signal, a graph that renders only in part.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Support.h"
#include "base/InputFile.h"
#include "testsupport/FolderNames.h"
#include "testsupport/ScopedEnv.h"

namespace kel::graph::filters::test {
namespace {

namespace fs = std::filesystem;
using kel::testsupport::namesIn;

const fs::path kExample = KEL_SOURCE_DIR "/examples/tune-with-waves.jiv";

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int status = -1;  // as waitpid gives it
    bool timedOut = false;
    std::string out, err;
    bool exitedWith(int code) const { return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killedBy(int signal) const { return !timedOut && WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

// A running kelgraph with its output in files; inChild runs in the child before exec.
class Kelgraph {
public:
    Kelgraph(const fs::path& folder, const std::vector<std::string>& args,
             const std::function<void()>& inChild = {})
        : m_out(folder / "stdout"), m_err(folder / "stderr") {
        std::vector<std::string> argv = {KEL_BINARY_DIR "/bin/kelgraph"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& arg : argv) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (inChild) inChild();
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
    }
    pid_t pid() const { return m_pid; }

    // Waits up to seconds, then kills it: a hang is a failure, not a stuck test.
    Outcome wait(int seconds = 60) {
        Outcome outcome;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (::waitpid(m_pid, &outcome.status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &outcome.status, 0);
                outcome.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        outcome.out = contentsOf(m_out);
        outcome.err = contentsOf(m_err);
        fs::remove(m_out);
        fs::remove(m_err);
        return outcome;
    }

private:
    fs::path m_out, m_err;
    pid_t m_pid = -1;
};

// Runs to the end in a folder of its own for the output streams.
Outcome kelgraphIn(const fs::path& folder, const std::vector<std::string>& args,
                   const std::function<void()>& inChild = {}) {
    const fs::path logs = folder.parent_path() / (folder.filename().string() + ".logs");
    fs::create_directories(logs);
    Outcome outcome = Kelgraph(logs, args, inChild).wait();
    fs::remove_all(logs);
    return outcome;
}

TEST(KelgraphInputTest, TakesOnlyARegularFileAsInput) {
    TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::copy_file(kExample, dir / "closed.jiv");
    ASSERT_EQ(::chmod((dir / "closed.jiv").c_str(), 0600), 0);
    struct Case {
        fs::path input;
        bool asNobody;
    };
    const Case cases[] = {{dir / "missing.jiv", false},
                          {dir / "folder", false},
                          {dir / "fifo", false},
                          {"/dev/null", false},
                          {dir / "closed.jiv", true}};
    for (const Case& c : cases) {
        for (const std::string command : {"probe", "wav"}) {
            SCOPED_TRACE(c.input.string() + " " + command);
            std::vector<std::string> args = {command, c.input.string()};
            if (command == "wav") args.push_back((dir / "out" / "x.wav").string());
            const Outcome outcome = kelgraphIn(dir / "runs", args, [&] {
                if (c.asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
            });
            EXPECT_TRUE(outcome.exitedWith(1)) << outcome.status << " timed out " << outcome.timedOut;
            if (c.asNobody) {
                EXPECT_EQ(outcome.err.rfind("kelgraph: '", 0), 0u) << outcome.err;
                EXPECT_NE(outcome.err.find(std::strerror(EACCES)), std::string::npos) << outcome.err;
            } else {
                std::string what;
                try {
                    kel::base::openInputFile(c.input, std::uint64_t(1) << 33);
                } catch (const kel::base::InputFileError& error) {
                    what = error.what();
                }
                EXPECT_EQ(outcome.err, "kelgraph: " + what + "\n");
            }
            EXPECT_TRUE(namesIn(dir / "out").empty());
        }
    }
}

TEST(KelgraphOutputTest, RefusesToWriteOverItsInput) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    fs::copy_file(kExample, dir / "x.jiv");
    fs::create_symlink(dir / "x.jiv", dir / "link.wav");
    fs::create_hard_link(dir / "x.jiv", dir / "hard.wav");
    const std::string original = contentsOf(kExample);
    const auto before = namesIn(dir.path());
    for (const fs::path& out :
         {dir / "x.jiv", dir / "link.wav", dir / "hard.wav", dir / "sub" / ".." / "x.jiv"}) {
        SCOPED_TRACE(out.string());
        const Outcome outcome = kelgraphIn(dir / "runs", {"wav", (dir / "x.jiv").string(), out.string()});
        EXPECT_TRUE(outcome.exitedWith(1)) << outcome.status;
        EXPECT_NE(outcome.err.find("is the input"), std::string::npos) << outcome.err;
        EXPECT_EQ(contentsOf(dir / "x.jiv"), original);
        EXPECT_EQ(namesIn(dir.path()), before);
    }
}

// The name as given, a complete WAV under it, and nothing else beside it.
TEST(KelgraphOutputTest, ReplacesTheNamedOutputWhole) {
    TempDir dir;
    writeBytes(dir / "x.out", {'o', 'l', 'd'});
    const Outcome outcome = kelgraphIn(dir / "runs", {"wav", kExample.string(), (dir / "x.out").string()});
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.err;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"x.out"});
    const auto bytes = readBytes(dir / "x.out");
    ASSERT_GT(bytes.size(), 44u);
    const WavData wav = readWav(dir / "x.out");
    EXPECT_EQ(wav.data.size(), bytes.size() - 44);
    EXPECT_EQ(bytes[40] | bytes[41] << 8 | bytes[42] << 16 | std::uint32_t(bytes[43]) << 24,
              bytes.size() - 44);
    EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::uint32_t(bytes[7]) << 24, bytes.size() - 8);
}

// A single renderer's own file becomes the output when it already is the mix (16-bit
// samples), otherwise the mix is written; either way the output is byte for byte the one
// the mixing pass writes with --split, has the mode the umask leaves, and is alone.
TEST(KelgraphOutputTest, TheOnlyStreamIsTheMixByteForByte) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels, bits;
    };
    const Case cases[] = {{44100, 2, 16}, {8000, 1, 16}, {22050, 2, 8}, {11025, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.bits) + " bits");
        TempDir dir;
        fs::create_directory(dir / "in");
        fs::create_directory(dir / "out");
        fs::create_directory(dir / "split");
        writeTestWav(dir / "in" / "x.wav", c.rate, c.channels, 1.3, c.bits);
        const Outcome whole = kelgraphIn(
            dir / "runs", {"wav", (dir / "in" / "x.wav").string(), (dir / "out" / "x.wav").string()},
            [] { ::umask(027); });
        ASSERT_TRUE(whole.exitedWith(0)) << whole.err;
        EXPECT_EQ(whole.out, (dir / "out" / "x.wav").string() + "\n");
        EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"x.wav"});
        struct stat info {};
        ASSERT_EQ(::stat((dir / "out" / "x.wav").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        ASSERT_TRUE(kelgraphIn(dir / "runs", {"wav", "--split", (dir / "split").string(),
                                              (dir / "in" / "x.wav").string(), (dir / "mixed.wav").string()})
                        .exitedWith(0));
        EXPECT_EQ(readBytes(dir / "out" / "x.wav"), readBytes(dir / "mixed.wav"));
        const WavData wav = readWav(dir / "out" / "x.wav");
        EXPECT_EQ(wav.bits, 16);
        EXPECT_EQ(wav.rate, c.rate);
        EXPECT_EQ(wav.channels, c.channels);
    }
}

// Writes fail with EFBIG past a file-size limit, as on a full disk: at the first block,
// half-way and at the last write of the largest stream. The run ends with the reason and
// leaves no file, neither under the output's name nor a temporary one.
TEST(KelgraphOutputTest, AFailedWriteEndsTheRunAndLeavesNothing) {
    TempDir dir;
    fs::create_directory(dir / "split");
    ASSERT_TRUE(kelgraphIn(dir / "runs", {"wav", "--split", (dir / "split").string(), kExample.string(),
                                          (dir / "whole.wav").string()})
                    .exitedWith(0));
    std::uintmax_t largest = fs::file_size(dir / "whole.wav");
    for (const auto& entry : fs::directory_iterator(dir / "split"))
        largest = std::max(largest, entry.file_size());
    fs::create_directory(dir / "out");
    for (const rlim_t limit : {rlim_t(4096), rlim_t(largest / 2), rlim_t(largest - 1)}) {
        SCOPED_TRACE(limit);
        const Outcome outcome =
            kelgraphIn(dir / "runs", {"wav", kExample.string(), (dir / "out" / "x.wav").string()}, [limit] {
                ::signal(SIGXFSZ, SIG_IGN);
                const struct rlimit cap = {limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &cap);
            });
        EXPECT_TRUE(outcome.exitedWith(1)) << outcome.status << " timed out " << outcome.timedOut;
        EXPECT_NE(outcome.err.find(std::strerror(EFBIG)), std::string::npos) << outcome.err;
        EXPECT_TRUE(namesIn(dir / "out").empty());
    }
}

// A disk that cannot take the output's data, which the system tells once, to the flush made
// while the run goes on (a preloaded library fails every fdatasync and holds the writes past
// 3 MiB until one was tried): the run ends with the reason and leaves no file.
TEST(KelgraphOutputTest, AFlushFailingWhileTheRunGoesOnEndsItAndLeavesNothing) {
    TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    writeTestWav(dir / "in" / "x.wav", 44100, 2, 25.0, 16);  // 4.4 MB of samples
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizers' runtime wants to come first; the preloaded library holds nothing they check.
    kel::testsupport::ScopedEnv sanitizer(
        "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    kel::testsupport::ScopedEnv preload("LD_PRELOAD", std::string(KEL_FAILING_FLUSH));
    const Outcome outcome =
        kelgraphIn(dir / "runs", {"wav", (dir / "in" / "x.wav").string(), (dir / "out" / "x.wav").string()});
    EXPECT_TRUE(outcome.exitedWith(1)) << outcome.status << " timed out " << outcome.timedOut;
    EXPECT_NE(outcome.err.find(std::strerror(EIO)), std::string::npos) << outcome.err;
    EXPECT_TRUE(namesIn(dir / "out").empty());
}

// A full disk for real: a small tmpfs that fills during the run (the renderers' streams)
// or only in the mix. Needs the right to mount.
TEST(KelgraphOutputTest, AFullDiskEndsTheRunAndLeavesNothing) {
    TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    for (const char* size : {"size=64k", "size=400k"}) {
        SCOPED_TRACE(size);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        const Outcome outcome =
            kelgraphIn(dir / "runs", {"wav", kExample.string(), (disk / "x.wav").string()});
        const auto left = namesIn(disk);
        ::umount(disk.c_str());
        EXPECT_TRUE(outcome.exitedWith(1)) << outcome.status << " timed out " << outcome.timedOut;
        EXPECT_NE(outcome.err.find(std::strerror(ENOSPC)), std::string::npos) << outcome.err;
        EXPECT_TRUE(left.empty());
    }
}

// A signal during the run, or the file-size limit's own signal, ends kelgraph as the signal
// does, and the earlier output is still there as it was, with nothing beside it.
TEST(KelgraphOutputTest, ASignalLeavesTheEarlierOutputAlone) {
    TempDir dir;
    fs::create_directory(dir / "in");
    writeTestWav(dir / "in" / "long.wav", 44100, 2, 300);
    fs::create_directory(dir / "out");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        writeBytes(dir / "out" / "x.wav", {'o', 'l', 'd'});
        const fs::path logs = dir / "logs";
        fs::create_directories(logs);
        Kelgraph run(logs, {"wav", (dir / "in" / "long.wav").string(), (dir / "out" / "x.wav").string()},
                     [signal] {
                         if (signal != SIGXFSZ) return;
                         const struct rlimit cap = {rlim_t(4) << 20, rlim_t(4) << 20}, noCore = {0, 0};
                         ::setrlimit(RLIMIT_FSIZE, &cap);
                         ::setrlimit(RLIMIT_CORE, &noCore);
                     });
        if (signal != SIGXFSZ) {
            // Once the run has begun writing.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (namesIn(dir / "out").size() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::kill(run.pid(), signal);
        }
        const Outcome outcome = run.wait();
        EXPECT_TRUE(outcome.killedBy(signal)) << outcome.status << " " << outcome.err;
        EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"x.wav"});
        EXPECT_EQ(contentsOf(dir / "out" / "x.wav"), "old");
    }
}

// The pictures example renders frames through the video renderer.
const fs::path kFramesExample = KEL_SOURCE_DIR "/examples/pictures.jiv";

// A whole PNG: its signature and, at its end, the IEND chunk.
bool isWholePng(const fs::path& path) {
    const std::string bytes = contentsOf(path);
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    static const std::string end = std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return bytes.size() > signature.size() + end.size() && bytes.starts_with(signature) &&
           bytes.ends_with(end);
}

// What a frame run left in its folder: every name a whole frame (or the audio), nothing hidden.
void expectOnlyWholeFrames(const fs::path& folder) {
    for (const std::string& name : namesIn(folder)) {
        SCOPED_TRACE(name);
        EXPECT_NE(name[0], '.');
        if (name != "audio.wav") {
            EXPECT_TRUE(isWholePng(folder / name));
        }
    }
}

// A frame that cannot be written ends the run with the system's reason, on a file-size limit
// (with its signal ignored) and on a full disk, and no cut frame is left under a frame's name.
TEST(KelgraphFramesTest, AFailedFrameWriteEndsTheRunWithTheReason) {
    TempDir dir;
    const Outcome whole =
        kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), (dir / "all").string()});
    ASSERT_TRUE(whole.exitedWith(0)) << whole.err;
    std::uintmax_t largest = 0;
    std::size_t frames = 0;
    for (const auto& entry : fs::directory_iterator(dir / "all")) {
        if (entry.path().extension() != ".png") continue;
        EXPECT_TRUE(isWholePng(entry.path())) << entry.path();
        largest = std::max(largest, entry.file_size());
        ++frames;
    }
    ASSERT_GT(frames, 3u);
    for (const rlim_t limit : {rlim_t(100), rlim_t(largest - 1)}) {
        SCOPED_TRACE(limit);
        const fs::path out = dir / ("limit" + std::to_string(limit));
        const Outcome outcome =
            kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), out.string()}, [limit] {
                ::signal(SIGXFSZ, SIG_IGN);
                const struct rlimit cap = {limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &cap);
            });
        EXPECT_TRUE(outcome.exitedWith(1)) << outcome.status << " timed out " << outcome.timedOut;
        EXPECT_NE(outcome.err.find(std::strerror(EFBIG)), std::string::npos) << outcome.err;
        expectOnlyWholeFrames(out);
    }
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const Outcome full = kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), disk.string()});
    expectOnlyWholeFrames(disk);
    ::umount(disk.c_str());
    EXPECT_TRUE(full.exitedWith(1)) << full.status << " timed out " << full.timedOut;
    EXPECT_NE(full.err.find(std::strerror(ENOSPC)), std::string::npos) << full.err;
}

// The frames are flushed to disk once, when all are written: a disk that fails to take them
// then (a preloaded library fails the flush with EIO) ends the run with the reason.
TEST(KelgraphFramesTest, AFlushOfTheFramesThatFailsEndsTheRunWithTheReason) {
    TempDir dir;
    const char* asan = std::getenv("ASAN_OPTIONS");
    kel::testsupport::ScopedEnv sanitizer(
        "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    kel::testsupport::ScopedEnv preload("LD_PRELOAD", std::string(KEL_FAILING_FLUSH));
    const fs::path out = dir / "out";
    const Outcome outcome = kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), out.string()});
    EXPECT_TRUE(outcome.exitedWith(1)) << outcome.status << " timed out " << outcome.timedOut;
    EXPECT_NE(outcome.err.find("kelgraph: cannot write '" + out.string() + "': " + std::strerror(EIO)),
              std::string::npos)
        << outcome.err;
    expectOnlyWholeFrames(out);
}

// A link planted under a frame's name is replaced, never written through; a folder that
// another user owns or may write in is refused before anything is written; one the user
// cannot write in ends the run with the reason.
TEST(KelgraphFramesTest, WritesOnlyIntoAFolderOfItsOwn) {
    TempDir dir;
    const std::string victim = "not to be touched";
    std::ofstream(dir / "victim") << victim;
    fs::create_directory(dir / "planted");
    fs::create_symlink(dir / "victim", dir / "planted" / "Video Renderer-000000.png");
    const Outcome planted =
        kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), (dir / "planted").string()});
    EXPECT_TRUE(planted.exitedWith(0)) << planted.err;
    EXPECT_EQ(contentsOf(dir / "victim"), victim);
    EXPECT_TRUE(isWholePng(dir / "planted" / "Video Renderer-000000.png"));
    EXPECT_FALSE(fs::is_symlink(dir / "planted" / "Video Renderer-000000.png"));

    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    fs::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), ::geteuid() + 1, ::getegid()), 0);
    for (const char* name : {"open", "theirs"}) {
        SCOPED_TRACE(name);
        const Outcome refused =
            kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), (dir / name).string()});
        EXPECT_TRUE(refused.exitedWith(1)) << refused.status << " " << refused.err;
        EXPECT_EQ(refused.err.rfind("kelgraph: cannot write '" + (dir / name).string() + "': ", 0), 0u)
            << refused.err;
        EXPECT_TRUE(namesIn(dir / name).empty());
    }

    // The user nobody, in a folder of its own that it may not write in.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(kFramesExample, dir / "in.jiv");
    fs::permissions(dir / "in.jiv", fs::perms::owner_read | fs::perms::others_read);
    fs::copy_file(KEL_BINARY_DIR "/registry", dir / "registry");
    fs::permissions(dir / "registry",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const std::string registry = (dir / "registry").string();
    fs::create_directory(dir / "closed");
    fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_EQ(::chown((dir / "closed").c_str(), 65534, 65534), 0);
    const Outcome closed =
        kelgraphIn(dir / "runs", {"frames", (dir / "in.jiv").string(), (dir / "closed").string()}, [&] {
            ::setenv("KEL_REGISTRY", registry.c_str(), 1);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        });
    EXPECT_TRUE(closed.exitedWith(1)) << closed.status << " " << closed.err;
    EXPECT_NE(closed.err.find(std::strerror(EACCES)), std::string::npos) << closed.err;
    EXPECT_TRUE(namesIn(dir / "closed").empty());
}

// Past the frame limit the run stops with a message naming the option that raises it, and
// the frames up to the limit are there; the usage names the option.
TEST(KelgraphFramesTest, StopsAtTheFrameLimit) {
    TempDir dir;
    const Outcome limited = kelgraphIn(
        dir / "runs", {"frames", "--max-frames", "3", kFramesExample.string(), (dir / "out").string()});
    EXPECT_TRUE(limited.exitedWith(1)) << limited.status << " " << limited.err;
    EXPECT_EQ(limited.err, "kelgraph: stopped after 3 frames, the limit; --max-frames N raises it\n");
    std::vector<std::string> pictures;
    for (const std::string& name : namesIn(dir / "out"))
        if (name.ends_with(".png")) pictures.push_back(name);
    EXPECT_EQ(pictures, (std::vector<std::string>{"Video Renderer-000000.png", "Video Renderer-000001.png",
                                                  "Video Renderer-000002.png"}));
    expectOnlyWholeFrames(dir / "out");
    const Outcome raised = kelgraphIn(
        dir / "runs", {"frames", "--max-frames", "100000", kFramesExample.string(), (dir / "more").string()});
    EXPECT_TRUE(raised.exitedWith(0)) << raised.err;
    const Outcome usage = kelgraphIn(
        dir / "runs", {"frames", "--max-frames", "0", kFramesExample.string(), (dir / "none").string()});
    EXPECT_TRUE(usage.exitedWith(2));
    EXPECT_NE(usage.err.find("kelgraph frames [--max-frames N] FILE DIR"), std::string::npos) << usage.err;
}

// On a terminal the run shows how many frames are written so far, on one line; elsewhere
// it says nothing.
TEST(KelgraphFramesTest, ShowsProgressOnATerminal) {
    TempDir dir;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string side = ::ptsname(terminal);
    const Outcome outcome =
        kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), (dir / "out").string()}, [&] {
            const int peer = ::open(side.c_str(), O_RDWR | O_NOCTTY);
            if (peer < 0 || ::dup2(peer, 2) < 0) ::_exit(126);
        });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.status;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
    ::close(terminal);
    std::size_t frames = 0;
    for (const std::string& name : namesIn(dir / "out")) frames += name.ends_with(".png") ? 1 : 0;
    ASSERT_GT(frames, 0u);
    EXPECT_NE(shown.find("\rkelgraph: " + std::to_string(frames) + " frames\r\n"), std::string::npos)
        << shown;
    const Outcome quiet =
        kelgraphIn(dir / "runs", {"frames", kFramesExample.string(), (dir / "out2").string()});
    EXPECT_TRUE(quiet.exitedWith(0));
    EXPECT_EQ(quiet.err, "");
}

// A Kel file cut short and a store that may not be read are named as such, not only by their
// result code.
TEST(KelgraphProbeTest, NamesTheFault) {
    TempDir dir;
    const std::string head = contentsOf(kExample).substr(0, 100);
    std::ofstream(dir / "cut.jiv", std::ios::binary) << head;
    const Outcome cut = kelgraphIn(dir / "runs", {"probe", (dir / "cut.jiv").string()});
    EXPECT_TRUE(cut.exitedWith(1)) << cut.status;
    EXPECT_NE(
        cut.err.find("kelgraph: " + (dir / "cut.jiv").string() + ": KelFile::parse - file appears truncated"),
        std::string::npos)
        << cut.err;

    fs::copy_file(KEL_BINARY_DIR "/registry", dir / "registry");
    fs::permissions(dir / "registry",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    const std::string store = (dir / "registry").string();
    const Outcome refused = kelgraphIn(dir / "runs", {"probe", kExample.string()},
                                       [&] { ::setenv("KEL_REGISTRY", store.c_str(), 1); });
    EXPECT_TRUE(refused.exitedWith(1)) << refused.status;
    EXPECT_NE(refused.err.find("REGDB_E_READREGDB"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("kelgraph: registry store '" + store + "' is writable by group or others\n"),
              std::string::npos)
        << refused.err;
}

TEST(KelgraphProbeTest, RendersThePictureAndTextExamplesWhole) {
    TempDir dir;
    // Their pictures and text reach the video renderer through the image decoder, the text
    // filters and the video mixer; no pin is left over.
    for (const fs::path& file : {fs::path(KEL_SOURCE_DIR "/examples") / "pictures.jiv",
                                 fs::path(KEL_SOURCE_DIR "/examples") / "text.jiv", kExample}) {
        SCOPED_TRACE(file.string());
        const Outcome whole = kelgraphIn(dir / "runs", {"probe", file.string()});
        EXPECT_TRUE(whole.exitedWith(0)) << whole.err;
        EXPECT_EQ(whole.out.find("not rendered"), std::string::npos) << whole.out;
        EXPECT_EQ(whole.out.rfind(file.string() + " {", 0), 0u) << whole.out;
    }
}

}  // namespace
}  // namespace kel::graph::filters::test
