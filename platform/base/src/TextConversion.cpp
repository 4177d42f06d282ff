/*
 * Converts text between UTF-8, UTF-16 and older charsets, replacing what cannot be converted
 * instead of failing. The Unicode conversions are built from a decoder that hands code points to a
 * sink and an encoder that appends them to a string. toUtf8 and fromUtf8 treat the Unicode
 * charsets that way and send the rest through iconv, wrapped in Converter. Undecodable input
 * becomes U+FFFD, while a character that the target charset lacks becomes a question mark. Errors
 * from iconv itself, such as a conversion it does not offer, are thrown as std::system_error.
 */
#include "base/TextConversion.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "base/AsciiCase.h"

namespace kel::base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Calls sink for each code point; ill-formed sequences give one U+FFFD per maximal
// subpart (Unicode 3.9, "U+FFFD Substitution of Maximal Subparts").
template <typename Sink>
void decodeUtf8(std::string_view text, Sink&& sink) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            sink(char32_t{lead});
            ++i;
            continue;
        }
        int trail;
        char32_t codePoint;
        // Bounds for the next trailing byte. Some lead bytes narrow them for the first trailing
        // byte, which is enough to rule out overlong forms, surrogates and values above U+10FFFF.
        std::uint8_t low = 0x80, high = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            codePoint = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            codePoint = lead & 0x07;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            // A trailing byte without a lead, or a byte that never occurs in UTF-8 (C0, C1, F5 to
            // FF), is replaced on its own.
            sink(kReplacement);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < trail; ++k, ++next) {
            if (next >= size) {
                complete = false;
                break;
            }
            const auto byte = static_cast<std::uint8_t>(text[next]);
            // The byte that does not fit is not consumed: next stays on it, and the outer loop
            // reads it as a new lead. So E2 82 41 gives one U+FFFD and then "A".
            if (byte < low || byte > high) {
                complete = false;
                break;
            }
            // Each trailing byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
            codePoint = codePoint << 6 | (byte & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        sink(complete ? codePoint : kReplacement);
        // next is at least i + 1 here, so the loop advances on broken input too.
        i = next;
    }
}

template <typename Sink>
void decodeUtf16(std::u16string_view text, Sink&& sink) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            sink(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner, including a high one at the very end, is replaced
            // by itself; the unit after it is then read normally.
            sink(kReplacement);
        } else {
            sink(char32_t{unit});
        }
    }
}

// Expects a code point up to U+10FFFF that is no surrogate, which both decoders guarantee; nothing
// is checked here. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Undoes the pair arithmetic of decodeUtf16: U+1F600 leaves 0xF600, whose upper bits give
        // D83D and whose lower ten give DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

enum class Endian { Little, Big };

std::string utf16BytesToUtf8(std::string_view bytes, Endian endian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Stops before a single last byte, which becomes one U+FFFD after the conversion:
    // little-endian 41 00 42 gives "A" and U+FFFD.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        units += static_cast<char16_t>(endian == Endian::Little ? first | second << 8 : first << 8 | second);
    }
    std::string out = utf16ToUtf8(units);
    if (bytes.size() % 2 != 0) appendUtf8(out, kReplacement);
    return out;
}

// Writes no byte order mark of its own; a U+FEFF in the input is encoded like other characters.
std::string utf8ToUtf16Bytes(std::string_view utf8, Endian endian) {
    std::string out;
    for (char16_t unit : utf8ToUtf16(utf8)) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        out += endian == Endian::Little ? low : high;
        out += endian == Endian::Little ? high : low;
    }
    return out;
}

