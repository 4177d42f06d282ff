/*
 * Builds a byte-wise CRC-32 table at compile time and folds data into a running value through it,
 * one byte at a time.
 */
#include "Crc32.h"

#include <array>

namespace kel::anim {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

}  // namespace

// A size of 0 returns running unchanged, and data may arrive in pieces.
std::uint32_t crc32Update(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) running = kTable[(running ^ data[i]) & 0xff] ^ (running >> 8);
    return running;
}

}  // namespace kel::anim
