/*
 * Checks temporary files against a real file system: where they are created, with which
 * permissions, who deletes them, and which folders and names are refused. The fixture points
 * TMPDIR at a scratch folder, so the per-user folder and everything in it stay inside the test's
 * own area. Several tests prepare that folder in a bad state before the first create and then look
 * at the result on disk. The tests for leftovers and signals fork children, because they need a
 * process id that is gone and a process that a signal may end.
 */
#include "base/TempFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <fstream>
#include <iterator>
#include <system_error>

#include "TestSupport.h"

namespace kel::base {
namespace {

namespace fs = std::filesystem;

// The member order matters: the TMPDIR override reads the path of the scratch folder, so that
// folder has to be constructed first, and it is destroyed last. XDG_RUNTIME_DIR is unset because
// it would otherwise decide the location.
class TempFileTest : public ::testing::Test {
protected:
    fs::path userFolder() const { return m_scratch.path() / ("kel-" + std::to_string(geteuid())); }

    testing::ScratchDir m_scratch;
    testing::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", std::nullopt};
    testing::ScopedEnv m_tmpdir{"TMPDIR", m_scratch.path().string()};
};

// lstat reports on a symbolic link itself instead of following it. The mask drops the file type
// and keeps the permission bits along with set-user-id, set-group-id and sticky, so a stray
// special bit also fails the comparison. If lstat fails, the failure is recorded and the result is
// 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(TempFileTest, CreatesDistinctPrivateFilesWithThePrefix) {
    for (const char* prefix : {"kel", "plyr", "adpcm", "cmp", "~~"}) {
        auto first = TempFile::create(prefix);
        auto second = TempFile::create(prefix);
        EXPECT_NE(first->path(), second->path());
        for (const auto* file : {first.get(), second.get()}) {
            EXPECT_EQ(file->path().parent_path(), userFolder());
            EXPECT_TRUE(file->path().filename().string().starts_with(prefix)) << file->path();
            EXPECT_EQ(modeOf(file->path()), 0600u);
        }
    }
    EXPECT_EQ(modeOf(userFolder()), 0700u);
}

TEST_F(TempFileTest, KeepsTheSuffixAndWritesThroughTheDescriptor) {
    auto file = TempFile::create("kel", ".jiv");
    EXPECT_EQ(file->path().extension(), ".jiv");
    const std::uint8_t bytes[] = {'l', 'u', 'd', 'o', 0, 1, 2};
    file->write(bytes);
    file->close();
    std::ifstream in(file->path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The explicit length is needed because the content holds a NUL, at which a plain literal
    // would end after "ludo".
    EXPECT_EQ(content, std::string("ludo\0\1\2", 7));
}

TEST_F(TempFileTest, CreatorDeletesUnlessReleased) {
    fs::path deleted, kept;
    {
        auto file = TempFile::create("cmp");
        deleted = file->path();
        auto handedOver = TempFile::create("~~");
        // release ends the deletion duty but leaves the file in place, so the test has to remove
        // it itself.
        kept = handedOver->release();
        EXPECT_TRUE(fs::exists(deleted));
    }
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_TRUE(fs::exists(kept));
    fs::remove(kept);
}

TEST_F(TempFileTest, RefusesFolderOpenToOthers) {
    // Each mode gives something to the group or to others, and 0750 and 0705 do so without write
    // access: being readable is already enough for a refusal.
    for (mode_t mode : {0770, 0707, 0750, 0705}) {
        fs::create_directory(userFolder());
        // The mode is set by chmod because the one given at creation is narrowed by the umask.
        ASSERT_EQ(chmod(userFolder().c_str(), mode), 0);
        EXPECT_THROW(TempFile::create("kel"), std::system_error) << std::oct << mode;
        fs::remove_all(userFolder());
    }
}

TEST_F(TempFileTest, RefusesSymbolicLinkInPlaceOfTheFolder) {
    fs::path elsewhere = m_scratch.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // The target is private and belongs to the same user, so only the link itself can be the
    // reason for the refusal.
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(elsewhere, userFolder());
    EXPECT_THROW(TempFile::create("kel"), std::system_error);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Another user who made the folder first (or a link under its name) does not stop us: a fresh
// private folder beside it takes the files, for the rest of the process.
TEST_F(TempFileTest, FallsBackToAFreshFolderWhereAnotherUserMadeOurs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    fs::create_directory(m_scratch.path() / "theirs");
    fs::create_directory(userFolder());
    chmod(userFolder().c_str(), 0700);
    ASSERT_EQ(chown(userFolder().c_str(), 65534, 65534), 0);
    const fs::path link = m_scratch.path() / "linked" / ("kel-" + std::to_string(geteuid()));
    fs::create_directory(link.parent_path());
    fs::create_directory_symlink(m_scratch.path() / "theirs", link);
    // lchown changes the owner of the link; chown would follow it and give away the target.
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    for (const fs::path& taken : {userFolder(), link}) {
        SCOPED_TRACE(taken);
        // Replaces the fixture's TMPDIR for this round, so that the folder already taken is the
        // one create tries first.
        testing::ScopedEnv tmpdir("TMPDIR", taken.parent_path().string());
        ::testing::internal::CaptureStderr();
        std::unique_ptr<TempFile> file;
        ASSERT_NO_THROW(file = TempFile::create("kel"));
        const std::string message = ::testing::internal::GetCapturedStderr();
        const fs::path folder = file->path().parent_path();
        EXPECT_NE(folder, taken);
        EXPECT_EQ(folder.parent_path(), taken.parent_path());
        EXPECT_TRUE(folder.filename().string().starts_with(taken.filename().string() + "."));
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_NE(message.find(taken.string() + " belongs to another user"), std::string::npos) << message;
        // Later calls must stay with the fallback folder instead of making a new one each time.
        EXPECT_EQ(TempFile::directory(), folder);
        // Nothing may have been written through the link into its target.
        EXPECT_TRUE(fs::is_empty(m_scratch.path() / "theirs"));
    }
}

TEST_F(TempFileTest, UsesTheRuntimeFolderWhereSet) {
    const fs::path runtime = m_scratch.path() / "runtime";
    fs::create_directory(runtime);
    testing::ScopedEnv set("XDG_RUNTIME_DIR", runtime.string());
    auto file = TempFile::create("kel");
    EXPECT_EQ(file->path().parent_path(), runtime / ("kel-" + std::to_string(geteuid())));
}

// A file of a process that is gone and older than a day is removed; one of a running process,
// a young one, one of another user and one named otherwise stay.
TEST_F(TempFileTest, RemovesOnlyLeftoversOfProcessesThatAreGone) {
    const fs::path folder = TempFile::directory();
    const pid_t gone = fork();
    // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
    // the test process.
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Until it is reaped, an ended child remains as a zombie that still holds its process id, so
    // the id counts as gone only after this.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const auto make = [&](const std::string& name, bool old) {
        std::ofstream(folder / name) << "x";
        if (old) {
            // UTIME_OMIT leaves the access time alone; the modification time goes back 172800
            // seconds, two days, well past the limit of one.
            const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 2 * 86400, 0}};
            EXPECT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
        }
        return folder / name;
    };
    // The parent process serves as the running one, being alive and different from the test
    // process itself.
    const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
    const fs::path leftover = make("cmp." + dead + ".AbCdEf.jiv", true);
    const fs::path running = make("cmp." + alive + ".AbCdEf.jiv", true);
    const fs::path young = make("cmp." + dead + ".GhIjKl.jiv", false);
    const fs::path unnamed = make("cmpAbCdEf.jiv", true);
    const fs::path theirs = make("plyr." + dead + ".MnOpQr", true);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    }
    // Only root can give a file away. Without root, theirs remains an ordinary leftover of the
    // same user and goes too, which makes 2 instead of 1.
    EXPECT_EQ(TempFile::removeLeftovers(), geteuid() == 0 ? 1 : 2);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(unnamed));
    EXPECT_EQ(fs::exists(theirs), geteuid() == 0);
}

