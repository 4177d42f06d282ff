#pragma once
// Test helpers for the JPEG engine: test-written PPM images, cjpeg and djpeg as the peers, the
// engine's output parsed back, and sample comparisons with a measured bound.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "EnginePump.h"

namespace kel::animengines::test {

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * 3 bytes per row
};

// An image-like picture (gradients, edges and noise); grey when `grey`.
RgbImage makePicture(std::uint32_t width, std::uint32_t height, bool grey, std::uint32_t seed = 1);

// Runs cjpeg with `arguments` over the picture (written as PPM or PGM) and returns the JPEG.
std::vector<std::uint8_t> cjpeg(const RgbImage& picture, const std::string& arguments, bool grey = false);

// djpeg -dct int -nosmooth -ppm; nullopt when djpeg fails.
std::optional<RgbImage> djpeg(std::span<const std::uint8_t> jpeg);

struct JpegRun {
    std::optional<unsigned> finalKind;
    std::optional<JpegHeader> header;
    std::optional<RgbImage> image;  // from the "P6" text and the rows
    std::vector<EngineEvent> events;
};

JpegRun decodeJpeg(std::span<const std::uint8_t> jpeg, bool headerOnly = false);

struct Difference {
    int maxError = 0;
    double psnr = 0;  // infinity when equal
};

Difference compare(const RgbImage& a, const RgbImage& b);

// A path in the test program's run folder, removed with it when the program ends.
std::string temporaryPath(const std::string& name);

}  // namespace kel::animengines::test
