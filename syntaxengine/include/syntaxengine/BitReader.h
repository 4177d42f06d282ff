#pragma once
// Reads bit fields most significant bit first from a byte buffer it does not own.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::syntaxengine {

class BitReader {
public:
    BitReader() = default;
    explicit BitReader(std::span<const std::uint8_t> data) { attach(data); }

    // Starts over at bit 0 of data; the buffer must outlive the reader.
    void attach(std::span<const std::uint8_t> data);

    // The next n bits (n at most 16) without moving; bytes past the end read as 0.
    // n above 16 gives 0.
    std::uint32_t peekBits(int n) const;
    // As peekBits, then moves past them (n above 16 gives 0 and does not move).
    std::uint32_t readBits(int n);
    // Moves n bits on; the position may pass the end, where everything reads as 0.
    void skipBits(std::uint64_t n);
    bool atEnd() const { return m_position >= sizeInBits(); }

    std::uint64_t position() const { return m_position; }
    void setPosition(std::uint64_t bits) { m_position = bits; }
    std::uint64_t sizeInBits() const { return static_cast<std::uint64_t>(m_data.size()) * 8; }
    std::span<const std::uint8_t> data() const { return m_data; }

private:
    std::span<const std::uint8_t> m_data;
    std::uint64_t m_position = 0;
};

}  // namespace kel::syntaxengine
