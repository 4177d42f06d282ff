// Hostile BMPs, each refused with its text and without allocations beyond its size, and saves
// that fail half way, which leave the old file as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

#include "PixeditTestSupport.h"
#include "pixedit/PixeditImage.h"
#include "testsupport/ScratchDir.h"

// The sanitizers bring their own allocator, which the count below would bypass: there it counts
// nothing and the sanitizer watches the allocations instead.
#if defined(__SANITIZE_ADDRESS__)
#define KEL_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef KEL_COUNT_ALLOCATIONS
#define KEL_COUNT_ALLOCATIONS 1
#endif

namespace {

// The largest single allocation while `g_tracking` is set.
std::atomic<bool> g_tracking{false};
// A test resets this to 0 before it sets `g_tracking`, so one measurement doesn't carry into the
// next.
std::atomic<std::size_t> g_largest{0};

// Does the work of both `operator new` forms below. Where the sanitizer's allocator stays in place
// nothing calls it, hence the attribute against an unused-function warning.
[[maybe_unused]] void* allocate(std::size_t size) {
    if (g_tracking) {
        std::size_t seen = g_largest.load();
        // On failure `compare_exchange_weak` reloads `seen`, so the loop ends once this size is
        // stored or another thread has stored one at least as large.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // `malloc(0)` may return null, which would read as out of memory, while `operator new` must
    // give a non-null pointer even for size 0. So one byte is asked for.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

#if KEL_COUNT_ALLOCATIONS
// Replacing the global operators makes every plain `new` in the test program, the library's own
// included, pass through `allocate`. Memory then comes from `malloc`, so the matching deletes must
// be replaced as well and call `free`.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The compiler may pick the sized forms when it knows the type's size. `free` needs no size, so it
// is ignored.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace kel::pixedit {
namespace {

using test::Bytes;

// These texts are compared whole with `lastError()`, so a change of wording in the loader has to
// be made here too.
constexpr const char* kTooSmall = "Input data too small even for BMP header";
constexpr const char* kBadSize = "BMP file header contains bad size field";
constexpr const char* kDibTooSmall = "Input data too small even for DIB header";
constexpr const char* kTruncated = "DIB colour table or pixels run past the end of the data";
constexpr const char* kSizeInvalid =
    "DIB size is invalid or larger than this software is capable of handling";
constexpr const char* kBitCount = "DIB bit count is not supported";
constexpr const char* kRunLength = "DIB run-length data run past a row or the picture";
constexpr const char* kCompression = "DIB compression is not supported";
constexpr const char* kHeaderSize = "DIB header size is not supported";

// A file cut after `length` bytes whose size field says so.
Bytes cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    // The size field takes bytes 2 to 5, so a shorter file has no room for it. Keeping it in step
    // with the cut gets the file past the size check, so that the later checks are the ones
    // tested.
    if (length >= 6) test::putU32(bytes, 2, static_cast<std::uint32_t>(length));
    return bytes;
}

// Works on a copy, so calls can be nested to change two fields while `good` stays as it is for the
// next case.
Bytes with32(Bytes bytes, std::size_t at, std::uint32_t value) {
    test::putU32(bytes, at, value);
    return bytes;
}

class HostileBmp : public ::testing::Test {
protected:
    // Each test gets a fixture object of its own and with it a scratch folder of its own. It is
    // declared in the base so that `FailedSave` can already use `path()` in its member
    // initialisers.
    testsupport::ScratchDir m_dir{"pixedit"};
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
};

TEST_F(HostileBmp, EachIsRefusedWithItsTextWithinItsSize) {
    // 8 bits, 9 x 4, 20 table entries: header fields at 14-53, the table at 54-133, rows of 12.
    const Bytes good = test::bmpFile(9, 4, 8, 0, 20, Bytes(48, 3));
    // One run of 4, end of line, one run of 9, end of bitmap: sound at 8 bits, so the case that
    // changes the bit count is refused for that change alone.
    const Bytes rle8 = test::bmpFile(9, 4, 8, 1, 20, Bytes{4, 1, 0, 0, 9, 2, 0, 1});
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;
    };
    // Limits are mostly overstepped by little. 4097 x 4096 is 16,781,312 pixels, 4096 more than
    // 2^24, with both sides well under 65536. 2^30 table entries of 4 bytes are 2^32 bytes, which
    // would wrap to 0 in 32-bit arithmetic. The word at 26 holds two fields: 1 plane in its low
    // half, 4 bits in its high half. Runs of 13, 14 and 17 exceed a row of 9, and a delta of 4
    // rows leaves a picture 4 high.
    std::vector<Case> cases = {
        {"empty", {}, kTooSmall},
        {"signature only", cut(good, 2), kTooSmall},
        {"file header cut in its offset", cut(good, 12), kTooSmall},
        {"size field past the end", Bytes(good.begin(), good.begin() + 100), kBadSize},
        {"size field of 1 GiB", with32(good, 2, 1u << 30), kBadSize},
        {"width 65536", with32(good, 18, 65536), kSizeInvalid},
        {"height 65536", with32(good, 22, 65536), kSizeInvalid},
        {"height -65536", with32(good, 22, static_cast<std::uint32_t>(-65536)), kSizeInvalid},
        {"16 M pixels and a bit", with32(with32(good, 18, 4097), 22, 4096), kSizeInvalid},
        {"bit count 3", with32(good, 28, 3), kBitCount},
        {"core header", with32(good, 14, 12), kHeaderSize},
        {"header size 1 GiB", with32(good, 14, 1u << 30), kHeaderSize},
        {"JPEG compression", with32(good, 30, 4), kCompression},
        {"RLE8 at 4 bits", with32(rle8, 26, 0x00040001), kCompression},
        {"table of 1 G entries", with32(with32(good, 46, 1u << 30), 10, 0), kTruncated},
        {"offset past the end", with32(good, 10, 1000), kTruncated},
        {"rows past the end", cut(good, good.size() - 1), kTruncated},
        {"RLE8 run past the row", test::bmpFile(9, 4, 8, 1, 20, Bytes{13, 1, 0, 1}), kRunLength},
        {"RLE8 absolute run past the row",
         test::bmpFile(9, 4, 8, 1, 20, Bytes{0, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1}),
         kRunLength},
        {"RLE8 rows past the picture",
         test::bmpFile(9, 2, 8, 1, 20, Bytes{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1}), kRunLength},
        {"RLE8 delta past the row", test::bmpFile(9, 4, 8, 1, 20, Bytes{0, 2, 13, 0, 0, 1}), kRunLength},
        {"RLE8 delta past the picture", test::bmpFile(9, 4, 8, 1, 20, Bytes{0, 2, 0, 4, 0, 1}), kRunLength},
        {"RLE8 without its end", test::bmpFile(9, 4, 8, 1, 20, Bytes{2, 1, 0, 0}), kTruncated},
        {"RLE8 absolute run past the data", test::bmpFile(9, 4, 8, 1, 20, Bytes{0, 8, 1, 2}), kTruncated},
        {"RLE4 run past the row", test::bmpFile(9, 4, 4, 2, 16, Bytes{17, 0x12, 0, 1}), kRunLength},
    };
    // Cut inside each header field and inside the table, the size field following the cut.
    for (std::size_t at : {15, 19, 23, 27, 29, 33, 37, 41, 45, 49, 53})
        cases.push_back(
            {"header cut at " + std::to_string(at), cut(good, at), at < 54 ? kDibTooSmall : kTruncated});
    // From 54 on both headers are whole, so it is the table that runs out: a cut at 54 leaves none
    // of it, one at 133 lacks its last byte.
    for (std::size_t at : {54, 57, 100, 133})
        cases.push_back({"table cut at " + std::to_string(at), cut(good, at), kTruncated});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = path("hostile.bmp");
        test::writeFile(file, c.bytes);
        PixeditImage image;
        // Only the load is measured: the file is written and the image built before tracking
        // starts, and it stops before the checks, whose messages allocate too. For the whole
        // 182-byte file the bound below is 4 * 182 + 4096 = 4824 bytes. Under the sanitizer the
        // figure stays 0 and the bound holds by itself.
        g_largest = 0;
        g_tracking = true;
        const bool loaded = image.LoadBmpFile(file).has_value();
        g_tracking = false;
        EXPECT_FALSE(loaded);
        EXPECT_EQ(image.lastError(), c.error);
        // Nothing much larger than the file and the path is asked for.
        EXPECT_LE(g_largest.load(), 4 * c.bytes.size() + 4096) << g_largest.load();
        // The image is new for each case, so a width other than 0 would mean that a refused header
        // had still been taken over.
        EXPECT_EQ(image.width, 0);
    }
}

TEST_F(HostileBmp, TableOf300EntriesLoadsWithItsFirst256) {
    Bytes rows(8 * 2, 0);
    // The 16 bytes run 0, 17, 34 up to 255, so each pixel has an index of its own and the highest
    // kept entry is used. Rows of 8 need no padding.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 17);
    const Bytes file = test::bmpFile(8, 2, 8, 0, 300, rows);
    test::writeFile(path("300.bmp"), file);
    PixeditImage image;
    const std::optional<test::Bitmap32> bitmap = image.LoadBmpFile(path("300.bmp"));
    ASSERT_TRUE(bitmap) << image.lastError();
    // The indices are 8 bits wide and can't reach entries 256 to 299. The pixels still start after
    // all 300, so the loader must not look for them behind the 256 it keeps.
    EXPECT_EQ(image.palette.entryCount, 256);
    for (int i = 0; i < 256; ++i) {
        // A table entry is stored blue, green, red, reserved, which is why red is read from `at +
        // 2`.
        const std::size_t at = 54 + 4 * i;
        ASSERT_EQ(image.realizedColours()[i], kel::raster::rgb(file[at + 2], file[at + 1], file[at])) << i;
    }
    // Bottom row first in the file.
    EXPECT_EQ(kel::raster::getPixel(*bitmap, 1, 1), image.realizedColours()[17]);
    // The file's second row is the picture's top one, so its second pixel is byte 9, index 153.
    EXPECT_EQ(kel::raster::getPixel(*bitmap, 1, 0), image.realizedColours()[(9 * 17) & 0xFF]);
}

TEST_F(HostileBmp, WhatIsNoRegularFileOrTooLargeIsNotRead) {
    PixeditImage image;
    EXPECT_FALSE(image.LoadBmpFile(path("missing.bmp")));
    EXPECT_NE(image.lastError().find("No such file"), std::string::npos) << image.lastError();
    EXPECT_FALSE(image.LoadBmpFile(m_dir.path()));
    EXPECT_NE(image.lastError().find("is not a regular file"), std::string::npos) << image.lastError();
    // A sparse file one byte past the largest BMP read.
    const std::filesystem::path large = path("large.bmp");
    test::writeFile(large, test::bmpFile(9, 4, 8, 0, 20, Bytes(48, 3)));
    // Growing the file this way writes no data, so the test needs neither the time nor the disk
    // space of a file that large.
    std::filesystem::resize_file(large, kMaxBmpFileBytes + 1);
    g_largest = 0;
    g_tracking = true;
    EXPECT_FALSE(image.LoadBmpFile(large));
    g_tracking = false;
    EXPECT_NE(image.lastError().find("is larger than"), std::string::npos) << image.lastError();
    // The refusal has to come from the file's size, before a buffer for its content is asked for.
    EXPECT_LT(g_largest.load(), 65536u);
}

class FailedSave : public HostileBmp {
protected:
    std::filesystem::path m_target = path("host.bmp");
    Bytes m_old;
    void SetUp() override {
        // Three 24-bit pixels take 9 bytes, and three zeros pad the row to a multiple of 4.
        m_old = test::bmpFile(3, 1, 24, 0, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0});
        test::writeFile(m_target, m_old);
    }
    // The iterator leaves out only `.` and `..`, so a hidden temporary left behind is counted as
    // well.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}));
    }
};

