#include "base/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kel::base {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

bool safeName(std::string_view part) {
    return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

}  // namespace

std::filesystem::path TempFile::directory() {
    std::filesystem::path base = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') base = tmpdir;
    std::filesystem::path folder = base / ("kel-" + std::to_string(geteuid()));
    makePrivateFolder(folder);
    return folder;
}

void TempFile::makePrivateFolder(const std::filesystem::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "mkdir " + folder.string());
    // Checked through a descriptor that refuses a symbolic link in place of the folder.
    FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            fail(errno, "unsafe folder " + folder.string() + " (a symbolic link or not a directory)");
        fail(errno, "open " + folder.string());
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) fail(errno, "stat " + folder.string());
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        fail(EPERM,
             "unsafe folder " + folder.string() + " (not a directory of ours, or open to group or others)");
}

std::unique_ptr<TempFile> TempFile::create(std::string_view prefix, std::string_view suffix) {
    if (!safeName(prefix) || !safeName(suffix))
        throw std::invalid_argument("temporary file name holds '/' or NUL");
    std::string name = (directory() / prefix).string();
    name += "XXXXXX";
    name += suffix;
    int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) fail(errno, "mkstemps " + name);
    return std::unique_ptr<TempFile>(new TempFile(FileDescriptor(fd), name));
}

TempFile::TempFile(FileDescriptor file, std::filesystem::path path)
    : m_file(std::move(file)), m_path(std::move(path)) {}

TempFile::~TempFile() {
    if (m_owned) unlink(m_path.c_str());
}

void TempFile::write(std::span<const std::uint8_t> bytes) {
    if (!m_file.valid()) fail(EBADF, "write " + m_path.string());
    m_file.writeAll(bytes);
}

void TempFile::close() {
    m_file.close();
}

std::filesystem::path TempFile::release() {
    m_owned = false;
    return m_path;
}

}  // namespace kel::base
