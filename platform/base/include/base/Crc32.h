#pragma once
// The CRC-32 of ISO 3309 (reflected polynomial 0xEDB88320, all-ones start, final
// complement), as zlib, PNG and the registry store use it.

#include <bit>
#include <cstdint>
#include <span>

namespace kel::base {

// The CRC of data; with crc the CRC of the bytes before data, the CRC of both. Eight
// bytes at a time (slice-by-8).
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);
// The same a byte at a time: the plain path the fast one is tested against.
std::uint32_t crc32Bytewise(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace kel::base
