#pragma once
// Helpers of the picture codec tests: test-made pictures, files, and the outside readers
// (ImageMagick, djpeg, libpng with its own transforms) that the decoders are checked against.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"

namespace kel::imagecodec::test {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes samples;  // red, green, blue; top row first
    bool operator==(const Rgb&) const = default;
};

// Gradients, edges and noise, so that every coder sees varied data.
Rgb makePicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);
// The picture's colours (palette indices looked up) as samples.
Rgb rgbOf(const KelImage& image);
// Largest difference of one sample; -1 when the sizes differ.
int maxDifference(const Rgb& a, const Rgb& b);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writePpm(const std::filesystem::path& path, const Rgb& picture);
// P6, or P5 with the grey in all three channels.
std::optional<Rgb> parsePpm(std::span<const std::uint8_t> ppm);

// ImageMagick: `convert FILE -depth 8 rgb:-`, the size given by the caller.
std::optional<Rgb> imageMagickRgb(const std::filesystem::path& file, std::uint32_t width,
                                  std::uint32_t height);
// Runs ImageMagick's convert with the arguments; false when it fails.
bool convert(const std::vector<std::string>& arguments);
// `compare -metric AE`: the number of differing pixels, -1 when compare fails.
long compareAe(const std::filesystem::path& a, const std::filesystem::path& b);
// `djpeg -ppm`.
std::optional<Rgb> djpeg(const std::filesystem::path& jpeg);

// libpng with its own expansions: palette and grey to RGB, 16-bit samples to their high byte,
// alpha dropped, interlacing undone. nullopt when libpng fails.
std::optional<Rgb> libpngRgb(std::span<const std::uint8_t> png);

// The unpacked image fixtures (scripts/fetch-image-testdata); fails the test when missing.
std::filesystem::path imageTestdataDir();

}  // namespace kel::imagecodec::test
