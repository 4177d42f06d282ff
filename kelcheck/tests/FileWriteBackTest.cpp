// Reading files and replacing them: what is read, and that a file changed by
// someone else between the read and the replacement is left as they left it.

#include "FileWriteBack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KelCheckFixtures.h"
#include "testsupport/FolderNames.h"

namespace kelcheck_file_write_back_test {

using namespace kel::check;
using namespace kel::model;

namespace fs = std::filesystem;

namespace {

using namespace kelchecktest;

using kel::testsupport::namesIn;

// Exercises reading and replacing directly, without the program around them. A test reads a file
// through readRegularFile, keeps the identity that came with the bytes and hands it to
// writeFileAtomically, which must refuse when the path no longer matches it. The hook runs after
// the replacement has been written and before it takes the file's place, so a test can look at the
// temporary file or change the original at that moment.
void overwrite(const std::string& path, const KelBytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class HookScope {
public:
    explicit HookScope(std::function<void(const std::string&)> hook) {
        setBeforeReplaceHook(std::move(hook));
    }
    // The hook outlives the test unless it is cleared, and it refers to local variables of the
    // test that set it.
    ~HookScope() { setBeforeReplaceHook({}); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
};

TEST(FileWriteBack, ReadsOnlyRegularFiles) {
    ScratchFolder folder;
    const KelBytes bytes = cleanFile();
    const std::string path = folder.write("song.jiv", bytes);
    const std::optional<InputFile> input = readRegularFile(path);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->bytes, bytes);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(input->identity.inode, status.st_ino);
    EXPECT_EQ(input->identity.size, static_cast<std::int64_t>(bytes.size()));

    // Neither read nor waited for.
    const std::string fifo = (folder.path() / "pipe.jiv").string();
    // Opening a FIFO for reading normally blocks until a writer comes, so the test would hang here
    // if the reader waited.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readRegularFile(fifo));
    EXPECT_FALSE(readRegularFile("/dev/zero"));
    EXPECT_FALSE(readRegularFile("/dev/null"));
}

// Refused by its size, before a byte is read (the file is sparse, and reading it
// whole would take gigabytes).
TEST(FileWriteBack, FileAboveTheLargestKelFileIsRefusedUnread) {
    ScratchFolder folder;
    const std::string path = folder.write("huge.jiv", cleanFile());
    // This makes 4,294,975,488 bytes, 8 KiB past 2^32, with a well-formed file at the front, so
    // the content gives no reason to refuse it.
    ASSERT_EQ(::truncate(path.c_str(), (std::int64_t{1} << 32) + 8192), 0);
    try {
        readRegularFile(path);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "unable to read input file '" + path + "' - File too large");
    }
}

TEST(FileWriteBack, ReplacesAnUnchangedFile) {
    ScratchFolder folder;
    const std::string path = folder.write("song.jiv", cleanFile());
    const InputFile input = readRegularFile(path).value();
    std::string temporary;
    // The name is caught here because the temporary file is gone from the folder once the call
    // returns.
    HookScope hook([&](const std::string& name) { temporary = name; });
    const KelBytes repaired = extraEndOfTrack();
    writeFileAtomically(path, repaired, input.identity);
    EXPECT_EQ(ScratchFolder::read(path), repaired);
    // The replacement was hidden beside the file.
    EXPECT_EQ(fs::path(temporary).parent_path(), folder.path());
    EXPECT_TRUE(fs::path(temporary).filename().string().starts_with(".song.jiv."));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"song.jiv"});
}

TEST(FileWriteBack, FileChangedAfterTheReadIsLeftAlone) {
    struct Change {
        const char* name;
        std::function<void(const std::string& path)> make;
        KelBytes expected;
    };
    const KelBytes read = cleanFile();
    KelBytes longer = read;
    longer.push_back(0);
    // The cases differ in what gives them away: a longer file, another inode with the same bytes,
    // and the same inode and bytes with a later modification time. Comparing contents would miss
    // the last two.
    const Change changes[] = {
        {"written in place", [&](const std::string& path) { overwrite(path, longer); }, longer},
        {"replaced by another file",
         [&](const std::string& path) {
             const std::string other = path + ".new";
             overwrite(other, read);
             // A failed assertion in here leaves only the lambda, not the test around it.
             ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
         },
         read},
        {"touched",
         [&](const std::string& path) {
             struct stat status {};
             ASSERT_EQ(::stat(path.c_str(), &status), 0);
             timespec times[2] = {status.st_atim, status.st_mtim};
             // Index 1 is the modification time; index 0 hands the access time back as it was.
             times[1].tv_sec += 1;
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         read},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ScratchFolder folder;
        const std::string path = folder.write("song.jiv", read);
        const InputFile input = readRegularFile(path).value();
        bool replacementExisted = false;
        HookScope hook([&](const std::string& temporary) {
            // Also proves that the hook ran, and that it ran while the replacement was already on
            // disk.
            replacementExisted = fs::exists(temporary);
            change.make(path);
        });
        try {
            writeFileAtomically(path, extraEndOfTrack(), input.identity);
            ADD_FAILURE() << "replaced";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "unable to write output file '" + path + "' - the file was changed after it was read");
        }
        EXPECT_TRUE(replacementExisted);
        EXPECT_EQ(ScratchFolder::read(path), change.expected);
        // A refused replacement must take its temporary file away with it.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"song.jiv"});
    }
}

}  // namespace

}  // namespace kelcheck_file_write_back_test
