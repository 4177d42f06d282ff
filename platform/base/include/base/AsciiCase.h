#pragma once
// Comparing names without regard to ASCII case: registry keys and value names, ProgIDs,
// dispatch member names, keywords and charset names. Bytes outside A-Z and a-z compare
// as they are.

#include <string>
#include <string_view>

namespace kel::base {

constexpr char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char16_t asciiLower(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;
// Orders by the folded bytes taken as unsigned; a prefix comes first.
bool lessIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;
std::string toAsciiLower(std::string text);

// For maps and sets keyed by names that match without regard to case.
struct AsciiCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return lessIgnoringAsciiCase(a, b);
    }
};

}  // namespace kel::base
