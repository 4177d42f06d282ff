// kelregister [-u] <absolute path of a server library>
// Loads a COM server and calls its DllRegisterServer, or with -u its
// DllUnregisterServer, against the registry store ($KEL_REGISTRY or the user's store).
// Exit status: 0 done, 1 the server could not be loaded or failed, 2 usage error.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/DynamicLibrary.h"
#include "com/ServerEntries.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: kelregister [-u] <absolute path of a server library>\n"
    "  loads a COM server and calls its DllRegisterServer, or with -u its DllUnregisterServer,\n"
    "  against the registry store ($KEL_REGISTRY or the user's store)\n";

int usage() {
    std::fputs(kUsageText, stderr);
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(kUsageText, stdout);
            return 0;
        }
    bool unregister = false;
    int next = 1;
    if (next < argc && std::string_view(argv[next]) == "-u") {
        unregister = true;
        ++next;
    }
    if (argc - next != 1 || argv[next][0] == '-') return usage();
    const std::string path = argv[next];

    std::string error;
    auto library = kel::base::DynamicLibrary::load(path, &error);
    if (!library) {
        std::fprintf(stderr, "kelregister: cannot load %s: %s\n", path.c_str(), error.c_str());
        return kFailed;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto* entry = library->entry<kel::com::DllRegisterServerFunction>(entryName);
    if (entry == nullptr) {
        std::fprintf(stderr, "kelregister: %s has no entry %s\n", path.c_str(), entryName);
        return kFailed;
    }
    const kel::com::HRESULT hr = entry();
    if (kel::com::FAILED(hr)) {
        std::fprintf(stderr, "kelregister: %s of %s failed with 0x%08" PRIX32 "\n", entryName, path.c_str(),
                     static_cast<std::uint32_t>(hr));
        return kFailed;
    }
    return 0;
}
