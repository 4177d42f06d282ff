/*
 * Turns lines of UTF-16 text into horizontal pixel spans: fontconfig picks the files, FriBidi
 * orders the text, HarfBuzz shapes it and FreeType renders one-bit glyphs. A Font shares its
 * sorted FontSet with other sizes of the same family and style and takes its SizedFaces from the
 * owner's cache. Drawing cuts a line into pieces of one level, script and face, then passes a
 * whole-pixel pen through them in visual order. Spans go straight to the sink or are kept relative
 * to the line's start and replayed. The caches fill on use without a lock, so calls must not
 * overlap.
 */
#include "GlyphFonts.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace kel::glyph {

// Rectangles that do not overlap give left >= right or top >= bottom, which the drawing loops
// treat as empty because they test x0 < x1 and top <= y < bottom.
PixelRect PixelRect::intersect(const PixelRect& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

// Each surrogate pair becomes one code point and each lone surrogate becomes U+FFFD, so the result
// is never longer than the input and the shaper never sees a surrogate.
std::vector<char32_t> codePoints(std::u16string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// Shared by the whole process: fontconfig is set up once however many Library objects are made,
// while each of those has a FreeType library of its own.
std::once_flag g_fontconfigInit;

// One rendered glyph in two forms made together: draw scans the bits, spans copies the ready-made
// runs. Both must describe the same pixels, or cached and plain drawing would differ.
struct GlyphBitmap {
    int left = 0;  // from the pen
    int top = 0;   // above the baseline
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> bits;  // one byte a pixel, 0 or 1
    struct Span {
        int row = 0, x0 = 0, x1 = 0;  // x1 exclusive
    };
    std::vector<Span> spans;  // the set pixels, row by row
};

// Lines and their spans the cache keeps per font before it starts over.
constexpr std::size_t kCachedLines = 512;
// 1048576 spans, counted over all the lines a font keeps, since a few long lines can weigh more
// than many short ones.
constexpr std::size_t kCachedSpans = std::size_t{1} << 20;

}  // namespace

// Must outlive every SizedFace, as FT_Done_FreeType also ends the faces opened from it.
struct GlyphFonts::Library {
    FT_Library ft = nullptr;
    Library() {
        std::call_once(g_fontconfigInit, [] { FcInit(); });
        if (FT_Init_FreeType(&ft) != 0) throw std::runtime_error("FreeType did not start");
    }
    ~Library() { FT_Done_FreeType(ft); }
};

// One font file at one cell height, with its shaper and its rendered glyphs.
class SizedFace {
public:
    // em 0: sized so that the face's cell is cell pixels; else that em in pixels (a fallback
    // face takes its primary's em, so that its glyphs match the primary's in size).
    SizedFace(FT_Library library, const std::string& file, int index, int cell, double em, bool embolden,
              bool slant)
        : m_embolden(embolden), m_slant(slant) {
        // A file that does not open leaves an object without a face: valid() is false, advances
        // are 0, draw and spans give back the pen they were given, and em() stays 0.
        if (FT_New_Face(library, file.c_str(), index, &m_face) != 0) {
            m_face = nullptr;
            return;
        }
        // FreeType gives the descender as a negative number below the baseline. It is negated here
        // so that ascender and descender add up to the cell height.
        double ascender = m_face->ascender, descender = -m_face->descender;
        // The cell height comes from the OS/2 Windows metrics where they are not zero, else from
        // the hhea table, else from the face's own values.
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
            os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
            ascender = os2->usWinAscent;
            descender = os2->usWinDescent;
        } else if (const auto* hhea =
                       static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_HHEA));
                   hhea != nullptr && hhea->Ascender - hhea->Descender > 0) {
            ascender = hhea->Ascender;
            descender = -hhea->Descender;
        }
        // At least 1, so that the division by units below cannot be by zero.
        const double units = std::max(1.0, ascender + descender);
        const double upem = m_face->units_per_EM > 0 ? m_face->units_per_EM : units;
        // With a cell of 20 pixels, 2000 units to the em and 2500 units of ascent and descent, the
        // em is 20 * 2000 / 2500 = 16 pixels and the scale 0.008 pixels a unit.
        m_em = em > 0 ? em : cell * upem / units;
        m_scale = m_em / upem;  // pixels per font unit
        // The size is in 26.6 fixed point, hence the factor of 64. At 72 dpi a point is a pixel,
        // so the em in pixels can be passed as points.
        if (FT_IS_SCALABLE(m_face))
            FT_Set_Char_Size(m_face, 0, static_cast<FT_F26Dot6>(std::lround(m_em * 64)), 72, 72);
        else if (m_face->num_fixed_sizes > 0)
            FT_Select_Size(m_face, 0);
        m_ascent = static_cast<int>(std::lround(ascender * m_scale));
        m_cell = static_cast<int>(std::lround(units * m_scale));
        m_underlinePosition = m_face->underline_position * m_scale;
        // At least one pixel, so that an underline does not vanish at small sizes.
        m_underlineThickness =
            std::max(1, static_cast<int>(std::lround(m_face->underline_thickness * m_scale)));
        // Made after the size is set, because the HarfBuzz font takes its scale from the face at
        // this moment. It holds its own reference to the face.
        m_hb = hb_ft_font_create_referenced(m_face);
        // The same load target as in bitmap and advance, so that the shaper's advances belong to
        // the one-bit glyphs that are drawn.
        hb_ft_font_set_load_flags(m_hb, FT_LOAD_TARGET_MONO);
        m_buffer = hb_buffer_create();
    }
    // Runs also for a face that did not open, when all three pointers are null.
    ~SizedFace() {
        if (m_buffer != nullptr) hb_buffer_destroy(m_buffer);
        if (m_hb != nullptr) hb_font_destroy(m_hb);
        if (m_face != nullptr) FT_Done_Face(m_face);
    }
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    bool valid() const { return m_face != nullptr; }
    double em() const { return m_em; }
    int ascent() const { return m_ascent; }
    // Ascent and descent together, in whole pixels.
    int cell() const { return m_cell; }
    double underlinePosition() const { return m_underlinePosition; }
    int underlineThickness() const { return m_underlineThickness; }

    // Width of one character without shaping, in whole pixels and remembered per code point. A
    // character the face lacks gets the width of glyph 0, the one that is drawn in its place.
    int advance(char32_t c) {
        if (m_face == nullptr) return 0;
        if (auto it = m_advances.find(c); it != m_advances.end()) return it->second;
        FT_Fixed value = 0;
        const FT_UInt index = FT_Get_Char_Index(m_face, c);
        if (FT_Get_Advance(m_face, index, FT_LOAD_TARGET_MONO, &value) != 0) value = 0;
        // The advance is 16.16 fixed point, and adding half a pixel rounds it: 7.5 pixels is
        // 0x78000, plus 0x8000 is 0x80000, which gives 8.
        const int pixels = static_cast<int>((value + 0x8000) >> 16);
        m_advances.emplace(c, pixels);
        return pixels;
    }

    bool has(char32_t c) const { return m_face != nullptr && FT_Get_Char_Index(m_face, c) != 0; }

    // Shapes the code points of one direction and script with kerning and ligatures off, the
    // glyphs coming out left to right; gives the pen's end.
    int draw(const std::vector<char32_t>& text, std::size_t from, std::size_t to, bool rightToLeft,
             hb_script_t script, int x, int baseline, const PixelRect& clip, PixelSink& sink) {
        if (m_face == nullptr) return x;
        unsigned count = 0;
        const hb_glyph_info_t* info = nullptr;
        const hb_glyph_position_t* position = nullptr;
        shape(text, from, to, rightToLeft, script, count, info, position);
        int pen = x;
        for (unsigned i = 0; i < count; ++i) {
            // The reference stays good through later calls, since m_glyphs is a map that only
            // grows and its nodes do not move.
            const GlyphBitmap& glyph = bitmap(info[i].codepoint);
            const int gx = pen + static_cast<int>(std::lround(position[i].x_offset / 64.0)) + glyph.left;
            // HarfBuzz offsets and the bitmap's top count upwards while rows count downwards, so
            // both are subtracted from the baseline.
            const int gy = baseline - static_cast<int>(std::lround(position[i].y_offset / 64.0)) - glyph.top;
            for (int row = 0; row < glyph.rows; ++row) {
                const int y = gy + row;
                if (y < clip.top || y >= clip.bottom) continue;
                const std::uint8_t* bits = glyph.bits.data() + static_cast<std::size_t>(row) * glyph.width;
                int col = 0;
                // Finds each run of set pixels in the row: 0 1 1 0 1 gives columns 1 to 3 and 4 to
                // 5, ends exclusive. A row that ends in clear pixels leaves col == start, and
                // nothing is sent.
                while (col < glyph.width) {
                    while (col < glyph.width && bits[col] == 0) ++col;
                    const int start = col;
                    while (col < glyph.width && bits[col] != 0) ++col;
                    if (col > start) {
                        // Clipping comes after the run is found, so a glyph that lies partly
                        // outside is cut and not dropped.
                        const int x0 = std::max(gx + start, clip.left), x1 = std::min(gx + col, clip.right);
                        if (x0 < x1) sink.span(y, x0, x1);
                    }
                }
            }
            // Each advance is rounded by itself from 26.6 units: 480 is 7.5 pixels, and (480 + 32)
            // >> 6 is 8. The pen thus stays on whole pixels, which lets a cached line be moved by
            // any whole x without changing its shape.
            pen += static_cast<int>((position[i].x_advance + 32) >> 6);
        }
        return pen;
    }

    // draw's glyphs as spans from (x, baseline), unclipped: rows from the baseline, columns
    // from x.
    template <typename Span>
    int spans(const std::vector<char32_t>& text, std::size_t from, std::size_t to, bool rightToLeft,
              hb_script_t script, int x, std::vector<Span>& out) {
        if (m_face == nullptr) return x;
        unsigned count = 0;
        const hb_glyph_info_t* info = nullptr;
        const hb_glyph_position_t* position = nullptr;
        shape(text, from, to, rightToLeft, script, count, info, position);
        int pen = x;
        for (unsigned i = 0; i < count; ++i) {
            const GlyphBitmap& glyph = bitmap(info[i].codepoint);
            const int gx = pen + static_cast<int>(std::lround(position[i].x_offset / 64.0)) + glyph.left;
            // As in draw with a baseline of 0, so rows above the baseline come out negative. The
            // rounding has to stay the same in both methods.
            const int gy = -static_cast<int>(std::lround(position[i].y_offset / 64.0)) - glyph.top;
            for (const GlyphBitmap::Span& span : glyph.spans)
                out.push_back({gy + span.row, gx + span.x0, gx + span.x1});
            pen += static_cast<int>((position[i].x_advance + 32) >> 6);
        }
        return pen;
    }

