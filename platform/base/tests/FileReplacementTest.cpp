/*
 * Checks that files are replaced through a temporary file in the same folder, which takes the
 * target's name by a rename once its contents are written. Many tests list the scratch folder
 * afterwards to show that nothing is left beside the target, whether the replacement succeeded,
 * threw, was dropped uncommitted or was ended by a signal. The signal and lock tests fork a child
 * that does the replacing, while the parent judges how it ended and what is on disk. Commits in a
 * group hold signals back until the last rename and take turns through a flock on the folder.
 */
#include "base/FileReplacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "base/FileDescriptor.h"
#include "testsupport/FolderNames.h"

namespace kel::base {
namespace {

namespace fs = std::filesystem;

// Reads the whole file. One that cannot be opened gives an empty string, so a missing file shows
// up as a mismatch and not as an error of its own.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using kel::testsupport::namesIn;

const std::vector<std::uint8_t> kNew = {'n', 'e', 'w'};

// Each test starts with a folder that holds only target, so a listing shows exactly what a
// replacement left behind. m_target is built from m_scratch, so m_scratch has to stay declared
// before it.
class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(m_target, std::ios::binary) << "old contents"; }

    testing::ScratchDir m_scratch;
    fs::path m_target = m_scratch.path() / "target";
};

TEST_F(FileReplacementTest, ReplacesTheFileAndLeavesNothingBeside) {
    replaceFile(m_target, kNew);
    EXPECT_EQ(contentsOf(m_target), "new");
    EXPECT_EQ(namesIn(m_scratch.path()), std::vector<std::string>{"target"});

    // A new file is for its user only.
    const fs::path fresh = m_scratch.path() / "fresh";
    replaceFile(fresh, kNew);
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A document gets the mode the umask leaves when new and keeps its own when replaced, through
// either way of writing it; a link under the name lends no mode.
TEST_F(FileReplacementTest, ADocumentGetsTheUmasksModeOrKeepsItsOwn) {
    struct Case {
        const char* name;
        int existingMode;  // -1: no file yet
        mode_t mask;
        unsigned expected;
    };
    // A new document gets 0666 less the mask: 022 leaves 0644, 077 leaves 0600 and 002 leaves
    // 0664. An existing one ignores the mask, so 0604 stays 0604 even under 077, which would take
    // the read bit of others.
    const Case cases[] = {
        {"new-022", -1, 022, 0644u},     {"new-077", -1, 077, 0600u},     {"new-002", -1, 002, 0664u},
        {"kept-0640", 0640, 022, 0640u}, {"kept-0604", 0604, 077, 0604u},
    };
    FileReplaceOptions options;
    options.documentMode = true;
    for (const bool streamed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : ""));
            // The streamed round uses names of its own; otherwise its new cases would find the
            // files of the first round and keep their modes.
            const fs::path target = m_scratch.path() / (std::string(c.name) + (streamed ? "-s" : ""));
            if (c.existingMode >= 0) {
                std::ofstream(target) << "old";
                ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existingMode)), 0);
            }
            // The mask belongs to the whole process. umask returns the former one, which is put
            // back after the write so that later files are not affected.
            const mode_t before = ::umask(c.mask);
            EXPECT_EQ(currentUmask(), c.mask);
            if (streamed) {
                StreamingReplacement replacement(target, options);
                ASSERT_EQ(::write(replacement.descriptor(), "new", 3), 3);
                replacement.commit();
            } else {
                replaceFile(target, kNew, options);
            }
            ::umask(before);
            struct stat info {};
            ASSERT_EQ(::stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.expected);
            EXPECT_EQ(contentsOf(target), "new");
        }
    }
    const fs::path link = m_scratch.path() / "link";
    // 0640 differs from the 0644 expected below, so a mode taken through the link would be
    // noticed.
    ASSERT_EQ(::chmod(m_target.c_str(), 0640), 0);
    fs::create_symlink(m_target, link);
    const mode_t before = ::umask(022);
    replaceFile(link, kNew, options);
    ::umask(before);
    struct stat info {};
    // lstat looks at the name itself and does not follow it, so it can tell that the link was
    // replaced by a regular file and not written through.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(FileReplacementTest, ATargetNamedWithoutAFolderIsReplacedInTheWorkingFolder) {
    const fs::path before = fs::current_path();
    // A bare name has an empty parent path, so the temporary file has to go to the working folder.
    // That folder is shared by the whole process and is therefore set back after the call.
    fs::current_path(m_scratch.path());
    replaceFile("target", kNew);
    fs::current_path(before);
    EXPECT_EQ(contentsOf(m_target), "new");
    EXPECT_EQ(namesIn(m_scratch.path()), std::vector<std::string>{"target"});
}

