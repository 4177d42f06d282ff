#pragma once
// Cuts the code definition out of a zlib stream whose deflate data is one final dynamic block:
// `definition` holds the bits after BTYPE (HLIT .. code lengths) re-packed from bit 0, `stream` the
// same zlib stream with those bits removed (a dynamic block that uses preset codes). Bit-exact, so
// writers of streams with shared tables can reuse it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kel::anim::test {

struct CutDeflate {
    std::vector<std::uint8_t> definition;
    std::vector<std::uint8_t> stream;
};

std::optional<CutDeflate> cutDynamicTables(std::span<const std::uint8_t> zlibStream);

}  // namespace kel::anim::test
