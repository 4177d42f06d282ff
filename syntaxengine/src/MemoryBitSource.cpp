/*
 * Serves bits from its own copy of a byte buffer and moves a bit position forward by the number
 * delivered.
 */
#include "syntaxengine/MemoryBitSource.h"

#include <algorithm>
#include <cstring>

namespace kel::syntaxengine {

MemoryBitSource::MemoryBitSource(const std::uint8_t* bytes, std::uint64_t length)
    : m_bytes(bytes, bytes + length) {}

std::uint64_t MemoryBitSource::read(std::uint8_t* buffer, std::uint64_t n) {
    const std::uint64_t size = getSize();
    if (m_position >= size || n == 0) return 0;
    const std::uint64_t delivered = std::min(n, size - m_position);
    const std::uint64_t first = m_position / 8;
    const std::uint64_t last = (m_position + delivered - 1) / 8;
    // Whole bytes are copied without shifting: 6 bits from position 5 cover bits 5 to 10 and take
    // 2 bytes, so the first wanted bit sits at position % 8 of the buffer.
    std::memcpy(buffer, m_bytes.data() + first, static_cast<std::size_t>(last - first + 1));
    m_position += delivered;
    return delivered;
}

}  // namespace kel::syntaxengine
