#include "FileWriteBack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/FileDescriptor.h"

namespace {

// Above the largest file that the 32-bit length field can describe, with room
// for bytes after the file data.
constexpr std::uint64_t kMaxInputBytes = (std::uint64_t{1} << 32) + 4096;

std::string systemText(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw std::runtime_error(std::string("unable to ") + what + " file '" + path + "' - " +
                             systemText(error));
}

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : m_path(std::move(path)) {}
    ~TemporaryName() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const std::string& path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

void syncFolder(const std::filesystem::path& folder) {
    kel::base::FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename itself has succeeded; a folder that cannot be synced loses nothing that is not already at
    // risk.
    if (handle.valid()) ::fsync(handle.get());
}

}  // namespace

KelBytes readWholeFile(const std::string& path) {
    kel::base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) fail("open input", path, errno);
    try {
        return file.readAll(kMaxInputBytes);
    } catch (const std::system_error& error) {
        fail("read input", path, error.code().value());
    }
}

void writeFileAtomically(const std::string& path, KelByteSpan bytes) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) fail("open output", path, error.value());

    struct stat original {};
    if (::stat(target.c_str(), &original) != 0) fail("open output", path, errno);
    // A file that may not be written is not replaced either.
    if (::access(target.c_str(), W_OK) != 0) fail("open output", path, errno);

    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    kel::base::FileDescriptor temporary(::mkostemp(name.data(), O_CLOEXEC));
    if (!temporary.valid()) fail("open output", path, errno);
    TemporaryName cleanup(name.data());

    try {
        temporary.writeAll(bytes);
    } catch (const std::system_error& writeError) {
        fail("write output", path, writeError.code().value());
    }
    if (::fchmod(temporary.get(), original.st_mode & 07777) != 0) fail("write output", path, errno);
    if (original.st_uid != ::geteuid() || original.st_gid != ::getegid()) {
        // Keeps the owner when we may; where we may not, the new file is ours.
        (void)!::fchown(temporary.get(), original.st_uid, original.st_gid);
    }
    if (::fsync(temporary.get()) != 0) fail("write output", path, errno);
    try {
        temporary.close();
    } catch (const std::system_error& closeError) {
        fail("write output", path, closeError.code().value());
    }
    if (::rename(cleanup.path().c_str(), target.c_str()) != 0) fail("write output", path, errno);
    cleanup.keep();
    syncFolder(target.parent_path());
}
