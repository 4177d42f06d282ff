// The video frames' files written on worker threads: each name holds the bytes its own frame
// encodes to, whatever order the workers finish in and however the frames repeat; the first file
// that cannot be written fails the run, nothing handed over after it is written, and no hidden
// or cut file is left.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FrameFiles.h"
#include "Support.h"
#include "base/HResult.h"
#include "base/PngWriter.h"

namespace kel::graph::filters {
namespace {

namespace fs = std::filesystem;
using kel::base::HRESULT;
using kel::base::hresultFromErrno;
using kel::base::S_OK;
using test::readBytes;
using test::TempDir;

struct Picture {
    int width, height;
    bool alpha;
    std::vector<std::uint32_t> pixels;
    base::PngPicture view() const { return {pixels.data(), width, height, alpha}; }
};

Picture drawn(int width, int height, bool alpha, std::uint32_t seed) {
    Picture picture{width, height, alpha, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back((x / 3 + y / 2) % 2 == 0 ? 0xFF000000u | seed
                                                              : 0x80000000u | std::uint32_t(x * 7 + y));
    return picture;
}

std::vector<std::uint8_t> encoded(const Picture& picture) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(base::encodePng(picture.view(), base::PngCompression::Fast, bytes));
    return bytes;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string frameName(int number) {
    return "frame-" + std::to_string(number) + ".png";
}

// Runs of equal frames, a frame back after another, one that differs only in alpha, in size, in
// its last pixel: every file is what its frame alone encodes to, with the workers and without.
TEST(FrameFileThreadsTest, EachFileHoldsItsOwnFrame) {
    std::vector<Picture> pictures = {drawn(16, 8, false, 0x102030), drawn(16, 8, false, 0x405060),
                                     drawn(16, 8, true, 0x102030), drawn(8, 16, false, 0x102030),
                                     drawn(16, 8, false, 0x102030)};
    pictures[4].pixels.back() ^= 1;
    const int order[] = {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 0, 4, 4, 0, 1, 2, 3, 4, 4, 4, 0, 0};
    for (const int workers : {0, 1, 4}) {
        SCOPED_TRACE(workers);
        TempDir dir;
        const mode_t mask = ::umask(027);
        {
            FrameFiles files(workers);
            // Again and again, so that the workers overtake one another.
            for (int round = 0; round < 10; ++round)
                for (std::size_t i = 0; i < std::size(order); ++i)
                    ASSERT_EQ(files.add(dir / frameName(round * 100 + int(i)), pictures[order[i]].view()),
                              S_OK);
            EXPECT_EQ(files.finish(), S_OK);
        }
        ::umask(mask);
        std::vector<std::vector<std::uint8_t>> expected;
        for (const Picture& picture : pictures) expected.push_back(encoded(picture));
        EXPECT_EQ(namesIn(dir.path()).size(), 10 * std::size(order));
        for (int round = 0; round < 10; ++round)
            for (std::size_t i = 0; i < std::size(order); ++i) {
                const fs::path file = dir / frameName(round * 100 + int(i));
                SCOPED_TRACE(file.filename());
                EXPECT_EQ(readBytes(file), expected[order[i]]);
                struct stat info {};
                ASSERT_EQ(::stat(file.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, 0640u);
            }
    }
}

// A file that cannot be made (its folder is gone) fails finish with the system's reason, and
// every frame handed over after it with the same; those are not written, nor is anything left
// hidden beside the frames.
TEST(FrameFileThreadsTest, AFileThatCannotBeWrittenEndsTheRunWithItsReason) {
    const Picture picture = drawn(16, 8, false, 0x102030);
    const HRESULT gone = hresultFromErrno(ENOENT);
    for (const int workers : {0, 1, 4}) {
        SCOPED_TRACE(workers);
        TempDir dir;
        FrameFiles files(workers);
        for (int number = 0; number < 5; ++number)
            ASSERT_EQ(files.add(dir / frameName(number), picture.view()), S_OK);
        const HRESULT failed = files.add(dir / "gone" / frameName(5), picture.view());
        EXPECT_TRUE(failed == S_OK || failed == gone);
        // Queued behind the failure, or refused by it.
        for (int number = 6; number < 40; ++number) {
            const HRESULT hr = files.add(dir / frameName(number), picture.view());
            EXPECT_TRUE(hr == S_OK || hr == gone) << number;
        }
        EXPECT_EQ(files.finish(), gone);
        EXPECT_EQ(files.add(dir / frameName(40), picture.view()), gone);
        EXPECT_EQ(files.finish(), gone);
        const std::set<std::string> names = namesIn(dir.path());
        EXPECT_FALSE(names.contains(frameName(40)));
        if (workers == 0) {
            EXPECT_EQ(failed, gone);
            EXPECT_EQ(names.size(), 5u);
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_NE(name[0], '.');
            EXPECT_EQ(readBytes(dir / name), encoded(picture));
        }
    }
}

}  // namespace
}  // namespace kel::graph::filters
