#pragma once
// Kel text to UTF-16: one converter per character set, with the error rules of Kel players.
// Every mapping lies in the Basic Multilingual Plane, so one character is one code unit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kelmodel/KelCharSet.h"

namespace kel::model {

class KelCharConverter {
public:
    // Null for KEL_CHAR_SET_UNKNOWN, higher values and negative ones: such text is not shown.
    // Tables are built on first use; thread-safe.
    static const KelCharConverter* forCharSet(int charSet);

    int charSet() const { return m_charSet; }
    // Decodes the character at the start of in (not empty) into unit; returns the bytes it
    // took (1 or 2). A NUL byte decodes to U+0000.
    std::size_t decode(std::span<const std::uint8_t> in, char16_t& unit) const;
    // Appends the conversion of in to out; the double-byte sets and ISCII stop at a NUL byte.
    void convert(std::span<const std::uint8_t> in, std::u16string& out) const;
    // The players' lead-byte rule: true when byte starts a two-byte character of this set.
    bool isLeadByte(std::uint8_t byte) const;

    KelCharConverter(int charSet, const char16_t* single, const char16_t* pairs);

private:
    int m_charSet;
    const char16_t* m_single;  // 256 units; kLeadMark where a pair starts
    const char16_t* m_pairs;   // 65536 units indexed by lead << 8 | trail, or null
};

}  // namespace kel::model
