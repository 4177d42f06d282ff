/*
 * Finds a font file for a logical font, opens it with FreeType and HarfBuzz, and turns lines of
 * text into runs of pixels. Creation goes from the fontconfig match to a font object that works
 * out its metrics once and is then shared as const. Measuring and drawing both go through the same
 * shaping step, so the extent reported for a line is the width its background, underline and
 * strike-out cover. Drawing reports runs to a callback, through which the device context paints
 * them in its own colours. One mutex per font guards the FreeType face, whose size, transform and
 * glyph slot are shared state.
 */
#include "kelraster/Text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "kelraster/DeviceContext.h"

namespace kel::raster {

namespace {

std::atomic<std::uint64_t> g_fontsCreated{0};
std::mutex g_fontconfigLock;

// The em of a 0 height.
constexpr double kDefaultEm = 16;

struct Match {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
};

// Asks fontconfig for the nearest font and copies out what the font object needs. Fontconfig
// substitutes another family when the wanted one is missing, so success does not mean that the
// face name was found; the weight and slant in the match tell what was really obtained.
bool findFont(const LogFont& logFont, Match& match) {
    std::lock_guard lock(g_fontconfigLock);
    // The static is initialised while the lock is held, and a failed start is remembered: later
    // calls return false without trying again.
    static const bool started = FcInit() == FcTrue;
    if (!started) return false;
    // The name may fill its whole array with no terminator, hence the bounded length. An empty
    // name asks for the generic sans-serif family.
    const std::size_t length = strnlen(logFont.lfFaceName, sizeof logFont.lfFaceName);
    const std::string face = length > 0 ? std::string(logFont.lfFaceName, length) : std::string("sans-serif");
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, logFont.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, logFont.lfItalic != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to come before the match: the first applies the user's
    // configuration, the second fills in the properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) return false;
    FcChar8* file = nullptr;
    bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
    if (ok) {
        // The string belongs to the found pattern, so it is copied before that pattern is
        // destroyed.
        match.file = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(found, FC_INDEX, 0, &match.index) != FcResultMatch) match.index = 0;
        if (FcPatternGetInteger(found, FC_WEIGHT, 0, &match.weight) != FcResultMatch)
            match.weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(found, FC_SLANT, 0, &match.slant) != FcResultMatch)
            match.slant = FC_SLANT_ROMAN;
    }
    FcPatternDestroy(found);
    return ok;
}

}  // namespace