TEST_F(FileReplacementTest, HooksSeeTheTemporaryFileAndMayGiveUp) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        std::string seen;
        FileReplaceOptions options;
        options.hidden = hidden;
        options.prepare = [](int file) { ASSERT_EQ(fchmod(file, 0640), 0); };
        // This hook runs once the contents are written and the target is still old. Throwing from
        // it calls off the rename, removes the temporary file and passes the exception on to the
        // caller of replaceFile.
        options.beforeRename = [&](const std::string& temporaryPath) {
            seen = temporaryPath;
            EXPECT_EQ(contentsOf(temporaryPath), "new");
            throw std::runtime_error("changed meanwhile");
        };
        EXPECT_THROW(replaceFile(m_target, kNew, options), std::runtime_error);
        EXPECT_EQ(fs::path(seen).parent_path(), m_scratch.path());
        // rfind from position 0 can match only at the start, so this tests a prefix: .target. when
        // hidden, target. when not.
        EXPECT_EQ(fs::path(seen).filename().string().rfind(hidden ? ".target." : "target.", 0), 0u) << seen;
        EXPECT_EQ(contentsOf(m_target), "old contents");
        EXPECT_EQ(namesIn(m_scratch.path()), std::vector<std::string>{"target"});
    }
}

TEST_F(FileReplacementTest, FailuresNameTheirStep) {
    try {
        replaceFile(m_scratch.path() / "missing" / "target", kNew);
        FAIL() << "replaced into a missing folder";
    } catch (const FileReplaceError& error) {
        // The temporary file is made in the target's folder, so a missing folder already fails the
        // first step.
        EXPECT_EQ(error.step(), FileReplaceError::Step::Create);
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    // A folder cannot be renamed over by a file.
    const fs::path folder = m_scratch.path() / "folder";
    fs::create_directory(folder);
    try {
        replaceFile(folder, kNew);
        FAIL() << "replaced a folder";
    } catch (const FileReplaceError& error) {
        // The temporary file can be made and written beside the folder, so the failure comes only
        // at the rename.
        EXPECT_EQ(error.step(), FileReplaceError::Step::Rename);
        EXPECT_EQ(error.code().value(), EISDIR);
        // The error still carries the temporary file's path, though the file itself is already
        // removed when the error is caught.
        EXPECT_FALSE(fs::exists(error.temporaryPath()));
    }
    EXPECT_EQ(namesIn(m_scratch.path()), (std::vector<std::string>{"folder", "target"}));
}

TEST_F(FileReplacementTest, AStreamTakesTheNameOnlyWhenCommitted) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        {
            // The inner scope ends the replacement before the checks, as its destructor has to
            // remove the temporary file when commit was not called.
            FileReplaceOptions options;
            options.hidden = true;
            StreamingReplacement replacement(m_target, options);
            ASSERT_EQ(::write(replacement.descriptor(), "streamed", 8), 8);
            EXPECT_EQ(fs::path(replacement.temporaryPath()).filename().string().rfind(".target.", 0), 0u);
            EXPECT_EQ(contentsOf(m_target), "old contents");
            if (commit) replacement.commit();
        }
        EXPECT_EQ(contentsOf(m_target), commit ? "streamed" : "old contents");
        EXPECT_EQ(namesIn(m_scratch.path()), std::vector<std::string>{"target"});
    }
}

TEST_F(FileReplacementTest, AScratchFolderGoesWithItsFiles) {
    fs::path path;
    {
        // The destructor has to delete the files as well, since a folder that is not empty cannot
        // be removed.
        ScratchFolder folder(m_target);
        path = folder.path();
        EXPECT_EQ(path.parent_path(), m_scratch.path());
        EXPECT_EQ(path.filename().string().rfind(".target.", 0), 0u);
        std::ofstream(path / "a") << "a";
        std::ofstream(path / "b") << "b";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(namesIn(m_scratch.path()), std::vector<std::string>{"target"});
}

// A program ended by a signal while several replacements and a scratch folder are under
// way leaves the target as it was and nothing beside it.
TEST_F(FileReplacementTest, SignalsRemoveEveryTemporaryFile) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        // The child reports through this pipe once all its files exist; a signal sent earlier
        // would find nothing to remove.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // The default action of SIGXFSZ dumps core, so the limit is set to zero to keep the
            // test from leaving a core file.
            const struct rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            FileReplaceOptions options;
            options.hidden = true;
            options.removeOnSignal = true;
            StreamingReplacement first(m_target, options);
            StreamingReplacement second(m_scratch.path() / "other", options);
            ScratchFolder folder(m_target);
            std::ofstream(folder.path() / "stream.wav") << "partial";
            ::write(first.descriptor(), "partial", 7);
            ::write(ready[1], "r", 1);
            // The child stays here until the signal ends it. No destructor runs, so the removal is
            // the work of the signal handling alone.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        // The parent's copy of the write end is closed by now, so if the child ends early the read
        // returns 0 and does not block.
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The four are target, the temporary files of first and second, and the scratch folder.
        ASSERT_EQ(namesIn(m_scratch.path()).size(), 4u);
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child has to die of the signal itself; a handler that cleaned up and called exit
        // would hide the cause from the waiting parent.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(namesIn(m_scratch.path()), std::vector<std::string>{"target"});
        EXPECT_EQ(contentsOf(m_target), "old contents");
    }
}

