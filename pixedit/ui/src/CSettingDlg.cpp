/*
 * Holds the state and rules of the settings dialog without touching widgets. InitDialog must run
 * first: it builds the editable rows and keysInUse, the map from each taken key to its holder.
 * TypeKey then changes rows and keysInUse together, and the accelerator entries and key map are
 * written only by OnOK. Grid and colour edits, by contrast, go straight into the fields.
 */
#include "pixeditui/CSettingDlg.h"

#include <cstdio>

namespace kel::pixedit {

CSettingDlg::CSettingDlg(std::span<AccelEntry> entries, std::span<const char* const> names, HotKeyMap& keyMap)
    : m_entries(entries), m_names(names), m_keyMap(keyMap) {}

void CSettingDlg::InitDialog() {
    pixelGridColorEnabled = pixelGrid != 0;
    tileControlsEnabled = tileGrid != 0;
    originSelection = rulerOrigin != 0 ? 1 : 0;
    rows.clear();
    keysInUse.clear();
    // Mirror, Flip and Rotate 180 keep their letters: the view's table puts hot keys first, so a
    // tool holding one of them would silently take the command's key away.
    for (const std::uint16_t key : kFixedLetterKeys) keysInUse[key] = kFixedKey;
    // The table ends at the first entry whose cmd is 0, or at the end of the span.
    for (std::size_t i = 0; i < m_entries.size() && m_entries[i].cmd != 0; ++i) {
        const std::uint16_t key = m_entries[i].key;
        // emplace never replaces a holder, so a fixed letter stays fixed and the first of two
        // entries with the same key owns it.
        if (key != 0) keysInUse.emplace(key, static_cast<int>(i));
        // An unnamed entry gets no row, yet its key stays reserved. Row and entry indexes can
        // therefore differ: if only entry 1 lacks a name, row 1 stands for entry 2, hence
        // Row::entry.
        if (i >= m_names.size() || !m_names[i]) continue;
        Row row{m_names[i], {}, static_cast<int>(i)};
        if (key != 0) row.key = std::string(1, static_cast<char>(key));
        rows.push_back(std::move(row));
    }
}

void CSettingDlg::PixelGridClicked(bool checked) {
    pixelGrid = checked ? 1 : 0;
    pixelGridColorEnabled = checked;
}

void CSettingDlg::TileGridClicked(bool checked) {
    tileGrid = checked ? 1 : 0;
    tileControlsEnabled = checked;
}

bool CSettingDlg::SpinChanged(int spinId, int delta) {
    int* value = spinId == kTileWidthSpin ? &tileWidth : spinId == kTileHeightSpin ? &tileHeight : nullptr;
    if (!value) return false;
    // Widened so that the sum cannot overflow. A step beyond the limits is refused whole, not
    // clamped.
    const long long next = static_cast<long long>(*value) + delta;
    if (next < kSmallestTile || next > kLargestTile) return false;
    *value = static_cast<int>(next);
    return true;
}

std::uint32_t* CSettingDlg::color(int buttonId) {
    switch (buttonId) {
        case kPixelGridColorButton:
            return &pixelGridColor;
        case kTileGridColorButton:
            return &tileGridColor;
        case kRulerBkColorButton:
            return &rulerBkColor;
        case kRulerTextColorButton:
            return &rulerTextColor;
        case kRulerMarkColorButton:
            return &rulerMarkColor;
        default:
            return nullptr;
    }
}

void CSettingDlg::SetColor(int buttonId, std::uint32_t value) {
    if (std::uint32_t* target = color(buttonId)) *target = value;
}

std::uint32_t CSettingDlg::GetColor(int buttonId) const {
    // The cast only reuses the id lookup; nothing is written through the pointer.
    const std::uint32_t* value = const_cast<CSettingDlg*>(this)->color(buttonId);
    return value ? *value : 0;
}

CSettingDlg::KeyEdit CSettingDlg::TypeKey(int rowIndex, char character, DialogUi& ui) {
    if (rowIndex < 0 || static_cast<std::size_t>(rowIndex) >= rows.size()) return KeyEdit::Ignored;
    Row& row = rows[static_cast<std::size_t>(rowIndex)];
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
    const bool clears = character == '.' || character == '\b';
    if (!clears && (character < 'A' || character > 'Z')) return KeyEdit::Ignored;
    const std::uint16_t oldKey = row.key.empty() ? 0 : static_cast<unsigned char>(row.key[0]);
    if (!clears) {
        const auto used = keysInUse.find(static_cast<std::uint16_t>(character));
        if (used != keysInUse.end()) {
            // Typing the letter the row already shows is no conflict, so no warning appears.
            if (character == oldKey) return KeyEdit::Unchanged;
            char text[64];
            std::snprintf(text, sizeof text, "'%c' has asigned already", character);
            ui.warn(text);
            ui.focusControl(kHotKeyList);
            return KeyEdit::Refused;
        }
    }
    // Frees the old key only if this row owns it. Where two rows began with the same letter,
    // editing the second must not release the first one's claim.
    if (const auto held = keysInUse.find(oldKey); held != keysInUse.end() && held->second == row.entry)
        keysInUse.erase(held);
    if (clears) {
        row.key.clear();
    } else {
        keysInUse[static_cast<std::uint16_t>(character)] = row.entry;
        row.key = std::string(1, character);
    }
    return KeyEdit::Changed;
}

void CSettingDlg::OnOK() {
    // Runs from last to first so that, if several rows share a cmd, the topmost row's key is what
    // remains in m_keyMap. A cleared row stores 0.
    for (std::size_t i = rows.size(); i-- > 0;) {
        const std::uint16_t key = rows[i].key.empty() ? 0 : static_cast<unsigned char>(rows[i].key[0]);
        AccelEntry& entry = m_entries[static_cast<std::size_t>(rows[i].entry)];
        m_keyMap[entry.cmd] = key;
        entry.key = key;
    }
    rulerOrigin = originSelection;
}

}  // namespace kel::pixedit
