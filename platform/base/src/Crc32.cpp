/*
 * Computes the reflected CRC-32 of polynomial 0xEDB88320, eight bytes a step through tables built
 * at compile time, with the last zero to seven bytes done singly. Both public functions invert the
 * CRC on entry and on return, so one call's result can be passed to the next to continue over
 * split data.
 */
#include "base/Crc32.h"

#include <array>
#include <cstring>

namespace kel::base {

namespace {

// Table k gives the CRC of a byte followed by k zero bytes, so that eight bytes are
// folded in with eight lookups and no dependency between them.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables kTables = [] {
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    // Each table carries the previous one's entry through one more zero byte.
    for (std::size_t t = 1; t < 8; ++t)
        for (std::uint32_t i = 0; i < 256; ++i)
            tables[t][i] = tables[0][tables[t - 1][i] & 0xFF] ^ (tables[t - 1][i] >> 8);
    return tables;
}();

std::uint32_t bytewise(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    for (std::size_t i = 0; i < size; ++i) crc = kTables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace

std::uint32_t crc32Bytewise(std::span<const std::uint8_t> data, std::uint32_t crc) {
    return ~bytewise(data.data(), data.size(), ~crc);
}

std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
    const std::uint8_t* p = data.data();
    std::size_t size = data.size();
    crc = ~crc;
    for (; size >= 8; p += 8, size -= 8) {
        std::uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        // The lookups need the first byte in the low bits.
        if constexpr (std::endian::native == std::endian::big) {
            low = __builtin_bswap32(low);
            high = __builtin_bswap32(high);
        }
        // The running CRC spans four bytes, so it affects only the first half.
        low ^= crc;
        // The first byte has seven more after it and takes table 7; the last has none and takes
        // table 0.
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
              kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    return ~bytewise(p, size, crc);
}

}  // namespace kel::base
