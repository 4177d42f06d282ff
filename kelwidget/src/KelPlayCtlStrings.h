#pragma once
// The control's message texts.

#include <cstdint>
#include <string>

namespace kel::widget {

inline constexpr std::uint32_t kMsgCannotOpen = 101;
inline constexpr std::uint32_t kMsgError = 208;
inline constexpr std::uint32_t kMsgUnknownFormat = 216;

// The text of id in the user-interface language, its "%s" replaced by argument.
std::string formatMessage(std::uint32_t id, const std::string& argument);

}  // namespace kel::widget
