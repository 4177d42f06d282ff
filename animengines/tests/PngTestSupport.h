#pragma once
// Test helpers for the PNG engine: a PNG writer with forced filters, chunk rewriting (IDAT re-splits
// with fresh CRCs), libpng as the reference reader, and the engine's output parsed back.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "EnginePump.h"

namespace kel::animengines::test {

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

std::vector<PngChunk> splitChunks(std::span<const std::uint8_t> png);
std::vector<std::uint8_t> joinChunks(const std::vector<PngChunk>& chunks);
// Joins the IDAT data and re-splits it into chunks whose sizes `nextSize` gives in turn.
std::vector<std::uint8_t> resplitIdat(std::span<const std::uint8_t> png,
                                      const std::function<std::size_t()>& nextSize);
std::vector<std::uint8_t> readFile(const std::string& path);

// Filter choice per row: 0-4 forces one type, kMixedFilters cycles through all five.
inline constexpr int kMixedFilters = 5;

struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth = 8;
    std::uint32_t colourType = 0;
    int filters = 0;
    int level = 6;
    std::uint32_t seed = 1;             // pseudo-random sample values
    std::vector<std::uint8_t> palette;  // PLTE data (RGB triples)
    std::vector<std::uint8_t> trns;     // tRNS data
    std::vector<std::uint8_t> bkgd;     // bKGD data
    std::vector<std::string> texts;     // tEXt data (keyword, zero, text)
    std::vector<std::uint8_t> samples;  // filtered-row input when not empty (packed rows, no filter byte)
};

std::vector<std::uint8_t> writePng(const PngSpec& spec);
// The zlib data of a PNG's rows (filter bytes included) as writePng makes it, for hand-made streams.
std::vector<std::uint8_t> filteredRows(const PngSpec& spec);
std::vector<std::uint8_t> pngFromImageData(const PngSpec& spec, const std::vector<std::uint8_t>& zlibData);

struct DecodedPng {
    bool ok = false;
    std::uint32_t width = 0, height = 0, depth = 0, colourType = 0, interlace = 0;
    std::vector<std::uint8_t> rows;  // one byte per sample (packing expanded, 16-bit to high byte)
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> trns;
    std::vector<std::uint32_t> bkgd;
    std::vector<std::string> texts;
};

// libpng with png_set_packing and png_set_strip_16 only.
DecodedPng decodeWithLibpng(std::span<const std::uint8_t> png);

struct EngineRun {
    std::optional<unsigned> finalKind;
    std::string error;
    std::optional<PngHeader> header;
    DecodedPng image;  // from the text header and rows
    std::vector<EngineEvent> events;
};

// Decodes through the engine with an EnginePump; `reportedSize` overrides the total length.
EngineRun decodeWithEngine(std::span<const std::uint8_t> png, std::optional<std::uint32_t> reportedSize = {});

// The fixtures folder unpacked by scripts/fetch-image-testdata; fails the test when missing.
std::string imageTestdataDir();

}  // namespace kel::animengines::test
