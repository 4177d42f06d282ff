/*
 * Decides whether one typed character may enter a number field, given the filter kind and the text
 * already there.
 */
#include "pixeditui/NumberFilter.h"

namespace kel::pixedit {

bool numberFilterAccepts(NumberFilter filter, char32_t ch, std::u16string_view text) {
    // Digits pass for every kind, so the cases below list only the extras.
    if (ch >= U'0' && ch <= U'9') return true;
    switch (filter) {
        case NumberFilter::Digits:
            return ch == kBackspace;
        case NumberFilter::Signed:
            return ch == kBackspace || ch == U'-';
        case NumberFilter::Decimal:
            // One decimal point at most: with "1.5" in the field a second point is refused.
            return ch == kBackspace || ch == U'-' ||
                   (ch == U'.' && text.find(u'.') == std::u16string_view::npos);
        case NumberFilter::Channel:
            return false;
    }
    return false;
}

}  // namespace kel::pixedit
