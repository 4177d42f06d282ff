/*
 * Checks the loading of shared libraries with a small plug-in from the build tree: which paths are
 * accepted, whose files, folders and links are refused, and when a library is mapped. The refusal
 * tests build copies or folder trees in a scratch folder, change owners or modes there, and then
 * compare the failure kind and the whole error text. Giving files to another user needs root, so
 * those cases are skipped for other users. Whether a library is mapped is asked of dlopen with
 * RTLD_NOLOAD, which finds a loaded library but loads none.
 */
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

// The path is built from libraryDirectory, itself under test, so a wrong folder there makes the
// loading tests fail too.
fs::path pluginPath() {
    return DynamicLibrary::libraryDirectory() / "libkelbase_testplugin.so";
}

TEST(DynamicLibraryTest, LibraryDirectoryIsTheBuildTreesLibFolder) {
    // Paths compare by their text and only the expected side is made canonical, so modulePath has
    // to come back with its links already resolved.
    EXPECT_EQ(DynamicLibrary::modulePath().parent_path(), fs::canonical(fs::path(KEL_BINARY_DIR) / "bin"));
    EXPECT_EQ(fs::canonical(DynamicLibrary::libraryDirectory()),
              fs::canonical(fs::path(KEL_BINARY_DIR) / "lib"));
}

