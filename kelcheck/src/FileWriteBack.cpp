#include "FileWriteBack.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "base/FileReplacement.h"
#include "base/InputFile.h"
#include "kelmodel/KelFileSize.h"

namespace kel::check {

using namespace kel::model;

namespace {

// Above the largest file that the 32-bit length field can describe, with room
// for bytes after the file data.
constexpr std::uint64_t kMaxInputBytes = (std::uint64_t{1} << 32) + 4096;

std::function<void(const std::string&)>& beforeReplaceHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::string systemText(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw std::runtime_error(std::string("unable to ") + what + " file '" + path + "' - " +
                             systemText(error));
}

FileIdentity identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Where the file system has no extended attributes, or refuses one (a name space
// that needs privileges), the new file goes without.
void copyExtendedAttributes(const std::filesystem::path& from, int to) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
        if (size <= 0) return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return;  // grown meanwhile: ask again
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (got < 0) continue;
        (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

}  // namespace

std::optional<InputFile> readRegularFile(const std::string& path) {
    using Kind = kel::base::InputFileError::Kind;
    try {
        const kel::base::InputFile input = kel::base::openInputFile(path, kMaxInputBytes);
        kel::model::checkKelFileSize(input, path);
        return InputFile{kel::base::readInputFile(input, path, kMaxInputBytes), identityOf(input.status)};
    } catch (const kel::base::InputFileError& error) {
        switch (error.kind()) {
            case Kind::NotRegular:
                return std::nullopt;
            case Kind::Open:
                fail("open input", path, error.error());
            case Kind::TooLarge:
            case Kind::Read:
                break;
        }
        fail("read input", path, error.error());
    }
}

void writeFileAtomically(const std::string& path, KelByteSpan bytes, const FileIdentity& read) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) fail("open output", path, error.value());

    struct stat original {};
    if (::stat(target.c_str(), &original) != 0) fail("open output", path, errno);
    // A file that may not be written is not replaced either.
    if (::access(target.c_str(), W_OK) != 0) fail("open output", path, errno);

    kel::base::FileReplaceOptions options;
    options.hidden = true;
    options.removeOnSignal = true;
    options.prepare = [&](int file) {
        if (original.st_uid != ::geteuid() || original.st_gid != ::getegid()) {
            // Keeps the owner when we may; where we may not, the new file is ours.
            (void)!::fchown(file, original.st_uid, original.st_gid);
        }
        copyExtendedAttributes(target, file);
        // After the owner, whose change clears the set-user-id and set-group-id bits.
        if (::fchmod(file, original.st_mode & 07777) != 0) fail("write output", path, errno);
    };
    options.beforeRename = [&](const std::string& temporaryPath) {
        if (const auto& hook = beforeReplaceHook()) hook(temporaryPath);
        // Another program's change made since the file was read is not overwritten.
        struct stat current {};
        if (::stat(target.c_str(), &current) != 0) fail("write output", path, errno);
        if (identityOf(current) != read)
            throw std::runtime_error("unable to write output file '" + path +
                                     "' - the file was changed after it was read");
    };
    try {
        kel::base::replaceFile(target, bytes, options);
    } catch (const kel::base::FileReplaceError& replaceError) {
        const bool opening = replaceError.step() == kel::base::FileReplaceError::Step::Create;
        fail(opening ? "open output" : "write output", path, replaceError.code().value());
    }
}

void setBeforeReplaceHook(std::function<void(const std::string&)> hook) {
    beforeReplaceHook() = std::move(hook);
}

}  // namespace kel::check