class Font {
public:
    // Failure is not thrown: the constructor returns early with the face or the HarfBuzz font
    // still null, valid() reports it, and the destructor releases whatever was opened.
    Font(const LogFont& logFont, const Match& match) : m_logFont(logFont) {
        if (FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            return;
        }
        if (FT_New_Face(m_library, match.file.c_str(), match.index, &m_face) != 0 ||
            !FT_IS_SCALABLE(m_face)) {
            if (m_face != nullptr) FT_Done_Face(m_face);
            m_face = nullptr;
            return;
        }
        // Bold and italic are imitated just where the matched file lacks them. A request for
        // weight 700 answered by a regular face is emboldened while drawing; one answered by a
        // bold face is left as it is.
        m_embolden = logFont.lfWeight >= 600 && match.weight < FC_WEIGHT_DEMIBOLD;
        m_oblique = logFont.lfItalic != 0 && match.slant == FC_SLANT_ROMAN;
        double ascender = m_face->ascender, descender = -m_face->descender;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
        if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
            ascender = os2->usWinAscent;
            descender = os2->usWinDescent;
        }
        const double units = std::max(1.0, ascender + descender);
        const double upem = m_face->units_per_EM > 0 ? m_face->units_per_EM : units;
        double em = kDefaultEm;
        // A negative height gives the em itself, a positive one the whole cell from ascent to
        // descent. With 1000 units per em, an ascender of 900 and a descender of 350, a height of
        // 25 gives an em of 25 * 1000 / 1250 = 20 pixels, a scale of 0.02, and so an ascent of 18
        // and a descent of 7, which add up to 25 again.
        if (logFont.lfHeight < 0)
            em = -static_cast<double>(logFont.lfHeight);
        else if (logFont.lfHeight > 0)
            em = logFont.lfHeight * upem / units;
        em = std::clamp(em, 1.0, 4096.0);
        const double scale = em / upem;
        // At 72 dpi a point is a pixel, so the em in pixels can be passed directly, in 26.6 units.
        FT_Set_Char_Size(m_face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
        m_metrics.ascent = static_cast<std::int32_t>(std::lround(ascender * scale));
        m_metrics.descent = static_cast<std::int32_t>(std::lround(descender * scale));
        m_metrics.height = m_metrics.ascent + m_metrics.descent;
        // Font units count upwards from the baseline while the tops kept here count downwards,
        // hence the changed sign: a position of -100 at scale 0.02 puts the underline 2 pixels
        // below the baseline. Thicknesses are at least 1, so a small font keeps its lines.
        m_underlineTop = static_cast<std::int32_t>(std::lround(-m_face->underline_position * scale));
        m_lineThickness = std::max(1, static_cast<int>(std::lround(m_face->underline_thickness * scale)));
        m_strikeTop = os2 != nullptr && os2->yStrikeoutSize > 0
                          ? -static_cast<std::int32_t>(std::lround(os2->yStrikeoutPosition * scale))
                          : -static_cast<std::int32_t>(std::lround(m_metrics.ascent * 0.3));
        if (os2 != nullptr && os2->yStrikeoutSize > 0)
            m_strikeThickness = std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * scale)));
        else
            m_strikeThickness = m_lineThickness;
        m_hb = hb_ft_font_create_referenced(m_face);
        // Advances unhinted (rounded per glyph when shaping), as other text on the desktop places
        // them; the glyphs themselves are hinted for the monochrome raster.
        hb_ft_font_set_load_flags(m_hb, FT_LOAD_NO_HINTING);
    }
    ~Font() {
        // The HarfBuzz font holds a reference to the face and the face lives in the library, so
        // they are released in that order.
        if (m_hb != nullptr) hb_font_destroy(m_hb);
        if (m_face != nullptr) FT_Done_Face(m_face);
        if (m_library != nullptr) FT_Done_FreeType(m_library);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool valid() const { return m_face != nullptr && m_hb != nullptr; }
    const FontMetrics& metrics() const { return m_metrics; }

    struct Placed {
        unsigned glyph = 0;
        std::int64_t x = 0;  // 26.6 along the baseline from the line's start
        std::int64_t y = 0;  // 26.6 up from the baseline
    };

    // The line's glyphs and its advance width in pixels.
    std::int32_t shape(std::string_view text, std::vector<Placed>* placed) const {
        // Shaping loads glyphs through the shared face, so it takes the font's lock. draw() calls
        // this before taking the same lock itself, because the mutex is not recursive.
        std::lock_guard lock(m_lock);
        hb_buffer_t* buffer = hb_buffer_create();
        // The length is passed explicitly since a string_view need not end in a null. It is capped
        // because HarfBuzz takes an int, in which a negative length means a null-terminated
        // string.
        hb_buffer_add_utf8(buffer, text.data(),
                           static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)), 0, -1);
        hb_buffer_guess_segment_properties(buffer);
        // Set after the guess, which would otherwise pick right-to-left for some scripts, while
        // the pen below runs rightwards from the line's start.
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_shape(m_hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
        std::int64_t pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            // Whole-pixel advances keep the glyphs on the pixel grid.
            if (placed)
                placed->push_back({info[i].codepoint, pen + position[i].x_offset, position[i].y_offset});
            // Rounds a 26.6 advance to whole pixels: 666 (about 10.4) becomes 698 and, with the
            // low six bits cleared, 640, which is 10 pixels; 672 (10.5) becomes 704, which is 11.
            pen += (std::int64_t{position[i].x_advance} + 32) & ~std::int64_t{63};
        }
        hb_buffer_destroy(buffer);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(pen >> 6, 0, INT32_MAX));
    }

    // The line drawn with its cell's top-left at (x, y): fn(y, left, right) for every run of
    // pixels inside the limit, glyphs first, then underline and strike-out; with `background`
    // only the cell.
    using SpanFn = std::function<void(std::int32_t, std::int32_t, std::int32_t)>;
    void draw(std::int32_t x, std::int32_t y, std::string_view text, bool background, const Rect& limit,
              const SpanFn& fn) const {
        if (limit.isEmpty()) return;
        // Every run cut to the limit; coordinates are 64-bit until then.
        const auto emit = [&](std::int64_t row, std::int64_t left, std::int64_t right) {
            if (row < limit.top || row >= limit.bottom) return;
            left = std::max<std::int64_t>(left, limit.left);
            right = std::min<std::int64_t>(right, limit.right);
            if (left < right)
                fn(static_cast<std::int32_t>(row), static_cast<std::int32_t>(left),
                   static_cast<std::int32_t>(right));
        };
        std::vector<Placed> placed;
        const std::int32_t width = shape(text, &placed);
        // The escapement is in tenths of a degree, counter-clockwise: at 900 the sine is 1 and the
        // baseline runs up the bitmap. Whole turns count as not turned and take the integer path.
        const double angle = m_logFont.lfEscapement / 10.0 * std::numbers::pi / 180.0;
        const double c = std::cos(angle), s = std::sin(angle);
        const bool turned = m_logFont.lfEscapement % 3600 != 0;
        const std::int32_t ascent = m_metrics.ascent;
        // The baseline's start: the cell's top-left moved down the cell's turned vertical.
        const std::int64_t bx = std::int64_t{x} + (turned ? std::lround(ascent * s) : 0);
        const std::int64_t by = std::int64_t{y} + (turned ? std::lround(ascent * c) : ascent);
        if (background) {
            band(bx, by, c, s, turned, 0, width, -ascent, m_metrics.descent, limit, emit);
            return;
        }
        // Held until the end of the drawing, callbacks included, so the callback must not measure
        // or draw with this same font. The background pass above returns before this point and
        // calls it without the lock.
        std::lock_guard lock(m_lock);
        FT_Matrix matrix{
            static_cast<FT_Fixed>(std::lround(c * 65536)), static_cast<FT_Fixed>(std::lround(-s * 65536)),
            static_cast<FT_Fixed>(std::lround(s * 65536)), static_cast<FT_Fixed>(std::lround(c * 65536))};
        for (const Placed& glyph : placed) {
            FT_Vector delta{0, 0};
            std::int64_t gx = bx, gy = by;
            // A turned glyph gets its place through the transform, which keeps its fraction of a
            // pixel, and gx and gy stay at the baseline's start. An upright one is placed by
            // rounding to whole pixels, with y subtracted because glyph coordinates go up and rows
            // go down.
            if (turned) {
                delta.x = static_cast<FT_Pos>(std::lround(glyph.x * c - glyph.y * s));
                delta.y = static_cast<FT_Pos>(std::lround(glyph.x * s + glyph.y * c));
                FT_Set_Transform(m_face, &matrix, &delta);
            } else {
                FT_Set_Transform(m_face, nullptr, nullptr);
                gx += (glyph.x + 32) >> 6;
                gy -= (glyph.y + 32) >> 6;
            }
            const FT_Int32 flags = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP;
            // A glyph that cannot be loaded or rendered is skipped; the others keep their places,
            // which were fixed when shaping.
            if (FT_Load_Glyph(m_face, glyph.glyph, flags) != 0) continue;
            FT_GlyphSlot slot = m_face->glyph;
            if (m_oblique) FT_GlyphSlot_Oblique(slot);
            if (m_embolden) FT_GlyphSlot_Embolden(slot);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) continue;
            const FT_Bitmap& b = slot->bitmap;
            const int pitch = b.pitch < 0 ? -b.pitch : b.pitch;
            for (unsigned row = 0; row < b.rows; ++row) {
                const unsigned char* bits = b.buffer + static_cast<std::ptrdiff_t>(row) * pitch;
                const std::int64_t py = gy - slot->bitmap_top + row;
                unsigned col = 0;
                // The bitmap has one bit per pixel, the leftmost in the high bit. Bits 0 0 1 1 1 0
                // give start = 2 and col = 5, reported as one run from 2 up to but not including
                // 5.
                while (col < b.width) {
                    while (col < b.width && (bits[col >> 3] & (0x80 >> (col & 7))) == 0) ++col;
                    const unsigned start = col;
                    while (col < b.width && (bits[col >> 3] & (0x80 >> (col & 7))) != 0) ++col;
                    if (col > start) {
                        emit(py, gx + slot->bitmap_left + start, gx + slot->bitmap_left + col);
                    }
                }
            }
        }
        // The transform is stored in the face, which the next call to shape() uses as well, so a
        // turned line must not leave its matrix behind.
        FT_Set_Transform(m_face, nullptr, nullptr);
        if (m_logFont.lfUnderline != 0)
            band(bx, by, c, s, turned, 0, width, m_underlineTop, m_underlineTop + m_lineThickness, limit,
                 emit);
        if (m_logFont.lfStrikeOut != 0)
            band(bx, by, c, s, turned, 0, width, m_strikeTop, m_strikeTop + m_strikeThickness, limit, emit);
    }

