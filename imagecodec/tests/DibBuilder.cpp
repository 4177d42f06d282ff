/*
 * Lays out DIB and BMP bytes from a DibSpec without checking that its fields agree, so a test can
 * describe damaged files too. makeDib writes header, masks, colour table and rows in that order,
 * and makeBmp puts the file header in front.
 */
#include "DibBuilder.h"

#include <algorithm>

namespace kel::imagecodec::test {

namespace {

// Writes little-endian over bytes that must already exist; 0x0102 in two bytes becomes 02 01.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> makeDib(const DibSpec& spec) {
    // Only a 40-byte header is followed by masks, three of 4 bytes.
    const bool masksAfter = !spec.masks.empty() && spec.headerSize == 40;
    // A header that claims fewer than 40 bytes still gets the 40 that the fields need.
    std::vector<std::uint8_t> out(std::max<std::size_t>(spec.headerSize, 40) + (masksAfter ? 12 : 0), 0);
    put(out, 0, spec.headerSize, 4);
    put(out, 4, static_cast<std::uint32_t>(spec.width), 4);
    put(out, 8, static_cast<std::uint32_t>(spec.height), 4);
    put(out, 12, 1, 2);
    put(out, 14, spec.bits, 2);
    put(out, 16, spec.compression, 4);
    put(out, 20, static_cast<std::uint32_t>(spec.rows.size()), 4);
    put(out, 32, spec.coloursUsed, 4);
    for (std::size_t i = 0; i < spec.masks.size(); ++i) put(out, 40 + 4 * i, spec.masks[i], 4);
    out.insert(out.end(), spec.table.begin(), spec.table.end());
    out.insert(out.end(), spec.rows.begin(), spec.rows.end());
    return out;
}

std::vector<std::uint8_t> makeBmp(const DibSpec& spec, std::optional<std::uint32_t> pixelOffset) {
    const std::vector<std::uint8_t> dib = makeDib(spec);
    std::vector<std::uint8_t> out(14, 0);
    out[0] = 'B';
    out[1] = 'M';
    put(out, 2, static_cast<std::uint32_t>(14 + dib.size()), 4);
    // The default offset for 2576 row bytes after a 40-byte header is 14 + 2616 - 2576 = 54.
    put(out, 10, pixelOffset.value_or(static_cast<std::uint32_t>(14 + dib.size() - spec.rows.size())), 4);
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

}  // namespace kel::imagecodec::test