TEST_F(FailedSave, FileSizeLimitLeavesTheOldFile) {
    const test::Bitmap32 composite = test::makeComposite(64, 64);
    // The limit is set in a child because a lowered hard limit can't be raised again without
    // privilege and would hamper the rest of the test program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
        // an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The new file would take 54 + 64 * 192 = 12342 bytes, so the limit strikes after part of
        // it is written.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PixeditImage image;
        // Status 1 means the save succeeded, 2 that it failed without a text, 0 that it failed as
        // wanted. `_exit` skips the destructors and exit handlers that the child copied from its
        // parent.
        _exit(image.SaveBmpFile(m_target, composite) ? 1 : image.lastError().empty() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::readFile(m_target), m_old);
    EXPECT_EQ(entries(), 1u);
    // Without the limit the same save succeeds.
    PixeditImage image;
    EXPECT_TRUE(image.SaveBmpFile(m_target, composite)) << image.lastError();
    EXPECT_EQ(test::readFile(m_target).size(), 54u + 64 * 64 * 3);
}

TEST_F(FailedSave, FolderThatIsAFileOrNoBitmapFails) {
    PixeditImage image;
    // `m_target` is a regular file, so no file can be made beneath it.
    EXPECT_FALSE(image.SaveBmpFile(m_target / "inside.bmp", test::makeComposite(4, 4)));
    EXPECT_FALSE(image.lastError().empty());
    EXPECT_FALSE(image.SaveBmpFile(m_target, test::Bitmap32{}));
    // A palette image with no palette to map to.
    EXPECT_FALSE(image.QuantizeImage(test::makeComposite(4, 4), 8));
    EXPECT_EQ(test::readFile(m_target), m_old);
    EXPECT_EQ(entries(), 1u);
}

