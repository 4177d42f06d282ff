#pragma once
// The control's message texts.

#include <cstdint>
#include <string>

namespace kel::widget {

inline constexpr std::uint32_t kMsgCannotOpen = 101;
inline constexpr std::uint32_t kMsgError = 208;
inline constexpr std::uint32_t kMsgUnknownFormat = 216;
// The labels of the information panel.
inline constexpr std::uint32_t kTextType = 209;
inline constexpr std::uint32_t kTextTitle = 210;
inline constexpr std::uint32_t kTextAuthor = 211;
inline constexpr std::uint32_t kTextCopyright = 212;
inline constexpr std::uint32_t kTextSynth = 213;
inline constexpr std::uint32_t kTextLanguage = 214;
inline constexpr std::uint32_t kTextLength = 215;

// The text of id in the user-interface language.
std::string loadString(std::uint32_t id);

// The text of id in the user-interface language, its "%s" replaced by argument.
std::string formatMessage(std::uint32_t id, const std::string& argument);

}  // namespace kel::widget
