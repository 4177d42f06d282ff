/*
 * Carries the frame's view flags, colours and tool hot keys between memory and a registry store.
 * AddFrameSettingKeys declares a key path and a value for each setting, and SerializeSettings then
 * looks up the same names to load or store them. Both walk the same setting tables and the same
 * hot key table, which keeps the names in step. Declaring has to come first, because a value that
 * is not found is passed over without an error.
 */
#include "pixeditmodel/FrameSettings.h"

#include <array>
#include <string>

namespace kel::pixedit {

namespace {

struct IntSetting {
    const char* key;
    const char* name;
    std::int32_t kind;
    std::int32_t FrameSettings::*member;
};

// The members here are unsigned, so their pointers cannot share a table with IntSetting. The key
// and the kind are the same for each row and are given where the table is walked.
struct ColorSetting {
    const char* name;
    std::uint32_t FrameSettings::*member;
};

// SerializeSettings moves each row as four bytes of REG_BINARY and does not look at kind, so a row
// of another kind needs its own handling there.
constexpr std::array<IntSetting, 8> kIntSettings{{
    {"View", "Image", kSettingBinary4, &FrameSettings::image},
    {"View", "Layer", kSettingBinary4, &FrameSettings::layer},
    {"View", "Ruler", kSettingBinary4, &FrameSettings::ruler},
    {"View", "Grid", kSettingBinary4, &FrameSettings::grid},
    {"View", "Palette", kSettingBinary4, &FrameSettings::palette},
    {"View", "AlignCenter", kSettingBinary4, &FrameSettings::alignCenter},
    {"Setting", "PixelGrid", kSettingBinary4, &FrameSettings::pixelGrid},
    {"Setting", "TileGrid", kSettingBinary4, &FrameSettings::tileGrid},
}};

constexpr std::array<ColorSetting, 5> kColorSettings{{
    {"PixelGridColor", &FrameSettings::pixelGridColor},
    {"TileGridColor", &FrameSettings::tileGridColor},
    {"RulerBackgroundColor", &FrameSettings::rulerBackgroundColor},
    {"RulerTextColor", &FrameSettings::rulerTextColor},
    {"RulerGraduationsColor", &FrameSettings::rulerGraduationsColor},
}};

std::string keyPath(const char* key) {
    return std::string(kSettingsRoot) + '\\' + key;
}

std::size_t toolCount(const ToolHotKeyTable& table) {
    // Entries count up to the first cmd of 0 or the end of the table: cmds 5, 9, 0, 7 give 2.
    std::size_t count = 0;
    while (count < table.size() && table[count].cmd != 0) ++count;
    return count;
}

const CSerializedValue* findValue(const CRegistrySerialize& store, const std::string& path,
                                  const std::string& name) {
    const CSerializedKeyPath* keyPath = store.GetKeyPath(store.FindKeyPath(path));
    return keyPath ? keyPath->GetValue(keyPath->FindValue(name)) : nullptr;
}

// One value of size N (little-endian) both ways.
template <std::size_t N, typename T>
void serializeValue(const CSerializedValue* value, T& member, std::uint32_t type,
                    SettingsDirection direction) {
    if (!value) return;
    std::array<std::uint8_t, N> bytes{};
    // Packed before the direction is looked at, because a failed read writes the current value
    // too. 0x00C0FF12 becomes 12 FF C0 00.
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(member) >> (8 * i));
    if (direction == SettingsDirection::Store) {
        value->Write(bytes, type, false);
        return;
    }
    if (!value->Read(bytes, type)) {
        value->Write(bytes, type, true);
        return;
    }
    std::uint32_t read = 0;
    for (std::size_t i = 0; i < N; ++i) read |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    member = static_cast<T>(read);
}

}  // namespace

void AddFrameSettingKeys(CRegistrySerialize& store, const ToolHotKeyTable& hotKeys) {
    const auto add = [&store](const std::string& path, const std::string& name, std::int32_t kind) {
        CSerializedKeyPath* keyPath = store.GetKeyPath(store.AddKeyPath(path));
        // The check lets this run twice, or meet two tools with one cmd, without adding a second
        // value of that name.
        if (keyPath && keyPath->FindValue(name) < 0) keyPath->AddValue(name, kind);
    };
    for (const IntSetting& setting : kIntSettings) add(keyPath(setting.key), setting.name, setting.kind);
    for (const ColorSetting& setting : kColorSettings)
        add(keyPath("Setting\\Color"), setting.name, kSettingDword);
    for (std::size_t i = 0; i < toolCount(hotKeys); ++i)
        add(keyPath("Setting\\Acc"), std::to_string(hotKeys[i].cmd), kSettingBinary2);
}

void SerializeSettings(const CRegistrySerialize& store, FrameSettings& settings, ToolHotKeyTable& hotKeys,
                       SettingsDirection direction) {
    for (const IntSetting& setting : kIntSettings)
        serializeValue<4>(findValue(store, keyPath(setting.key), setting.name), settings.*setting.member,
                          REG_BINARY, direction);
    for (const ColorSetting& setting : kColorSettings)
        serializeValue<4>(findValue(store, keyPath("Setting\\Color"), setting.name), settings.*setting.member,
                          REG_DWORD, direction);
    for (std::size_t i = 0; i < toolCount(hotKeys); ++i)
        serializeValue<2>(findValue(store, keyPath("Setting\\Acc"), std::to_string(hotKeys[i].cmd)),
                          hotKeys[i].key, REG_BINARY, direction);
}

}  // namespace kel::pixedit
