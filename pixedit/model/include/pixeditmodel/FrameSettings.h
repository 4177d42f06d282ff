#pragma once
// The editor frame's per-user settings with their defaults, and their keys and values in the
// settings store: View (Image, Layer, Ruler, Grid, Palette, AlignCenter as 4-byte binaries),
// Setting (PixelGrid, TileGrid), Setting\Color (five REG_DWORD colours 0x00BBGGRR) and
// Setting\Acc (each tool's key as a 2-byte binary named by its command id).

#include <cstdint>

#include "pixeditmodel/RegistrySerialize.h"
#include "pixeditmodel/ToolHotKeys.h"

namespace kel::pixedit {

inline constexpr char kSettingsRoot[] = "HKEY_CURRENT_USER\\Software\\Belvaro\\pixedit";

// Kinds of the store's values.
inline constexpr std::int32_t kSettingDword = 2;
inline constexpr std::int32_t kSettingBinary4 = 3;
inline constexpr std::int32_t kSettingBinary2 = 4;

struct FrameSettings {
    std::int32_t image = 0;
    std::int32_t layer = 0;
    std::int32_t ruler = 1;
    std::int32_t grid = 1;
    std::int32_t palette = 0;
    std::int32_t alignCenter = 1;
    std::int32_t pixelGrid = 1;
    std::int32_t tileGrid = 1;
    std::uint32_t pixelGridColor = 0x00808080;
    std::uint32_t tileGridColor = 0x00202020;
    std::uint32_t rulerBackgroundColor = 0x00FFFF00;
    std::uint32_t rulerTextColor = 0x008000FF;
    std::uint32_t rulerGraduationsColor = 0x00606060;
    bool operator==(const FrameSettings&) const = default;
};

enum class SettingsDirection { Load, Store };

// Adds the settings' key paths and values (the hot keys of the table's tools) to the store.
void AddFrameSettingKeys(CRegistrySerialize& store, const ToolHotKeyTable& hotKeys);
// Load: each value is read with its type; a value that cannot be read is written with the
// current (default) value, creating its key. Store: each value is written, creating no key.
void SerializeSettings(const CRegistrySerialize& store, FrameSettings& settings, ToolHotKeyTable& hotKeys,
                       SettingsDirection direction);

}  // namespace kel::pixedit
