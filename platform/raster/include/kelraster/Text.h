#pragma once
// Text of the drawing: fonts described by a LOGFONT-like record, found through fontconfig, shaped
// with HarfBuzz and drawn with FreeType at 96 pixels per inch, monochrome (a pixel has the text
// colour or is left alone, so no colour appears that was not chosen).
//
// Metrics: a font's cell is its ascent plus its descent (the OS/2 Windows metrics where the font
// has them), in whole pixels. A line's extent is its advance width by the cell height. TextOut puts
// the top-left of the line's cell at the point and runs the baseline at the escapement (tenths of
// a degree, counter-clockwise).

#include <cstdint>
#include <memory>
#include <string_view>

#include "kelraster/Region.h"

namespace kel::raster {

inline constexpr std::int32_t kFwNormal = 400;
inline constexpr std::int32_t kFwBold = 700;

struct LogFont {
    // Below 0: the character height (the em) in pixels; above 0: the cell height; 0: a 16-pixel em.
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;  // kept, not used: glyphs keep their proportions
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;  // 0 is normal; 600 and above draw bold
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};  // NUL-terminated within the array; empty: the default sans face
};

class Font;
using FontPtr = std::shared_ptr<const Font>;

// The font nearest to the record that fontconfig finds; null when none can be loaded.
FontPtr CreateFontIndirect(const LogFont& logFont);

// How many fonts CreateFontIndirect has made in this process (for callers that must make none).
std::uint64_t CreatedFontCount();

struct FontMetrics {
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t height = 0;  // the cell: ascent + descent
};

FontMetrics GetFontMetrics(const Font& font);
// The advance width and cell height of a line of UTF-8 text (line breaks are not treated apart).
Size GetTextExtent(const Font& font, std::string_view text);

}  // namespace kel::raster
