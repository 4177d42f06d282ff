/*
 * Checks a read-only block of bytes whose slices share its buffer. The first test follows the
 * buffer's address and use count from the vector through a slice and back. The second tries ranges
 * at and past the end, and the last reads files under a size limit and then changes one on disk to
 * show that the block keeps its own bytes.
 */
#include "base/SharedBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/InputFile.h"
#include "testsupport/ScratchDir.h"

namespace {

using kel::base::SharedBytes;

TEST(SharedBytes, AHandedOverBufferIsNotCopiedAndSlicesShareIt) {
    std::vector<std::uint8_t> bytes{10, 11, 12, 13, 14};
    // Taken before the move: a moved vector hands over its buffer, so an equal address later
    // proves that nothing was copied.
    const std::uint8_t* const at = bytes.data();
    const SharedBytes block(std::move(bytes));
    EXPECT_EQ(block.data(), at);
    EXPECT_EQ(block.useCount(), 1);
    {
        // The arguments are offset and count, not begin and end. The slice holds a second use of
        // the buffer until this scope closes.
        const SharedBytes part = block.slice(1, 3);
        EXPECT_EQ(part.data(), at + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(part.begin(), part.end()),
                  (std::vector<std::uint8_t>{11, 12, 13}));
        EXPECT_EQ(block.useCount(), 2);
    }
    EXPECT_EQ(block.useCount(), 1);
}

TEST(SharedBytes, SlicesAndContainmentStopAtTheEnd) {
    const SharedBytes block(std::vector<std::uint8_t>(8, 1));
    struct Case {
        std::size_t offset, count;
        bool fits;
    };
    // An empty range may start at the end, 8, but not after it. The last two sums wrap, 1 +
    // SIZE_MAX to 0 and SIZE_MAX + 2 to 1, so a check that only adds offset and count would let
    // them through.
    for (const Case c : {Case{0, 8, true}, Case{8, 0, true}, Case{7, 1, true}, Case{7, 2, false},
                         Case{9, 0, false}, Case{1, SIZE_MAX, false}, Case{SIZE_MAX, 2, false}}) {
        if (c.fits) {
            EXPECT_EQ(block.slice(c.offset, c.count).size(), c.count) << c.offset << "+" << c.count;
            EXPECT_TRUE(block.contains({block.data() + c.offset, c.count})) << c.offset << "+" << c.count;
        } else {
            EXPECT_THROW(block.slice(c.offset, c.count), std::out_of_range) << c.offset << "+" << c.count;
        }
    }
    EXPECT_FALSE(block.contains({block.data() + 7, 2}));
    const std::vector<std::uint8_t> elsewhere(8, 1);
    // Containment goes by address: these eight bytes have equal values but lie in another buffer.
    EXPECT_FALSE(block.contains(elsewhere));
    EXPECT_FALSE(SharedBytes().contains(elsewhere));
}

TEST(SharedBytes, ReadsRegularFilesOnly) {
    const kel::testsupport::ScratchDir folder;
    const auto path = folder.path() / "a.bin";
    std::ofstream(path, std::ios::binary) << "file bytes";
    const SharedBytes block = SharedBytes::readFile(path, 100);
    EXPECT_EQ(std::string(block.begin(), block.end()), "file bytes");
    // Shortening or rewriting the file in place leaves the block as it was read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "new";
    EXPECT_EQ(std::string(block.begin(), block.end()), "file bytes");

    std::ofstream(folder.path() / "empty.bin", std::ios::binary).flush();
    EXPECT_TRUE(SharedBytes::readFile(folder.path() / "empty.bin", 100).empty());
    std::ofstream(folder.path() / "large.bin", std::ios::binary) << "0123456789";
    // Ten bytes against a limit of nine: a file that is too large throws and is not cut to fit.
    EXPECT_THROW(SharedBytes::readFile(folder.path() / "large.bin", 9), kel::base::InputFileError);
    EXPECT_THROW(SharedBytes::readFile(folder.path(), 100), kel::base::InputFileError);
    EXPECT_THROW(SharedBytes::readFile(folder.path() / "missing", 100), kel::base::InputFileError);
}

}  // namespace
