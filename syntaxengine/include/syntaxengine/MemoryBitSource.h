/*
 * Keeps one bit position, starting at 0, that setPosition and read share over bytes held in
 * memory.
 */
#pragma once
// A bit source over its own copy of a byte buffer.

#include <cstdint>
#include <vector>

#include "syntaxengine/BitSource.h"

namespace kel::syntaxengine {

class MemoryBitSource : public BitSource {
public:
    MemoryBitSource(const std::uint8_t* bytes, std::uint64_t length);

    int initialBitPhase() const override { return 0; }
    std::uint64_t getPosition() const override { return m_position; }
    // Widened before multiplying: with a 32-bit size_t, 0x20000000 bytes would wrap to 0 bits.
    std::uint64_t getSize() const override { return static_cast<std::uint64_t>(m_bytes.size()) * 8; }
    // Stored unchecked, so it can exceed getSize(), where unsigned size minus position wraps.
    void setPosition(std::uint64_t position) override { m_position = position; }
    std::uint64_t read(std::uint8_t* buffer, std::uint64_t n) override;

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

}  // namespace kel::syntaxengine
