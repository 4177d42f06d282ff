#include "Blend.h"

#include <cstring>

namespace kel::picture {

namespace {

// Four pixels at a time: their bytes split into the even ones (blue, red) and the odd ones
// (green, alpha) in 16-bit lanes, in the compiler's vector extension so that it can use
// whatever vector unit the target has. x / 255 for 0 <= x <= 65534 is
// (x + 1 + (x >> 8)) >> 8 exactly, and every product here is at most 255 x 255.
using Words = std::uint16_t __attribute__((vector_size(16)));
using Quads = std::uint32_t __attribute__((vector_size(16)));

constexpr std::size_t kBlock = 4;
// A multiplier of 255 in the alpha lanes keeps the alpha through the premultiplication.
constexpr Words kAlphaLanes = {0, 255, 0, 255, 0, 255, 0, 255};

Words divide255(Words x) {
    return (x + 1 + (x >> 8)) >> 8;
}

Words load(const std::uint8_t* at) {
    Words words;
    std::memcpy(&words, at, sizeof words);
    return words;
}

void store(std::uint8_t* at, Words even, Words odd) {
    const Words words = even | odd << 8;
    std::memcpy(at, &words, sizeof words);
}

// Each pixel's alpha in both of its lanes of the odd bytes.
Words alphaOf(Words odd) {
    const Quads alpha = reinterpret_cast<Quads>(odd) >> 16;
    return reinterpret_cast<Words>(alpha | alpha << 16);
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
        const Words pixels = load(source + 4 * x);
        const Words even = pixels & 0xFF, odd = pixels >> 8;
        const Words alpha = alphaOf(odd);
        store(target + 4 * x, divide255(even * alpha), divide255(odd * (alpha | kAlphaLanes)));
    }
    for (; x < width; ++x) premultiplyPixel(source + 4 * x, target + 4 * x);
}

void drawRow(const std::uint8_t* source, std::uint8_t* target, std::size_t width) {
    std::size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const Words pixels = load(source + 4 * x), below = load(target + 4 * x);
        const Words even = pixels & 0xFF, odd = pixels >> 8;
        const Words alpha = alphaOf(odd), keep = 255 - alpha;
        store(target + 4 * x, divide255(even * alpha) + divide255((below & 0xFF) * keep),
              divide255(odd * (alpha | kAlphaLanes)) + divide255((below >> 8) * keep));
    }
    for (; x < width; ++x) drawPixel(source + 4 * x, target + 4 * x);
}

}  // namespace kel::picture