// A save killed half way (SIGKILL, a crash, a power cut) leaves its hidden temporary beside the
// picture: the next save of that picture removes it, and nothing else.
TEST_F(FailedSave, TheNextSaveRemovesWhatAKilledSaveLeft) {
    const Bytes part(m_old.begin(), m_old.begin() + 20);
    // The form that gets removed: a dot, the picture's name, a dot and six characters.
    test::writeFile(path(".host.bmp.Ab3dE9"), part);
    // Another picture's, names of other forms, a folder, a link and a save still running (it
    // holds its temporary locked) stay.
    const char* kept[] = {".other.bmp.Xy12Z9", ".host.bmp.bak", ".host.bmp.Q1w2E3x", "host.bmp.Zz9Yy8",
                          ".host.bmp.Run456"};
    for (const char* name : kept) test::writeFile(path(name), part);
    std::filesystem::create_directory(path(".host.bmp.Dir123"));
    std::filesystem::create_symlink(m_target, path(".host.bmp.Lnk789"));
    const int running = ::open(path(".host.bmp.Run456").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    // A `flock` lock belongs to the open file, not to the process, so it also stands against a
    // second open in this same process. The descriptor must stay open until the save is done.
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    PixeditImage image;
    ASSERT_TRUE(image.SaveBmpFile(m_target, test::makeComposite(4, 4))) << image.lastError();
    ::close(running);
    EXPECT_FALSE(std::filesystem::exists(path(".host.bmp.Ab3dE9")));
    for (const char* name : kept) EXPECT_EQ(test::readFile(path(name)), part) << name;
    EXPECT_TRUE(std::filesystem::is_directory(path(".host.bmp.Dir123")));
    EXPECT_TRUE(std::filesystem::is_symlink(path(".host.bmp.Lnk789")));
    // The picture, the five kept files, the folder and the link: 8 entries, so the save's own
    // temporary is gone too.
    EXPECT_EQ(entries(), 1u + std::size(kept) + 2);
}

TEST_F(FailedSave, SaveKeepsTheModeAndFollowsALink) {
    // 0640 is neither the 0600 that `mkstemp` gives nor the 0644 of the usual umask, so a new file
    // shows it only if the mode is carried over.
    std::filesystem::permissions(m_target, std::filesystem::perms(0640));
    std::filesystem::create_symlink(m_target, path("link.bmp"));
    PixeditImage image;
    ASSERT_TRUE(image.SaveBmpFile(path("link.bmp"), test::makeComposite(4, 4))) << image.lastError();
    // Renaming a new file onto the link's own path would replace the link and leave the picture
    // behind it old.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.bmp")));
    EXPECT_EQ(std::filesystem::status(m_target).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(test::readFile(m_target).size(), 54u + 4 * 12);
}

}  // namespace
}  // namespace kel::pixedit
