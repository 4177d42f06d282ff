#pragma once
// Which typed characters the editor's numeric edits keep; the rest are dropped.

#include <string_view>

namespace kel::pixedit {

enum class NumberFilter {
    Digits,   // 0-9 and backspace
    Signed,   // 0-9, minus and backspace
    Decimal,  // 0-9, minus, backspace and one full stop
    Channel,  // 0-9 only (the colour picker's channel values)
};

inline constexpr char32_t kBackspace = 0x08;

// Whether a typed character passes, given the edit's text before it.
bool numberFilterAccepts(NumberFilter filter, char32_t ch, std::u16string_view text);

}  // namespace kel::pixedit
