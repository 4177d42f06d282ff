#include "AnsiText.h"

namespace kel::dwafilters {

std::u16string widenAnsi(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

std::string narrowAnsi(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text) narrow += c <= 0xFF ? static_cast<char>(c) : '?';
    return narrow;
}

}  // namespace kel::dwafilters
