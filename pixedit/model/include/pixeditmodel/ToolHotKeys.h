#pragma once
// The tools' one-letter hot keys: accelerator entries (virtual-key code and command id) of the
// sixteen tools, ended by an entry whose command id is 0, with the display names beside them,
// and the frame's map from command id to key. The frame loads and stores them with its
// settings, the Setting dialog edits them, the view builds its accelerators from them.

#include <array>
#include <cstdint>
#include <map>

namespace kel::pixedit {

inline constexpr std::uint8_t kAccelVirtKey = 0x01;  // the key is a virtual-key code

struct AccelEntry {
    std::uint8_t flags = 0;
    std::uint16_t key = 0;
    std::uint16_t cmd = 0;
};

inline constexpr std::size_t kToolCount = 16;

using ToolHotKeyTable = std::array<AccelEntry, kToolCount + 1>;
// Command id -> key code.
using HotKeyMap = std::map<std::uint16_t, std::uint16_t>;

inline constexpr ToolHotKeyTable kDefaultToolHotKeys{{
    {kAccelVirtKey, 'F', 10170},
    {kAccelVirtKey, 'W', 10180},
    {kAccelVirtKey, 'E', 10010},
    {kAccelVirtKey, 'B', 10020},
    {kAccelVirtKey, 'P', 10040},
    {kAccelVirtKey, 'J', 10030},
    {kAccelVirtKey, 'L', 10050},
    {kAccelVirtKey, 'V', 10060},
    {kAccelVirtKey, 'C', 10090},
    {kAccelVirtKey, 'R', 10080},
    {kAccelVirtKey, 'T', 10110},
    {kAccelVirtKey, 'M', 10120},
    {kAccelVirtKey, 'G', 10130},
    {kAccelVirtKey, 'I', 10140},
    {kAccelVirtKey, 'H', 10150},
    {kAccelVirtKey, 'S', 10160},
    {0, 0, 0},
}};

// Parallel to the entries of the table.
inline constexpr std::array<const char*, kToolCount> kToolNames{
    "Marquee", "Magic Wand", "Eraser", "Brush",   "Pen",          "Airbrush",   "Line", "Spline",
    "Ellipse", "Rectangle",  "Text",   "Picture", "Paint Bucket", "Eyedropper", "Pan",  "Zoom",
};

// Letter keys that the fixed editor keys own (Mirror, Flip, Rotate 180): a tool cannot take them.
inline constexpr std::array<std::uint16_t, 3> kFixedLetterKeys{'X', 'Y', 'Z'};

// The frame's map, entry by entry from the last to the first.
HotKeyMap BuildHotKeyMap(const ToolHotKeyTable& table);

}  // namespace kel::pixedit
