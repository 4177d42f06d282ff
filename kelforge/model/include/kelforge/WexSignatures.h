#pragma once
// The leading bytes of Wex content: a Wex animation stream, a Wex project (a length byte of 19
// and the project name) and a "WPJ2" project document.

#include <string_view>

namespace kel::forge {

inline constexpr std::string_view kWexStreamSignature{"WEX\0", 4};
inline constexpr std::string_view kWexProjectSignature{
    "\x13"
    "Belvaro Wex Project",
    20};
inline constexpr std::string_view kWexDocumentSignature{"WPJ2 Document.!", 15};

}  // namespace kel::forge
