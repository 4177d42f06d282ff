#pragma once
// Scratch folders and a registry store of the test's own, so tests can run in parallel.

#include <filesystem>

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::com::testing {

using kel::testsupport::ScopedEnv;
using kel::testsupport::ScratchDir;

// KEL_REGISTRY points at a store in a scratch folder for the life of the object.
class ScopedStore {
public:
    ScopedStore() : m_path(m_scratch.path() / "registry"), m_env("KEL_REGISTRY", m_path.string()) {}
    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& folder() const { return m_scratch.path(); }

private:
    ScratchDir m_scratch;
    std::filesystem::path m_path;
    ScopedEnv m_env;
};

}  // namespace kel::com::testing
