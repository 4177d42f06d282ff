#pragma once
// kelstage's texts by string-table id, in the user-interface language.

#include <cstdint>
#include <string>

namespace kel::stage {

inline constexpr std::uint32_t IDS_ABOUTBOX = 101;
inline constexpr std::uint32_t IDS_ERROR_FORMAT = 102;
inline constexpr std::uint32_t IDS_BAD_DIMENSIONS = 103;
inline constexpr std::uint32_t IDS_BAD_PEER = 104;
inline constexpr std::uint32_t IDS_BAD_START = 105;
inline constexpr std::uint32_t IDS_BAD_END = 106;
inline constexpr std::uint32_t IDS_BAD_LOOP = 117;
inline constexpr std::uint32_t IDS_BAD_SYNTH_INDEX = 123;
inline constexpr std::uint32_t IDS_CAPTION = 171;

std::string loadString(std::uint32_t id);
// A text whose one "%s" is replaced by argument (taken as it is, never as a format).
std::string formatString(std::uint32_t id, const std::string& argument);

// The text an unknown switch raises.
extern const char* const kUsageText;

}  // namespace kel::stage