private:
    // The pixels of the box u0 <= u < u1 along the baseline, v0 <= v < v1 below it, looked for
    // inside the limit only.
    template <typename Emit>
    static void band(std::int64_t bx, std::int64_t by, double c, double s, bool turned, std::int32_t u0,
                     std::int32_t u1, std::int32_t v0, std::int32_t v1, const Rect& limit, const Emit& fn) {
        if (u1 <= u0 || v1 <= v0) return;
        if (!turned) {
            const std::int64_t top = std::max<std::int64_t>(by + v0, limit.top);
            const std::int64_t bottom = std::min<std::int64_t>(by + v1, limit.bottom);
            for (std::int64_t py = top; py < bottom; ++py) fn(py, bx + u0, bx + u1);
            return;
        }
        // Corners of the turned box, then every pixel of their extent tested against it.
        double minX = 1e18, maxX = -1e18, minY = 1e18, maxY = -1e18;
        for (double u : {double(u0), double(u1)})
            for (double v : {double(v0), double(v1)}) {
                const double px = bx + u * c + v * s, py = by - u * s + v * c;
                minX = std::min(minX, px), maxX = std::max(maxX, px);
                minY = std::min(minY, py), maxY = std::max(maxY, py);
            }
        minX = std::max(minX, static_cast<double>(limit.left));
        maxX = std::min(maxX, static_cast<double>(limit.right) - 1);
        minY = std::max(minY, static_cast<double>(limit.top));
        maxY = std::min(maxY, static_cast<double>(limit.bottom) - 1);
        for (auto py = static_cast<std::int64_t>(std::floor(minY));
             py <= static_cast<std::int64_t>(std::ceil(maxY)); ++py) {
            std::int64_t runStart = 0;
            bool inRun = false;
            const auto endX = static_cast<std::int64_t>(std::ceil(maxX));
            for (auto px = static_cast<std::int64_t>(std::floor(minX)); px <= endX + 1; ++px) {
                // The inverse of the rotation used for the corners: it gives the pixel's place
                // along and below the baseline, which is then tested against the half-open box.
                const double dx = static_cast<double>(px - bx), dy = static_cast<double>(py - by);
                const double u = dx * c - dy * s, v = dx * s + dy * c;
                // The loop goes one column beyond endX, where this is false whatever the box, so a
                // run reaching the last column is still closed and reported.
                const bool inside = px <= endX && u >= u0 && u < u1 && v >= v0 && v < v1;
                if (inside && !inRun) runStart = px, inRun = true;
                if (!inside && inRun) {
                    fn(py, runStart, px);
                    inRun = false;
                }
            }
        }
    }

    LogFont m_logFont;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    hb_font_t* m_hb = nullptr;
    // Mutable because shape() and draw() are const for callers but change the state of the face.
    mutable std::mutex m_lock;
    FontMetrics m_metrics;
    bool m_embolden = false;
    bool m_oblique = false;
    std::int32_t m_underlineTop = 0;
    std::int32_t m_lineThickness = 1;
    std::int32_t m_strikeTop = 0;
    std::int32_t m_strikeThickness = 1;
};

