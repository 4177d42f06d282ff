#include "base/FileReplacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "testsupport/FolderNames.h"

namespace kel::base {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using kel::testsupport::namesIn;

const std::vector<std::uint8_t> kNew = {'n', 'e', 'w'};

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
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(FileReplacementTest, HooksSeeTheTemporaryFileAndMayGiveUp) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        std::string seen;
        FileReplaceOptions options;
        options.hidden = hidden;
        options.prepare = [](int file) { ASSERT_EQ(fchmod(file, 0640), 0); };
        options.beforeRename = [&](const std::string& temporaryPath) {
            seen = temporaryPath;
            EXPECT_EQ(contentsOf(temporaryPath), "new");
            throw std::runtime_error("changed meanwhile");
        };
        EXPECT_THROW(replaceFile(m_target, kNew, options), std::runtime_error);
        EXPECT_EQ(fs::path(seen).parent_path(), m_scratch.path());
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
        EXPECT_EQ(error.step(), FileReplaceError::Step::Rename);
        EXPECT_EQ(error.code().value(), EISDIR);
        EXPECT_FALSE(fs::exists(error.temporaryPath()));
    }
    EXPECT_EQ(namesIn(m_scratch.path()), (std::vector<std::string>{"folder", "target"}));
}

}  // namespace
}  // namespace kel::base
