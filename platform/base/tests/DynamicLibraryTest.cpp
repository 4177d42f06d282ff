#include "base/DynamicLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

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
