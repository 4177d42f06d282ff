#pragma once
// A fresh folder for one test, removed with its contents at the end of it.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kel::testsupport {

// Made under the build tree's "testing" folder (KEL_BINARY_DIR, set by kel_add_test).
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "base") {
        std::filesystem::path root = std::filesystem::path(KEL_BINARY_DIR) / "testing";
        std::filesystem::create_directories(root);
        std::string name = (root / (prefix + "-XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = name;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace kel::testsupport