// Returns null both when no font matches and when the matched file cannot be opened as a scalable
// face; the counter rises for usable fonts only.
FontPtr CreateFontIndirect(const LogFont& logFont) {
    Match match;
    if (!findFont(logFont, match)) return nullptr;
    auto font = std::make_shared<const Font>(logFont, match);
    if (!font->valid()) return nullptr;
    g_fontsCreated.fetch_add(1, std::memory_order_relaxed);
    return font;
}

std::uint64_t CreatedFontCount() {
    return g_fontsCreated.load(std::memory_order_relaxed);
}

FontMetrics GetFontMetrics(const Font& font) {
    return font.metrics();
}

Size GetTextExtent(const Font& font, std::string_view text) {
    return {font.shape(text, nullptr), font.metrics().height};
}

// The position is the top-left of the text's cell in logical coordinates. With an opaque
// background the cell is painted in a pass of its own before the glyphs, which it would otherwise
// cover. True means that the text was processed, even if clipping left nothing to paint.
bool DeviceContext::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    if (!m_font || !m_bitmap || !isBitmap32(*m_bitmap)) return false;
    const Point at = LPtoDP(Point{x, y});
    const ColorRef textColour = m_textColour & 0xFFFFFF;
    if (m_bkMode == kOpaque) {
        const ColorRef back = m_bkColour & 0xFFFFFF;
        m_font->draw(at.x, at.y, text, true, limit(), [&](std::int32_t row, std::int32_t l, std::int32_t r) {
            paintSpanColour(row, l, r, back);
        });
    }
    m_font->draw(at.x, at.y, text, false, limit(), [&](std::int32_t row, std::int32_t l, std::int32_t r) {
        paintSpanColour(row, l, r, textColour);
    });
    return true;
}

bool DeviceContext::GetTextExtentPoint32(std::string_view text, Size& size) const {
    size = {};
    if (!m_font) return false;
    size = GetTextExtent(*m_font, text);
    return true;
}

}  // namespace kel::raster
