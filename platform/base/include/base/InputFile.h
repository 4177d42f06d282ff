#pragma once
// Opening a file that a user named, for reading. Only a regular file is taken: it is
// opened without blocking (a FIFO that took the name never blocks the program), examined
// after opening (so what is checked is what is read), and its size is held to a cap that
// suits its format before anything is read.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/FileDescriptor.h"

namespace kel::base {

class InputFileError : public std::runtime_error {
public:
    enum class Kind {
        Open,        // the name cannot be opened (missing, unreadable, a loop of links)
        NotRegular,  // a folder, FIFO, device or socket
        TooLarge,    // more bytes than the cap
        Read,        // reading failed
    };
    // what() is "'<path>' <reason>": "'x' is not a regular file", "'x' is larger than
    // 65536 bytes", or the system's reason for error ("'x': No such file or directory").
    InputFileError(Kind kind, int error, const std::filesystem::path& path, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_error(error), m_path(path) {}
    Kind kind() const { return m_kind; }
    // The errno value (EISDIR or EINVAL for NotRegular, EFBIG for TooLarge).
    int error() const { return m_error; }
    const std::filesystem::path& path() const { return m_path; }

private:
    Kind m_kind;
    int m_error;
    std::filesystem::path m_path;
};

struct InputFile {
    FileDescriptor file;  // opened O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY
    struct stat status {};
};

// An output name that exists and is not a regular file (a folder, FIFO, device or socket, also
// through links) is refused: writing there would block, or replace the device itself. Throws
// InputFileError (NotRegular) "'<path>' is not a regular file"; a name that does not exist passes.
void refuseSpecialOutput(const std::filesystem::path& path);
// Opens path if it names a regular file of at most maxBytes. Throws InputFileError.
InputFile openInputFile(const std::filesystem::path& path, std::uint64_t maxBytes);
// Reads the whole of such a file (also when it grows past maxBytes while being read).
std::vector<std::uint8_t> readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes);
// The same for a file opened with openInputFile, read from where it stands; path names it in errors.
std::vector<std::uint8_t> readInputFile(const InputFile& input, const std::filesystem::path& path,
                                        std::uint64_t maxBytes);

}  // namespace kel::base
