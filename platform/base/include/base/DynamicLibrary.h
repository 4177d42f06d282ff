#pragma once
// A shared library loaded by absolute path and unloaded when the object goes.
// Bare or relative names are refused so that the loader's search path never decides
// which code runs. A library's start-up code runs as soon as it is loaded, so a file
// that another user owns or that group or others may write is refused before that, and so
// is one reached through a folder or a symbolic link that another user could change: the
// path is resolved a name at a time, each folder and link checked through its descriptor,
// and the library loaded by the path so resolved.

#include <filesystem>
#include <memory>
#include <string>

namespace kel::base {

class DynamicLibrary {
public:
    enum class LoadFailure {
        NotAbsolute,
        Untrusted,  // the file (a link's target) is neither this user's (effective uid) nor
                    // root's, or group or others may write it; or a folder on its path is
                    // not this user's or root's, or open to group or others (and not sticky),
                    // or a link on its path is not this user's or root's
        Loader,     // a missing file or the loader's refusal
    };

    // The library at path, or null with the reason in *error (a relative path, a file
    // that fails the owner and mode check, a missing file or the loader's message) and
    // its kind in *failure.
    static std::unique_ptr<DynamicLibrary> load(const std::filesystem::path& path,
                                                std::string* error = nullptr, LoadFailure* failure = nullptr);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The address of an exported entry, or null when the library has none of that name.
    void* symbol(const char* name) const;
    template <typename Function>
    Function* entry(const char* name) const {
        return reinterpret_cast<Function*>(symbol(name));
    }

    // The file of the program or shared library that this code is linked into.
    static std::filesystem::path modulePath();
    // The folder that holds the suite's libraries: the module's own folder for a shared
    // library, the "lib" folder beside a program's "bin" folder (build tree and install
    // alike), else the program's folder.
    static std::filesystem::path libraryDirectory();

private:
    DynamicLibrary(void* handle, std::filesystem::path path);

    void* m_handle;
    std::filesystem::path m_path;
};

}  // namespace kel::base