private:
    // Fills the face's one buffer and hands out pointers into it. They hold only until the next
    // call on this face, so a caller finishes its glyph loop before shaping again.
    void shape(const std::vector<char32_t>& text, std::size_t from, std::size_t to, bool rightToLeft,
               hb_script_t script, unsigned& count, const hb_glyph_info_t*& info,
               const hb_glyph_position_t*& position) {
        hb_buffer_clear_contents(m_buffer);
        // The whole line is passed with the range as an item in it, so that the shaper sees the
        // characters around a piece, as joining scripts need at its edges.
        hb_buffer_add_utf32(m_buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                            static_cast<int>(text.size()), static_cast<unsigned>(from),
                            static_cast<int>(to - from));
        hb_buffer_set_direction(m_buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // A piece still marked common has no script of its own, so it is left unset for the guess
        // below. The guess fills only what is unset and leaves the direction alone.
        if (script != HB_SCRIPT_COMMON) hb_buffer_set_script(m_buffer, script);
        hb_buffer_guess_segment_properties(m_buffer);
        static const hb_feature_t kFeatures[] = {
            {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
            {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
            {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        };
        hb_shape(m_hb, m_buffer, kFeatures, 3);
        info = hb_buffer_get_glyph_infos(m_buffer, &count);
        position = hb_buffer_get_glyph_positions(m_buffer, &count);
    }

    // Renders a glyph on first use. One that cannot be loaded or rendered is kept as an empty
    // bitmap, so it draws nothing, is not tried again, and still moves the pen by its advance.
    const GlyphBitmap& bitmap(unsigned index) {
        if (auto it = m_glyphs.find(index); it != m_glyphs.end()) return it->second;
        GlyphBitmap out;
        // Slanting works on outlines, so a synthetic style refuses bitmaps embedded in the font.
        const bool synthetic = m_embolden || m_slant;
        if (FT_Load_Glyph(m_face, index, FT_LOAD_TARGET_MONO | (synthetic ? FT_LOAD_NO_BITMAP : 0)) == 0) {
            FT_GlyphSlot slot = m_face->glyph;
            if (m_slant) FT_GlyphSlot_Oblique(slot);
            if (m_embolden) FT_GlyphSlot_Embolden(slot);
            // An embedded bitmap is already rendered; an outline has to be turned into one first,
            // after the slant and weight were applied to it.
            if (slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
                const FT_Bitmap& b = slot->bitmap;
                out.left = slot->bitmap_left;
                out.top = slot->bitmap_top;
                out.width = static_cast<int>(b.width);
                out.rows = static_cast<int>(b.rows);
                out.bits.assign(static_cast<std::size_t>(out.width) * out.rows, 0);
                // Distance between rows in bytes, which may be more than the width needs.
                const int pitch = b.pitch < 0 ? -b.pitch : b.pitch;
                for (int y = 0; y < out.rows; ++y) {
                    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * pitch;
                    for (int x = 0; x < out.width; ++x) {
                        // A mono row packs eight pixels a byte, leftmost in the highest bit:
                        // column 10 is byte 1, mask 0x80 >> 2 = 0x20. A gray bitmap counts as set
                        // from 128 up, and any other pixel mode stays clear.
                        bool on = false;
                        if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                            on = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
                        else if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
                            on = row[x] >= 128;
                        out.bits[static_cast<std::size_t>(y) * out.width + x] = on ? 1 : 0;
                    }
                }
                for (int y = 0; y < out.rows; ++y) {
                    const std::uint8_t* bits = out.bits.data() + static_cast<std::size_t>(y) * out.width;
                    for (int x = 0; x < out.width;) {
                        while (x < out.width && bits[x] == 0) ++x;
                        const int start = x;
                        while (x < out.width && bits[x] != 0) ++x;
                        // Runs within the row, end exclusive, cut in the same way as in draw.
                        if (x > start) out.spans.push_back({y, start, x});
                    }
                }
            }
        }
        return m_glyphs.emplace(index, std::move(out)).first->second;
    }

    FT_Face m_face = nullptr;
    hb_font_t* m_hb = nullptr;
    hb_buffer_t* m_buffer = nullptr;
    // Styles made up by FreeType because the file itself lacks them, as FontSet decided.
    bool m_embolden;
    bool m_slant;
    double m_scale = 1;
    // In pixels and not rounded. Fallback faces are made from it, so it keeps the fraction.
    double m_em = 0;
    int m_ascent = 0;
    int m_cell = 0;
    double m_underlinePosition = 0;
    int m_underlineThickness = 1;
    // Keyed by code point, whereas m_glyphs is keyed by glyph index.
    std::map<char32_t, int> m_advances;
    std::map<unsigned, GlyphBitmap> m_glyphs;
};

// The fonts fontconfig offers for one family and style, best first.
class FontSet {
public:
    // The file name is a copy, but charset points into the font set, so an entry must not outlive
    // its FontSet.
    struct Entry {
        std::string file;
        int index = 0;
        bool embolden = false;
        bool slant = false;
        FcCharSet* charset = nullptr;
    };

    FontSet(const std::string& family, bool bold, bool italic) {
        FcPattern* pattern = FcPatternCreate();
        // The name fills the family and nothing else: never a pattern string, never a path.
        if (!family.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // The configuration's rules go first and the defaults then fill what is still open. The
        // sort expects a pattern that has been through both.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // With trimming on, fonts that add no characters to those before them are left out, which
        // keeps the search in entryFor short.
        m_set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        if (m_set == nullptr) return;
        for (int i = 0; i < m_set->nfont; ++i) {
            FcPattern* font = m_set->fonts[i];
            FcChar8* file = nullptr;
            // A font without a file cannot be opened by FreeType, so it gets no entry.
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
            Entry entry;
            entry.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(font, FC_INDEX, 0, &entry.index);
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            // Bold is made up only when it was asked for and the file is lighter than demibold; a
            // demibold file is used as it is.
            entry.embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
            // An oblique file counts as italic enough; only an upright one is slanted.
            entry.slant = italic && slant == FC_SLANT_ROMAN;
            // If this fails the charset stays null, and entryFor passes over the entry in its
            // search, though it can still be the primary.
            FcPatternGetCharSet(font, FC_CHARSET, 0, &entry.charset);
            m_entries.push_back(entry);
        }
    }
    ~FontSet() {
        // Also ends the charsets that the entries point to.
        if (m_set != nullptr) FcFontSetDestroy(m_set);
    }
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The best entry that has the character; the first one when none has it.
    const Entry* entryFor(char32_t c) const {
        for (const Entry& entry : m_entries)
            if (entry.charset != nullptr && FcCharSetHasChar(entry.charset, c)) return &entry;
        return m_entries.empty() ? nullptr : &m_entries.front();
    }
    const Entry* primary() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    FcFontSet* m_set = nullptr;
    std::vector<Entry> m_entries;
};

GlyphFonts::GlyphFonts() : m_library(std::make_unique<Library>()) {}
// Users go before what they use: the fonts hold references to faces and sets, and the faces need
// the FreeType library, which is still there while this body runs.
GlyphFonts::~GlyphFonts() {
    m_fonts.clear();
    m_faces.clear();
    m_sets.clear();
}

// Opens each combination of file, index, size and style once. The faces are held by pointer, so a
// reference given out stays good while the map grows.
SizedFace& GlyphFonts::sizedFace(const std::string& file, int index, int cell, double em, bool embolden,
                                 bool slant) {
    // The em is keyed in 64ths of a pixel, the step FreeType sizes by: 13.5 becomes 864. Primary
    // faces have em 0 here and are told apart by their cell.
    auto key = std::make_tuple(file, index, cell, std::lround(em * 64), embolden, slant);
    auto it = m_faces.find(key);
    if (it == m_faces.end())
        it = m_faces
                 .emplace(key,
                          std::make_unique<SizedFace>(m_library->ft, file, index, cell, em, embolden, slant))
                 .first;
    return *it->second;
}

// Cell height of the default sans-serif font at its default pixel size, worked out once; a
// negative m_deviceCell means not yet.
int GlyphFonts::deviceCellHeight() {
    if (m_deviceCell >= 0) return m_deviceCell;
    // Set before anything can fail, so each early way out leaves the system cell as the remembered
    // answer.
    m_deviceCell = kSystemCell;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    double pixels = 0;
    FcResult result = FcResultNoMatch;
    FcPattern* match = nullptr;
    // A size outside 1 to 1000 pixels, or none, skips the match and keeps the system cell.
    if (FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixels) == FcResultMatch && pixels >= 1 &&
        pixels <= 1000)
        match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return m_deviceCell;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // Here the em is known and the cell is wanted, the reverse of the usual case. An em of 16
        // pixels with 2000 units to the em and 2500 in the cell gives 20.
        const SizedFace& face =
            sizedFace(reinterpret_cast<const char*>(file), index, 0, pixels, false, false);
        if (face.valid() && face.cell() > 0) m_deviceCell = face.cell();
    }
    // Only now, because file points into this pattern.
    FcPatternDestroy(match);
    return m_deviceCell;
}

// Found on first use and then kept. A set without entries still gives a face object, so callers
// have a reference to work with and need no null check.
SizedFace& GlyphFonts::Font::primary() {
    static const std::string kNone;
    if (m_primary != nullptr) return *m_primary;
    const FontSet::Entry* entry = m_set.primary();
    m_primary = entry != nullptr
                    ? &m_owner.sizedFace(entry->file, entry->index, m_cell, 0, entry->embolden, entry->slant)
                    : &m_owner.sizedFace(kNone, 0, m_cell, 0, false, false);
    return *m_primary;
}

// Fonts are cached by the full request, sets by family and style alone, so asking for another cell
// height does not repeat the fontconfig sort.
GlyphFonts::Font& GlyphFonts::font(const FontRequest& request) {
    auto it = m_fonts.find(request);
    if (it != m_fonts.end()) return *it->second;
    auto setKey = std::make_tuple(request.family, request.bold, request.italic);
    auto set = m_sets.find(setKey);
    if (set == m_sets.end())
        set = m_sets.emplace(setKey, std::make_unique<FontSet>(request.family, request.bold, request.italic))
                  .first;
    std::unique_ptr<Font> font(new Font(*this, *set->second, request.cellHeight));
    return *m_fonts.emplace(request, std::move(font)).first->second;
}

GlyphFonts::Font::Font(GlyphFonts& owner, FontSet& set, int cell)
    : m_owner(owner), m_set(set), m_cell(cell) {}

// Picks the face for one character and remembers it. The pointers in m_faceOf last because
// sizedFace only adds faces and never replaces one.
SizedFace& GlyphFonts::Font::faceFor(char32_t c) {
    if (auto it = m_faceOf.find(c); it != m_faceOf.end()) return *it->second;
    const FontSet::Entry* entry = m_set.entryFor(c);
    SizedFace& first = primary();
    // The primary is sized by cell height, a fallback by the primary's em. With a primary em of 16
    // pixels the fallback gets 16 too, even if its own cell then comes out taller or lower than
    // the primary's.
    SizedFace& face =
        entry == nullptr || entry == m_set.primary()
            ? first
            : m_owner.sizedFace(entry->file, entry->index, m_cell, first.em(), entry->embolden, entry->slant);
    m_faceOf.emplace(c, &face);
    return face;
}

// The primary's ascent sets the baseline for the whole line, fallback pieces included.
int GlyphFonts::Font::ascent() {
    return primary().ascent();
}

int GlyphFonts::Font::advance(char32_t c) {
    return faceFor(c).advance(c);
}

// Sums the advances character by character with no shaping, so it can differ from the pen's end in
// drawLine where the shaper joins, replaces or reorders glyphs.
int GlyphFonts::Font::width(std::u16string_view text) {
    int total = 0;
    for (char32_t c : codePoints(text)) total += advance(c);
    return total;
}

namespace {

bool neutralScript(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Characters that never choose a face: spaces, controls, format characters (joiners among
// them), line and paragraph separators and variation selectors.
bool invisible(hb_unicode_general_category_t kind, char32_t c) {
    // U+1680 is a space with a visible stroke in many fonts, so it does choose a face. The
    // variation selectors are listed by range because their category is non-spacing mark, which
    // the other tests miss.
    return kind == HB_UNICODE_GENERAL_CATEGORY_CONTROL || kind == HB_UNICODE_GENERAL_CATEGORY_FORMAT ||
           kind == HB_UNICODE_GENERAL_CATEGORY_SURROGATE ||
           kind == HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR ||
           kind == HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR ||
           (kind == HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR && c != 0x1680) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool mark(hb_unicode_general_category_t kind) {
    return kind == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           kind == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           kind == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Embedding levels by the bidirectional algorithm, the line's own direction left to right
// (line and block alignment are the box's).
std::vector<FriBidiLevel> bidiLevels(const std::vector<char32_t>& points) {
    const auto n = static_cast<FriBidiStrIndex>(points.size());
    // Level 0 throughout is plain left-to-right order, which is also the answer when FriBidi
    // fails.
    std::vector<FriBidiLevel> levels(points.size(), 0);
    if (n == 0) return levels;
    std::vector<FriBidiChar> chars(points.begin(), points.end());
    std::vector<FriBidiCharType> types(points.size());
    std::vector<FriBidiBracketType> brackets(points.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    // Even levels run left to right and odd ones right to left: two Latin letters, a space and two
    // Hebrew letters give 0 0 0 1 1. A result of 0 means failure, and the levels are then reset in
    // case some were written.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), 0);
    return levels;
}

// Each character's script; common and inherited ones (spaces, digits, punctuation, marks)
// take the script before them, or the first one after them at the start.
std::vector<hb_script_t> scripts(const std::vector<char32_t>& points) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> out(points.size(), HB_SCRIPT_COMMON);
    hb_script_t current = HB_SCRIPT_COMMON;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const hb_script_t own = hb_unicode_script(unicode, points[i]);
        if (!neutralScript(own)) current = own;
        out[i] = current;
    }
    // After the first pass only characters at the start can still be common, so this moves the
    // first real script back over them. For "1 a" all three become Latin. Text with no real script
    // stays common, and shape then leaves the choice to HarfBuzz.
    for (std::size_t i = out.size(); i-- > 1;)
        if (out[i - 1] == HB_SCRIPT_COMMON) out[i - 1] = out[i];
    return out;
}

}  // namespace

// Cuts the line into pieces that can each be shaped in one call and returns them in the order they
// are drawn, left to right. Each piece's from and to still index the text in its logical order.
std::vector<GlyphFonts::Font::Piece> GlyphFonts::Font::visualPieces(const std::vector<char32_t>& points) {
    const std::vector<FriBidiLevel> levels = bidiLevels(points);
    const std::vector<hb_script_t> script = scripts(points);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<Piece> pieces;
    std::size_t from = 0;
    while (from < points.size()) {
        // A run of one level and one script. Each character takes the first face that has it,
        // except that spaces, joiners and other invisible characters never choose a face: they
        // take the one before them in the run (the one after them at its start), and marks stay
        // with their base's face where it has them.
        std::size_t to = from;
        while (to < points.size() && levels[to] == levels[from] && script[to] == script[from]) ++to;
        // Null means undecided, which after the first pass is true only of invisible characters at
        // the start of the run.
        std::vector<SizedFace*> faces(to - from, nullptr);
        SizedFace* previous = nullptr;
        for (std::size_t i = from; i < to; ++i) {
            const hb_unicode_general_category_t kind = hb_unicode_general_category(unicode, points[i]);
            SizedFace*& face = faces[i - from];
            if (invisible(kind, points[i]))
                face = previous;
            else if (mark(kind) && previous != nullptr && previous->has(points[i]))
                face = previous;
            else
                face = &faceFor(points[i]);
            if (face != nullptr) previous = face;
        }
        SizedFace* next = nullptr;
        // Going backwards hands the first chosen face to the undecided characters before it. A run
        // of nothing but invisible characters has no such face, so its last one picks by its own
        // code point and the rest follow.
        for (std::size_t i = to - from; i-- > 0;) {
            if (faces[i] == nullptr) faces[i] = next != nullptr ? next : &faceFor(points[from + i]);
            next = faces[i];
        }
        // Neighbours with the same face are joined, so every piece is as long as it can be and the
        // shaper sees whole words where one face has them.
        for (std::size_t at = from; at < to;) {
            std::size_t end = at + 1;
            while (end < to && faces[end - from] == faces[at - from]) ++end;
            pieces.push_back(
                {at, end, levels[from], static_cast<std::uint32_t>(script[from]), faces[at - from]});
            at = end;
        }
        from = to;
    }
    // Reordering: from the highest level down to the lowest odd one, every stretch of pieces
    // at that level or above turns round. A right-to-left piece's glyphs come out of the
    // shaper already left to right.
    int highest = 0, lowestOdd = 0xFF;
    for (const Piece& piece : pieces) {
        highest = std::max(highest, piece.level);
        if (piece.level % 2 != 0) lowestOdd = std::min(lowestOdd, piece.level);
    }
    // Pieces A B C at levels 0 1 2: level 2 turns C alone, level 1 turns B C round, and the result
    // is A C B.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (std::size_t i = 0; i < pieces.size();) {
            if (pieces[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < pieces.size() && pieces[j].level >= level) ++j;
            std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                         pieces.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return pieces;
}

// Shapes and scans the line afresh each time. drawCachedLine must give the same pixels, so a
// change to rounding, clipping or the underline here has to be made there too.
void GlyphFonts::Font::drawLine(std::u16string_view text, int x, int top, bool underline,
                                const PixelRect& clip, PixelSink& sink) {
    const std::vector<char32_t> points = codePoints(text);
    const int baseline = top + ascent();
    int pen = x;
    // Each piece starts where the one before it ended, so the order from visualPieces is the order
    // on screen.
    for (const Piece& piece : visualPieces(points))
        pen = piece.face->draw(points, piece.from, piece.to, piece.level % 2 != 0,
                               static_cast<hb_script_t>(piece.script), pen, baseline, clip, sink);
    if (underline && pen > x) {
        SizedFace& face = primary();
        const int thickness = face.underlineThickness();
        // The position is the middle of the underline, negative below the baseline. With baseline
        // 20, position -2 and thickness 2 it starts at 20 + 2 - 1 = 21 and covers rows 21 and 22.
        const int y0 = static_cast<int>(std::lround(baseline - face.underlinePosition() - thickness / 2.0));
        for (int y = std::max(y0, clip.top); y < std::min(y0 + thickness, clip.bottom); ++y) {
            const int x0 = std::max(x, clip.left), x1 = std::min(pen, clip.right);
            if (x0 < x1) sink.span(y, x0, x1);
        }
    }
}

// Gives the line's spans as if drawn at x 0 on baseline 0. The reference holds only until the next
// call, which may clear the cache or overwrite m_uncached.
const GlyphFonts::Font::ShapedLine& GlyphFonts::Font::shapedLine(std::u16string_view text) {
    std::u16string key(text);
    if (auto it = m_lines.find(key); it != m_lines.end()) return it->second;
    const std::vector<char32_t> points = codePoints(text);
    ShapedLine line;
    int pen = 0;
    for (const Piece& piece : visualPieces(points))
        pen = piece.face->spans(points, piece.from, piece.to, piece.level % 2 != 0,
                                static_cast<hb_script_t>(piece.script), pen, line.spans);
    line.advance = pen;
    // A line of a large share of the cache's spans is drawn without being kept.
    if (line.spans.size() > kCachedSpans / 4) {
        // Kept in a member so that a reference can still be returned; the next such line replaces
        // it.
        m_uncached = std::move(line);
        return m_uncached;
    }
    // The cache is emptied as a whole and not line by line. A line that gets here has at most
    // 262144 spans, so it always fits after the clearing.
    if (m_lines.size() >= kCachedLines || m_cachedSpans + line.spans.size() > kCachedSpans) {
        m_lines.clear();
        m_cachedSpans = 0;
    }
    m_cachedSpans += line.spans.size();
    return m_lines.emplace(std::move(key), std::move(line)).first->second;
}

void GlyphFonts::Font::drawCachedLine(std::u16string_view text, int x, int top, bool underline,
                                      const PixelRect& clip, PixelSink& sink) {
    const ShapedLine& line = shapedLine(text);
    const int baseline = top + ascent();
    for (const LineSpan& span : line.spans) {
        // Moving by whole pixels gives exactly what draw would, because pen, offsets and bitmap
        // positions are already whole numbers.
        const int y = baseline + span.dy;
        if (y < clip.top || y >= clip.bottom) continue;
        const int x0 = std::max(x + span.x0, clip.left), x1 = std::min(x + span.x1, clip.right);
        if (x0 < x1) sink.span(y, x0, x1);
    }
    // The end of the pen and not of the last span, so that trailing spaces are underlined as in
    // drawLine.
    const int pen = x + line.advance;
    if (underline && pen > x) {
        SizedFace& face = primary();
        const int thickness = face.underlineThickness();
        const int y0 = static_cast<int>(std::lround(baseline - face.underlinePosition() - thickness / 2.0));
        for (int y = std::max(y0, clip.top); y < std::min(y0 + thickness, clip.bottom); ++y) {
            const int x0 = std::max(x, clip.left), x1 = std::min(pen, clip.right);
            if (x0 < x1) sink.span(y, x0, x1);
        }
    }
}

}  // namespace kel::glyph
