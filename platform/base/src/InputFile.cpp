/*
 * Opens and reads whole input files under a size cap, reporting I/O failures as InputFileError.
 * openInputFile checks type and size on the open descriptor and keeps that status, which
 * readInputFile uses to size its buffer; the cap is applied again while reading because the file
 * may change in between. refuseSpecialOutput makes the same type check for an output path.
 */
#include "base/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/LargePages.h"

namespace kel::base {

namespace {

std::string quoted(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text += path.native();
    text += '\'';
    return text;
}

// The error is passed by value, so errno is saved before building the message can change it.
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
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open, before fstat can show what
    // it is; O_NOCTTY keeps a terminal from becoming the controlling one.
    input.file = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!input.file.valid()) fail(InputFileError::Kind::Open, errno, path);
    if (::fstat(input.file.get(), &input.status) != 0) fail(InputFileError::Kind::Open, errno, path);
    if (!S_ISREG(input.status.st_mode))
        fail(InputFileError::Kind::NotRegular, S_ISDIR(input.status.st_mode) ? EISDIR : EINVAL, path);
    if (input.status.st_size < 0 || static_cast<std::uint64_t>(input.status.st_size) > maxBytes)
        failTooLarge(path, maxBytes);
    return input;
}

// Reads from the descriptor's current offset and leaves it at the end of the file, so an InputFile
// is good for one read.
std::vector<std::uint8_t> readInputFile(const InputFile& input, const std::filesystem::path& path,
                                        std::uint64_t maxBytes) {
    if (input.status.st_size < 0 || static_cast<std::uint64_t>(input.status.st_size) > maxBytes)
        failTooLarge(path, maxBytes);
    const int file = input.file.get();
    const auto readSome = [&](std::uint8_t* buffer, std::size_t count) {
        for (;;) {
            const ssize_t got = ::read(file, buffer, count);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) fail(InputFileError::Kind::Read, errno, path);
        }
    };
    // One buffer of the size found at opening, read into in place: no copies, no spare capacity.
    // A large file fills it on large pages, with far fewer first-touch faults.
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(input.status.st_size));
    adviseLargePages(data.data(), data.capacity());
    populatePages(data.data(), data.capacity());
    // The zero fill touches the whole buffer, so the page advice has to come first. It stays
    // within the reserved capacity, so the buffer doesn't move.
    data.resize(static_cast<std::size_t>(input.status.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t got = readSome(data.data() + done, data.size() - done);
        if (got == 0) break;
        done += got;
    }
    // A file that shrank ends early: with 100 bytes expected and 60 read, the 40 zero bytes are
    // dropped.
    data.resize(done);
    // A file that grew since it was opened is read on, up to the cap.
    std::uint8_t piece[65536];
    for (;;) {
        const std::size_t got = readSome(piece, sizeof piece);
        if (got == 0) return data;
        // Checked before appending, so data never exceeds the cap; a file of exactly maxBytes
        // passes.
        if (data.size() + got > maxBytes) failTooLarge(path, maxBytes);
        data.insert(data.end(), piece, piece + got);
    }
}

// Follows symbolic links. A path that stat can't reach, such as one that doesn't exist yet,
// passes.
void refuseSpecialOutput(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        fail(InputFileError::Kind::NotRegular, S_ISDIR(status.st_mode) ? EISDIR : EINVAL, path);
}

std::vector<std::uint8_t> readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readInputFile(openInputFile(path, maxBytes), path, maxBytes);
}

}  // namespace kel::base
