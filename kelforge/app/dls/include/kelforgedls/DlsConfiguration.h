#pragma once
// The bookkeeping of the DLS configuration dialog, without widgets: the DLS files of one MIDI
// resource in bank order, each with the bank as added and the bank as played; the preset catalogue
// with its ticks; and the MIDI channels that play DLS instruments. DLS instruments are addressed by
// their running number over all banks of the resource, so every change to the list of files may
// take an instrument from a channel or give it another number: each operation records what
// happened to the channels in the change list, which the caller applies after OK.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelforge/DlsBank.h"
#include "kelforge/DlsNumbering.h"
#include "kelforge/KelDataVorsyn.h"

namespace kel::forge::dls {

// The dialog's texts.
namespace text {
inline constexpr std::uint32_t kAddFile = 62400;
inline constexpr std::uint32_t kRemoveFile = 62401;
inline constexpr std::uint32_t kReplaceFile = 62402;
inline constexpr std::uint32_t kExportFile = 62403;
inline constexpr std::uint32_t kMoveUp = 62404;
inline constexpr std::uint32_t kMoveDown = 62405;
inline constexpr std::uint32_t kCannotExport = 62406;
inline constexpr std::uint32_t kWaveTooLong = 62407;
inline constexpr std::uint32_t kCannotRemove = 62408;
inline constexpr std::uint32_t kConfirmRemove = 62409;
inline constexpr std::uint32_t kCannotReplace = 62410;
inline constexpr std::uint32_t kConfirmReplace = 62411;
inline constexpr std::uint32_t kCorrupt = 62412;
inline constexpr std::uint32_t kPresetGroup = 62417;
inline constexpr std::uint32_t kCaption = 62420;
inline constexpr std::uint32_t kUnusable = 65151;
inline constexpr std::uint32_t kChannelLine = 65152;
}  // namespace text

// The text of one of the dialog's ids (and of the catalogue's); empty for another id.
const std::string& dlsText(std::uint32_t id);
// The text of id with each "%s" replaced by the next of args (args are not read as formats).
std::string formatText(std::uint32_t id, std::initializer_list<std::string> args);

inline constexpr char kIoError[] = "I/O Error";
inline constexpr char kCorruptRiff[] = "ERROR: Corrupt RIFF file structure.";
inline constexpr char kNoFileInformation[] = "No File Information";

// Channel (1-16) to program, for the channels whose bank is a DLS bank.
using DlsChannelPrograms = std::map<int, int>;

struct DlsChannelChange {
    DlsLocale source;  // of the instrument the channel played
    int number = 0;    // the program the channel played
    int channel = 0;   // 1-16
    bool unusable = false;
    bool renumbered = false;
    int newNumber = -1;       // when renumbered
    std::string description;  // the line that announced the change
    bool operator==(const DlsChannelChange&) const = default;
};

// What the dialog shows and asks; the dialog implements it with its widgets, tests script it.
class DlsDialogUi {
public:
    virtual ~DlsDialogUi() = default;
    // An OK box; id 0 for a text that has none.
    virtual void tell(std::uint32_t id, const std::string& text) = 0;
    // A Yes/No box; true for Yes.
    virtual bool ask(std::uint32_t id, const std::string& text) = 0;
    // A DLS file to read; nullopt when cancelled.
    virtual std::optional<std::string> openDlsFile() = 0;
    // Where to write a DLS file, starting from proposal; nullopt when cancelled.
    virtual std::optional<std::string> saveDlsFile(const std::string& proposal) = 0;
    virtual void setWaitCursor(bool on) = 0;
};

// One listed DLS file.
struct DlsFileItem {
    std::unique_ptr<DlsBank> numbered;  // parsed with the bank rule
    std::unique_ptr<DlsBank> source;    // as added, locales kept
    std::string name;
    bool exportable = true;
    std::int32_t presetId = -1;  // -1: a file the user added
};

// One item of the preset tree.
struct PresetItem {
    std::string text;
    std::int32_t id = -1;  // -1: the root and the groups
    bool checked = false;
    PresetItem* parent = nullptr;
    std::vector<std::unique_ptr<PresetItem>> children;
};

class DlsConfiguration {
public:
    // Over the working copy of the resource's DLS entries, which ok() rewrites; the caller's
    // numbering list and channel table.
    DlsConfiguration(std::vector<std::unique_ptr<KelDlsEntry>>& entries, DlsDialogUi& ui,
                     DlsNumberingList numbering = {}, DlsChannelPrograms channels = {});

    // Lists the entries' banks, ticking the catalogue items of the preset ones. An entry whose
    // banks do not read (or whose preset the catalogue lacks) is kept aside, unchanged by ok().
    void fill();

    // The operations, on the selected file where they need one.
    void add();
    void exportFile();
    void remove();
    void replace();
    void moveUp();
    void moveDown();
    // The user changed the tick of item to checked.
    void presetToggled(PresetItem& item, bool checked);
    // Rewrites the entry list; the results are then numbering() and changes().
    void ok();

    // Adds bytes as Add does under name; false (after the message) when they are no valid bank.
    bool addBank(std::span<const std::uint8_t> bytes, const std::string& name);

    const std::vector<std::unique_ptr<DlsFileItem>>& files() const { return m_files; }
    // The entries whose banks do not read, shown greyed after the files.
    const std::vector<std::unique_ptr<KelDlsEntry>>& unreadable() const { return m_unreadable; }
    // Index into files(), or -1.
    int selected() const { return m_selected; }
    void select(int index) {
        m_selected = index >= 0 && index < static_cast<int>(m_files.size()) ? index : -1;
    }
    PresetItem& presetRoot() { return *m_presetRoot; }
    // The item of a catalogued resource; null when there is none.
    PresetItem* findPreset(std::int32_t id) const;

    const DlsChannelPrograms& channels() const { return m_channels; }
    // Newest first.
    const std::vector<DlsChannelChange>& changes() const { return m_changes; }
    const DlsNumberingList& numbering() const { return m_numbering; }

    // The file item's text and its instruments' texts.
    static std::string fileText(const DlsFileItem& file);
    static std::string instrumentText(const DlsFileItem& file, std::size_t index);

private:
    using Changes = std::vector<DlsChannelChange>;
    enum class Unload { Unloaded, Refused };

    std::unique_ptr<DlsFileItem> validated(std::span<const std::uint8_t> bytes, const char* sourceCorrupt);
    void rebuildNumbering();
    Changes collect(std::size_t file, bool unusable, std::string& text) const;
    Changes collectAll() const;
    Changes renumbered(const Changes& changes) const;
    void applyChanges(const Changes& changes);
    void merge(const Changes& changes);
    void prepend(const Changes& changes);
    void erase(std::size_t file);
    void move(std::size_t from, std::size_t to);
    Unload unload(const PresetItem& item);
    void load(const PresetItem& item);
    void applyTick(PresetItem& item, bool checked);
    static bool exportablePreset(const PresetItem& item);
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path);

    std::vector<std::unique_ptr<KelDlsEntry>>& m_entries;
    DlsDialogUi& m_ui;
    DlsNumberingList m_numbering;
    DlsChannelPrograms m_channels;
    std::vector<DlsChannelChange> m_changes;
    std::vector<std::unique_ptr<DlsFileItem>> m_files;
    std::vector<std::unique_ptr<KelDlsEntry>> m_unreadable;
    int m_selected = -1;
    std::unique_ptr<PresetItem> m_presetRoot;
};

}  // namespace kel::forge::dls
