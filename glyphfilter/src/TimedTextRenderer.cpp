/*
 * Turns pieces of timed-text XML into finished 32-bit frames and hands each to a callback with its
 * start and end time. receive() feeds bytes to expat, whose handlers fill the current track,
 * sample and run and queue a record for each finished sample and for each gap before one. Once a
 * piece is parsed, the queue is taken out, the parser's lock released, and each record laid out
 * and drawn on the one shared canvas. start() has to come before receive(), and a frame size has
 * to be set before anything is drawn. A parse error drops the piece and goes back to the last
 * complete track.
 */
#include "glyph/TimedTextRenderer.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GlyphFonts.h"
#include "base/AsciiCase.h"
#include "base/HResult.h"
#include "base/TextConversion.h"
#include "keltext/TimedTextWriter.h"

namespace kel::glyph {

namespace {

// Only the low three bytes reach the frame. The alpha of text comes from the runs' own colours,
// even for a link.
constexpr std::uint32_t kLinkColour = 0xFF0000FF;

// Decimal as a stream extraction reads it: leading blanks, a sign, digits; the rest ignored.
template <typename T>
std::optional<T> readNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // from_chars takes a minus sign but no plus, so the plus is stepped over here. " +12px" gives
    // 12.
    if (i < text.size() && text[i] == '+') ++i;
    T value{};
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // No digits and a number too large for T both give nothing, so callers can tell them from a
    // real zero.
    if (ec != std::errc() || end == text.data() + i) return std::nullopt;
    return value;
}

// "#" then hexadecimal digits, as "#%lx" reads them; the low 32 bits are the colour.
std::optional<std::uint32_t> readColour(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    std::size_t i = 1;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A 0x prefix is skipped only when a hexadecimal digit follows. In "#0xg" the 0 is itself the
    // number and the x ends it.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        const char c = base::asciiLower(text[i]);
        // Digits past the sixteenth push the first ones out at the top without harm, as only the
        // low 32 bits are returned: "#123456789" gives 0x23456789.
        value = (value << 4) | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (digits == 0) return std::nullopt;
    // Two's complement negation in unsigned arithmetic, so "#-1" gives 0xFFFFFFFF.
    if (negative) value = ~value + 1;
    return static_cast<std::uint32_t>(value);
}

// A stretch of text in one style. Parsing fills the text, ruby and style; rubyHeight, endPosition,
// lineHeight and font are filled by layout() and mean nothing before it has run.
struct Run {
    std::u16string ruby;
    int rubyHeight = 0;
    std::u16string text;
    int fontId = 0;
    int size = 16;
    std::uint32_t colour = 0;
    bool bold = false, italic = false, underline = false, link = false, reverse = false;
    // Where the run's last line ends, counted from the block's left edge; the next run goes on
    // from there.
    int endPosition = 0;
    int lineHeight = 0;
    // Points at a font held by State::fonts; the run does not own it.
    GlyphFonts::Font* font = nullptr;
};

// One frame to draw with its time span. A record without runs is a gap or an empty sample and
// shows the track and box fills alone.
struct Record {
    std::int64_t start = 0, end = 0, delay = 0;
    std::vector<Run> runs;
    // Relative to the top left of the track's rectangle, not to the frame.
    PixelRect box;
    std::uint32_t boxColour = 0;
};

// Everything a track sets; kept whole so that a parse error can restore the last track.
struct Track {
    PixelRect rect;
    std::uint32_t colour = 0;
    int halign = 0, valign = 0;
    PixelRect box;
    std::uint32_t boxColour = 0;
    int fontId = 0, size = 16;
    std::uint32_t fontColour = 0;
    // Face names by the id that font elements refer to.
    std::map<int, std::string> fonts;
};

// The sink of the plain drawing. With a mask it marks the covered pixels and leaves the canvas
// alone; without one it writes the three colour bytes and leaves the alpha byte for
// setTextAlpha().
class FrameSink : public PixelSink {
public:
    FrameSink(kel::picture::Picture& canvas, std::vector<std::uint8_t>* mask, std::uint32_t colour)
        : m_canvas(canvas), m_mask(mask), m_colour(colour) {}
    void span(int y, int x0, int x1) override {
        if (m_mask != nullptr) {
            // The mask holds one byte per pixel, row after row, at the canvas width. Spans must
            // already be clipped to the frame, as nothing is checked here.
            std::fill(m_mask->begin() + static_cast<std::ptrdiff_t>(y) * m_canvas.width() + x0,
                      m_mask->begin() + static_cast<std::ptrdiff_t>(y) * m_canvas.width() + x1, 1);
            return;
        }
        std::uint8_t* row = m_canvas.row(y);
        for (int x = x0; x < x1; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(m_colour);
            row[4 * x + 1] = static_cast<std::uint8_t>(m_colour >> 8);
            row[4 * x + 2] = static_cast<std::uint8_t>(m_colour >> 16);
        }
    }

private:
    kel::picture::Picture& m_canvas;
    std::vector<std::uint8_t>* m_mask;
    std::uint32_t m_colour;
};

// Text pixels written whole: the run's colour with the alpha that all text pixels of the frame
// end with (the last run's), as the colour pass, the mask and the alpha pass give them.
class TextSink : public PixelSink {
public:
    // The colour's own alpha byte is masked off before the frame's text alpha is put in: colour
    // 0xFF0000FF with alpha 0x40 is written as 0x400000FF.
    TextSink(kel::picture::Picture& canvas, std::uint32_t colour, std::uint8_t alpha)
        : m_canvas(canvas), m_pixel((colour & 0xFFFFFFu) | std::uint32_t{alpha} << 24) {}
    void span(int y, int x0, int x1) override {
        std::uint8_t* p = m_canvas.row(y) + 4 * static_cast<std::size_t>(x0);
        for (int x = x0; x < x1; ++x, p += 4) std::memcpy(p, &m_pixel, 4);
    }

private:
    kel::picture::Picture& m_canvas;
    std::uint32_t m_pixel;
};

}  // namespace

