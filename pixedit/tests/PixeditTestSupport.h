#pragma once
// Helpers of the editor's image tests: test-made composites, files, BMPs built byte by byte, and
// the outside readers (ImageMagick, PIL) that loads and saves are checked against.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kelraster/Bitmap32.h"

namespace kel::pixedit::test {

using Bytes = std::vector<std::uint8_t>;
using kel::raster::Bitmap32;
using kel::raster::ColorRef;

// Gradients and noise; with a palette, every pixel one of its colours.
Bitmap32 makeComposite(std::int32_t width, std::int32_t height, std::uint32_t seed = 1,
                       const std::vector<ColorRef>& palette = {});
std::vector<ColorRef> coloursOf(const Bitmap32& bitmap);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writePpm(const std::filesystem::path& path, const Bitmap32& bitmap);

// Runs a program with its arguments; the output, or an added failure and "" when it fails.
std::string run(const std::vector<std::string>& argv);
// `convert FILE -depth 8 rgb:-` as colours, top row first.
std::vector<ColorRef> imageMagickColours(const std::filesystem::path& file);
// PIL's Image.open(FILE).convert('RGB') as colours.
std::vector<ColorRef> pilColours(const std::filesystem::path& file);

// Little-endian fields of a file.
std::uint32_t u16At(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at);
void putU16(Bytes& bytes, std::size_t at, std::uint32_t value);
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value);

// A BMP with a 40-byte header: the file header, the header with the given fields, a table of
// `tableEntries` grey quads and then `bits` as they are. biClrUsed is tableEntries.
Bytes bmpFile(std::int32_t width, std::int32_t height, std::uint32_t bitCount, std::uint32_t compression,
              std::uint32_t tableEntries, std::span<const std::uint8_t> bits);

}  // namespace kel::pixedit::test
