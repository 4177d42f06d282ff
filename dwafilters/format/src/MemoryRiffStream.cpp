/*
 * Keeps a RIFF file in a byte vector that the stream owns. Calls share one position, which seek
 * sets without a range check: a read beyond the data throws, while a write there enlarges the
 * vector. size is set on construction only, so the caller updates it after writing or truncating.
 */
#include "dwaformat/MemoryRiffStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kel::dwaformat {

MemoryRiffStream::MemoryRiffStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
    size = static_cast<uint32_t>(std::min<size_t>(m_bytes.size(), UINT32_MAX));
}

void MemoryRiffStream::seek(uint32_t position) {
    m_position = position;
}

void MemoryRiffStream::read(void* buffer, uint32_t count) {
    if (uint64_t{m_position} + count > m_bytes.size())
        throw std::runtime_error("Read past the end of the data");
    std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
}

void MemoryRiffStream::write(const void* buffer, uint32_t count) {
    const uint64_t end = uint64_t{m_position} + count;
    if (end > UINT32_MAX) throw std::runtime_error("Write past 4 GiB");
    // Any gap between the old end and the position is filled with zeros.
    if (end > m_bytes.size()) m_bytes.resize(end);
    std::memcpy(m_bytes.data() + m_position, buffer, count);
    m_position = static_cast<uint32_t>(end);
}

void MemoryRiffStream::truncate(uint32_t newSize) {
    m_bytes.resize(newSize);
}

}  // namespace kel::dwaformat
