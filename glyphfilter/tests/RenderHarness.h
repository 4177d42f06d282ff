#pragma once
// Feeds timed-text pieces to a renderer with the tests' own fonts and keeps the frames.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/TextConversion.h"
#include "glyph/TimedTextRenderer.h"
#include "keltext/TimedTextWriter.h"

namespace glyphtest {

// The fonts of tests/fonts.conf only; set before fontconfig first starts.
inline const bool kTestFonts = (setenv("FONTCONFIG_FILE", GLYPH_FONTS_CONF, 1), true);

struct Frame {
    std::int64_t start = 0, end = 0;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgra;  // top-down

    std::uint32_t pixel(int x, int y) const {  // 0xAARRGGBB
        const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    bool operator==(const Frame& o) const { return bgra == o.bgra; }
};

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive ink, right/bottom exclusive
    bool empty() const { return right < 0; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The pixels for which the test holds, as a bounding box.
template <typename F>
Box boundsOf(const Frame& f, F test) {
    Box b;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (test(f.pixel(x, y))) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

inline std::vector<std::uint8_t> utf16le(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

inline std::u16string u16(std::string_view utf8) {
    return kel::base::utf8ToUtf16(utf8);
}

// The writer's track: transparent white track and box of the frame, default font 0
// ("Courier New", 16 pixels, opaque black).
inline std::string writerTrack(int width, int height, const char* halign = "left", const char* valign = "top",
                               const char* face = "Courier New") {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<track left=\"0\" top=\"0\" right=\"" + w + "\" bottom=\"" + h + "\" halign=\"" + halign +
           "\" valign=\"" + valign + "\" color=\"#00ffffff\"> <box left=\"0\" top=\"0\" right=\"" + w +
           "\" bottom=\"" + h + "\" color=\"#00ffffff\"/> <fonttable> <fontrec id=\"0\" name=\"" + face +
           "\"/> </fonttable> <font id=\"0\" color=\"#ff000000\" size=\"16\"></font> </track>";
}

// One second in the samples' 100 ns units.
inline constexpr std::int64_t kSecond = 10000000;

inline std::string sample(std::int64_t start, std::int64_t end, const std::string& body) {
    return "<sample start=\"" + std::to_string(start) + "\" end=\"" + std::to_string(end) + "\">" + body +
           "</sample>";
}

class Harness {
public:
    explicit Harness(int width = 240, int height = 320) {
        (void)kTestFonts;
        m_renderer.setFrameSize(width, -height);
        m_renderer.start();
    }

    // One media sample: the piece (UTF-8 here, sent as UTF-16LE) and its stop stamp.
    std::int32_t feed(const std::string& piece, std::int64_t stop) {
        const std::vector<std::uint8_t> bytes =
            utf16le((m_first ? std::u16string(kel::text::kPrologue) : u"") + u16(piece));
        m_first = false;
        return m_renderer.receive(bytes, stop,
                                  [this](std::int64_t s, std::int64_t e, const kel::picture::Picture& p) {
                                      ++calls;
                                      if (refuse != 0) return refuse;
                                      Frame f{s, e, p.width(), p.height(), {}};
                                      for (int y = 0; y < p.height(); ++y)
                                          f.bgra.insert(f.bgra.end(), p.row(y), p.row(y) + p.width() * 4);
                                      frames.push_back(std::move(f));
                                      return std::int32_t{0};
                                  });
    }

    // The text frame of one sample after the writer's track (gap frame dropped).
    Frame render(const std::string& body, const std::string& track = std::string()) {
        const std::size_t before = frames.size();
        feed((track.empty() ? writerTrack(m_width(), m_height()) : track) + sample(0, 10000000, body),
             10000000);
        return frames.size() > before ? frames.back() : Frame{};
    }

    kel::glyph::TimedTextRenderer& renderer() { return m_renderer; }

    std::vector<Frame> frames;
    int calls = 0;
    std::int32_t refuse = 0;

private:
    int m_width() const { return m_renderer.width(); }
    int m_height() const { return m_renderer.height(); }
    kel::glyph::TimedTextRenderer m_renderer;
    bool m_first = true;
};

inline bool opaque(std::uint32_t p) {
    return (p >> 24) == 0xFF;
}

}  // namespace glyphtest
