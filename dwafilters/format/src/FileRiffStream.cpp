/*
 * Gives the RIFF code a seekable byte stream over a POSIX file descriptor, which the object owns
 * until its destructor closes it. Reads and writes go through pread and pwrite at the stream's own
 * position and advance it by the bytes moved. open sets size once; neither write nor truncate
 * changes it, so the caller keeps it in step.
 */
#include "dwaformat/FileRiffStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace kel::dwaformat {

std::unique_ptr<FileRiffStream> FileRiffStream::open(const std::filesystem::path& path, bool create) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0644);
    if (fd < 0) throw std::runtime_error("Cannot open " + path.string());
    auto stream = std::unique_ptr<FileRiffStream>(new FileRiffStream(fd));
    const off_t end = ::lseek(fd, 0, SEEK_END);
    // A failed lseek returns -1 and gives size 0; a file over 4 GiB is capped at the 32-bit
    // maximum.
    stream->size = static_cast<uint32_t>(std::clamp<off_t>(end, 0, UINT32_MAX));
    return stream;
}

FileRiffStream::~FileRiffStream() {
    ::close(m_fd);
}

void FileRiffStream::seek(uint32_t position) {
    m_position = position;
}

void FileRiffStream::read(void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(m_fd, out, count, m_position);
        // pread returns 0 at the end of the file, so this also ends the loop on a short file.
        if (got <= 0) throw std::runtime_error("Read past the end of the file");
        out += got;
        count -= static_cast<uint32_t>(got);
        m_position += static_cast<uint32_t>(got);
    }
}

void FileRiffStream::write(const void* buffer, uint32_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (uint64_t{m_position} + count > UINT32_MAX) throw std::runtime_error("Write past 4 GiB");
    while (count > 0) {
        const ssize_t put = ::pwrite(m_fd, in, count, m_position);
        if (put <= 0) throw std::runtime_error("Cannot write the file");
        in += put;
        count -= static_cast<uint32_t>(put);
        m_position += static_cast<uint32_t>(put);
    }
}

void FileRiffStream::truncate(uint32_t newSize) {
    if (::ftruncate(m_fd, newSize) != 0) throw std::runtime_error("Cannot truncate the file");
}

}  // namespace kel::dwaformat
