#pragma once
// Cuts the code definition out of a zlib stream whose deflate data is one final dynamic block:
// `definition` holds the bits after BTYPE (HLIT .. code lengths) re-packed from bit 0, `stream` the
// same zlib stream with those bits removed (a dynamic block that uses preset codes). Bit-exact, so
// writers of streams with shared tables can reuse it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kel::animengines::test {

struct CutDeflate {
    std::vector<std::uint8_t> definition;
    std::vector<std::uint8_t> stream;
};

std::optional<CutDeflate> cutDynamicTables(std::span<const std::uint8_t> zlibStream);

// The same for a zlib stream of any blocks: the definition of every dynamic block in stream order,
// and the stream with each cut out (stored and fixed blocks are kept as they are, re-aligned).
struct CutDeflateBlocks {
    std::vector<std::vector<std::uint8_t>> definitions;
    std::vector<std::uint8_t> stream;
};

std::optional<CutDeflateBlocks> cutEveryDynamicBlock(std::span<const std::uint8_t> zlibStream);

}  // namespace kel::animengines::test