TEST(DynamicLibraryTest, RefusesNamesThatAreNotAbsolute) {
    // libm.so.6 would load through the search path; it must be refused before that.
    for (const char* name : {"libm.so.6", "libkelbase_testplugin.so", "./libkelbase_testplugin.so",
                             "lib/libkelbase_testplugin.so", ""}) {
        // A new string for each name, so that the message of an earlier refusal cannot pass for
        // this one's.
        std::string error;
        EXPECT_EQ(DynamicLibrary::load(name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(DynamicLibraryTest, LoadsByAbsolutePathAndFindsEntries) {
    std::string error;
    auto library = DynamicLibrary::load(pluginPath(), &error);
    ASSERT_NE(library, nullptr) << error;
    // A symbol carries no type, so the type given to entry has to match the plug-in's function or
    // the call below is undefined.
    auto* add = library->entry<int(int, int)>("kelTestAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(library->symbol("kelTestMissing"), nullptr);
}

TEST(DynamicLibraryTest, ReportsMissingFile) {
    std::string error;
    // The folder exists and only the file is missing, so this gets past the check for absolute
    // names and fails at the file itself.
    EXPECT_EQ(DynamicLibrary::load(DynamicLibrary::libraryDirectory() / "libkel_no_such_library.so", &error),
              nullptr);
    EXPECT_FALSE(error.empty());
}

// Asks the loader about path without loading it. A probe that finds the library adds a reference
// to it, which is given back at once; otherwise the library would stay mapped after its owner let
// go.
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
    // Only the write bits of group and others (022) count in the mode: 0775 has 020 and 0757 has
    // 002, so both are refused, while 0755, 0555 and 0644 have neither. The linked cases expect
    // the same verdict as the file they lead to.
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
        // Only the cases with an owner are passed over; GTEST_SKIP would leave the whole test and
        // drop the cases that need no root.
        if (c.owner && geteuid() != 0) {
            std::cout << "skipped " << c.name << ": needs root to give a file to another user\n";
            continue;
        }
        const fs::path file = scratch.path() / (std::string(c.name) + ".so");
        // Each case gets its own copy, as the loader recognises a library by its file and one
        // loaded for another case could be taken for this one.
        fs::copy_file(pluginPath(), file);
        if (c.owner) {
            // A group of -1 tells chown to leave the group as it is.
            ASSERT_EQ(chown(file.c_str(), *c.owner, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        fs::path path = file;
        if (c.throughLink) {
            path = scratch.path() / (std::string(c.name) + "-link.so");
            fs::create_symlink(file, path);
        }

        std::string error;
        // Starts at a value other than the expected one, so the check for Untrusted passes only if
        // load sets it.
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

// The file alone is not enough: another user who owns a folder on the way, may write in one,
// or owns a link on it could put their own code under the checked name before the load. A
// sticky folder that others may write in (as /tmp) is passed where what is in it is ours.
TEST(DynamicLibraryTest, RefusesALibraryBehindAnotherUsersFolderOrLink) {
    // The skip covers the whole test, because all folders and links are prepared before the first
    // case runs.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders and links to another user";
    testing::ScratchDir scratch;
    constexpr uid_t kNobody = 65534;
    const fs::path root = scratch.path();
    const auto placed = [&](const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(pluginPath(), folder / "plugin.so");
        return folder / "plugin.so";
    };
    const fs::path theirs = placed(root / "theirs");
    // Only the folder changes hands. The plug-in inside still belongs to root, so the refusal can
    // come from the folder alone.
    ASSERT_EQ(chown((root / "theirs").c_str(), kNobody, kNobody), 0);
    // The writable folder is two levels above the file, so looking at the direct parent alone
    // would miss it.
    const fs::path open = placed(root / "open" / "inner");
    ASSERT_EQ(chmod((root / "open").c_str(), 0777), 0);
    const fs::path sticky = placed(root / "sticky" / "ours");
    // In a sticky folder an entry can be renamed or removed only by its owner, the folder's owner
    // or root, so others cannot swap the folder named ours.
    ASSERT_EQ(chmod((root / "sticky").c_str(), 01777), 0);
    const fs::path ours = placed(root / "ours");
    fs::create_symlink(ours, root / "their-link.so");
    // lchown changes the link itself; chown would follow it and give away the plug-in behind it.
    ASSERT_EQ(lchown((root / "their-link.so").c_str(), kNobody, kNobody), 0);
    fs::create_directory_symlink(root / "ours", root / "their-folder-link");
    ASSERT_EQ(lchown((root / "their-folder-link").c_str(), kNobody, kNobody), 0);
    fs::create_directory_symlink(root / "ours", root / "our-folder-link");
    struct Case {
        fs::path path;
        std::string reason;  // empty: loads
    };
    // The last path ends at the same file as the accepted one before it, but its lookup passes
    // through open before the dot-dot. Shortening the path first would hide that folder.
    const Case cases[] = {
        {theirs, "is in folder '" + (root / "theirs").string() + "', which is not owned by you or root"},
        {open, "is in folder '" + (root / "open").string() + "', which group or others may write"},
        {root / "their-link.so",
         "is behind link '" + (root / "their-link.so").string() + "', which is not owned by you or root"},
        {root / "their-folder-link" / "plugin.so",
         "is behind link '" + (root / "their-folder-link").string() + "', which is not owned by you or root"},
        {sticky, ""},
        {root / "our-folder-link" / "plugin.so", ""},
        {root / "open" / ".." / "ours" / "plugin.so",
         "is in folder '" + (root / "open").string() + "', which group or others may write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        auto failure = DynamicLibrary::LoadFailure::Loader;
        auto library = DynamicLibrary::load(c.path, &error, &failure);
        if (c.reason.empty()) {
            ASSERT_NE(library, nullptr) << error;
            EXPECT_EQ(library->entry<int(int, int)>("kelTestAdd")(40, 2), 42);
            continue;
        }
        EXPECT_EQ(library, nullptr);
        EXPECT_EQ(failure, DynamicLibrary::LoadFailure::Untrusted);
        // The message names the path as the caller gave it, links and dot-dot included, while the
        // reason names the folder or link at fault.
        EXPECT_EQ(error, "library '" + c.path.string() + "' " + c.reason);
    }
}

TEST(DynamicLibraryTest, UnloadsWhenDestroyed) {
    const fs::path path = pluginPath();
    auto library = DynamicLibrary::load(path);
    ASSERT_NE(library, nullptr);
    // Finding the library here gives the null after the reset its meaning: it was mapped and then
    // went.
    void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    // The probe's own reference must go first, or the library would stay mapped after the reset.
    dlclose(probe);
    library.reset();
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace kel::base
