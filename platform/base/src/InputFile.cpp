#include "base/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kel::base {

namespace {

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

[[noreturn]] void fail(InputFileError::Kind kind, int error, const std::filesystem::path& path) {
    std::string message;
    switch (kind) {
        case InputFileError::Kind::NotRegular:
            message = quoted(path) + " is not a regular file";
            break;
        default:
            message = quoted(path) + ": " + std::strerror(error);
            break;
    }
    throw InputFileError(kind, error, path, message);
}

[[noreturn]] void failTooLarge(const std::filesystem::path& path, std::uint64_t maxBytes) {
    throw InputFileError(InputFileError::Kind::TooLarge, EFBIG, path,
                         quoted(path) + " is larger than " + std::to_string(maxBytes) + " bytes");
}

}  // namespace

InputFile openInputFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    InputFile input;
    input.file = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!input.file.valid()) fail(InputFileError::Kind::Open, errno, path);
    if (::fstat(input.file.get(), &input.status) != 0) fail(InputFileError::Kind::Open, errno, path);
    if (!S_ISREG(input.status.st_mode))
        fail(InputFileError::Kind::NotRegular, S_ISDIR(input.status.st_mode) ? EISDIR : EINVAL, path);
    if (input.status.st_size < 0 || static_cast<std::uint64_t>(input.status.st_size) > maxBytes)
        failTooLarge(path, maxBytes);
    return input;
}

std::vector<std::uint8_t> readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    const InputFile input = openInputFile(path, maxBytes);
    try {
        return input.file.readAll(maxBytes);
    } catch (const std::system_error& error) {
        if (error.code().value() == EFBIG) failTooLarge(path, maxBytes);
        fail(InputFileError::Kind::Read, error.code().value(), path);
    }
}

}  // namespace kel::base
