#pragma once
// Text is UTF-8 inside the suite. These functions convert to and from UTF-16 and the
// character sets that Kel files and their tools name.
//
// Invalid input never fails: when decoding, every ill-formed UTF-8 sequence (per
// maximal subpart), unpaired UTF-16 surrogate, odd trailing UTF-16 byte or byte
// sequence the source set does not define becomes U+FFFD. When encoding into a
// legacy set, every character the set lacks becomes '?'.

#include <optional>
#include <string>
#include <string_view>

namespace kel::base {

enum class Charset {
    Utf8,
    Utf16,  // decoding honours a byte-order mark, else little-endian; encoding is little-endian, no mark
    Utf16LE,
    Utf16BE,
    ShiftJis,  // the Windows forms of the East Asian sets (code pages 932, 949, 936, 950),
    EucKr,     // so vendor extensions in existing texts survive
    Gb2312,
    Big5,
    Iso8859_1,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_9,
    Iso8859_10,
    Iso8859_11,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
};

// The set of an IANA name or common alias ("Shift_JIS", "EUC-KR", "ISO-8859-1",
// "latin1", ...), case-insensitive; no value for an unknown name.
std::optional<Charset> charsetFromName(std::string_view name);

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
// Well-formed UTF-8 with ill-formed sequences replaced.
std::string sanitizeUtf8(std::string_view utf8);

// Bytes in charset to UTF-8, and back. Throws std::system_error only when the
// system has no converter for a supported set.
std::string toUtf8(std::string_view bytes, Charset charset);
std::string fromUtf8(std::string_view utf8, Charset charset);

}  // namespace kel::base
