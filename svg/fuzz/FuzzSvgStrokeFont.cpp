// Bytes loaded as a stroke font; when the font is accepted, every code of its ranges and a
// missing code are looked up and decoded into a small buffer, which must stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SvgStrokeFont.h"

using namespace kel::svg;

namespace {

void decodeCode(const SvgStrokeFont* font, std::uint32_t code) {
    SvgStrokeGlyph glyph;
    if (svgStrokeFontGlyph(font, font, code, &glyph) == nullptr) return;
    SvgStrokeCursor cursor;
    svgStrokeCursorStart(&cursor, &glyph);
    const SvgStrokePlacement placement = {0, 0, 0x10000, 0x10000, glyph.font->xOrigin, glyph.baseline, 1};
    SvgFixed points[2 * 16];
    std::uint32_t total = 0;
    for (;;) {
        std::uint32_t count = 0;
        const SvgStrokeStep step = svgStrokeFontPoints(points, 16, &count, &cursor, &placement);
        if (count > 16) std::abort();
        total += count;
        if (total > kStrokeGlyphMaxPoints) std::abort();
        if (step == SvgStrokeStep::GlyphEnd) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that any read past it is seen.
    std::vector<std::uint8_t> bytes(data, data + size);
    SvgStrokeFont font;
    const bool loaded = svgStrokeFontLoad(bytes.data(), bytes.size(), &font);
    if (!loaded && font.emSize == 0) std::abort();
    auto range = [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t code = first; code <= last && code - first < 512; ++code) decodeCode(&font, code);
    };
    if (font.directLast != 0) range(font.directFirst, font.directLast);
    if (font.extendedCount != 0) range(font.extendedFirst, font.extendedLast);
    decodeCode(&font, 0x10FFFF);
    return 0;
}
