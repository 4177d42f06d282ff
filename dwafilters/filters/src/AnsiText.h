#pragma once
// Texts of the file and codec layer are 8-bit: they pass to and from the interfaces' 16-bit
// strings as ISO 8859-1, a character outside it narrowed to '?'.

#include <string>
#include <string_view>

#include "base/Guid.h"
#include "com/Bstr.h"

namespace kel::dwafilters {

std::u16string widenAnsi(std::string_view text);
std::string narrowAnsi(std::u16string_view text);

// A GUID as its 38-character string in a new BSTR: E_POINTER, E_OUTOFMEMORY.
kel::com::HRESULT guidString(const kel::base::GUID& guid, kel::com::BSTR* out);

}  // namespace kel::dwafilters
