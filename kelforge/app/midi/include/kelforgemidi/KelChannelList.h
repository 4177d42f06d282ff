#pragma once
// The rules of the Edit MIDI dialog's channel list, without widgets: one row for each of the 16
// MIDI channels (4 x track + Kel channel) with its settings at time 0, the texts of its cells,
// its HQ check mark, and the state of the editors laid over the selected row. Every edit writes
// into the channel-change events of the dialog's working copy, or appends one at time 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelforge/KelDataVorsyn.h"
#include "kelforgemidi/KelDlsInstrumentTable.h"
#include "kelmodel/KelEventChannelChange.h"

namespace kel::forge::midi {

inline constexpr char kNoSelection[] = "No Selection";
inline constexpr char kNotFound[] = "Not Found";

// The framework's messages for a value typed into an integer field.
inline constexpr char kEnterInteger[] = "Please enter an integer.";
// "Please enter an integer between %1 and %2."
std::string enterIntegerBetween(int low, int high);
// The value of text when it is an integer within [low, high]; else nullopt with the message.
std::optional<int> readInteger(const std::string& text, int low, int high, std::string& message);

// The major and minor numbers of a version identifier such as "0510"; 0 for what does not read.
std::pair<int, int> parseVersionId(const std::string& id);

struct KelMidiChannelRow {
    int channel = 0;
    bool storedHq = false;
    int volume = 50;
    int pan = 32;
    int kind = 0;
    int program = 0;
    model::KelEventChannelChange* programEvent = nullptr;
    model::KelEventChannelChange* bankEvent = nullptr;
    model::KelEventChannelChange* volumeEvent = nullptr;
    model::KelEventChannelChange* panEvent = nullptr;
};

// What a row shows.
struct KelChannelCells {
    std::string channel;
    std::string volume;
    std::string pan;
    std::string bank;
    std::string instrument;
    bool checked = false;
};

// The editors over the selected row.
struct KelChannelEditors {
    bool bank = false;
    int bankSelection = 0;
    bool generalMidi = false;
    int generalMidiIndex = -1;
    bool dls = false;
    int dlsIndex = -1;
    bool volume = false;
    bool pan = false;
};

class KelChannelList {
public:
    static constexpr int kRows = 16;
    static constexpr int kMaxLevel = 63;

    struct Options {
        bool hqColumn = false;     // format 5.10 or later: HQ marks shown and applied
        bool bankEditing = false;  // the workspace's major version is above 4
        bool dlsBank = false;      // the bank box offers the DLS bank
    };
    // The options of a document version identifier and the workspace settings' format version.
    static Options optionsFor(const std::string& versionId, int settingsMajor, int settingsMinor);

    // The changed flag is the dialog's; it only rises.
    KelChannelList(bool& changed, Options options);

    // The rows at their defaults, the bank box and the General MIDI box filled.
    void createRows();
    // The working copy the rows' events belong to; not owned.
    void setWorkingCopy(KelDataVorsyn* copy) { m_copy = copy; }
    // Keeps the table (not owned) and lists its labels in the DLS box.
    void fillDlsBox(const KelDlsInstrumentTable* table);
    // One event of track t of the working copy, in the order of loading.
    void addChannelEvent(std::array<int, 4>& trackBanks, int track, model::KelEventChannelChange& event);
    void resetRows();
    bool applyPolyphonyMode(int mode, bool apply);
    bool hqChanged(int row) const;
    // channel 1-16.
    void applyChannelChange(int channel, int kind, int program);

    // The user's actions.
    void select(int row);
    // The user set the check box of row; the polyphony mode then decides.
    void checkToggled(int row, bool checked, int mode);
    void bankChosen(int selection);
    void generalMidiChosen(int index);
    void dlsChosen(int index);
    // False (and the row unchanged) for a value outside 0-63.
    bool volumeEdited(int value);
    bool panEdited(int value);

    const Options& options() const { return m_options; }
    const KelMidiChannelRow& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    const KelChannelCells& cells(int index) const { return m_cells.at(static_cast<std::size_t>(index)); }
    const KelChannelEditors& editors() const { return m_editors; }
    int selected() const { return m_selected; }
    bool hasDlsInstruments() const { return m_hasDls; }
    const std::vector<std::string>& bankItems() const { return m_bankItems; }
    const std::vector<std::string>& generalMidiItems() const { return m_gmItems; }
    // Label and DLS number.
    const std::vector<std::pair<std::string, int>>& dlsItems() const { return m_dlsItems; }

private:
    KelMidiChannelRow& rowAt(int index) { return m_rows.at(static_cast<std::size_t>(index)); }
    void setDefaults(int index);
    void placeEditors();
    void hideEditors();
    int dlsItemOf(int number) const;
    // Sets the instrument text for a DLS kind and program, falling back to the first item.
    void dlsInstrument(KelMidiChannelRow& row, KelChannelCells& cells, int& kind, int& program);
    void store(KelMidiChannelRow& row, int kind, int program);
    bool levelEdited(bool volume, int value);

    bool& m_changed;
    Options m_options;
    KelDataVorsyn* m_copy = nullptr;
    const KelDlsInstrumentTable* m_table = nullptr;
    bool m_hasDls = false;
    int m_selected = -1;
    int m_previousBank = 0;
    std::array<KelMidiChannelRow, kRows> m_rows;
    std::array<KelChannelCells, kRows> m_cells;
    KelChannelEditors m_editors;
    std::vector<std::string> m_bankItems;
    std::vector<std::string> m_gmItems;
    std::vector<std::pair<std::string, int>> m_dlsItems;
};

}  // namespace kel::forge::midi
