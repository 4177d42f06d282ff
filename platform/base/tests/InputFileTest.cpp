/*
 * Checks that a file is read only if it is a regular file no larger than a cap in bytes, and that
 * a refusal arrives as an InputFileError whose kind tells the cause. Reading takes one call, or an
 * opening followed by a read. The second form lets a test change the file in between, and both
 * steps are given the cap.
 */
#include "base/InputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testsupport/ScratchDir.h"

namespace {

using kel::base::InputFileError;
using kel::base::readInputFile;
using Kind = InputFileError::Kind;

class InputFileTest : public ::testing::Test {
protected:
    kel::testsupport::ScratchDir m_folder;

    // The stream is a temporary and closes at the end of its statement, so the bytes are in the
    // file before the path is returned.
    std::filesystem::path write(const char* name, const std::string& bytes) {
        const auto path = m_folder.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// Turns a refusal into its kind. A file that is read after all records a failure and yields Read,
// which none of the cases expects.
Kind kindOf(const std::filesystem::path& path, std::uint64_t cap) {
    try {
        readInputFile(path, cap);
    } catch (const InputFileError& error) {
        return error.kind();
    }
    ADD_FAILURE() << path << " was read";
    return Kind::Read;
}

TEST_F(InputFileTest, ReadsARegularFileWithinItsCap) {
    const auto path = write("a.bin", "abcdef");
    // The cap is inclusive: six bytes pass under a cap of 6, and an empty file passes even under
    // 0.
    EXPECT_EQ(readInputFile(path, 6), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_TRUE(readInputFile(write("empty", ""), 0).empty());
}

TEST_F(InputFileTest, RefusesWhatIsNotARegularFileWithinItsCap) {
    const auto fifo = m_folder.path() / "fifo";
    // A plain open of a FIFO for reading waits for a writer, and there is none here, so such an
    // open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto loop = m_folder.path() / "loop";
    // A link to itself never resolves, so the open fails with ELOOP.
    std::filesystem::create_symlink(loop, loop);
    const auto big = write("big", "1234567");
    // A sparse file far larger than the cap is refused before a byte is read.
    const auto sparse = m_folder.path() / "sparse";
    {
        std::ofstream(sparse).put('x');
        std::filesystem::resize_file(sparse, std::uint64_t{1} << 30);
    }
    const struct {
        std::filesystem::path path;
        Kind kind;
    } cases[] = {
        {m_folder.path(), Kind::NotRegular},
        {fifo, Kind::NotRegular},
        {"/dev/zero", Kind::NotRegular},
        {m_folder.path() / "missing", Kind::Open},
        {loop, Kind::Open},
        {big, Kind::TooLarge},
        {sparse, Kind::TooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(kindOf(c.path, 6), c.kind) << c.path;
}

// What is read is the opened file to its end, also bytes added after it was opened, and the cap
// holds for those too.
TEST_F(InputFileTest, ReadsAFileThatGrewAfterOpeningUpToItsCap) {
    const auto path = write("growing", "abc");
    // Three bytes are there at opening. Adding four makes 7, which fits a cap of 7 but not 6;
    // adding 100000 makes 100003, which is one too many for 100002.
    const struct {
        std::string added;
        std::uint64_t cap;
        bool read;
    } cases[] = {
        {"", 3, true},
        {"defg", 7, true},
        {std::string(100000, 'x'), 100003, true},
        {"defg", 6, false},
        {std::string(100000, 'x'), 100002, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.size());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "abc";
        // Three bytes fit each cap, so opening has to succeed. It stands outside the try, where a
        // refusal would fail the test.
        const kel::base::InputFile input = kel::base::openInputFile(path, c.cap);
        // Appending keeps the same file under the name, so the open input sees the added bytes.
        std::ofstream(path, std::ios::binary | std::ios::app) << c.added;
        const std::string expected = "abc" + c.added;
        try {
            EXPECT_EQ(readInputFile(input, path, c.cap),
                      std::vector<std::uint8_t>(expected.begin(), expected.end()));
            EXPECT_TRUE(c.read);
        } catch (const InputFileError& error) {
            EXPECT_FALSE(c.read) << error.what();
            EXPECT_EQ(error.kind(), Kind::TooLarge);
        }
    }
}

TEST_F(InputFileTest, MessagesNameTheFileAndTheReason) {
    try {
        readInputFile(m_folder.path(), 10);
        FAIL();
    } catch (const InputFileError& error) {
        EXPECT_EQ(std::string(error.what()), "'" + m_folder.path().string() + "' is not a regular file");
    }
    try {
        readInputFile(m_folder.path() / "missing", 10);
        FAIL();
    } catch (const InputFileError& error) {
        // The system's text for ENOENT is only searched for, as the rest of the message is not
        // fixed here.
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
}

}  // namespace
