#pragma once
// CRC-32 of PNG chunks (ISO 3309: reflected polynomial 0xEDB88320, all-ones start, final complement).

#include <cstddef>
#include <cstdint>

namespace kel::anim {

inline constexpr std::uint32_t kCrc32Start = 0xffffffffu;

// Folds `size` bytes into a running value; the CRC is the running value complemented.
std::uint32_t crc32Update(std::uint32_t running, const std::uint8_t* data, std::size_t size);

}  // namespace kel::anim
