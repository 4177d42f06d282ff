/*
 * Keeps the text now on display and writes it out as XML, one sample for each span of time. A new
 * event first ends the span before it: receive calls buildSpan on the old state and only then
 * applies the control or packet. A packet goes through parseMarkup, which yields visible bytes, a
 * font and a wipe colour for each byte, and ruby marks at byte positions. buildSpan groups these
 * into runs of one colour and writes them through BodyWriter, which holds the result to the
 * caller's capacity. The document's head is written once and stays pending until a span carrying
 * it is handed out; endOfStream closes the root.
 */
#include "keltext/TimedTextWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "base/ByteOrder.h"
#include "kelmodel/KelCharConverter.h"

namespace kel::text {

using kel::base::readLe32;

namespace {

using kel::model::KelCharConverter;

constexpr COLORREF kBlack = 0x000000;
// Red, since the lowest byte of a COLORREF is the red one.
constexpr COLORREF kDefaultWipe = 0x0000FF;
// A text this long could never be shown in one buffer; later appends are dropped.
constexpr std::size_t kMaxTextBytes = 65536;
// Caps the wipe count far enough below the 32-bit limit that adding 1 or 2 before the comparison
// cannot wrap round.
constexpr std::uint32_t kMaxWipe = 0x7FFFFFFF;
// Bit 6 of a packet's flags, above the two alignment fields in bits 0 to 5.
constexpr std::uint8_t kAppendFlag = 0x40;

// Ends with the root's start tag still open. Its end tag comes only from the closing tail in
// buildSpan, so the joined samples are a complete document only after endOfStream. The text
// carries no byte order mark.
const char16_t kPrologueText[] =
    u"<?xml version=\"1.0\"?> "
    u"<!DOCTYPE textstream [ <!ENTITY nbsp \"<nbsp/>\"> "
    u"<!ELEMENT textstream (track|sample)*> "
    u"<!ELEMENT track (box,fonttable,font)> "
    u"<!ATTLIST track left CDATA #REQUIRED top CDATA #REQUIRED         right CDATA #REQUIRED bottom CDATA "
    u"#REQUIRED         halign (left|hcenter|right) #REQUIRED         valign (top|vcenter|bottom) #REQUIRED  "
    u"       color CDATA #REQUIRED flags CDATA #IMPLIED> "
    u"<!ELEMENT box EMPTY> "
    u"<!ATTLIST box left CDATA #REQUIRED top CDATA #REQUIRED         right CDATA #REQUIRED bottom CDATA "
    u"#REQUIRED         color CDATA #REQUIRED> "
    u"<!ELEMENT fonttable (fontrec)*> "
    u"<!ELEMENT b (#PCDATA|font|i|u|rev|a|r|nbsp)*> "
    u"<!ELEMENT i (#PCDATA|font|b|u|rev|a|r|nbsp)*> "
    u"<!ELEMENT u (#PCDATA|font|b|i|rev|a|r|nbsp)*> "
    u"<!ELEMENT font (#PCDATA|b|i|u|rev|a|r|nbsp)*> "
    u"<!ATTLIST font color CDATA #IMPLIED size CDATA #IMPLIED id CDATA #IMPLIED> "
    u"<!ELEMENT fontrec EMPTY> "
    u"<!ATTLIST fontrec name CDATA #REQUIRED id CDATA #REQUIRED> "
    u"<!ELEMENT a (#PCDATA|font|b|i|u|rev|r|nbsp)*> "
    u"<!ATTLIST a href CDATA #REQUIRED alt CDATA #IMPLIED> "
    u"<!ELEMENT r (#PCDATA|font|b|i|u|rev|a|nbsp)*> "
    u"<!ATTLIST r ruby CDATA #REQUIRED> "
    u"<!ELEMENT rev (#PCDATA|font|b|i|u|a|r|nbsp)*> "
    u"<!ELEMENT sample (#PCDATA|box|delay|font|b|i|u|rev|a|r|nbsp)*> "
    u"<!ATTLIST sample start CDATA #REQUIRED end CDATA #REQUIRED> "
    u"<!ELEMENT delay EMPTY> "
    u"<!ATTLIST delay time CDATA #REQUIRED> "
    u"<!ELEMENT nbsp EMPTY> "
    u"]> "
    u"<textstream>";

// Codes 3 to 7, which the three-bit field can also hold, keep the keyword in force.
const char* horizontalKeyword(int code, const char* current) {
    switch (code) {
        case 0:
            return "left";
        case 1:
            return "hcenter";
        case 2:
            return "right";
        default:
            return current;
    }
}

// Counts from the bottom up: 0 is bottom and 2 is top. Other codes keep the current keyword.
const char* verticalKeyword(int code, const char* current) {
    switch (code) {
        case 0:
            return "bottom";
        case 1:
            return "vcenter";
        case 2:
            return "top";
        default:
            return current;
    }
}

// Folds ASCII letters only and ignores the locale. The sizes are compared first, so std::equal
// cannot read past the end of b.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Red, green and blue as two hexadecimal digits each after the tag's first "#".
std::optional<COLORREF> tagColour(std::string_view tag) {
    const std::size_t hash = tag.find('#');
    // The six characters counted may include the closing quote or ">", but hexValue refuses those
    // below.
    if (hash == std::string_view::npos || tag.size() - hash - 1 < 6) return std::nullopt;
    COLORREF colour = 0;
    for (int i = 0; i < 3; ++i) {
        const int high = hexValue(tag[hash + 1 + 2 * i]), low = hexValue(tag[hash + 2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        // Red goes to the lowest byte: "#FF8000" gives FF, then 80 shifted by 8, then 00 shifted
        // by 16, together 0x000080FF.
        colour |= static_cast<COLORREF>(high << 4 | low) << (8 * i);
    }
    return colour;
}

void appendAscii(std::u16string& out, std::string_view text) {
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended.
    for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// Characters that XML 1.0 does not allow become U+FFFD.
char16_t xmlCharacter(char16_t unit) {
    if ((unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D) || unit == 0xFFFE || unit == 0xFFFF)
        return 0xFFFD;
    return unit;
}

std::u16string fontOpenTag(COLORREF colour) {
    // Swaps red and blue and adds full opacity, as the output writes alpha, red, green, blue:
    // 0x000080FF becomes "#ffff8000".
    const std::uint32_t argb =
        0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    char tag[40];
    std::snprintf(tag, sizeof tag, "<FONT color=\"#%08" PRIx32 "\">", argb);
    std::u16string out;
    appendAscii(out, tag);
    return out;
}

// The sample body under a size limit: whatever is opened is closed, and text that does not
// fit with the closing tags is cut at a whole character.
class BodyWriter {
public:
    // out already holds the head of the sample, and limit counts it too: it bounds the whole
    // string and not just the body.
    BodyWriter(std::u16string& out, std::size_t limit) : m_out(out), m_limit(limit) {}

    bool fontOpen() const { return std::find(m_open.begin(), m_open.end(), Element::Font) != m_open.end(); }
    bool rubyOpen() const { return std::find(m_open.begin(), m_open.end(), Element::Ruby) != m_open.end(); }
    bool fontOnTop() const { return !m_open.empty() && m_open.back() == Element::Font; }

    void openFont(COLORREF colour) { open(Element::Font, fontOpenTag(colour)); }
    void openRuby(const std::u16string& reading) { open(Element::Ruby, u"<R ruby =\"" + reading + u"\">"); }
    // Needs an open element. It makes no size check because room has kept space for each end tag
    // since its element was opened.
    void closeTop() {
        m_out += m_open.back() == Element::Font ? u"</FONT>" : u"</R>";
        m_open.pop_back();
    }
    // Does nothing if the ruby's start tag was never written for lack of room. A FONT opened
    // inside the ruby is closed first, so that the tags nest.
    void closeRuby() {
        if (!rubyOpen()) return;
        while (m_open.back() != Element::Ruby) closeTop();
        closeTop();
    }
    void closeAll() {
        while (!m_open.empty()) closeTop();
    }
    // One character's escaped units at a time.
    void text(const std::u16string& units, const std::vector<std::size_t>& ends) {
        std::size_t from = 0;
        // ends holds running offsets into units. For "a&" the units are "a&amp;" and the ends 1
        // and 6, so the cut falls before or after the whole escape.
        for (std::size_t end : ends) {
            if (m_full || !room(end - from)) {
                // Being full is final: otherwise a shorter character or tag further on could still
                // fit and appear after a gap.
                m_full = true;
                return;
            }
            m_out.append(units, from, end - from);
            from = end;
        }
    }

private:
    enum class Element { Font, Ruby };
    // The lengths of "</FONT>" and "</R>"; they have to match what closeTop writes.
    static std::size_t closeSize(Element e) { return e == Element::Font ? 7 : 4; }
    // Counts the end tags of all open elements as if already written, so there is space to close
    // them at any moment.
    bool room(std::size_t extra) const {
        std::size_t closers = 0;
        for (Element e : m_open) closers += closeSize(e);
        return m_out.size() + extra + closers <= m_limit;
    }
    void open(Element e, const std::u16string& tag) {
        // A start tag is written only if its own end tag fits as well. If not, nothing is added to
        // m_open and no stray end tag follows.
        if (m_full || !room(tag.size() + closeSize(e))) {
            m_full = true;
            return;
        }
        m_out += tag;
        m_open.push_back(e);
    }

    std::u16string& m_out;
    std::size_t m_limit;
    std::vector<Element> m_open;
    bool m_full = false;
};

// Character data or an attribute value: converted, made legal and escaped, with the end of
// each character's units.
void escapedCharacters(const KelCharConverter& converter, std::string_view bytes, bool attribute,
                       std::u16string& units, std::vector<std::size_t>& ends) {
    units.clear();
    ends.clear();
    std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    while (!in.empty()) {
        char16_t unit;
        in = in.subspan(converter.decode(in, unit));
        // Made legal before escaping, so the replacement cannot touch the characters of an escape.
        unit = xmlCharacter(unit);
        if (unit == u'&')
            units += u"&amp;";
        else if (unit == u'<')
            units += u"&lt;";
        else if (unit == u'>')
            units += u"&gt;";
        else if (unit == u'"' && attribute)
            units += u"&quot;";
        else
            units.push_back(unit);
        // Recorded after the whole escape, which makes the escape a single step for
        // BodyWriter::text.
        ends.push_back(units.size());
    }
}

// For ruby readings, which go into the start tag whole or not at all and so need no character
// ends.
std::u16string escapedText(const KelCharConverter& converter, std::string_view bytes, bool attribute) {
    std::u16string units;
    std::vector<std::size_t> ends;
    escapedCharacters(converter, bytes, attribute, units, ends);
    return units;
}

}  // namespace

// The 1 taken off is the literal's terminating null, which must not reach the document.
const std::u16string_view kPrologue(kPrologueText, std::size(kPrologueText) - 1);

// Three little-endian fields at bytes 0, 4 and 8; anything after the twelfth byte is ignored.
std::optional<KelTextFormat> readKelTextFormat(std::span<const std::uint8_t> block) {
    if (block.size() < 12) return std::nullopt;
    return KelTextFormat{static_cast<std::int32_t>(readLe32(block, 0)),
                         static_cast<std::int32_t>(readLe32(block, 4)),
                         static_cast<std::int32_t>(readLe32(block, 8))};
}

// Sixteen bytes, each number low byte first: a width of 240 starts the block with F0 00 00 00. The
// last eight bytes stay zero.
std::vector<std::uint8_t> timedTextFrameFormat(std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> block(16, 0);
    for (int field = 0; field < 2; ++field) {
        const auto value = static_cast<std::uint32_t>(field == 0 ? width : height);
        for (int i = 0; i < 4; ++i) block[4 * field + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return block;
}

// The result of one packet. font and wipe have one entry for each byte of visible, and the
// positions in marks count from the start of this packet until applyPacket shifts them.
struct TimedTextWriter::Parsed {
    std::string visible;
    std::vector<RubyMark> marks;
    std::vector<COLORREF> font;
    std::vector<COLORREF> wipe;
};

TimedTextWriter::TimedTextWriter() {
    reset();
}

void TimedTextWriter::reset() {
    // Each stack begins with its default colour, and parseMarkup never pops that last entry, so
    // back() always has something to return.
    m_fontStack.assign(1, kBlack);
    m_wipeStack.assign(1, kDefaultWipe);
    m_fontColours.clear();
    m_wipeColours.clear();
    m_lastStart = 0;
    m_lastEnd = 0;
    m_wipeLength = 0;
    m_display = true;
    m_prologuePending = true;
    m_trackPending = true;
    m_horizontal = 0;
    m_vertical = 0;
    m_halign = "left";
    m_valign = "bottom";
    m_fontRecordId = 0;
    m_fontId = 0;
    m_fontSize = 16;
    m_faceName = "Courier New";
    m_visible.clear();
    m_marks.clear();
}

// Values 0 and 1 switch the display flag, 2 and 255 clear the text, 4 and 5 advance the wipe by
// one or two bytes; others change nothing.
void TimedTextWriter::applyControl(std::uint8_t value) {
    switch (value) {
        case 0:
            m_display = true;
            break;
        case 1:
            m_display = false;
            break;
        case 2:
        case 255:
            // Text, marks and colours are cleared together because the colours are indexed by text
            // byte and the marks hold text positions. Alignment, display flag and colour stacks
            // stay.
            m_visible.clear();
            m_marks.clear();
            m_fontColours.clear();
            m_wipeColours.clear();
            m_wipeLength = 0;
            break;
        case 4:
        case 5:
            // The count may run past the end of the text; buildSpan then treats the text as wiped
            // to its end.
            m_wipeLength = std::min<std::uint32_t>(m_wipeLength + (value == 4 ? 1 : 2), kMaxWipe);
            break;
        default:
            break;
    }
}

void TimedTextWriter::parseMarkup(std::span<const std::uint8_t> bytes, Parsed& out) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The current colours start from the defaults in every packet, while the stacks are members
    // and live on from one packet to the next.
    COLORREF font = kBlack;
    COLORREF wipe = kDefaultWipe;
    // The one place that adds visible bytes, so text and both colour lists grow by the same
    // amount.
    auto addVisible = [&](std::string_view piece) {
        out.visible += piece;
        out.font.insert(out.font.end(), piece.size(), font);
        out.wipe.insert(out.wipe.end(), piece.size(), wipe);
    };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (text[i] != '<') {
            const std::size_t next = std::min(text.find('<', i), n);
            addVisible(text.substr(i, next - i));
            i = next;
            continue;
        }
        const std::size_t close = text.find('>', i + 1);
        if (close == std::string_view::npos) break;  // an unended tag drops the rest
        const std::string_view tag = text.substr(i, close - i + 1);
        // The name ends at the first space or at the ">": both "<BR>" and "<BR x>" give "BR". An
        // end tag keeps its slash, as in "/FONT".
        const std::string_view name = tag.substr(1, std::min(tag.find(' '), tag.size() - 1) - 1);
        // For "<>" the second character is ">", so the test stops before it would read a third.
        const bool ruby =
            (tag[1] == 'R' || tag[1] == 'r') && (tag[2] == '>' || tag[2] == ' ' || tag[2] == '"');
        if (equalsIgnoringCase(name, "P") || equalsIgnoringCase(name, "BR")) {
            addVisible("\n");
        } else if (ruby) {
            // Drops "<R" and ">", then outer spaces, then one pair of quotes: <R "abc"> gives abc,
            // and <R> gives an empty reading.
            std::string_view reading = tag.substr(2, tag.size() - 3);
            while (!reading.empty() && reading.front() == ' ') reading.remove_prefix(1);
            while (!reading.empty() && reading.back() == ' ') reading.remove_suffix(1);
            if (reading.size() >= 2 && reading.front() == '"' && reading.back() == '"')
                reading = reading.substr(1, reading.size() - 2);
            std::size_t end = text.find("</R>", close + 1);
            if (end == std::string_view::npos) end = text.find("</r>", close + 1);
            // Without an end tag the base text runs to the end of the packet.
            const std::size_t baseEnd = std::min(end, n);
            out.marks.push_back({out.visible.size(), true, std::string(reading)});
            // The base text without the tags inside it.
            for (std::size_t k = close + 1; k < baseEnd;) {
                if (text[k] == '<') {
                    // The search is held to the base text, so an unended tag in it drops the rest
                    // of the base but not the text after the ruby.
                    const std::size_t gt = text.substr(0, baseEnd).find('>', k + 1);
                    k = gt == std::string_view::npos ? baseEnd : gt + 1;
                } else {
                    const std::size_t next = std::min(text.find('<', k), baseEnd);
                    addVisible(text.substr(k, next - k));
                    k = next;
                }
            }
            // Written even when the end tag is missing. Marks therefore always alternate between
            // opening and closing, which buildSpan relies on when it looks at the mark after an
            // opening one.
            out.marks.push_back({out.visible.size(), false, {}});
            i = end == std::string_view::npos ? n : end + 4;
            continue;
        } else if (tag.starts_with("<FONT COLOR=\"#")) {
            // A start tag has to be spelt exactly as tested, in capitals and with the quote, while
            // end tags match in either case. If the colour cannot be read, neither the stack nor
            // the current colour changes.
            if (auto colour = tagColour(tag)) {
                m_fontStack.push_back(*colour);
                font = *colour;
            }
        } else if (equalsIgnoringCase(name, "/FONT")) {
            if (m_fontStack.size() > 1) m_fontStack.pop_back();
            font = m_fontStack.back();
        } else if (tag.starts_with("<WIPE COLOR=\"#")) {
            if (auto colour = tagColour(tag)) {
                m_wipeStack.push_back(*colour);
                wipe = *colour;
            }
        } else if (equalsIgnoringCase(name, "/WIPE")) {
            if (m_wipeStack.size() > 1) m_wipeStack.pop_back();
            wipe = m_wipeStack.back();
        }
        // A tag not recognised above is skipped along with its brackets and adds no text.
        i = close + 1;
    }
}

void TimedTextWriter::applyPacket(std::uint8_t flags, std::span<const std::uint8_t> text) {
    // Bits 3 to 5 are horizontal and bits 0 to 2 vertical. Flags 0x4A give 1 and 2, which is
    // hcenter and top, with the append bit set.
    const int horizontal = flags >> 3 & 7;
    const int vertical = flags & 7;
    if (horizontal != m_horizontal || vertical != m_vertical) {
        m_horizontal = horizontal;
        m_vertical = vertical;
        m_halign = horizontalKeyword(horizontal, m_halign);
        m_valign = verticalKeyword(vertical, m_valign);
        // Alignment is stated in the track element, so a change makes the next span write a new
        // one. receive has already built the span of the old text by now, so that span keeps the
        // old alignment.
        m_trackPending = true;
    }
    Parsed parsed;
    // Parsed before the length check, so the colour stacks follow the markup even of an append
    // that is dropped.
    parseMarkup(text, parsed);
    if (flags & kAppendFlag) {
        // Marks count as well, since rubies with empty base text would add marks without a single
        // visible byte.
        if (m_visible.size() + m_marks.size() >= kMaxTextBytes) return;
        // Has to come before the text is joined: with 5 bytes already held, a mark at 0 moves to
        // 5.
        for (RubyMark& mark : parsed.marks) mark.position += m_visible.size();
        m_visible += parsed.visible;
        m_marks.insert(m_marks.end(), parsed.marks.begin(), parsed.marks.end());
        m_fontColours.insert(m_fontColours.end(), parsed.font.begin(), parsed.font.end());
        m_wipeColours.insert(m_wipeColours.end(), parsed.wipe.begin(), parsed.wipe.end());
    } else {
        m_visible = std::move(parsed.visible);
        m_marks = std::move(parsed.marks);
        m_fontColours = std::move(parsed.font);
        m_wipeColours = std::move(parsed.wipe);
        // New text starts unwiped, whereas appended text leaves the wipe where it was.
        m_wipeLength = 0;
    }
}

// Keeps the wipe from ending inside a two-byte character. With a lead byte at 0, a wipe of 1 and
// four bytes of text, the walk steps to 2, past the wipe, and the wipe becomes 2. The larger value
// stays in m_wipeLength, so later advances count from it.
void TimedTextWriter::growWipeOverDoubleByte() {
    const KelCharConverter* converter = KelCharConverter::forCharSet(m_format.charSet);
    if (converter == nullptr || m_wipeLength == 0 || m_wipeLength >= m_visible.size()) return;
    std::size_t i = 0;
    while (i < m_wipeLength) i += converter->isLeadByte(static_cast<std::uint8_t>(m_visible[i])) ? 2 : 1;
    if (i > m_wipeLength) ++m_wipeLength;
}

// Writes the head, then the text in runs of one colour, then the tail. On a failure it returns
// before the pending flags are cleared, so the head is still due.
std::optional<std::u16string> TimedTextWriter::buildSpan(std::int64_t start, std::int64_t end, bool closing,
                                                         std::size_t capacity) {
    const KelCharConverter* converter = KelCharConverter::forCharSet(m_format.charSet);
    if (converter == nullptr) return std::nullopt;
    std::u16string out;
    if (m_prologuePending) out += kPrologue;
    char line[512];
    if (m_trackPending) {
        std::snprintf(
            line, sizeof line,
            "<track left=\"0\" top=\"0\" right=\"%" PRIu32 "\" bottom=\"%" PRIu32
            "\" halign=\"%s\" valign=\"%s\" color=\"#00ffffff\"> <box left=\"0\" top=\"0\" right=\"%" PRIu32
            "\" bottom=\"%" PRIu32
            "\" color=\"#00ffffff\"/> <fonttable> <fontrec id=\"%d\" name=\"%s\"/> </fonttable> <font "
            "id=\"%d\" color=\"#ff000000\" size=\"%d\"></font> </track>",
            static_cast<std::uint32_t>(m_format.width), static_cast<std::uint32_t>(m_format.height), m_halign,
            m_valign, static_cast<std::uint32_t>(m_format.width), static_cast<std::uint32_t>(m_format.height),
            m_fontRecordId, m_faceName, m_fontId, m_fontSize);
        appendAscii(out, line);
    }
    std::snprintf(line, sizeof line, "<sample start=\"%" PRId64 "\" end=\"%" PRId64 "\">", start, end);
    appendAscii(out, line);
    const std::u16string_view tail = closing ? u"</sample></textstream>" : u"</sample>";
    // Makes sure that an empty body fits, which also means that capacity minus the tail,
    // BodyWriter's limit below, is no less than what out already holds.
    if (out.size() + tail.size() > capacity) return std::nullopt;

    growWipeOverDoubleByte();
    const std::size_t n = m_visible.size();
    // A byte below the wipe length shows its wipe colour, the others their font colour. The
    // defaults serve an empty text, for which colourAt(0) is asked all the same.
    auto colourAt = [&](std::size_t v) {
        if (v < m_wipeLength) return v < m_wipeColours.size() ? m_wipeColours[v] : kDefaultWipe;
        return v < m_fontColours.size() ? m_fontColours[v] : kBlack;
    };

    // Runs of one colour; a ruby tag belongs to the run it lies in, or ends the one before.
    struct Token {
        std::size_t from, to;  // visible bytes, or from = mark index for a tag (to = npos)
    };
    struct Run {
        COLORREF colour;
        std::vector<Token> tokens;
        bool hasText = false;
    };
    constexpr std::size_t kTag = std::string::npos;
    // There is always a first run, even without text. As an example, "abcd" with a wipe of 2 and
    // default colours gives a red run of bytes 0 to 2 and a black one of 2 to 4, written as "ab"
    // inside a FONT and "cd" plain.
    std::vector<Run> runs{Run{colourAt(0), {}}};
    std::vector<std::size_t> markRun(m_marks.size());
    std::size_t mark = 0;
    // Goes one step past the last byte, so that marks at the very end of the text are placed too.
    for (std::size_t p = 0; p <= n; ++p) {
        for (; mark < m_marks.size() && m_marks[mark].position <= p; ++mark) {
            // Remembered so that the writing loop can tell whether a ruby ends in the run where it
            // began.
            markRun[mark] = runs.size() - 1;
            runs.back().tokens.push_back({mark, kTag});
        }
        if (p == n) break;
        const COLORREF colour = colourAt(p);
        if (colour != runs.back().colour && runs.back().hasText) runs.push_back(Run{colour, {}});
        Run& run = runs.back();
        // Extends the last stretch of text. A tag token has kTag in its to field, which never
        // equals p, so text after a tag starts a new token.
        if (!run.tokens.empty() && run.tokens.back().to == p)
            ++run.tokens.back().to;
        else
            run.tokens.push_back({p, p + 1});
        run.hasText = true;
    }

    BodyWriter body(out, capacity - tail.size());
    const bool wipeCoversAll = m_wipeLength >= n;
    std::u16string units;
    std::vector<std::size_t> ends;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        // Black text goes without a FONT, except in the last run when the wipe has reached the end
        // of the text.
        const bool font = run.colour != kBlack || (r + 1 == runs.size() && wipeCoversAll);
        // Only an empty text without marks gets here; it is written as an empty FONT element.
        if (font && run.tokens.empty()) {
            body.openFont(run.colour);
            body.closeAll();
        }
        for (const Token& token : run.tokens) {
            if (token.to != kTag) {
                // Opened only when text is due, so that a ruby tag which comes first can still
                // decide which element lies outside.
                if (font && !body.fontOpen()) body.openFont(run.colour);
                escapedCharacters(*converter,
                                  std::string_view(m_visible).substr(token.from, token.to - token.from),
                                  false, units, ends);
                body.text(units, ends);
                continue;
            }
            const RubyMark& rubyMark = m_marks[token.from];
            if (rubyMark.open) {
                // The next mark is the closing one of this ruby, as marks alternate.
                const bool closedHere = token.from + 1 < m_marks.size() && markRun[token.from + 1] == r;
                // A ruby that lasts beyond this run would overlap the run's FONT. The FONT is
                // therefore closed here and opened again inside the ruby; a ruby that ends within
                // the run goes inside the FONT instead.
                if (font && !closedHere && body.fontOnTop()) body.closeTop();
                if (font && closedHere && !body.fontOpen()) body.openFont(run.colour);
                body.openRuby(escapedText(*converter, rubyMark.reading, true));
            } else {
                body.closeRuby();
            }
        }
        if (body.fontOnTop()) body.closeTop();
    }
    body.closeAll();
    // Fits without a check, because BodyWriter worked under a limit already reduced by the tail.
    out += tail;
    m_prologuePending = false;
    m_trackPending = false;
    return out;
}

// With samples starting at 100 and 250, the second call returns the span 100 to 250 with the text
// the first one set. If the start does not move forward, no span is built, but the event still
// applies.
std::optional<TimedTextSample> TimedTextWriter::receive(std::span<const std::uint8_t> data,
                                                        std::int64_t start, std::int64_t end,
                                                        std::size_t capacity) {
    const std::int64_t previousStart = m_lastStart;
    m_lastStart = start;
    m_lastEnd = end;
    // Saved because buildSpan clears both flags, and the span may still be dropped further down.
    const bool prologuePending = m_prologuePending, trackPending = m_trackPending;
    std::optional<std::u16string> xml;
    if (previousStart < m_lastStart && !textEmpty())
        xml = buildSpan(previousStart, m_lastStart, false, capacity);
    // Kind 0 needs its value byte. Kind 1 needs seven bytes: kind, flags and five at the end that
    // are left out of the text, so a 10-byte sample carries 3 bytes of text. Other or shorter data
    // changes no text, though its stamps count.
    if (!data.empty() && data[0] == 0 && data.size() >= 2) {
        applyControl(data[1]);
    } else if (!data.empty() && data[0] == 1 && data.size() >= 7) {
        applyPacket(data[1], data.subspan(2, data.size() - 7));
        // A packet that arrives while the display is off suppresses the span just built; a control
        // does not.
        if (!m_display) xml.reset();
    }
    if (!xml) {
        // A sample that is not delivered leaves the document's head for the next one.
        m_prologuePending = m_prologuePending || prologuePending;
        // Combined with "or" and not simply restored, so that a new track asked for by applyPacket
        // in this call is kept.
        m_trackPending = m_trackPending || trackPending;
        return std::nullopt;
    }
    return TimedTextSample{previousStart, m_lastStart, std::move(*xml)};
}

// Builds a span even for an empty text and with the display off, since the root has to be closed.
// It runs from the last sample's start to its end.
std::optional<TimedTextSample> TimedTextWriter::endOfStream(std::size_t capacity) {
    auto xml = buildSpan(m_lastStart, m_lastEnd, true, capacity);
    if (!xml) return std::nullopt;
    return TimedTextSample{m_lastStart, m_lastEnd, std::move(*xml)};
}

}  // namespace kel::text
