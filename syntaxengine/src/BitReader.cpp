/*
 * Reads up to 16 bits at a time, most significant bit first, from a byte span it views without
 * copying; bits past the end read as zero while the position still moves on.
 */
#include "syntaxengine/BitReader.h"

namespace kel::syntaxengine {

void BitReader::attach(std::span<const std::uint8_t> data) {
    m_data = data;
    m_position = 0;
}

std::uint32_t BitReader::peekBits(int n) const {
    if (n <= 0 || n > 16) return 0;
    const std::uint64_t byte = m_position / 8;
    const std::uint64_t size = m_data.size();
    std::uint32_t window = 0;
    for (std::uint64_t i = 0; i < 3; ++i) {
        window <<= 8;
        if (byte < size && i < size - byte) window |= m_data[byte + i];
    }
    // The 24-bit window is wide enough because 16 bits starting at bit 7 of a byte end within 23.
    // At position 5 with n = 6 the shift is 24 - 5 - 6 = 13.
    const int shift = 24 - static_cast<int>(m_position % 8) - n;
    return (window >> shift) & ((1u << n) - 1);
}

std::uint32_t BitReader::readBits(int n) {
    if (n <= 0 || n > 16) return 0;
    const std::uint32_t value = peekBits(n);
    skipBits(static_cast<std::uint64_t>(n));
    return value;
}

void BitReader::skipBits(std::uint64_t n) {
    m_position = n > UINT64_MAX - m_position ? UINT64_MAX : m_position + n;
}

}  // namespace kel::syntaxengine
