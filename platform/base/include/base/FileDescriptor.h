#pragma once
// An owned POSIX file descriptor, closed on destruction, with whole-buffer I/O that
// resumes after signals and short transfers.

#include <cstdint>
#include <span>
#include <vector>

namespace kel::base {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    // Closes now; throws std::system_error when close reports an error (a lost write).
    void close();

    // Writes every byte or throws std::system_error.
    void writeAll(std::span<const std::uint8_t> bytes) const;
    // Writes every byte at position (the file offset stays) or throws std::system_error.
    void writeAllAt(std::span<const std::uint8_t> bytes, std::uint64_t position) const;
    // Reads to end of file, refusing more than maxBytes (std::system_error EFBIG).
    std::vector<std::uint8_t> readAll(std::uint64_t maxBytes) const;

private:
    int m_fd = -1;
};

// Writes every byte at position of the open file fd with pwrite (its offset stays), resuming after
// signals and short writes: 0, or the errno of the write that failed (EIO for one that took
// nothing).
int writeAllAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t position) noexcept;

}  // namespace kel::base
