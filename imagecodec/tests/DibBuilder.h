#pragma once
// A DIB and BMP writer of the tests' own, independent of the encoder, for fixtures the encoder
// never makes: other header sizes, masks, top-down rows, damaged fields.

#include <cstdint>
#include <optional>
#include <vector>

namespace kel::imagecodec::test {

struct DibSpec {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> masks{};  // red, green, blue: inside a larger header, else after it
    std::vector<std::uint8_t> table{};   // colour table bytes as stored
    std::vector<std::uint8_t> rows{};    // pixel rows as stored
};

std::vector<std::uint8_t> makeDib(const DibSpec& spec);
// A 14-byte file header before the DIB; the offset defaults to where the rows start.
std::vector<std::uint8_t> makeBmp(const DibSpec& spec, std::optional<std::uint32_t> pixelOffset = {});

}  // namespace kel::imagecodec::test