// The East Asian charsets map to the Windows code pages that extend them. The null result is for
// the Unicode charsets, which toUtf8 and fromUtf8 handle before they come here.
const char* iconvName(Charset charset) {
    switch (charset) {
        case Charset::ShiftJis:
            return "CP932";
        case Charset::EucKr:
            return "CP949";
        case Charset::Gb2312:
            return "CP936";
        case Charset::Big5:
            return "CP950";
        case Charset::Iso8859_1:
            return "ISO-8859-1";
        case Charset::Iso8859_2:
            return "ISO-8859-2";
        case Charset::Iso8859_3:
            return "ISO-8859-3";
        case Charset::Iso8859_4:
            return "ISO-8859-4";
        case Charset::Iso8859_5:
            return "ISO-8859-5";
        case Charset::Iso8859_6:
            return "ISO-8859-6";
        case Charset::Iso8859_7:
            return "ISO-8859-7";
        case Charset::Iso8859_8:
            return "ISO-8859-8";
        case Charset::Iso8859_9:
            return "ISO-8859-9";
        case Charset::Iso8859_10:
            return "ISO-8859-10";
        case Charset::Iso8859_11:
            return "ISO-8859-11";
        case Charset::Iso8859_13:
            return "ISO-8859-13";
        case Charset::Iso8859_14:
            return "ISO-8859-14";
        case Charset::Iso8859_15:
            return "ISO-8859-15";
        default:
            return nullptr;
    }
}