// The removal handlers held for a run of files stay installed between the files, a file's
// temporary still removed on a signal; once the last holder and file are gone, the program's
// own action is back.
TEST_F(FileReplacementTest, HeldHandlersStayBetweenFilesAndGoWithTheLastHolder) {
    // With no new action given, sigaction only reports the current one.
    const auto handlerOf = [](int signal) {
        struct sigaction action {};
        ::sigaction(signal, nullptr, &action);
        return action.sa_handler;
    };
    // The plus turns the lambda into a plain function pointer, which can be compared with
    // sa_handler.
    const auto own = +[](int) {};
    struct sigaction mine {};
    mine.sa_handler = own;
    struct sigaction previous {};
    // With a handler of the test's own in place, its return can be told apart from a mere reset to
    // the default action.
    ASSERT_EQ(::sigaction(SIGHUP, &mine, &previous), 0);
    FileReplaceOptions options;
    options.removeOnSignal = true;
    {
        // The optional lets the test give up the hold in the middle of the scope, while a
        // replacement is still pending.
        std::optional<SignalHandlersHeld> held(std::in_place);
        EXPECT_NE(handlerOf(SIGHUP), own);
        // This replacement uses the handlers too, and its end must not take them away while held
        // exists.
        replaceFile(m_target, kNew, options);
        EXPECT_NE(handlerOf(SIGHUP), own);
        // It is opened before held is reset, so the handlers pass from one user to the other
        // without a gap.
        StreamingReplacement pending(m_scratch.path() / "other", options);
        held.reset();
        // The pending file still needs them.
        EXPECT_NE(handlerOf(SIGHUP), own);
    }
    // Leaving the scope destroyed the uncommitted replacement, the last user of the handlers.
    EXPECT_EQ(handlerOf(SIGHUP), own);
    EXPECT_EQ(namesIn(m_scratch.path()), std::vector<std::string>{"target"});
    ::sigaction(SIGHUP, &previous, nullptr);
}

// Whether process pid waits in flock now, or has ended; waits for either for up to a minute.
bool waitsInFlock(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The kernel's syscall file starts with the number of the call a process is blocked in. The
    // space ends the number: on x86-64 flock is 73, and without it 730 would match as well.
    const std::string flock = std::to_string(SYS_flock) + " ";
    while (std::chrono::steady_clock::now() < deadline) {
        if (contentsOf("/proc/" + std::to_string(pid) + "/syscall").starts_with(flock)) return true;
        // An ended child is reaped here, so a caller that gets false must not count on waiting for
        // it again.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A signal that comes between the renames of a group of commits ends the program only after
// the last: both files are new, nothing is left beside them.
TEST_F(FileReplacementTest, ASignalAmidAGroupCommitComesAfterTheLastRename) {
    const fs::path other = m_scratch.path() / "other";
    std::ofstream(other, std::ios::binary) << "old other";
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        // The round before committed new contents, so the old ones are put back first.
        std::ofstream(m_target, std::ios::binary) << "old contents";
        const pid_t child = ::fork();
        if (child == 0) {
            FileReplaceOptions options;
            options.removeOnSignal = true;
            StreamingReplacement first(m_target, options);
            StreamingReplacement second(other, options);
            ::write(first.descriptor(), "new", 3);
            ::write(second.descriptor(), "new other", 9);
            {
                // The signal sent between the commits has to take effect when group ends, before
                // _exit is reached. If it were lost, the child would exit normally and the
                // parent's check for a signal would fail.
                const CommitGroup group(m_target);
                first.commit();
                ::kill(::getpid(), signal);
                second.commit();
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(contentsOf(m_target), "new");
        EXPECT_EQ(contentsOf(other), "new other");
        EXPECT_EQ(namesIn(m_scratch.path()), (std::vector<std::string>{"other", "target"}));
    }
}

// A group commit waits while another holds the folder's lock, and commits once it is free.
TEST_F(FileReplacementTest, AGroupCommitWaitsForTheFolderLock) {
    FileDescriptor folder(::open(m_scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
    // A flock belongs to the open file, which the child shares after the fork. Closing the child's
    // copy does not release it, so the parent keeps the lock and the child has to wait for it.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(folder.get());
        StreamingReplacement replacement(m_target, {});
        ::write(replacement.descriptor(), "new", 3);
        const CommitGroup group(m_target);
        replacement.commit();
        ::_exit(0);
    }
    // Only once the child is seen waiting do the old contents prove anything; before that it might
    // just not have got so far.
    ASSERT_TRUE(waitsInFlock(child));
    EXPECT_EQ(contentsOf(m_target), "old contents");
    ::flock(folder.get(), LOCK_UN);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contentsOf(m_target), "new");
}

}  // namespace
}  // namespace kel::base
