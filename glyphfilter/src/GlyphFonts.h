#pragma once
// Faces found through fontconfig, sized by cell height, with their rendered glyphs cached
// across frames. Glyphs are monochrome (no anti-aliasing), so the colour canvas and the
// mask get the same pixels.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kel::glyph {

// A rectangle of frame pixels, right and bottom exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    PixelRect intersect(const PixelRect& other) const;
};

// Called for every set pixel of a drawn line (already clipped).
class PixelSink {
public:
    virtual ~PixelSink() = default;
    virtual void span(int y, int x0, int x1) = 0;  // x1 exclusive
};

struct FontRequest {
    std::string family;
    int cellHeight = 16;
    bool bold = false;
    bool italic = false;
    bool operator<(const FontRequest& other) const {
        return std::tie(family, cellHeight, bold, italic) <
               std::tie(other.family, other.cellHeight, other.bold, other.italic);
    }
};

class SizedFace;
class FontSet;

class GlyphFonts {
public:
    GlyphFonts();
    ~GlyphFonts();
    GlyphFonts(const GlyphFonts&) = delete;
    GlyphFonts& operator=(const GlyphFonts&) = delete;

    class Font {
    public:
        // The cell height and the baseline below a line's top.
        int height() const { return m_cell; }
        int ascent();
        // One character's advance, measured alone, in whole pixels.
        int advance(char32_t c);
        int width(std::u16string_view text);
        // Draws one line (no line feeds) with its top-left at (x, top), clipped to clip, in the
        // order of the bidirectional algorithm; underline at the face's own position and
        // thickness.
        void drawLine(std::u16string_view text, int x, int top, bool underline, const PixelRect& clip,
                      PixelSink& sink);
        // The same pixels as drawLine, from the line's spans shaped once and kept for the
        // frames after.
        void drawCachedLine(std::u16string_view text, int x, int top, bool underline, const PixelRect& clip,
                            PixelSink& sink);

    private:
        friend class GlyphFonts;
        // Characters from..to of a line shaped as one: one embedding level, one script, one face.
        struct Piece {
            std::size_t from = 0, to = 0;
            int level = 0;
            std::uint32_t script = 0;  // a HarfBuzz script tag
            SizedFace* face = nullptr;
        };
        // A shaped line as spans of set pixels: rows from the baseline, columns from the pen's
        // start; its advance is where the pen ends.
        struct LineSpan {
            int dy = 0, x0 = 0, x1 = 0;
        };
        struct ShapedLine {
            std::vector<LineSpan> spans;
            int advance = 0;
        };
        Font(GlyphFonts& owner, FontSet& set, int cell);
        const ShapedLine& shapedLine(std::u16string_view text);
        // The pieces of a line, left to right as drawn.
        std::vector<Piece> visualPieces(const std::vector<char32_t>& points);
        SizedFace& faceFor(char32_t c);
        SizedFace& primary();

        GlyphFonts& m_owner;
        FontSet& m_set;
        int m_cell;
        std::map<char32_t, SizedFace*> m_faceOf;
        SizedFace* m_primary = nullptr;
        std::unordered_map<std::u16string, ShapedLine> m_lines;
        std::size_t m_cachedSpans = 0;
        ShapedLine m_uncached;
    };

    // A font of that cell height; the family only ever fills the pattern's family.
    Font& font(const FontRequest& request);
    // The cell height of the font a device context holds before any is chosen: the desktop's
    // sans-serif face at fontconfig's default size (the system font's 16 pixels when there is
    // none).
    int deviceCellHeight();

private:
    friend class Font;
    SizedFace& sizedFace(const std::string& file, int index, int cell, double em, bool embolden, bool slant);

    struct Library;
    std::unique_ptr<Library> m_library;
    std::map<std::tuple<std::string, bool, bool>, std::unique_ptr<FontSet>> m_sets;
    std::map<std::tuple<std::string, int, int, long, bool, bool>, std::unique_ptr<SizedFace>> m_faces;
    std::map<FontRequest, std::unique_ptr<Font>> m_fonts;
    static constexpr int kSystemCell = 16;
    int m_deviceCell = -1;
};

// UTF-16 to code points (an unpaired surrogate reads as U+FFFD).
std::vector<char32_t> codePoints(std::u16string_view text);

}  // namespace kel::glyph
