#include "base/DynamicLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "TestSupport.h"

namespace kel::base {
namespace {

namespace fs = std::filesystem;

fs::path pluginPath() {
    return DynamicLibrary::libraryDirectory() / "libkelbase_testplugin.so";
}

TEST(DynamicLibraryTest, LibraryDirectoryIsTheBuildTreesLibFolder) {
    EXPECT_EQ(DynamicLibrary::modulePath().parent_path(), fs::canonical(fs::path(KEL_BINARY_DIR) / "bin"));
    EXPECT_EQ(fs::canonical(DynamicLibrary::libraryDirectory()),
              fs::canonical(fs::path(KEL_BINARY_DIR) / "lib"));
}

TEST(DynamicLibraryTest, RefusesNamesThatAreNotAbsolute) {
    // libm.so.6 would load through the search path; it must be refused before that.
    for (const char* name : {"libm.so.6", "libkelbase_testplugin.so", "./libkelbase_testplugin.so",
                             "lib/libkelbase_testplugin.so", ""}) {
        std::string error;
        EXPECT_EQ(DynamicLibrary::load(name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(DynamicLibraryTest, LoadsByAbsolutePathAndFindsEntries) {
    std::string error;
    auto library = DynamicLibrary::load(pluginPath(), &error);
    ASSERT_NE(library, nullptr) << error;
    auto* add = library->entry<int(int, int)>("kelTestAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(library->symbol("kelTestMissing"), nullptr);
}

TEST(DynamicLibraryTest, ReportsMissingFile) {
    std::string error;
    EXPECT_EQ(DynamicLibrary::load(DynamicLibrary::libraryDirectory() / "libkel_no_such_library.so", &error),
              nullptr);
    EXPECT_FALSE(error.empty());
}

bool mapped(const fs::path& path) {
    void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (probe != nullptr) dlclose(probe);
    return probe != nullptr;
}

// Copies of the plug-in given another owner or mode; refused ones are never mapped, so
// none of their code runs.
TEST(DynamicLibraryTest, RefusesFilesOfOtherUsersAndFilesOthersMayWrite) {
    testing::ScratchDir scratch;
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* name;
        std::optional<uid_t> owner;  // none: this user
        mode_t mode;
        bool throughLink;
        const char* reason;  // null: loads
    };
    const Case cases[] = {
        {"own", std::nullopt, 0755, false, nullptr},
        {"own-read-only", std::nullopt, 0555, false, nullptr},
        {"own-linked", std::nullopt, 0755, true, nullptr},
        {"root", 0, 0644, false, nullptr},
        {"other-user", kNobody, 0755, false, "is not owned by you or root"},
        {"other-user-linked", kNobody, 0755, true, "is not owned by you or root"},
        {"group-writable", std::nullopt, 0775, false, "is writable by group or others"},
        {"others-writable", std::nullopt, 0757, false, "is writable by group or others"},
        {"others-writable-linked", std::nullopt, 0757, true, "is writable by group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner && geteuid() != 0) {
            std::cout << "skipped " << c.name << ": needs root to give a file to another user\n";
            continue;
        }
        const fs::path file = scratch.path() / (std::string(c.name) + ".so");
        fs::copy_file(pluginPath(), file);
        if (c.owner) {
            ASSERT_EQ(chown(file.c_str(), *c.owner, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        fs::path path = file;
        if (c.throughLink) {
            path = scratch.path() / (std::string(c.name) + "-link.so");
            fs::create_symlink(file, path);
        }

        std::string error;
        auto failure = DynamicLibrary::LoadFailure::Loader;
        auto library = DynamicLibrary::load(path, &error, &failure);
        if (c.reason == nullptr) {
            ASSERT_NE(library, nullptr) << error;
            EXPECT_EQ(library->entry<int(int, int)>("kelTestAdd")(40, 2), 42);
            continue;
        }
        EXPECT_EQ(library, nullptr);
        EXPECT_EQ(failure, DynamicLibrary::LoadFailure::Untrusted);
        EXPECT_EQ(error, "library '" + path.string() + "' " + c.reason);
        EXPECT_FALSE(mapped(file));
    }
}

TEST(DynamicLibraryTest, UnloadsWhenDestroyed) {
    const fs::path path = pluginPath();
    auto library = DynamicLibrary::load(path);
    ASSERT_NE(library, nullptr);
    void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    dlclose(probe);
    library.reset();
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace kel::base
