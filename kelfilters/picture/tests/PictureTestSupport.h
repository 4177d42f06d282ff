#pragma once
// Pixel access and random pictures for the picture tests.

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kelpicture/Picture.h"
#include "kelpicture/PictureHelpers.h"

namespace keltest {

// Bytes blue, green, red, alpha.
using Bgra = std::array<std::uint8_t, 4>;

inline Bgra pixelAt(const kel::picture::Picture& picture, std::int32_t x, std::int32_t y) {
    Bgra pixel;
    std::memcpy(pixel.data(), picture.row(y) + std::size_t(x) * 4, 4);
    return pixel;
}

inline void setPixel(kel::picture::Picture& picture, std::int32_t x, std::int32_t y, Bgra pixel) {
    std::memcpy(picture.row(y) + std::size_t(x) * 4, pixel.data(), 4);
}

inline kel::picture::PixelFormat pixelFormat(std::uint16_t bits, std::uint32_t compression = 0,
                                             std::array<std::uint32_t, 3> masks = {},
                                             std::vector<std::uint32_t> colours = {}) {
    return kel::picture::PixelFormat{bits, compression, masks, std::move(colours)};
}

// Alphas drawn so that 0 and 255 are common and every value occurs.
inline std::uint8_t randomAlpha(std::mt19937& random) {
    const unsigned pick = random() % 8;
    if (pick == 0) return 0;
    if (pick == 1) return 255;
    return static_cast<std::uint8_t>(random());
}

// A 32-bit picture with alpha of random pixels; a negative height makes it top-down.
inline kel::picture::Picture randomPicture(std::mt19937& random, std::int32_t width, std::int32_t height) {
    kel::picture::Picture picture;
    kel::picture::CreateFilledBitmap(picture, width, height, kel::picture::Transparency::Opaque, 0);
    for (std::int32_t y = 0; y < picture.height(); ++y)
        for (std::int32_t x = 0; x < width; ++x)
            setPixel(picture, x, y,
                     Bgra{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                          static_cast<std::uint8_t>(random()), randomAlpha(random)});
    return picture;
}

// Every pixel from the top row down.
inline std::vector<Bgra> pixelsOf(const kel::picture::Picture& picture) {
    std::vector<Bgra> pixels;
    for (std::int32_t y = 0; y < picture.height(); ++y)
        for (std::int32_t x = 0; x < picture.width(); ++x) pixels.push_back(pixelAt(picture, x, y));
    return pixels;
}

}  // namespace keltest
