/*
 * Compares and lowers strings one char at a time through asciiLower.
 */
#include "base/AsciiCase.h"

#include <algorithm>

namespace kel::base {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool lessIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Plain char may be signed; compared unsigned, byte 0x80 sorts after 0x7F rather than
        // before it.
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) return x < y;
    }
    // When the common part matches, the shorter sorts first, "ab" before "ABC"; equal lengths give
    // false.
    return a.size() < b.size();
}

std::string toAsciiLower(std::string text) {
    for (char& c : text) c = asciiLower(c);
    return text;
}

}  // namespace kel::base
