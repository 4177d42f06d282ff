/*
 * Leaves the string untouched and returns 1, not converted, on each call.
 */
#include "kelwidget/KelContentConverter.h"

namespace kel::widget {

std::int32_t KelContentConverter::convert(std::string&) {
    constexpr std::int32_t kNotConverted = 1;
    return kNotConverted;
}

}  // namespace kel::widget
