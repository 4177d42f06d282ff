// kelforge-cli's files: every command refuses special inputs (a FIFO, a device, a folder) and
// inputs past its caps before reading them, never writes an output over an input or over
// another output (also through links), and writes a Kel file and its workspace as a pair or
// not at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelforgecli/KelBuildRequest.h"
#include "testsupport/ScratchDir.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

// The stream is closed at the end of the statement, so the content is complete when a command
// reads the file next.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Gives each test its own folder with a description, a Kel file and its workspace already in
// place. The tests that list the folder at the end count on exactly these three names, so a file
// added here must be added there.
class CliFiles : public testing::Test {
protected:
    void SetUp() override {
        writeText(dir("layout.txt"), "text \"Hi\" at 100\n");
        // If this first build fails, googletest does not run the body of the test, so the tests
        // can take both files as given.
        ASSERT_EQ(run({"build", dir("good.jiv"), "--workspace", dir("good.kfp"), "text", "Hi"}).exitCode, 0);
    }
    // Returns a string because the commands take their words as strings. The name is joined
    // without being tidied, which lets a test pass "./x.jiv" on purpose.
    std::string dir(const std::string& name) const { return (m_dir.path() / name).string(); }

    kel::testsupport::ScratchDir m_dir{"cli-files"};
};