struct TimedTextRenderer::State {
    // Both stay zero until setFrameSize() succeeds, and receive() takes a zero width as nothing to
    // draw on.
    std::int32_t width = 0, height = 0;
    kel::picture::Picture canvas;
    std::vector<std::uint8_t> mask;
    GlyphFonts fonts;
    bool plain = false;
    // Scratch row for background(), kept between frames so that it need not be allocated each
    // time.
    std::vector<std::uint32_t> rowPattern;

    // Guards the parser: a flush comes from another thread than the samples.
    std::mutex parserLock;
    XML_Parser parser = nullptr;
    // True between a track's start and end tags. It decides whether a box or font element sets the
    // track's defaults or the current sample's values.
    bool inTrack = false;
    // Set by an attribute that cannot be used. The sample whose end tag comes next is then dropped
    // whole, even if the bad value stood in the track before it.
    bool discard = false;
    // End of the latest sample on the media clock; the next gap frame starts here.
    std::int64_t lastEnd = 0;
    std::int64_t mediaStop = 0;
    Track track;
    // Copied at each track's end tag, so it never holds a half-read track.
    Track lastTrack;
    Record sample;
    Run run;
    bool bold = false, italic = false, underline = false;
    std::vector<Record> renderList;

    ~State() { freeParser(); }

    // Nulls the pointer as well, so it can be called repeatedly, and the other methods take null
    // as not streaming.
    void freeParser() {
        if (parser != nullptr) XML_ParserFree(parser);
        parser = nullptr;
    }

