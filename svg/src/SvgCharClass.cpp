/*
 * Builds the ASCII character class table at compile time and scans names and keywords with it.
 * buildClasses derives two bytes of class bits per code, svgCharClass publishes them as a plain
 * array, and the two scanners test one bit each, letting bytes above 127 pass without a lookup.
 */
#include "SvgCharClass.h"

#include <array>
#include <string_view>

namespace kel::svg {

namespace {

constexpr bool inRange(int c, char low, char high) {
    return c >= low && c <= high;
}
constexpr bool among(int c, std::string_view set) {
    return c != 0 && set.find(static_cast<char>(c)) != set.npos;
}
constexpr bool isAlpha(int c) {
    return inRange(c, 'A', 'Z') || inRange(c, 'a', 'z');
}
constexpr bool isDigit(int c) {
    return inRange(c, '0', '9');
}

// A code can hold several classes at once: '-' gets 0xE1 in byte 0 (XML, name, public id and
// reference character) and 3 in byte 1 (number and keyword).
constexpr std::array<std::array<std::uint8_t, 2>, 128> buildClasses() {
    std::array<std::array<std::uint8_t, 2>, 128> t{};
    for (int c = 0; c < 128; ++c) {
        std::uint8_t b0 = 0, b1 = 0;
        if (among(c, "\t\n\r") || c >= 0x20) b0 |= kClassXmlChar;
        if (among(c, "\t\n\r ")) b0 |= kClassSpace;
        if (isDigit(c)) b0 |= kClassDigit;
        if (isDigit(c) || inRange(c, 'A', 'F') || inRange(c, 'a', 'f')) b0 |= kClassHexDigit;
        const bool nameStart = isAlpha(c) || among(c, "_:");
        if (nameStart) b0 |= kClassNameStart;
        if (nameStart || isDigit(c) || among(c, ".-")) b0 |= kClassNameChar;
        // Tab is left out here, although it counts as space and as an XML character.
        if (isAlpha(c) || isDigit(c) || among(c, "\n\r @-'()+,./:=?;!#$%_*")) b0 |= kClassPublicId;
        if (isAlpha(c) || isDigit(c) || among(c, "@!#$%&'()*+,-./:;=?\\_~")) b0 |= kClassReference;
        if (isDigit(c) || among(c, "+-.")) b1 |= kClassNumber;
        if (isAlpha(c) || isDigit(c) || among(c, "#+-.:_")) b1 |= kClassKeyword;
        t[static_cast<std::size_t>(c)] = {b0, b1};
    }
    return t;
}

constexpr auto kClasses = buildClasses();

}  // namespace

// Sixteen groups of eight rows fill the 128 entries. They are constants, so the table is ready
// before any start-up code runs.
const std::uint8_t svgCharClass[128][2] = {
#define KEL_ROW(i) \
    { kClasses[i][0], kClasses[i][1] }
#define KEL_ROW8(i)                                                                             \
    KEL_ROW(i), KEL_ROW(i + 1), KEL_ROW(i + 2), KEL_ROW(i + 3), KEL_ROW(i + 4), KEL_ROW(i + 5), \
        KEL_ROW(i + 6), KEL_ROW(i + 7)
    KEL_ROW8(0),  KEL_ROW8(8),   KEL_ROW8(16),  KEL_ROW8(24),  KEL_ROW8(32), KEL_ROW8(40),
    KEL_ROW8(48), KEL_ROW8(56),  KEL_ROW8(64),  KEL_ROW8(72),  KEL_ROW8(80), KEL_ROW8(88),
    KEL_ROW8(96), KEL_ROW8(104), KEL_ROW8(112), KEL_ROW8(120),
#undef KEL_ROW8
#undef KEL_ROW
};

// Counts bytes, so a multi-byte UTF-8 character adds more than one. A cursor already past last
// answers 0 and stays put.
std::size_t svgSkipNameChars(const char*& cursor, const char* last) {
    std::size_t skipped = 0;
    while (cursor <= last) {
        const auto c = static_cast<unsigned char>(*cursor);
        if (c < 128 && !(svgCharClass[c][0] & kClassNameChar)) break;
        ++cursor;
        ++skipped;
    }
    return skipped;
}

// There is no length limit: the text must end in a zero or another non-keyword ASCII character.
// "red;" gives 3, and a leading space gives 0.
std::size_t svgKeywordLength(const char* text) {
    std::size_t length = 0;
    for (;; ++length) {
        const auto c = static_cast<unsigned char>(text[length]);
        if (c < 128 && !(svgCharClass[c][1] & kClassKeyword)) return length;
    }
}

}  // namespace kel::svg
