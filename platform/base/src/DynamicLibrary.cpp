#include "base/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "base/InputFile.h"

namespace kel::base {

namespace {

void setError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// The loader's name of the object this code is linked into; empty for the main program.
const char* moduleName() {
    static const int anchor = 0;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        throw std::runtime_error("cannot find the module of this code");
    return map->l_name != nullptr ? map->l_name : "";
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::filesystem::path& path, std::string* error,
                                                     LoadFailure* failure) {
    auto fail = [&](LoadFailure kind, std::string text) {
        setError(error, std::move(text));
        if (failure != nullptr) *failure = kind;
        return nullptr;
    };
    if (!path.is_absolute()) return fail(LoadFailure::NotAbsolute, "not an absolute path: " + path.string());
    // Looked at before the loader opens it: the loader would wait on a FIFO for a writer,
    // and reads a device without end.
    struct stat info {};
    try {
        info = openInputFile(path, std::numeric_limits<std::uint64_t>::max()).status;
    } catch (const InputFileError& refused) {
        if (refused.kind() != InputFileError::Kind::Open) return fail(LoadFailure::Loader, refused.what());
        // The loader's own wording for a file it cannot open.
        return fail(LoadFailure::Loader,
                    path.string() + ": cannot open shared object file: " + std::strerror(refused.error()));
    }
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return fail(LoadFailure::Untrusted, "library '" + path.string() + "' is not owned by you or root");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail(LoadFailure::Untrusted, "library '" + path.string() + "' is writable by group or others");
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        return fail(LoadFailure::Loader, message != nullptr ? message : "cannot load " + path.string());
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
}

DynamicLibrary::DynamicLibrary(void* handle, std::filesystem::path path)
    : m_handle(handle), m_path(std::move(path)) {}

DynamicLibrary::~DynamicLibrary() {
    dlclose(m_handle);
}

void* DynamicLibrary::symbol(const char* name) const {
    if (name == nullptr) return nullptr;
    return dlsym(m_handle, name);
}

std::filesystem::path DynamicLibrary::modulePath() {
    const char* name = moduleName();
    // The main program's link map has an empty name.
    if (name[0] == '\0') return std::filesystem::read_symlink("/proc/self/exe");
    return std::filesystem::canonical(name);
}

std::filesystem::path DynamicLibrary::libraryDirectory() {
    std::filesystem::path folder = modulePath().parent_path();
    if (moduleName()[0] != '\0') return folder;
    if (folder.filename() == "bin") {
        std::filesystem::path lib = folder.parent_path() / "lib";
        std::error_code ignored;
        if (std::filesystem::is_directory(lib, ignored)) return lib;
    }
    return folder;
}

}  // namespace kel::base
