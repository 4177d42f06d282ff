#pragma once
// The Setting dialog without its window: grid switches, tile size and colours, ruler colours and
// origin, and the tools' one-letter hot keys, which OK writes straight into the frame's
// accelerator entries and key map. A key that another tool or a fixed editor key (X, Y, Z)
// holds is refused.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "pixeditmodel/ToolHotKeys.h"
#include "pixeditui/DialogUi.h"

namespace kel::pixedit {

class CSettingDlg {
public:
    static constexpr int kPixelGridCheck = 1208;
    static constexpr int kTileGridCheck = 1216;
    static constexpr int kTileWidthSpin = 7002;
    static constexpr int kTileHeightSpin = 7004;
    static constexpr int kPixelGridColorButton = 1207;
    static constexpr int kTileGridColorButton = 1209;
    static constexpr int kRulerBkColorButton = 1210;
    static constexpr int kRulerTextColorButton = 1211;
    static constexpr int kRulerMarkColorButton = 1212;
    static constexpr int kHotKeyList = 7005;
    static constexpr int kOriginList = 7007;
    static constexpr int kSmallestTile = 3;
    static constexpr int kLargestTile = 64;
    // keysInUse's entry for a key that the fixed editor keys own.
    static constexpr int kFixedKey = -1;

    struct Row {
        std::string name;
        std::string key;  // the "Key" cell: one character or none
        int entry = 0;    // index of the accelerator entry it shows
    };

    enum class KeyEdit { Ignored, Unchanged, Refused, Changed };

    // entries end with an entry whose command id is 0; names run parallel to them (null: not
    // listed).
    CSettingDlg(std::span<AccelEntry> entries, std::span<const char* const> names, HotKeyMap& keyMap);

    void InitDialog();
    void PixelGridClicked(bool checked);
    void TileGridClicked(bool checked);
    // A spin's position change by delta; true when the new value is taken.
    bool SpinChanged(int spinId, int delta);
    void SetColor(int buttonId, std::uint32_t color);
    std::uint32_t GetColor(int buttonId) const;
    // One character typed into the "Key" cell of row.
    KeyEdit TypeKey(int row, char character, DialogUi& ui);
    void OnOK();

    int pixelGrid = 0;
    int tileGrid = 0;
    int tileWidth = 8;
    int tileHeight = 8;
    std::uint32_t pixelGridColor = 0;
    std::uint32_t tileGridColor = 0;
    std::uint32_t rulerBkColor = 0;
    std::uint32_t rulerTextColor = 0;
    std::uint32_t rulerMarkColor = 0;
    int rulerOrigin = 0;

    bool pixelGridColorEnabled = false;
    bool tileControlsEnabled = false;  // both spins and the tile colour button
    int originSelection = 0;
    std::vector<Row> rows;
    std::map<std::uint16_t, int> keysInUse;

private:
    std::uint32_t* color(int buttonId);
    std::span<AccelEntry> m_entries;
    std::span<const char* const> m_names;
    HotKeyMap& m_keyMap;
};

}  // namespace kel::pixedit