    // Replaces the parser and clears inTrack, as the new one has no open elements. The track, the
    // queue and lastEnd are left as they are; callers reset what they need. On failure parser
    // stays null.
    bool makeParser() {
        freeParser();
        parser = XML_ParserCreate("UTF-16");
        if (parser == nullptr) return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::onStart, &State::onEnd);
        XML_SetCharacterDataHandler(parser, &State::onText);
        inTrack = false;
        return true;
    }

    // --- handlers ---

    static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<State*>(self)->start(base::toAsciiLower(name), attributes);
    }
    static void onEnd(void* self, const XML_Char* name) {
        static_cast<State*>(self)->end(base::toAsciiLower(name));
    }
    static void onText(void* self, const XML_Char* text, int length) {
        // Expat may split one stretch of text over several calls, so each part is appended. Blanks
        // between samples land here too and are thrown away when the next sample starts a new run.
        if (length > 0)
            static_cast<State*>(self)->run.text +=
                base::utf8ToUtf16({text, static_cast<std::size_t>(length)});
    }

    template <typename T>
    void number(std::string_view value, T& out) {
        // On failure the old value stays in place and only the discard flag tells of it.
        if (auto n = readNumber<T>(value))
            out = *n;
        else
            discard = true;
    }
    void colour(std::string_view value, std::uint32_t& out) {
        if (auto c = readColour(value))
            out = *c;
        else
            discard = true;
    }
    void size(std::string_view value, int& out) {
        // The value is stored before the check, so a size out of range does stay in out; the
        // discard flag is what keeps the sample from being drawn with it.
        number(value, out);
        // A cell below a pixel or far taller than the frame cannot be drawn.
        if (out < 1 || static_cast<std::int64_t>(out) > 4 * static_cast<std::int64_t>(std::max(height, 1)))
            discard = true;
    }
    void fontId(std::string_view value, int& out) {
        number(value, out);
        // The id must already be in the track's font table, so fontrec elements have to come
        // before the font element that uses them.
        if (!track.fonts.contains(out)) discard = true;
    }
    void rect(std::string_view name, std::string_view value, PixelRect& r, std::uint32_t& c) {
        if (name == "left")
            number(value, r.left);
        else if (name == "top")
            number(value, r.top);
        else if (name == "right")
            number(value, r.right);
        else if (name == "bottom")
            number(value, r.bottom);
        else if (name == "color")
            colour(value, c);
    }

    void flushRun() {
        // Without text the ruby is kept for the run that follows.
        if (run.text.empty()) return;
        Run copy = run;
        // A run takes as many UTF-16 units of ruby as it has text, and the rest waits for the next
        // run. With ruby "wxyz", the text "ab" closed by the r end tag takes "wx", and the text
        // after it takes "yz".
        const std::size_t take = std::min(run.text.size(), run.ruby.size());
        copy.ruby = run.ruby.substr(0, take);
        run.ruby.erase(0, take);
        sample.runs.push_back(std::move(copy));
        run.text.clear();
    }

    void restoreFont() {
        // There is no stack of fonts: the end of a font element inside another goes back to the
        // track's font, not to the outer element's.
        run.fontId = track.fontId;
        run.size = track.size;
        run.colour = track.fontColour;
    }

    void start(const std::string& name, const XML_Char** attributes) {
        // Attributes come from expat as name and value in turn, ended by a null. Names are lowered
        // so that case does not matter; values are passed as written.
        auto each = [&](auto&& f) {
            for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
                f(base::toAsciiLower(a[0]), std::string_view(a[1]));
        };
        if (inTrack) {
            if (name == "box") {
                each([&](const std::string& n, std::string_view v) {
                    rect(n, v, track.box, track.boxColour);
                });
            } else if (name == "fontrec") {
                // Both values are gathered first, since the id may come after the name. A record
                // without a readable id is ignored, and a repeated id replaces the earlier face.
                std::optional<int> id;
                std::string face;
                each([&](const std::string& n, std::string_view v) {
                    if (n == "id")
                        id = readNumber<int>(v);
                    else if (n == "name")
                        face = std::string(v);
                });
                if (id) track.fonts[*id] = face;
            } else if (name == "font") {
                each([&](const std::string& n, std::string_view v) {
                    if (n == "id")
                        fontId(v, track.fontId);
                    else if (n == "size")
                        size(v, track.size);
                    else if (n == "color")
                        colour(v, track.fontColour);
                });
            }
            return;
        }
        if (name == "track") {
            inTrack = true;
            // Fonts do not carry over from track to track. The rectangles, colours and alignment
            // do, unless the new track sets them.
            track.fonts.clear();
            bold = italic = underline = false;
            each([&](const std::string& n, std::string_view v) {
                if (n == "halign")
                    track.halign = v == "left" ? 0 : v == "hcenter" ? 1 : 2;
                else if (n == "valign")
                    track.valign = v == "top" ? 0 : v == "vcenter" ? 1 : 2;
                else
                    rect(n, v, track.rect, track.colour);
            });
        } else if (name == "sample") {
            sample = Record{};
            // The sample starts from the track's box, and a box element inside it then changes
            // this copy alone, edge by edge.
            sample.box = track.box;
            sample.boxColour = track.boxColour;
            run = Run{};
            restoreFont();
            run.bold = bold;
            run.italic = italic;
            run.underline = underline;
            each([&](const std::string& n, std::string_view v) {
                if (n == "start")
                    number(v, sample.start);
                else if (n == "end")
                    number(v, sample.end);
            });
            // Stamps follow the media sample that carries them.
            const std::int64_t shift = mediaStop - sample.end;
            // The end lands exactly on mediaStop and the length is kept: start 10 and end 30 with
            // mediaStop 130 become 110 and 130.
            sample.start += shift;
            sample.end += shift;
            // The stretch since the last sample gets a frame without text, queued ahead of the
            // sample so that records go out in time order. With lastEnd 130 and a sample from 150,
            // the gap runs from 130 to 150.
            if (lastEnd < sample.start) {
                Record gap;
                gap.start = lastEnd;
                gap.end = sample.start;
                gap.box = track.box;
                gap.boxColour = track.boxColour;
                renderList.push_back(std::move(gap));
            }
            lastEnd = sample.end;
        } else if (name == "box") {
            each([&](const std::string& n, std::string_view v) { rect(n, v, sample.box, sample.boxColour); });
        } else if (name == "delay") {
            each([&](const std::string& n, std::string_view v) {
                if (n == "time") number(v, sample.delay);
            });
        } else if (name == "font") {
            // Text gathered so far must be closed off before the style changes, or it would be
            // drawn in the new style. The other style elements do the same.
            flushRun();
            each([&](const std::string& n, std::string_view v) {
                if (n == "id")
                    fontId(v, run.fontId);
                else if (n == "size")
                    size(v, run.size);
                else if (n == "color")
                    colour(v, run.colour);
            });
        } else if (name == "b" || name == "i" || name == "u" || name == "rev" || name == "a") {
            flushRun();
            (name == "b"     ? run.bold
             : name == "i"   ? run.italic
             : name == "u"   ? run.underline
             : name == "rev" ? run.reverse
                             : run.link) = true;
        } else if (name == "r") {
            // Flushed first, so that text before the element does not take up its ruby.
            flushRun();
            each([&](const std::string& n, std::string_view v) {
                if (n == "ruby") run.ruby = base::utf8ToUtf16(v);
            });
        } else if (name == "nbsp") {
            run.text += u' ';
        }
    }

    void end(const std::string& name) {
        if (inTrack) {
            if (name == "track") {
                inTrack = false;
                // Only now is the track complete and fit to be restored after a parse error.
                lastTrack = track;
            }
            return;
        }
        if (name == "sample") {
            if (discard) {
                // The flag is used up here, so the next sample starts with a clean slate.
                discard = false;
                return;
            }
            // The last run keeps all the ruby still left, unlike flushRun(), as no later run could
            // take it.
            if (!run.text.empty()) {
                sample.runs.push_back(run);
                run.text.clear();
                run.ruby.clear();
            }
            renderList.push_back(std::move(sample));
            sample = Record{};
        } else if (name == "font") {
            flushRun();
            restoreFont();
        } else if (name == "b" || name == "i" || name == "u") {
            flushRun();
            // One end tag puts all three back to the track's defaults, so the end of an i inside a
            // b ends the bold too.
            run.bold = bold;
            run.italic = italic;
            run.underline = underline;
        } else if (name == "rev" || name == "a") {
            flushRun();
            (name == "rev" ? run.reverse : run.link) = false;
        } else if (name == "r") {
            flushRun();
        }
    }

    // --- layout and drawing ---

    struct Layout {
        int width = 0, height = 0, bx = 0, by = 0;
    };

    Layout layout(Record& record) {
        // Measures the runs, stores in each what drawing needs, and places the block in its box.
        // It must run before placeRuns(), which relies on font, lineHeight, rubyHeight and
        // endPosition.
        Layout out;
        // The block starts one line high in the device's own font, whatever the runs' fonts.
        out.height = record.runs.empty() ? 0 : fonts.deviceCellHeight();
        int x = 0;
        for (Run& r : record.runs) {
            auto face = track.fonts.find(r.fontId);
            // An id missing from the table gives an empty face name rather than an error.
            r.font = &fonts.font(
                {face != track.fonts.end() ? face->second : std::string(), r.size, r.bold, r.italic});
            for (char32_t c : codePoints(r.text)) {
                if (c == U'\n') {
                    // x runs on from one run to the next and goes back to zero only at a line
                    // feed, so a run can begin in the middle of a line.
                    out.width = std::max(out.width, x);
                    x = 0;
                    out.height += r.font->height();
                } else {
                    x += r.font->advance(c);
                }
                r.lineHeight = r.font->height();
            }
            r.endPosition = x;
            out.width = std::max(out.width, x);
            if (!r.ruby.empty()) {
                out.width = std::max(out.width, r.font->width(r.ruby));
                r.rubyHeight = r.font->height();
                // Each run with ruby makes the block one of its line heights taller, as
                // placeRuns() moves its text down by as much.
                out.height += r.rubyHeight;
            }
        }
        const PixelRect& box = record.box;
        // Negative when the block is wider than the box; a centred block then hangs over on both
        // sides. A box from -30 to 180 with a block 50 wide leaves 160, so centring gives bx 80.
        const std::int64_t spareX = static_cast<std::int64_t>(box.right) - box.left - out.width;
        const std::int64_t spareY = static_cast<std::int64_t>(box.bottom) - box.top - out.height;
        out.bx = static_cast<int>(std::clamp<std::int64_t>(track.halign == 0   ? 0
                                                           : track.halign == 1 ? spareX / 2
                                                                               : spareX,
                                                           -kFar, kFar));
        out.by = static_cast<int>(std::clamp<std::int64_t>(track.valign == 0   ? 0
                                                           : track.valign == 1 ? spareY / 2
                                                                               : spareY,
                                                           -kFar, kFar));
        return out;
    }

    // Bound for all coordinates made by add(). The sum of two values within it fits an int with
    // room to spare, however extreme the numbers in the document.
    static constexpr std::int64_t kFar = 1 << 28;

    static int add(int a, int b) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t(a) + b, -kFar, kFar));
    }

    PixelRect frameRect() const { return {0, 0, width, height}; }

    // The record's box on the frame.
    PixelRect boxOf(const Record& record) const {
        // The box moves with the track but is not cut to it: a track at left 10 and a box from -30
        // to 180 give -20 to 190 on the frame. Callers clip to the frame.
        return {add(track.rect.left, record.box.left), add(track.rect.top, record.box.top),
                add(track.rect.left, record.box.right), add(track.rect.top, record.box.bottom)};
    }

    // The text block of the layout within the box.
    static PixelRect blockOf(const PixelRect& box, const Layout& l) {
        return {add(box.left, l.bx), add(box.top, l.by), add(add(box.left, l.bx), l.width),
                add(add(box.top, l.by), l.height)};
    }

    // Where a run is drawn in the box: its lines from (x, y), its ruby at (x, rubyY).
    struct RunPlace {
        int x = 0, y = 0, rubyY = 0;
    };

    // The runs in turn from the block's top left, each below its ruby and going on where the one
    // before ended. `drawRun(run, place)` draws one and gives the top of its last line.
    template <typename DrawRun>
    static void placeRuns(Record& record, const Layout& l, DrawRun drawRun) {
        int x = l.bx, y = l.by;
        for (Run& r : record.runs) {
            // With a block at 0 and a ruby 16 high, the ruby goes at 0 and the text at 16. The
            // next run without ruby also starts at 16, while one with ruby goes down again.
            y = drawRun(r, RunPlace{x, r.ruby.empty() ? y : add(y, r.rubyHeight), y});
            x = add(l.bx, r.endPosition);
        }
    }

    // The colour and the underline a run is drawn with: a link's own.
    static std::uint32_t shownColour(const Run& r) { return r.link ? kLinkColour : r.colour; }
    static bool underlined(const Run& r) { return r.underline || r.link; }

    // A run's text line by line, the first line at the place and each next one at the block's
    // left edge `lineLeft`, a line height lower; then its ruby. `drawLine(text, x, y)` draws one
    // line at frame coordinates. Gives the top of the last line.
    template <typename DrawLine>
    static int drawRunLines(const Run& r, const PixelRect& box, int lineLeft, const RunPlace& at,
                            DrawLine drawLine) {
        int px = at.x, py = at.y;
        std::size_t from = 0;
        // The test includes the end of the text, so a trailing line feed gives one more, empty
        // line. "ab\n" returns a top one line lower, and the next run starts there.
        while (from <= r.text.size()) {
            std::size_t to = r.text.find(u'\n', from);
            if (to == std::u16string::npos) to = r.text.size();
            drawLine(std::u16string_view(r.text).substr(from, to - from), add(box.left, px),
                     add(box.top, py));
            if (to == r.text.size()) break;
            // Only the first line starts where the run before ended.
            px = lineLeft;
            py = add(py, r.lineHeight);
            from = to + 1;
        }
        if (!r.ruby.empty())
            drawLine(std::u16string_view(r.ruby), add(box.left, at.x), add(box.top, at.rubyY));
        return py;
    }

    // Colour and alpha at once: the text drawn later changes the colour bytes only.
    void fill(const PixelRect& r, std::uint32_t argb) {
        const PixelRect c = r.intersect(frameRect());
        if (c.empty()) return;
        for (int y = c.top; y < c.bottom; ++y) {
            std::uint8_t* row = canvas.row(y) + 4 * static_cast<std::size_t>(c.left);
            for (int x = c.left; x < c.right; ++x, row += 4) std::memcpy(row, &argb, 4);
        }
    }

    // The alpha of the text pixels of the rectangle.
    void setTextAlpha(const PixelRect& r, std::uint8_t alpha) {
        const PixelRect c = r.intersect(frameRect());
        for (int y = c.top; y < c.bottom; ++y) {
            std::uint8_t* row = canvas.row(y);
            const std::uint8_t* bits = mask.data() + static_cast<std::size_t>(y) * width;
            // Pixels are picked by the mask alone, not by the run that drew them, so a later call
            // overwrites the alpha set by an earlier one.
            for (int x = c.left; x < c.right; ++x)
                if (bits[x] != 0) row[4 * x + 3] = alpha;
        }
    }

    void invert(const PixelRect& r) {
        const PixelRect c = r.intersect(frameRect());
        for (int y = c.top; y < c.bottom; ++y) {
            std::uint8_t* row = canvas.row(y);
            // Three bytes only: the alpha stays as it was.
            for (int x = c.left; x < c.right; ++x)
                for (int k = 0; k < 3; ++k) row[4 * x + k] = static_cast<std::uint8_t>(~row[4 * x + k]);
        }
    }

    // The frame's background in one pass: each row is the cleared row with the track's part
    // and then the box's part filled, as fill() gives them.
    void background(const PixelRect& box, std::uint32_t boxColour) {
        const PixelRect t = track.rect.intersect(frameRect()), b = box.intersect(frameRect());
        rowPattern.resize(static_cast<std::size_t>(width));
        // Matches no kind, so the first row is always built.
        int built = -1;
        for (int y = 0; y < height; ++y) {
            const bool inTrack = !t.empty() && y >= t.top && y < t.bottom;
            const bool inBox = !b.empty() && y >= b.top && y < b.bottom;
            const int kind = (inTrack ? 1 : 0) | (inBox ? 2 : 0);
            // Rows differ only in whether the track and the box cross them, so the pattern is
            // rebuilt at their top and bottom edges and copied for the rows between.
            if (kind != built) {
                std::fill(rowPattern.begin(), rowPattern.end(), 0u);
                if (inTrack)
                    std::fill(rowPattern.begin() + t.left, rowPattern.begin() + t.right, track.colour);
                // Filled after the track, so the box's colour wins where they overlap, alpha
                // included; nothing is blended.
                if (inBox) std::fill(rowPattern.begin() + b.left, rowPattern.begin() + b.right, boxColour);
                built = kind;
            }
            std::memcpy(canvas.row(y), rowPattern.data(), rowPattern.size() * 4);
        }
    }

    void invertFast(const PixelRect& r) {
        const PixelRect c = r.intersect(frameRect());
        for (int y = c.top; y < c.bottom; ++y) {
            std::uint8_t* p = canvas.row(y) + 4 * static_cast<std::size_t>(c.left);
            for (int x = c.left; x < c.right; ++x, p += 4) {
                std::uint32_t v;
                std::memcpy(&v, p, 4);
                // Flips the colour bytes and keeps the alpha, so 0xFF0000FF becomes 0xFFFFFF00.
                // The result must stay equal to that of invert().
                v ^= 0x00FFFFFFu;
                std::memcpy(p, &v, 4);
            }
        }
    }

    // draw's frame without the mask: one pass per run writes the text pixels whole, each line
    // from its cached spans.
    void drawFast(Record& record) {
        // Has to give the same bytes as the plain path of draw(), so a change to the order,
        // clipping or colours in one must be made in the other.
        const PixelRect box = boxOf(record);
        background(box, record.boxColour);
        const PixelRect clip = box.intersect(frameRect());
        const Layout l = layout(record);
        const PixelRect block = blockOf(box, l);
        const std::uint8_t alpha =
            record.runs.empty() ? 0 : static_cast<std::uint8_t>(record.runs.back().colour >> 24);
        placeRuns(record, l, [&](Run& r, const RunPlace& at) {
            TextSink sink(canvas, shownColour(r), alpha);
            const bool underline = underlined(r);
            const int lastY = drawRunLines(r, box, l.bx, at, [&](std::u16string_view line, int x, int y) {
                r.font->drawCachedLine(line, x, y, underline, clip, sink);
            });
            // Inverts the whole block, text of earlier runs included, before the next run is
            // drawn. A second reversed run turns that part back, so this cannot be moved behind
            // the loop.
            if (r.reverse) invertFast(block.intersect(clip));
            return lastY;
        });
    }

    void draw(Record& record) {
        if (!plain) {
            drawFast(record);
            return;
        }
        std::fill(canvas.memory().begin(), canvas.memory().end(), 0);
        // Marks left from the frame before would give its text pixels this frame's alpha.
        std::fill(mask.begin(), mask.end(), 0);
        fill(track.rect, track.colour);
        const PixelRect box = boxOf(record);
        fill(box, record.boxColour);
        const PixelRect clip = box.intersect(frameRect());
        const Layout l = layout(record);
        const PixelRect block = blockOf(box, l);
        placeRuns(record, l, [&](Run& r, const RunPlace& at) {
            const bool underline = underlined(r);
            int lastY = at.y;
            // The colour pass, then the mask pass.
            for (std::vector<std::uint8_t>* target :
                 {static_cast<std::vector<std::uint8_t>*>(nullptr), &mask}) {
                // Both passes draw the same lines at the same places and differ only in the sink,
                // so the mask covers exactly the pixels that were coloured.
                FrameSink sink(canvas, target, shownColour(r));
                lastY = drawRunLines(r, box, l.bx, at, [&](std::u16string_view line, int x, int y) {
                    r.font->drawLine(line, x, y, underline, clip, sink);
                });
            }
            if (r.reverse) invert(block.intersect(clip));
            return lastY;
        });
        // Track and box carry their alpha from the fills; the text pixels take each run's alpha
        // in turn, so the last run's wins. All of them: lines taller than the block's first
        // line (a run font above the device's) reach below the block.
        for (const Run& r : record.runs) setTextAlpha(clip, static_cast<std::uint8_t>(r.colour >> 24));
    }
};

