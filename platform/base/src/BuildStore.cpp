/*
 * Sets KEL_REGISTRY to an existing registry folder next to the executable's folder, so /b/bin/tool
 * gets /b/registry; a value already set wins.
 */
#include "base/BuildStore.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kel::base {

void useBuildStore() {
    if (std::getenv("KEL_REGISTRY") != nullptr) return;
    std::error_code error;
    const auto self = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return;
    const auto store = self.parent_path().parent_path() / "registry";
    if (std::filesystem::exists(store, error)) ::setenv("KEL_REGISTRY", store.c_str(), 1);
}

}  // namespace kel::base
