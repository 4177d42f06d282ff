#include "base/TempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "TestSupport.h"

namespace kel::base {
namespace {

namespace fs = std::filesystem;

class TempFileTest : public ::testing::Test {
protected:
    fs::path userFolder() const { return m_scratch.path() / ("kel-" + std::to_string(geteuid())); }

    testing::ScratchDir m_scratch;
    testing::ScopedEnv m_tmpdir{"TMPDIR", m_scratch.path().string()};
};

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
    EXPECT_EQ(content, std::string("ludo\0\1\2", 7));
}

TEST_F(TempFileTest, CreatorDeletesUnlessReleased) {
    fs::path deleted, kept;
    {
        auto file = TempFile::create("cmp");
        deleted = file->path();
        auto handedOver = TempFile::create("~~");
        kept = handedOver->release();
        EXPECT_TRUE(fs::exists(deleted));
    }
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_TRUE(fs::exists(kept));
    fs::remove(kept);
}

TEST_F(TempFileTest, RefusesFolderOpenToOthers) {
    for (mode_t mode : {0770, 0707, 0750, 0705}) {
        fs::create_directory(userFolder());
        ASSERT_EQ(chmod(userFolder().c_str(), mode), 0);
        EXPECT_THROW(TempFile::create("kel"), std::system_error) << std::oct << mode;
        fs::remove_all(userFolder());
    }
}

TEST_F(TempFileTest, RefusesSymbolicLinkInPlaceOfTheFolder) {
    fs::path elsewhere = m_scratch.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(elsewhere, userFolder());
    EXPECT_THROW(TempFile::create("kel"), std::system_error);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TempFileTest, RefusesFolderOwnedBySomeoneElse) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    fs::create_directory(userFolder());
    chmod(userFolder().c_str(), 0700);
    ASSERT_EQ(chown(userFolder().c_str(), 65534, 65534), 0);
    EXPECT_THROW(TempFile::create("kel"), std::system_error);
}

TEST_F(TempFileTest, RefusesNamesThatLeaveTheFolder) {
    EXPECT_THROW(TempFile::create("../kel"), std::invalid_argument);
    EXPECT_THROW(TempFile::create("kel", "/x"), std::invalid_argument);
    EXPECT_THROW(TempFile::create(std::string_view("k\0l", 3)), std::invalid_argument);
}

}  // namespace
}  // namespace kel::base