// Owns one iconv handle, closed in the destructor; copying is forbidden because two owners would
// close it twice.
class Converter {
public:
    Converter(const char* to, const char* from) : m_handle(iconv_open(to, from)) {
        // iconv_open reports failure with -1 rather than null. Throwing from the constructor also
        // means that the destructor never sees the bad handle.
        if (m_handle == reinterpret_cast<iconv_t>(-1))
            throw std::system_error(errno, std::generic_category(),
                                    std::string("iconv_open ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts input; onInvalid(rest) appends a substitute and tells how many input
    // bytes to skip at an invalid or unconvertible sequence.
    template <typename OnInvalid>
    std::string run(std::string_view input, OnInvalid&& onInvalid) {
        std::string out;
        std::array<char, 4096> buffer;
        // iconv takes a non-const pointer for its input, though it does not write through it.
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        while (inLeft > 0) {
            char* outPtr = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t result = iconv(m_handle, &in, &inLeft, &outPtr, &outLeft);
            // iconv moves its pointers past what it has converted even when it stops early, so the
            // output so far is kept before the reason for the stop is looked at.
            out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
            if (result != static_cast<std::size_t>(-1)) continue;
            // The buffer was full. It has just been emptied into out, so the next pass carries on
            // from the same input position.
            if (errno == E2BIG) continue;
            // EILSEQ is a sequence that is invalid or cannot be converted, EINVAL one cut off at
            // the end of the input. Both go to onInvalid; other errors are real failures.
            if (errno != EILSEQ && errno != EINVAL)
                throw std::system_error(errno, std::generic_category(), "iconv");
            // onInvalid must return at least 1, or the loop would stop at the same byte forever.
            // The minimum keeps a sequence length from running past the end.
            const std::size_t skip = std::min(inLeft, onInvalid(out, std::string_view(in, inLeft)));
            in += skip;
            inLeft -= skip;
            // Puts the handle back into its initial shift state, so that the bytes after the
            // skipped ones are read afresh.
            iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        }
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        // A call without input flushes what the handle still holds, such as the return to the
        // initial shift state in a stateful charset.
        iconv(m_handle, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        return out;
    }

private:
    iconv_t m_handle;
};

// Judges by the lead byte alone, so it needs well-formed input at the start of a character;
// fromUtf8 makes sure of that by sanitizing first.
std::size_t utf8SequenceLength(std::uint8_t lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::optional<Charset> charsetFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, Charset> kNames[] = {
        {"UTF-8", Charset::Utf8},
        {"UTF8", Charset::Utf8},
        {"UTF-16", Charset::Utf16},
        {"UTF-16LE", Charset::Utf16LE},
        {"UTF-16BE", Charset::Utf16BE},
        {"Shift_JIS", Charset::ShiftJis},
        {"SJIS", Charset::ShiftJis},
        {"MS_Kanji", Charset::ShiftJis},
        {"CP932", Charset::ShiftJis},
        {"Windows-31J", Charset::ShiftJis},
        {"EUC-KR", Charset::EucKr},
        {"CP949", Charset::EucKr},
        {"KS_C_5601-1987", Charset::EucKr},
        {"GB2312", Charset::Gb2312},
        {"GBK", Charset::Gb2312},
        {"CP936", Charset::Gb2312},
        {"Big5", Charset::Big5},
        {"CP950", Charset::Big5},
        {"ISO-8859-1", Charset::Iso8859_1},
        {"latin1", Charset::Iso8859_1},
        {"ISO-8859-2", Charset::Iso8859_2},
        {"ISO-8859-3", Charset::Iso8859_3},
        {"ISO-8859-4", Charset::Iso8859_4},
        {"ISO-8859-5", Charset::Iso8859_5},
        {"ISO-8859-6", Charset::Iso8859_6},
        {"ISO-8859-7", Charset::Iso8859_7},
        {"ISO-8859-8", Charset::Iso8859_8},
        {"ISO-8859-9", Charset::Iso8859_9},
        {"ISO-8859-10", Charset::Iso8859_10},
        {"ISO-8859-11", Charset::Iso8859_11},
        {"ISO-8859-13", Charset::Iso8859_13},
        {"ISO-8859-14", Charset::Iso8859_14},
        {"ISO-8859-15", Charset::Iso8859_15},
    };
    // Case is ignored for ASCII letters, so "sjis" and "SJIS" both give ShiftJis. Other spellings
    // must match exactly: "ISO8859-1" finds nothing.
    for (const auto& [known, charset] : kNames)
        if (equalsIgnoringAsciiCase(name, known)) return charset;
    return std::nullopt;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // An upper bound: no UTF-8 sequence, valid or replaced, gives more UTF-16 units than it has
    // bytes.
    out.reserve(utf8.size());
    decodeUtf8(utf8, [&](char32_t c) { appendUtf16(out, c); });
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Just a starting size, exact for ASCII; one unit can need up to three bytes, and the string
    // then grows.
    out.reserve(utf16.size());
    decodeUtf16(utf16, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

std::string sanitizeUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Decoding and encoding again leaves well-formed text unchanged and turns each broken part
    // into U+FFFD.
    decodeUtf8(utf8, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

std::string toUtf8(std::string_view bytes, Charset charset) {
    switch (charset) {
        case Charset::Utf8:
            return sanitizeUtf8(bytes);
        case Charset::Utf16LE:
            return utf16BytesToUtf8(bytes, Endian::Little);
        case Charset::Utf16BE:
            return utf16BytesToUtf8(bytes, Endian::Big);
        case Charset::Utf16:
            // Here the mark picks the byte order and is dropped: FE FF 00 41 gives "A". Without a
            // mark the bytes count as little-endian. The charsets with a fixed order above keep a
            // mark as the character U+FEFF.
            if (bytes.starts_with("\xFE\xFF")) return utf16BytesToUtf8(bytes.substr(2), Endian::Big);
            if (bytes.starts_with("\xFF\xFE")) return utf16BytesToUtf8(bytes.substr(2), Endian::Little);
            return utf16BytesToUtf8(bytes, Endian::Little);
        default:
            break;
    }
    Converter converter("UTF-8", iconvName(charset));
    // One U+FFFD per byte the source set does not define, then resynchronise.
    return converter.run(bytes, [](std::string& out, std::string_view) -> std::size_t {
        appendUtf8(out, kReplacement);
        return 1;
    });
}

std::string fromUtf8(std::string_view utf8, Charset charset) {
    switch (charset) {
        case Charset::Utf8:
            return sanitizeUtf8(utf8);
        case Charset::Utf16:
        case Charset::Utf16LE:
            // Plain Utf16 is written little-endian without a mark, which is also what toUtf8
            // assumes when it finds none.
            return utf8ToUtf16Bytes(utf8, Endian::Little);
        case Charset::Utf16BE:
            return utf8ToUtf16Bytes(utf8, Endian::Big);
        default:
            break;
    }
    // The input is made well-formed first, so iconv stops only at characters the
    // target set lacks.
    const std::string clean = sanitizeUtf8(utf8);
    Converter converter(iconvName(charset), "UTF-8");
    return converter.run(clean, [](std::string& out, std::string_view rest) -> std::size_t {
        out += '?';
        // Skips the whole character, so that it costs one question mark: for the three bytes of
        // U+20AC, skipping just one would leave two stray bytes to be replaced as well.
        return utf8SequenceLength(static_cast<std::uint8_t>(rest.front()));
    });
}

}  // namespace kel::base
