#pragma once
// Texts of the file and codec layer are 8-bit: they pass to and from the interfaces' 16-bit
// strings as ISO 8859-1, a character outside it narrowed to '?'.

#include <string>
#include <string_view>

namespace kel::dwafilters {

std::u16string widenAnsi(std::string_view text);
std::string narrowAnsi(std::u16string_view text);

}  // namespace kel::dwafilters
