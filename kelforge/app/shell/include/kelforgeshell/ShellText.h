#pragma once
// The shell's texts by id: its own table first, then the document's (kelforgedoc's appText).

#include <QString>

#include <cstdint>

namespace kel::forge::shell {

// Empty for an id without a text.
QString shellText(std::uint32_t id);

// The text of a menu item or command: the part after the first line feed when there is one.
QString commandText(std::uint32_t id);

}  // namespace kel::forge::shell
