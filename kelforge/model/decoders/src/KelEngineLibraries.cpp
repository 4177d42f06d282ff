/*
 * Maps a Kel engine version to the name of its library and opens that library under its name on
 * this platform. The same table decides what may be opened: a name missing from it gives an empty
 * path, and so no library is loaded.
 */
#include "kelforgedecoders/KelEngineLibraries.h"

#include <algorithm>
#include <array>

namespace kel::forge {

namespace {

struct EngineOfVersion {
    int major;
    int minor;
    const char* library;
};

constexpr std::array<EngineOfVersion, 9> kEngines = {{
    {2, 0, "orgel11.dll"},
    {2, 1, "orgel22.dll"},
    {3, 0, "orgel22.dll"},
    {4, 0, "orgel30.dll"},
    {4, 1, "orgel30.dll"},
    {5, 0, "orgel40.dll"},
    {5, 10, "orgel41.dll"},
    {5, 20, "orgel41.dll"},
    {5, 30, "orgel41.dll"},  // no engine of its own: the nearest one
}};

}  // namespace

bool isKnownEngineLibrary(const std::string& name) {
    return std::any_of(kEngines.begin(), kEngines.end(), [&](const auto& e) { return name == e.library; });
}

// Needs both numbers to match exactly: 5.10 is found, 5.11 gives nullptr.
const char* findEngineLibrary(int major, int minor) {
    for (const auto& e : kEngines)
        if (e.major == major && e.minor == minor) return e.library;
    return nullptr;
}

std::filesystem::path engineLibraryPath(const std::string& name) {
    if (!isKnownEngineLibrary(name)) return {};
    // Every listed name ends in .dll, so the cut cannot underflow: orgel22.dll becomes
    // liborgel22.so.
    const std::string stem = name.substr(0, name.size() - std::string_view(".dll").size());
    return base::DynamicLibrary::libraryDirectory() / ("lib" + stem + ".so");
}

std::unique_ptr<base::DynamicLibrary> openEngineLibrary(const std::string& name) {
    const std::filesystem::path path = engineLibraryPath(name);
    if (path.empty()) return nullptr;
    return base::DynamicLibrary::load(path);
}

}  // namespace kel::forge