// Gives a FIFO, a device, a folder and a file that is too large to the commands that read files,
// and expects the same error number with the fitting reason, and no output.
TEST_F(CliFiles, SpecialAndOversizedInputsAreRefusedUnread) {
    const std::string fifo = dir("fifo");
    // A plain open of a FIFO for reading blocks until a writer comes, and none comes here, so a
    // command that did so would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = m_dir.path().string();
    // A sparse file past every cap: refused by its size, not read.
    const std::string large = dir("large.bin");
    {
        std::ofstream(large, std::ios::binary) << "MThd";
        // Growing the file adds no written data, so it takes next to no space on file systems with
        // sparse files. Its first bytes are those of a MIDI file, so the beginning gives no reason
        // for refusal.
        std::filesystem::resize_file(large, kMaxWorkspaceBytes + 1);
    }
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::string out = dir("out.jiv");
    // The one large file is measured against a different cap depending on how it is named: as a
    // song, a sound, a description, a Kel file or a workspace. /dev/zero has no end, so reading it
    // before checking would not finish.
    const std::vector<Case> cases = {
        {{"build", out, "midi", fifo}, "is not a regular file (a FIFO, device or socket)"},
        {{"build", out, "wave", fifo}, "is not a regular file (a FIFO, device or socket)"},
        {{"build", out, "--from", fifo}, "is not a regular file (a FIFO, device or socket)"},
        {{"build", out, "--from", "/dev/zero"}, "is not a regular file (a FIFO, device or socket)"},
        {{"import", fifo}, "is not a regular file (a FIFO, device or socket)"},
        {{"print", fifo}, "is not a regular file (a FIFO, device or socket)"},
        {{"export", fifo, out}, "is not a regular file (a FIFO, device or socket)"},
        {{"build", out, "midi", folder}, "is not a regular file (a folder)"},
        {{"import", folder}, "is not a regular file (a folder)"},
        {{"print", folder}, "is not a regular file (a folder)"},
        {{"build", out, "midi", large}, "is larger than " + std::to_string(kMaxMidiBytes) + " bytes"},
        {{"build", out, "wave", large}, "is larger than " + std::to_string(kMaxWaveBytes) + " bytes"},
        {{"build", out, "--from", large},
         "is larger than " + std::to_string(kMaxDescriptionBytes) + " bytes"},
        {{"import", large}, "is larger than " + std::to_string(kMaxKelBytes) + " bytes"},
        {{"print", large}, "is larger than " + std::to_string(kMaxWorkspaceBytes) + " bytes"},
        {{"build", out, "midi", dir("missing.mid")}, "No such file or directory"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        const std::string what = c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_EQ(r.err.rfind("ERROR: 69015 kelforge-cli> cannot read: '", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << what << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << what;
    }
}

// Names one file twice in a command, directly or through links, and expects a refusal that leaves
// the files as they were.
TEST_F(CliFiles, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
    const std::string layout = dir("layout.txt");
    const std::string workspace = dir("good.kfp");
    const std::string kel = dir("good.jiv");
    // The symbolic link has another path but leads to the description, so writing to it would
    // overwrite the input.
    ASSERT_EQ(::symlink(layout.c_str(), dir("soft.txt").c_str()), 0);
    // A hard link is a second name for the same file and resolves to its own path, so comparing
    // paths cannot find it; the files themselves have to be compared.
    ASSERT_EQ(::link(kel.c_str(), dir("hard.jiv").c_str()), 0);
    const Bytes layoutBefore = readFile(layout);
    const Bytes workspaceBefore = readFile(workspace);
    const Bytes kelBefore = readFile(kel);

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // x.jiv does not exist yet, so "./x.jiv" has to be recognised from the path alone. An output
    // that equals an input "is the input", and two equal outputs "are the same file"; both have
    // the number 69040.
    const std::vector<Case> cases = {
        {{"build", dir("x.jiv"), "--workspace", dir("x.jiv"), "text", "Hi"}, "are the same file"},
        {{"build", dir("x.jiv"), "--workspace", dir("./x.jiv"), "text", "Hi"}, "are the same file"},
        {{"build", layout, "--from", layout}, "is the input"},
        {{"build", dir("soft.txt"), "--from", layout}, "is the input"},
        {{"build", dir("x.jiv"), "--workspace", dir("soft.txt"), "--from", layout}, "is the input"},
        {{"import", kel, "-o", kel}, "is the input"},
        {{"import", kel, "-o", dir("hard.jiv")}, "is the input"},
        {{"import", kel, "--workspace", dir("y.kfp"), "-o", dir("y.kfp")}, "are the same file"},
        {{"export", workspace, workspace}, "is the input"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_EQ(r.err.rfind("ERROR: 69040 ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << what << ": " << r.err;
    }
    // These checks come after all the cases, so a change made by any one of them would be seen
    // here.
    EXPECT_EQ(readFile(layout), layoutBefore);
    EXPECT_EQ(readFile(workspace), workspaceBefore);
    EXPECT_EQ(readFile(kel), kelBefore);
    EXPECT_FALSE(std::filesystem::exists(dir("x.jiv")));
    EXPECT_FALSE(std::filesystem::exists(dir("y.kfp")));
}

// Asks for a workspace that cannot be written and checks that the Kel file of the same command is
// neither replaced nor created.
TEST_F(CliFiles, AKelFileAndItsWorkspaceAreWrittenTogetherOrNotAtAll) {
    const std::string kel = dir("good.jiv");
    const Bytes before = readFile(kel);
    // A folder already has the workspace's name, and a file cannot be renamed over a folder. This
    // fails at the target itself, unlike the missing parent folder in the other cases.
    std::filesystem::create_directory(dir("folder.kfp"));
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The workspace cannot be written: the Kel file stays as it was.
    const std::vector<Case> cases = {
        {{"build", kel, "--workspace", dir("missing/w.kfp"), "text", "Other"}, "missing/w.kfp"},
        {{"build", kel, "--workspace", dir("folder.kfp"), "text", "Other"}, "(it is a folder)"},
        {{"build", dir("new.jiv"), "--workspace", dir("missing/w.kfp"), "text", "Other"}, "missing/w.kfp"},
        {{"import", kel, "--workspace", dir("missing/w.kfp"), "-o", dir("new.jiv")}, "missing/w.kfp"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_EQ(r.err.rfind("ERROR: 69018 kelforge-cli> cannot write ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << what << ": " << r.err;
        // The text would have been "Other", so a Kel file written before the workspace failed
        // would differ from the bytes kept at the start.
        EXPECT_EQ(readFile(kel), before) << what;
        EXPECT_FALSE(std::filesystem::exists(dir("new.jiv"))) << what;
    }
    // Nothing is left beside the targets.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The full list of names is compared, so a temporary file left by any of the failed commands
    // would show up as an extra one.
    EXPECT_EQ(names, (std::vector<std::string>{"folder.kfp", "good.jiv", "good.kfp", "layout.txt"}));
}

// A Kel file built alone goes to its file as it is laid out: the bytes of the one built with a
// workspace; a target that cannot be made is told, and nothing is left beside it.
TEST_F(CliFiles, AKelFileBuiltAloneIsWrittenAsItIsLaidOut) {
    // The date is given, so the two builds compared below cannot differ by a date that was filled
    // in.
    const std::vector<std::string> items = {"--date", "1", "2", "2020", "text", "Hi", "at", "100"};
    // The arguments come in by value because the common words are added to the end of that copy.
    const auto build = [&](std::vector<std::string> args) {
        args.insert(args.end(), items.begin(), items.end());
        return run(args);
    };
    ASSERT_EQ(build({"build", dir("pair.jiv"), "--workspace", dir("pair.kfp")}).exitCode, 0);
    const CliRun alone = build({"build", dir("alone.jiv")});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const Bytes bytes = readFile(dir("alone.jiv"));
    // Both ways of writing, alone and as a pair, must give the same bytes for the same words.
    EXPECT_EQ(bytes, readFile(dir("pair.jiv")));
    // The size reported must be the size found on disk, so the file has to be complete when the
    // message is printed.
    EXPECT_NE(alone.out.find("wrote " + dir("alone.jiv") + " (" + std::to_string(bytes.size()) + " bytes)"),
              std::string::npos)
        << alone.out;

    // The parent folder does not exist, and the build reports that it cannot write there; the list
    // of names below shows that it did not make the folder either.
    const CliRun missing = build({"build", dir("missing/new.jiv")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err.rfind("ERROR: 69018 kelforge-cli> cannot write " + dir("missing/new.jiv"), 0), 0u)
        << missing.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alone.jiv", "good.jiv", "good.kfp", "layout.txt", "pair.jiv",
                                               "pair.kfp"}));
}

// A build of a Kel file and its workspace renames the pair as one step under the lock of the
// folder: while another holds it, neither file is replaced, and a second build of the same pair
// waits for the first.
TEST_F(CliFiles, APairIsCommittedUnderTheFolderLock) {
    // The test holds the folder's lock, starts a build in a child process, waits until that child
    // is stuck on the lock, and looks at both files before and after letting go.
    const std::string kel = dir("good.jiv"), workspace = dir("good.kfp");
    const Bytes kelBefore = readFile(kel), workspaceBefore = readFile(workspace);
    // The lock is taken on the folder itself, for which a descriptor opened for reading is enough.
    const int folder = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    // The child ends with _exit, so it does not return into googletest or run the destructors of
    // the fixture, which belong to the parent. A lock of flock belongs to the open file, so a
    // fresh open of the folder in the child competes with this one.
    const pid_t child = ::fork();
    if (child == 0) {
        // Not the test's lock: the build takes one of its own.
        ::close(folder);
        ::_exit(run({"build", kel, "--workspace", workspace, "text", "Other"}).exitCode);
    }
    // The build waits in flock, or (without the lock) has ended.
    const std::string flock = std::to_string(SYS_flock) + " ";
    // The deadline keeps the test from waiting forever if the child neither reaches the lock nor
    // ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waiting = false;
    int status = 0;
    bool ended = false;
    while (!waiting && !ended && std::chrono::steady_clock::now() < deadline) {
        // The file is opened anew in each round to get the current state. Its first field is the
        // number of the system call in which the process is blocked.
        std::ifstream in("/proc/" + std::to_string(child) + "/syscall");
        std::string line;
        std::getline(in, line);
        // The text compared ends in a space, so a longer number that starts with the same digits
        // does not match.
        waiting = line.starts_with(flock);
        // With WNOHANG the call returns 0 while the child runs and its id once it has ended. In
        // the second case the child has been collected, and "ended" stops the test from waiting
        // for it again below.
        ended = !waiting && ::waitpid(child, &status, WNOHANG) == child;
        if (!waiting && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // This does not stop the test on failure, because the lock must still be released and the
    // child still be collected.
    EXPECT_TRUE(waiting);
    // The child is blocked at this point, so unchanged bytes mean that it replaced neither file
    // before it had the lock.
    EXPECT_EQ(readFile(kel), kelBefore);
    EXPECT_EQ(readFile(workspace), workspaceBefore);
    ::flock(folder, LOCK_UN);
    ::close(folder);
    // With the lock released the build can go on, and this waits for it to end. The status comes
    // from here or from the loop above, whichever collected the child.
    if (!ended) {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Both files must have changed by now, which shows that the waiting build went on to replace
    // the pair and did not give up.
    EXPECT_NE(readFile(kel), kelBefore);
    EXPECT_NE(readFile(workspace), workspaceBefore);
}

}  // namespace
}  // namespace kel::forge::cli
