/*
 * Builds and splits integers with shifts, one byte at a time, so the results depend neither on the
 * host's byte order nor on alignment. The span forms add the offset and hand over to the pointer
 * forms.
 */
#pragma once
// Little- and big-endian fields in byte buffers. Readers and writers take a buffer and an
// offset that the caller has already checked against the buffer's size; the append forms
// grow a byte vector.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kel::base {

// The bytes 34 12 give 0x1234.
inline std::uint16_t readLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift; as a signed int, a last byte of 0x80 or more would not
// fit when shifted by 24.
inline std::uint32_t readLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The bytes 34 12 give 0x3412.
inline std::uint16_t readBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t readBe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// Needs at + 2 <= bytes.size(); the 32-bit forms need four bytes from at.
inline std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return readLe16(bytes.data() + at);
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return readLe32(bytes.data() + at);
}

inline std::uint16_t readBe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return readBe16(bytes.data() + at);
}

inline std::uint32_t readBe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return readBe32(bytes.data() + at);
}

inline void writeLe16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeLe32(std::uint8_t* p, std::uint32_t value) {
    // Shifts of 0, 8, 16 and 24 store 0x12345678 as 78 56 34 12.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void writeLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    writeLe32(bytes.data() + at, value);
}

inline void writeBe32(std::uint8_t* p, std::uint32_t value) {
    // The shifts run from 24 down to 0, storing 0x12345678 as 12 34 56 78.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

inline void writeBe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    writeBe32(bytes.data() + at, value);
}

// Growing out may move its storage, so pointers and spans taken into it earlier must not be used
// afterwards.
inline void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void appendLe64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // Shifts run from 0 to 56, lowest byte first.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void appendBe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // shift must be signed: the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace kel::base