TimedTextRenderer::TimedTextRenderer() : m_state(std::make_unique<State>()) {}
// Defined here, where State is a complete type, as deleting it requires. State's destructor frees
// the parser.
TimedTextRenderer::~TimedTextRenderer() = default;

bool TimedTextRenderer::setFrameSize(std::int32_t width, std::int32_t height) {
    State& s = *m_state;
    s.canvas.destroy();
    s.mask.clear();
    // Cleared before the checks, so that a refused size leaves no frame rather than the old one.
    s.width = s.height = 0;
    // The smallest 32-bit value has no positive counterpart, so negating it below would overflow.
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return false;
    const std::int32_t rows = height < 0 ? -height : height;
    // The height is passed on as negative for either sign given, so rows run the same way in both
    // cases.
    if (!s.canvas.create(width, -rows, {}, kel::picture::AlphaChannel::Yes)) return false;
    s.mask.assign(static_cast<std::size_t>(width) * rows, 0);
    s.width = width;
    s.height = rows;
    return true;
}

std::int32_t TimedTextRenderer::width() const {
    return m_state->width;
}
std::int32_t TimedTextRenderer::height() const {
    return m_state->height;
}

bool TimedTextRenderer::start() {
    State& s = *m_state;
    std::lock_guard lock(s.parserLock);
    s.discard = false;
    s.track.fonts.clear();
    // Copied after the fonts are cleared, so an error before the first complete track does not
    // bring back fonts of an earlier stream.
    s.lastTrack = s.track;
    s.lastEnd = 0;
    return s.makeParser();
}

