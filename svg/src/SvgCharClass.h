#pragma once
// Character classes of ASCII codes, shared by the XML scanner and the value lexers.
// Characters above 127 belong to no class.

#include <cstddef>
#include <cstdint>

namespace kel::svg {

// Byte 0 of an entry.
inline constexpr std::uint8_t kClassXmlChar = 0x01;
inline constexpr std::uint8_t kClassSpace = 0x02;
inline constexpr std::uint8_t kClassDigit = 0x04;
inline constexpr std::uint8_t kClassHexDigit = 0x08;
inline constexpr std::uint8_t kClassNameStart = 0x10;
inline constexpr std::uint8_t kClassNameChar = 0x20;
inline constexpr std::uint8_t kClassPublicId = 0x40;
inline constexpr std::uint8_t kClassReference = 0x80;
// Byte 1 of an entry.
inline constexpr std::uint8_t kClassNumber = 0x01;
inline constexpr std::uint8_t kClassKeyword = 0x02;

extern const std::uint8_t svgCharClass[128][2];

inline bool svgHasClass(std::uint32_t c, std::uint8_t byte0Bits) {
    return c < 128 && (svgCharClass[c][0] & byte0Bits);
}

// Advances `cursor` over characters above 127 or name characters, up to and including
// `last`; answers how many it skipped.
std::size_t svgSkipNameChars(const char*& cursor, const char* last);
// Length of the leading run of characters above 127 or keyword characters.
std::size_t svgKeywordLength(const char* text);

}  // namespace kel::svg
