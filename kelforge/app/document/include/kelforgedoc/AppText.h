#pragma once
// The application's string table: the English text of each message and menu id. There are
// no tables in other languages.

#include <cstdint>
#include <string>

namespace kel::forge::doc {

// The text of id; empty for an id without one.
const std::string& appText(std::uint32_t id);

}  // namespace kel::forge::doc
