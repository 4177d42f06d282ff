#pragma once
// What a folder holds, for tests that check that nothing was left behind.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kel::testsupport {

// The names of the folder's entries, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kel::testsupport
