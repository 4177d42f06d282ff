#pragma once
// The text decoder's state and its writer of the timed-text stream: the parser's text
// events (controls and packets in the Kel character set, with FONT, WIPE, P, BR and R
// markup) in, one UTF-16 XML sample per stretch of unchanged text out. The samples of one
// run, joined, form one document whose root is textstream.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kel::text {

// 0x00BBGGRR.
using COLORREF = std::uint32_t;

// The bytes of one output buffer: a whole Text-pin sample, escaped, fits with the prologue.
inline constexpr std::size_t kOutputBufferBytes = 65536;

// The document prologue (1381 characters) that opens each document.
extern const std::u16string_view kPrologue;

// KelTextFormat, the input pin's format block.
struct KelTextFormat {
    std::int32_t charSet = 16;
    std::int32_t width = 240;
    std::int32_t height = 320;
};
// None unless the block holds 12 bytes.
std::optional<KelTextFormat> readKelTextFormat(std::span<const std::uint8_t> block);
// KelFrameFormat of the output pin: width, height and two fields of no meaning here.
std::vector<std::uint8_t> timedTextFrameFormat(std::int32_t width, std::int32_t height);

struct TimedTextSample {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::u16string xml;  // at most the capacity it was built for
};

class TimedTextWriter {
public:
    TimedTextWriter();

    // The state at construction, start of streaming and flush; the format stays.
    void reset();
    void setFormat(const KelTextFormat& format) { m_format = format; }
    const KelTextFormat& format() const { return m_format; }

    // One input sample (kind byte first) with its stamps; gives the sample of the span that
    // it ends when one is due. capacity counts UTF-16 code units. Streaming thread.
    std::optional<TimedTextSample> receive(std::span<const std::uint8_t> data, std::int64_t start,
                                           std::int64_t end, std::size_t capacity);
    // The last span, closing the document; none in a set without a converter.
    std::optional<TimedTextSample> endOfStream(std::size_t capacity);

    void applyControl(std::uint8_t value);
    void applyPacket(std::uint8_t flags, std::span<const std::uint8_t> text);

    // For tests: the visible text bytes (markup removed), the wipe and the display flag.
    const std::string& visibleText() const { return m_visible; }
    std::uint32_t wipeLength() const { return m_wipeLength; }
    bool displayOn() const { return m_display; }

    // The marks of ruby elements around their base text, at visible byte positions.
    struct RubyMark {
        std::size_t position;
        bool open;
        std::string reading;  // of an opening mark, in the Kel character set
    };

private:
    struct Parsed;
    void parseMarkup(std::span<const std::uint8_t> text, Parsed& out);
    void growWipeOverDoubleByte();
    // The XML of the span from start to end; none without a converter or when the head
    // does not fit the capacity.
    std::optional<std::u16string> buildSpan(std::int64_t start, std::int64_t end, bool closing,
                                            std::size_t capacity);
    bool textEmpty() const { return m_visible.empty() && m_marks.empty(); }

    KelTextFormat m_format;
    std::int64_t m_lastStart = 0;
    std::int64_t m_lastEnd = 0;
    std::string m_visible;
    std::vector<RubyMark> m_marks;
    std::vector<COLORREF> m_fontColours;
    std::vector<COLORREF> m_wipeColours;
    std::uint32_t m_wipeLength = 0;
    bool m_display = true;
    int m_horizontal = 0;
    int m_vertical = 0;
    const char* m_halign = "left";
    const char* m_valign = "bottom";
    int m_fontRecordId = 0;
    int m_fontId = 0;
    int m_fontSize = 16;
    const char* m_faceName = "Courier New";
    bool m_prologuePending = true;
    bool m_trackPending = true;
    std::vector<COLORREF> m_fontStack;
    std::vector<COLORREF> m_wipeStack;
};

}  // namespace kel::text
