#include "base/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/InputFile.h"

namespace kel::base {

namespace {

void setError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// The loader's name of the object this code is linked into; empty for the main program. Found
// among the loaded objects' segments rather than with dladdr, which knows no objects in a
// statically linked program.
const char* moduleName() {
    static const int anchor = 0;
    struct Search {
        std::uintptr_t address;
        const char* name;
    } search{reinterpret_cast<std::uintptr_t>(&anchor), nullptr};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            for (int index = 0; index < info->dlpi_phnum; ++index) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[index];
                if (segment.p_type != PT_LOAD) continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                if (search->address - begin < segment.p_memsz) {
                    search->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
                    return 1;
                }
            }
            return 0;
        },
        &search);
    if (search.name == nullptr) throw std::runtime_error("cannot find the module of this code");
    return search.name;
}

bool trustedOwner(const struct stat& info) {
    return info.st_uid == geteuid() || info.st_uid == 0;
}

// Why a path cannot be trusted, for the caller's message.
struct Distrust {
    std::string text;
};

// The library's file opened and its path resolved one name at a time from the root: every
// folder on the way must be this user's or root's and closed to group and others (or sticky,
// so that others cannot rename what is ours), and every symbolic link this user's or root's.
// Then nobody else can change what the path names between this check and the load. Throws
// Distrust, or InputFileError as openInputFile does.
InputFile openTrusted(const std::filesystem::path& path, std::string& resolved) {
    std::vector<std::string> pending;
    for (const auto& part : path.relative_path()) pending.insert(pending.begin(), part.string());
    FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::filesystem::path at = "/";
    int links = 0;
    const auto openFailed = [&](int error) -> InputFileError {
        return InputFileError(InputFileError::Kind::Open, error, path,
                              "'" + path.string() + "': " + std::strerror(error));
    };
    const auto checkFolder = [&](int fd, const std::filesystem::path& name) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) throw openFailed(errno);
        if (!trustedOwner(info))
            throw Distrust{"library '" + path.string() + "' is in folder '" + name.string() +
                           "', which is not owned by you or root"};
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
            throw Distrust{"library '" + path.string() + "' is in folder '" + name.string() +
                           "', which group or others may write"};
    };
    if (!folder.valid()) throw openFailed(errno);
    checkFolder(folder.get(), at);
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (name.empty() || name == ".") continue;
        struct stat info {};
        if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throw openFailed(errno);
        if (S_ISLNK(info.st_mode)) {
            if (++links > 40) throw openFailed(ELOOP);
            if (!trustedOwner(info))
                throw Distrust{"library '" + path.string() + "' is behind link '" + (at / name).string() +
                               "', which is not owned by you or root"};
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
            if (length < 0) throw openFailed(errno);
            target.resize(static_cast<std::size_t>(length));
            const std::filesystem::path to = target;
            std::vector<std::string> parts;
            for (const auto& part : to.relative_path()) parts.push_back(part.string());
            for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_back(*part);
            if (to.is_absolute()) {
                folder = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!folder.valid()) throw openFailed(errno);
                at = "/";
            }
            continue;
        }
        if (pending.empty()) {
            // The file itself, opened without following a link and without blocking.
            InputFile input;
            input.file = FileDescriptor(::openat(folder.get(), name.c_str(),
                                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
            if (!input.file.valid()) throw openFailed(errno);
            if (::fstat(input.file.get(), &input.status) != 0) throw openFailed(errno);
            if (!S_ISREG(input.status.st_mode))
                throw InputFileError(InputFileError::Kind::NotRegular,
                                     S_ISDIR(input.status.st_mode) ? EISDIR : EINVAL, path,
                                     "'" + path.string() + "' is not a regular file");
            resolved = (at / name).string();
            return input;
        }
        if (name == "..") {
            at = at.parent_path();
        } else {
            if (!S_ISDIR(info.st_mode)) throw openFailed(ENOTDIR);
            at /= name;
        }
        FileDescriptor next(
            ::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) throw openFailed(errno);
        checkFolder(next.get(), at);
        folder = std::move(next);
    }
    throw openFailed(EISDIR);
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
    InputFile opened;
    std::string resolved;
    try {
        opened = openTrusted(path, resolved);
        info = opened.status;
    } catch (const Distrust& distrust) {
        return fail(LoadFailure::Untrusted, distrust.text);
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
    // The path as resolved above, through folders and links that only this user or root may
    // change: it names the file that was checked.
#ifdef KEL_KEEP_LIBRARIES_MAPPED
    // The fuzz build: libFuzzer keeps the coverage counters of every library it saw loaded and
    // reads them after each input, so a library is never unmapped there.
    void* handle = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#else
    void* handle = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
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
