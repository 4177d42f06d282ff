#pragma once
// Fresh folders for tests: one per test program run, removed when the program ends, and
// one per test inside it, removed with its contents at the end of the test.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kel::testsupport {

namespace detail {

// Removes everything below a folder, write permission given back first (tests take it away).
inline void removeTree(const std::filesystem::path& path) {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path, ignored);
}

class RunFolder {
public:
    RunFolder() : m_owner(getpid()) {
        // Under the temporary folder the program was started with, never the build or source tree.
        const char* tmpdir = getenv("TMPDIR");
        std::string base = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
        std::string name = base + "/kel-test-run-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) {
            name = "/tmp/kel-test-run-XXXXXX";
            if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        }
        m_path = name;
        // Others may pass through, never list it: a test that runs a tool as another user (root
        // reading an unreadable file as nobody) opens its own folder below to that user.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    }
    ~RunFolder() {
        // A forked child (a death test) that exits leaves the folder to its parent.
        if (getpid() == m_owner) removeTree(m_path);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    pid_t m_owner;
    std::filesystem::path m_path;
};

}  // namespace detail

// The folder of this run of the test program, made at its first use and removed at the end of
// the program with whatever is left in it.
inline const std::filesystem::path& runFolder() {
    static const detail::RunFolder folder;
    return folder.path();
}

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "base") {
        std::string name = (runFolder() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = name;
    }
    ~ScratchDir() { detail::removeTree(m_path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace kel::testsupport