// Once asked for, a signal that ends the program removes its temporary files.
TEST_F(TempFileTest, ASignalRemovesTheFilesOnceAskedFor) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            // Called in the child only, so the signal handling of the test process stays as it
            // was.
            TempFile::removeOnSignals();
            auto file = TempFile::create("cmp", ".jiv");
            const std::string path = file->path().string() + "\n";
            // The message carries the path and also tells the parent that the file exists and the
            // signal set-up is done; a signal sent earlier could end the child before there is
            // anything to remove.
            if (write(ready[1], path.data(), path.size()) < 0) _exit(1);
            for (;;) pause();
        }
        // With its own write end closed, the parent's read returns 0 if the child dies early,
        // instead of blocking forever.
        close(ready[1]);
        char buffer[4096];
        const ssize_t got = read(ready[0], buffer, sizeof buffer);
        close(ready[0]);
        ASSERT_GT(got, 1);
        // Drops the newline that the child put after the path.
        const fs::path path(std::string(buffer, static_cast<std::size_t>(got) - 1));
        EXPECT_TRUE(fs::exists(path));
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must still die from the signal itself, so that its parent sees the true cause
        // and not a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(TempFileTest, RefusesNamesThatLeaveTheFolder) {
    EXPECT_THROW(TempFile::create("../kel"), std::invalid_argument);
    EXPECT_THROW(TempFile::create("kel", "/x"), std::invalid_argument);
    // The length is given so that the NUL is part of the prefix; a C call would see the name end
    // at "k".
    EXPECT_THROW(TempFile::create(std::string_view("k\0l", 3)), std::invalid_argument);
}

}  // namespace
}  // namespace kel::base
