#include "Blend.h"

#include <cstring>

namespace kel::picture {

namespace {

// Four pixels at a time, two to a vector of 16-bit lanes (the compiler's vector extension, so that it can use
// whatever vector unit the target has). x / 255 for 0 <= x <= 65534 is
// (x + 1 + (x >> 8)) >> 8 exactly, and every product here is at most 255 x 255.
using Words = std::uint16_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(8)));

constexpr std::size_t kBlock = 4;
// A multiplier of 255 in the alpha lanes keeps the alpha through the premultiplication.
constexpr Words kAlphaLanes = {0, 0, 0, 255, 0, 0, 0, 255};

Words divide255(Words x) {
    return (x + 1 + (x >> 8)) >> 8;
}

// Two pixels in 16-bit lanes.
Words load(const std::uint8_t* at) {
    Bytes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return __builtin_convertvector(bytes, Words);
}

void store(std::uint8_t* at, Words words) {
    const Bytes bytes = __builtin_convertvector(words, Bytes);
    std::memcpy(at, &bytes, sizeof bytes);
}

// Each pixel's alpha in all four of its lanes.
Words alphaOf(Words pixels) {
    return __builtin_shufflevector(pixels, pixels, 3, 3, 3, 3, 7, 7, 7, 7);
}

Words premultiplied(Words pixels, Words alpha) {
    return divide255(pixels * (alpha | kAlphaLanes));
}

Words drawn(Words pixels, Words below) {
    const Words alpha = alphaOf(pixels);
    return premultiplied(pixels, alpha) + divide255(below * (255 - alpha));
}

// One pixel, plain.
void premultiplyPixel(const std::uint8_t* in, std::uint8_t* out) {
    const std::uint32_t alpha = in[3];
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(in[c] * alpha / 255u);
    out[3] = static_cast<std::uint8_t>(alpha);
}

void drawPixel(const std::uint8_t* in, std::uint8_t* out) {
    std::uint8_t source[4];
    premultiplyPixel(in, source);
    const std::uint32_t keep = 255u - source[3];
    for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(source[c] + out[c] * keep / 255u);
}

}  // namespace

void premultiplyRow(const std::uint8_t* source, std::uint8_t* target, std::size_t width) {
    std::size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const Words first = load(source + 4 * x), second = load(source + 4 * x + 8);
        store(target + 4 * x, premultiplied(first, alphaOf(first)));
        store(target + 4 * x + 8, premultiplied(second, alphaOf(second)));
    }
    for (; x < width; ++x) premultiplyPixel(source + 4 * x, target + 4 * x);
}

void drawRow(const std::uint8_t* source, std::uint8_t* target, std::size_t width) {
    std::size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const Words first = drawn(load(source + 4 * x), load(target + 4 * x));
        const Words second = drawn(load(source + 4 * x + 8), load(target + 4 * x + 8));
        store(target + 4 * x, first);
        store(target + 4 * x + 8, second);
    }
    for (; x < width; ++x) drawPixel(source + 4 * x, target + 4 * x);
}

}  // namespace kel::picture
