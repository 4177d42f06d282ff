#pragma once
// Where the code under test makes its temporary files: TMPDIR and XDG_RUNTIME_DIR both name a
// folder of the test's own until the end of the scope. Both, because the platform's temporary
// folder prefers XDG_RUNTIME_DIR where it is set (as in a desktop session) and the peer bus
// lives there too; with only TMPDIR redirected, files would land in the person's runtime folder.

#include <filesystem>
#include <string>

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::testsupport {

class TempEnv {
public:
    explicit TempEnv(const std::filesystem::path& folder)
        : m_tmpdir("TMPDIR", std::filesystem::absolute(folder).string()),
          m_runtime("XDG_RUNTIME_DIR", std::filesystem::absolute(folder).string()) {}
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

private:
    ScopedEnv m_tmpdir;
    ScopedEnv m_runtime;
};

// A fresh scratch folder that the temporaries go to, removed at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tmp") : m_dir(prefix), m_env(m_dir.path()) {}
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    ScratchDir m_dir;
    TempEnv m_env;
};

}  // namespace kel::testsupport