void TimedTextRenderer::stop() {
    std::lock_guard lock(m_state->parserLock);
    // With no parser left, receive() answers E_UNEXPECTED, and flush() and endOfStream() do
    // nothing.
    m_state->freeParser();
}

void TimedTextRenderer::flush() {
    State& s = *m_state;
    std::lock_guard lock(s.parserLock);
    if (s.parser == nullptr) return;
    // The new parser has seen nothing, so the next piece has to begin a document. The track's
    // settings stay, and lastEnd goes back to zero for the new run of stamps.
    s.makeParser();
    s.lastEnd = 0;
}

void TimedTextRenderer::endOfStream() {
    State& s = *m_state;
    std::lock_guard lock(s.parserLock);
    if (s.parser == nullptr) return;
    s.renderList.clear();
    // Tells expat that the input is over. An unfinished document is an error here, but there is
    // nothing left to save, and whatever was queued is dropped.
    if (XML_Parse(s.parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR) (void)XML_GetErrorCode(s.parser);
    s.renderList.clear();
}

void TimedTextRenderer::setPlainDrawing(bool plain) {
    m_state->plain = plain;
}

bool TimedTextRenderer::streaming() const {
    std::lock_guard lock(m_state->parserLock);
    return m_state->parser != nullptr;
}

HRESULT TimedTextRenderer::receive(std::span<const std::uint8_t> utf16, std::int64_t mediaStop,
                                   const Deliver& deliver) {
    State& s = *m_state;
    std::unique_lock lock(s.parserLock);
    if (s.parser == nullptr) return base::E_UNEXPECTED;
    s.renderList.clear();
    s.mediaStop = mediaStop;
    // Kept because samples read before an error in the same piece have already moved s.lastEnd.
    const std::int64_t lastEnd = s.lastEnd;
    std::size_t offset = 0;
    bool failed = false;
    // Pieces larger than expat takes at once go in parts.
    constexpr std::size_t kPart = 1 << 20;
    // Runs once even for an empty piece. One of 2.5 MiB takes three calls, with the element state
    // carried over in the parser.
    do {
        const std::size_t n = std::min(kPart, utf16.size() - offset);
        if (XML_Parse(s.parser, reinterpret_cast<const char*>(utf16.data() + offset), static_cast<int>(n),
                      XML_FALSE) == XML_STATUS_ERROR) {
            failed = true;
            break;
        }
        offset += n;
    } while (offset < utf16.size());
    if (failed) {
        // Start the document over: the prologue and the last complete track, nothing drawn.
        (void)XML_GetErrorCode(s.parser);
        s.renderList.clear();
        s.track = s.lastTrack;
        s.lastEnd = lastEnd;
        s.discard = false;
        // If no parser can be made, it stays null and later calls get E_UNEXPECTED until start()
        // succeeds.
        if (s.makeParser()) {
            std::vector<std::uint8_t> prologue;
            prologue.reserve(kel::text::kPrologue.size() * 2);
            for (char16_t c : kel::text::kPrologue) {
                // Low byte first, the order in which the UTF-16 text is fed. The prologue is
                // needed because the next piece goes on with a document whose beginning the new
                // parser has not seen.
                prologue.push_back(static_cast<std::uint8_t>(c & 0xFF));
                prologue.push_back(static_cast<std::uint8_t>(c >> 8));
            }
            XML_Parse(s.parser, reinterpret_cast<const char*>(prologue.data()),
                      static_cast<int>(prologue.size()), XML_FALSE);
            s.renderList.clear();
        }
        return base::E_FAIL;
    }
    // Checked only after parsing, so the track and the time stamps stay current while there is no
    // frame to draw on.
    if (s.width <= 0) {
        s.renderList.clear();
        return base::S_OK;
    }
    std::vector<Record> records = std::move(s.renderList);
    s.renderList.clear();
    // Drawing and delivery run without the lock, so another thread can flush or stop meanwhile,
    // and a callback that asks streaming() does not block on a mutex its own thread holds.
    lock.unlock();
    // A frame the next filter refuses is lost alone: the sample's later frames still go.
    for (Record& record : records) {
        // All records share one canvas, so the next round overwrites the pixels just delivered.
        s.draw(record);
        (void)deliver(record.start, record.end, s.canvas);
    }
    return base::S_OK;
}

}  // namespace kel::glyph
