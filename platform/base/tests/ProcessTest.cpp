#include "base/Process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "testsupport/ScratchDir.h"

namespace kel::base {
namespace {

const std::string kEcho = std::string(KEL_BINARY_DIR) + "/bin/kelbase_argv_echo";

std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

TEST(ProcessTest, PassesEveryArgumentLiterally) {
    const std::vector<std::string> arguments = {
        "plain",
        "with space",
        "  leading and trailing  ",
        "\"double\" quotes",
        "'single'",
        "semi;colon",
        "a && b",
        "$(touch /tmp/x)",
        "`id`",
        "*",
        "back\\slash",
        "new\nline",
        "",
        "-d",
        "176x208",
    };
    std::vector<std::string> argv{kEcho, "0"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = Process::start(argv, CaptureOutput::Yes);
    EXPECT_EQ(process->wait(), 0);
    EXPECT_EQ(splitNul(process->standardOutput()), arguments);
    EXPECT_EQ(process->standardError(), "err");
}

TEST(ProcessTest, ReportsExitCodes) {
    for (int code : {0, 1, 42, 255}) {
        auto process = Process::start({kEcho, std::to_string(code)}, CaptureOutput::Yes);
        EXPECT_EQ(process->wait(), code);
        EXPECT_EQ(process->wait(), code);  // asking again gives the same
    }
    auto killed = Process::start({kEcho, "kill"});
    EXPECT_EQ(killed->wait(), -SIGKILL);
}

TEST(ProcessTest, CollectsLargeOutputOnBothStreamsWithoutStalling) {
    constexpr std::size_t kBytes = 300000;  // several times a pipe's buffer
    auto process = Process::start({kEcho, "flood", std::to_string(kBytes)}, CaptureOutput::Yes);
    EXPECT_EQ(process->wait(), 0);
    EXPECT_EQ(process->standardOutput().size(), kBytes);
    EXPECT_EQ(process->standardError().size(), kBytes);
}

TEST(ProcessTest, RefusesWhatCannotBeStarted) {
    EXPECT_THROW(Process::start({}), std::invalid_argument);
    EXPECT_THROW(Process::start({kEcho, std::string("a\0b", 3)}), std::invalid_argument);
    std::vector<std::string> missing{KEL_BINARY_DIR};
    missing.front() += "/bin/no_such_program";
    EXPECT_THROW(Process::start(missing), std::system_error);
    // A bare name is not looked up in PATH.
    EXPECT_THROW(Process::start({"true"}), std::system_error);
}

}  // namespace
// Every test program, however it is started, runs without a sound device or a display, and
// so do the programs it starts.
TEST(TestEnvironment, NeedsNoSoundDeviceOrDisplay) {
    ASSERT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
    ASSERT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr);
    EXPECT_STRNE(std::getenv("SDL_AUDIODRIVER"), "");
    EXPECT_STRNE(std::getenv("QT_QPA_PLATFORM"), "");
}

// What the tests, the libraries and the programs started leave in the temporary and runtime
// folders goes with the run folder.
TEST(TestEnvironment, TemporaryAndRuntimeFoldersAreInTheRunFolder) {
    const std::filesystem::path run = testsupport::runFolder();
    ASSERT_NE(std::getenv("TMPDIR"), nullptr);
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    EXPECT_EQ(std::filesystem::path(std::getenv("TMPDIR")), run / "tmp");
    EXPECT_EQ(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")), run / "run");
    EXPECT_TRUE(std::filesystem::is_directory(run / "tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(run / "run"));
}

}  // namespace kel::base
