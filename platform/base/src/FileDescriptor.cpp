/*
 * Owns one file descriptor, with a negative m_fd meaning none, and supplies the loops that short
 * transfers and EINTR call for. Errors are thrown as std::system_error, except that the free
 * writeAllAt returns an errno value and the destructor and move assignment ignore a failed close.
 */
#include "base/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kel::base {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileDescriptor::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::close() {
    // Closing twice is harmless: release() below clears m_fd before the system call, so even after
    // a throw the destructor has nothing left to close.
    if (m_fd < 0) return;
    // Linux releases the descriptor even when close fails, so it is never retried.
    int result = ::close(release());
    if (result != 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "close");
}

void FileDescriptor::writeAll(std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        // A write that takes nothing would be tried for ever.
        if (written == 0) throw std::system_error(EIO, std::generic_category(), "write");
        // A write may take only part of the bytes; the loop goes on from there.
        done += static_cast<std::size_t>(written);
    }
}

void FileDescriptor::writeAllAt(std::span<const std::uint8_t> bytes, std::uint64_t position) const {
    if (const int error = kel::base::writeAllAt(m_fd, bytes, position); error != 0)
        throw std::system_error(error, std::generic_category(), "pwrite");
}

// Returns 0 or an errno value instead of throwing. File position and buffer advance together: if 4
// of 10 bytes go in at 100, the other 6 follow at 104.
int writeAllAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t position) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

std::vector<std::uint8_t> FileDescriptor::readAll(std::uint64_t maxBytes) const {
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (got == 0) return data;
        // Checked before appending, so data never grows past maxBytes; input of exactly maxBytes
        // is accepted.
        if (data.size() + static_cast<std::uint64_t>(got) > maxBytes)
            throw std::system_error(EFBIG, std::generic_category(), "read");
        data.insert(data.end(), buffer, buffer + got);
    }
}

}  // namespace kel::base
