/*
 * Keeps a working list of DLS banks and the ticks of the preset catalogue, and edits them on
 * behalf of a dialog. fill() takes the banks from the caller's entries, the operations change the
 * working list, and ok() writes the entries anew. Instrument numbers depend on the order of the
 * files, so removing or moving one first collects which channels play which instrument, then
 * changes the list, and then finds the new numbers by locale. What happened to each channel is
 * gathered in m_changes, while m_channels follows along with the programs now in force.
 */
#include "kelforgedls/DlsConfiguration.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/FileReplacement.h"
#include "kelforge/ModelError.h"
#include "kelforgedls/CPresetDLSInfo.h"
#include "kelforgedls/PresetDlsBanks.h"

namespace kel::forge::dls {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Patterns for formatText() and plain captions; an ampersand marks the letter of a button's
// shortcut.
const std::map<std::uint32_t, std::string>& dialogTexts() {
    static const std::map<std::uint32_t, std::string> texts = {
        {text::kAddFile, "&Add File"},
        {text::kRemoveFile, "Remo&ve File"},
        {text::kReplaceFile, "&Replace File"},
        {text::kExportFile, "&Export File"},
        {text::kMoveUp, "Move File &Up"},
        {text::kMoveDown, "Move File &Down"},
        {text::kCannotExport, "Sorry, '%s' cannot be exported."},
        {text::kCannotRemove, "Sorry, '%s' cannot be removed."},
        {text::kConfirmRemove, "Are you sure you want to remove the DLS file '%s'?"},
        {text::kCannotReplace, "Sorry, '%s' cannot be replaced."},
        {text::kConfirmReplace, "Are you sure you want to replace the DLS file '%s'?"},
        {text::kCorrupt,
         "Sorry, the DLS file structure is corrupt. Please use the original DLS authoring program to "
         "investigate."},
        {text::kPresetGroup, "Preset DLS file(s)"},
        {text::kCaption, "Select DLS file(s)"},
        {text::kUnusable,
         "Removing '%s' will cause the following DLS instrument(s) to be unusable:\n\n%s\n Do you wish to "
         "continue?"},
        {text::kChannelLine, "Channel %d has instrument '%s'.\n"},
    };
    return texts;
}

// Gives the bank as a fresh buffer. Callers hand this copy to renumberDlsInstruments(), so the
// bank itself keeps its own locales.
Bytes written(const DlsBank& bank) {
    Bytes bytes;
    bank.write(bytes);
    return bytes;
}

// Locale 1, 2, 5 with the name "Sitar" gives "MSB:001:LSB:002:P:005::Sitar". The buffer suffices
// for any three ints: 14 fixed characters, at most 33 for the numbers and the terminator make 48.
std::string description(const DlsLocale& locale, const std::string& name) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "MSB:%03d:LSB:%03d:P:%03d::", locale.bankMsb, locale.bankLsb,
                  locale.program);
    return numbers + name;
}

}  // namespace

// An id that is not one of the dialog's goes on to the catalogue, which returns an empty string if
// it does not know it either.
const std::string& dlsText(std::uint32_t id) {
    if (const auto found = dialogTexts().find(id); found != dialogTexts().end()) return found->second;
    return CPresetDLSInfo::text(id);
}

// Fills the placeholders in order; %s and %d are treated alike, as the arguments are strings
// already. The channel line with "3" and "Sitar" becomes "Channel 3 has instrument 'Sitar'." A
// placeholder without an argument vanishes and spare arguments are ignored. Inserted text is not
// scanned again, so a file name containing "%s" comes through unchanged.
std::string formatText(std::uint32_t id, std::initializer_list<std::string> args) {
    const std::string& pattern = id == text::kWaveTooLong ? modelText(id) : dlsText(id);
    std::string out;
    auto next = args.begin();
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern.compare(at, 2, "%s") == 0 || pattern.compare(at, 2, "%d") == 0) {
            if (next != args.end()) out += *next++;
            // Steps over the letter after the percent sign; the loop steps over the sign itself.
            ++at;
        } else {
            out += pattern[at];
        }
    }
    return out;
}

// Holds the entries by reference, so they have to outlive this object, but works on its own
// numbering and channel map. The lambda receives itself as an argument in order to recurse.
DlsConfiguration::DlsConfiguration(std::vector<std::unique_ptr<KelDlsEntry>>& entries, DlsDialogUi& ui,
                                   DlsNumberingList numbering, DlsChannelPrograms channels)
    : m_entries(entries), m_ui(ui), m_numbering(std::move(numbering)), m_channels(std::move(channels)) {
    // The catalogue as a tree of ticks, each item's children in alphabetical order.
    const CPresetDLSInfo catalogue;
    auto copy = [](auto& self, const PresetDlsNode& node, PresetItem* parent) -> std::unique_ptr<PresetItem> {
        auto item = std::make_unique<PresetItem>();
        item->text = node.name;
        item->id = node.resourceId;
        item->parent = parent;
        for (const auto& child : node.children) item->children.push_back(self(self, *child, item.get()));
        // Case does not count, and equal names keep the catalogue's order. Under Latin America
        // "Bandolim" thus moves ahead of "Banjo2". Only the owning pointers change place, so the
        // parent pointers stored in the children stay valid.
        std::stable_sort(item->children.begin(), item->children.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(
                a->text.begin(), a->text.end(), b->text.begin(), b->text.end(),
                [](char x, char y) { return std::tolower(x) < std::tolower(y); });
        });
        return item;
    };
    m_presetRoot = copy(copy, catalogue.root(), nullptr);
}

// Searches depth first below the root. Every group carries -1, so without the early return that id
// would yield the first group instead of nothing.
PresetItem* DlsConfiguration::findPreset(std::int32_t id) const {
    if (id == -1) return nullptr;
    auto find = [id](auto& self, PresetItem& item) -> PresetItem* {
        for (const auto& child : item.children) {
            if (child->id == id) return child.get();
            if (PresetItem* found = self(self, *child)) return found;
        }
        return nullptr;
    };
    return find(find, *m_presetRoot);
}

// Decided by the groups above the item, whose captions are compared with that of the game sounds.
// For "Dog Bark" the walk looks at "Animal" and then "Game Sounds"; the loop ends before the root,
// which has no parent.
bool DlsConfiguration::exportablePreset(const PresetItem& item) {
    for (const PresetItem* up = item.parent; up && up->parent; up = up->parent)
        if (up->text == dlsText(text::kGameSounds)) return true;
    return false;
}

// Parses both forms of each entry: data as the numbered bank and loadedData as the source. It adds
// to the lists without clearing them, so it is meant to run once.
void DlsConfiguration::fill() {
    for (const auto& entry : m_entries) {
        auto file = std::make_unique<DlsFileItem>();
        file->numbered = std::make_unique<DlsBank>(std::span<const std::uint8_t>(entry->data));
        file->source = std::make_unique<DlsBank>(entry->loadedData.span());
        file->name = entry->name;
        file->presetId = entry->presetId;
        PresetItem* preset = entry->presetId == -1 ? nullptr : findPreset(entry->presetId);
        // A bank that does not read stays in the resource as it is; so does a preset bank the
        // catalogue no longer has.
        if (!file->numbered->parse() || !file->source->parse(true) || (entry->presetId != -1 && !preset)) {
            // A copy, because ok() clears the entries before it puts these back.
            m_unreadable.push_back(std::make_unique<KelDlsEntry>(*entry));
            continue;
        }
        // A file keeps the word of its entry (a bank taken over from a Kel file may not leave
        // it); a preset bank's follows its place in the catalogue.
        file->exportable = entry->exportable != 0;
        if (preset) {
            file->exportable = exportablePreset(*preset);
            // The groups above, up to the root, are ticked along with the loaded entry.
            for (PresetItem* up = preset; up; up = up->parent) up->checked = true;
        }
        m_files.push_back(std::move(file));
    }
}

// Reads the whole file, or tells the user and returns nothing. Fewer bytes than the size asked for
// beforehand count as an error, while an empty file comes back as an empty buffer and is left to
// the parser.
std::optional<Bytes> DlsConfiguration::readFile(const std::string& path) {
    std::error_code error;
    const auto length = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    if (!error && in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (error || !in.is_open() || bytes.size() < length) {
        m_ui.tell(0, kIoError);
        return std::nullopt;
    }
    return bytes;
}

// Checks the bytes in three steps: the source parse, the numbered parse and the wave limit. The
// first failure is told to the user and gives null, so callers just return. sourceCorrupt replaces
// the message of the first step only. Name, preset id and export permission are left to the
// caller.
std::unique_ptr<DlsFileItem> DlsConfiguration::validated(std::span<const std::uint8_t> bytes,
                                                         const char* sourceCorrupt) {
    auto file = std::make_unique<DlsFileItem>();
    file->source = std::make_unique<DlsBank>(bytes);
    if (!file->source->parse(true)) {
        if (sourceCorrupt)
            m_ui.tell(0, sourceCorrupt);
        else
            m_ui.tell(text::kCorrupt, dlsText(text::kCorrupt));
        return nullptr;
    }
    file->numbered = std::make_unique<DlsBank>(bytes);
    if (!file->numbered->parse()) {
        m_ui.tell(text::kCorrupt, dlsText(text::kCorrupt));
        return nullptr;
    }
    if (!file->numbered->wavesWithinLimit()) {
        m_ui.tell(text::kWaveTooLong, formatText(text::kWaveTooLong, {}));
        return nullptr;
    }
    return file;
}

// Numbers all files from an empty list. The list is carried from one file to the next, so the
// result depends on their order.
void DlsConfiguration::rebuildNumbering() {
    m_numbering.entries.clear();
    for (const auto& file : m_files) {
        Bytes bytes = written(*file->source);
        renumberDlsInstruments(bytes, m_numbering);
    }
}

// Puts the bank last in the list. False means that it was refused and the user has already been
// told why.
bool DlsConfiguration::addBank(std::span<const std::uint8_t> bytes, const std::string& name) {
    auto file = validated(bytes, nullptr);
    if (!file) return false;
    file->name = name;
    m_files.push_back(std::move(file));
    rebuildNumbering();
    return true;
}

// A cancelled choice or a failed read ends here with the list unchanged. Only the last part of the
// path becomes the file's name.
void DlsConfiguration::add() {
    const std::optional<std::string> path = m_ui.openDlsFile();
    if (!path) return;
    const std::optional<Bytes> bytes = readFile(*path);
    if (!bytes) return;
    addBank(*bytes, std::filesystem::path(*path).filename().string());
}

// Writes the source bank, not the numbered one, so the exported file carries the instruments' own
// locales.
void DlsConfiguration::exportFile() {
    if (m_selected < 0) return;
    const DlsFileItem& file = *m_files[static_cast<std::size_t>(m_selected)];
    if (!file.exportable) {
        m_ui.tell(text::kCannotExport, formatText(text::kCannotExport, {file.name}));
        return;
    }
    const std::optional<std::string> path = m_ui.saveDlsFile(file.name);
    if (!path) return;
    const Bytes bytes = written(*file.source);
    try {
        // Whole or not at all: a failed write leaves the file that was there.
        kel::base::replaceFile(*path, bytes);
    } catch (const std::exception& error) {
        m_ui.tell(0, "Could not write '" + *path + "': " + error.what());
    }
}

// Finds the channels that play an instrument of the given file, which has to be a valid index.
// Yields one change per channel and appends a line for each to the text shown to the user. The
// unusable flag is just passed through to the changes.
DlsConfiguration::Changes DlsConfiguration::collect(std::size_t file, bool unusable,
                                                    std::string& text) const {
    DlsNumberingList fresh;
    // Marks where the file's own instruments start in the list. If the files before it have 3
    // instruments together, first is 3, and entry 4 is instrument 4 - 3 = 1 of this file.
    std::size_t first = 0;
    for (std::size_t i = 0; i <= file && i < m_files.size(); ++i) {
        first = fresh.entries.size();
        Bytes bytes = written(*m_files[i]->source);
        renumberDlsInstruments(bytes, fresh);
    }
    Changes changes;
    const DlsFileItem& item = *m_files[file];
    for (std::size_t k = first; k < fresh.entries.size(); ++k) {
        const auto& [locale, number] = fresh.entries[k];
        // Only numbers that the current numbering holds can stand for an instrument that a channel
        // plays.
        const bool known = std::any_of(m_numbering.entries.begin(), m_numbering.entries.end(),
                                       [n = number](const auto& entry) { return entry.number == n; });
        if (!known) continue;
        const std::string instrument = description(locale, item.source->instrumentName(k - first));
        for (const auto& [channel, program] : m_channels) {
            if (program != number) continue;
            const std::string line = formatText(text::kChannelLine, {std::to_string(channel), instrument});
            text += line;
            changes.push_back({locale, number, channel, unusable, false, -1, line});
        }
    }
    return changes;
}

// Records who plays what under the present order. It has to run before the list is changed, since
// the old numbers cannot be worked out from the new order.
DlsConfiguration::Changes DlsConfiguration::collectAll() const {
    Changes all;
    std::string unused;
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        Changes changes = collect(i, false, unused);
        all.insert(all.end(), changes.begin(), changes.end());
    }
    return all;
}

// Numbers the files as they now stand and looks up each change by its locale, which stays the same
// when a file moves. A change at number 7 whose locale now has 5 comes back with newNumber 5. One
// still at 7, or whose instrument is gone, is left out.
DlsConfiguration::Changes DlsConfiguration::renumbered(const Changes& changes) const {
    DlsNumberingList fresh;
    for (const auto& file : m_files) {
        Bytes bytes = written(*file->source);
        renumberDlsInstruments(bytes, fresh);
    }
    Changes out;
    for (DlsChannelChange change : changes) {
        // Of two instruments with the same locale, the later one.
        const auto found = std::find_if(fresh.entries.rbegin(), fresh.entries.rend(),
                                        [&](const auto& entry) { return entry.source == change.source; });
        if (found == fresh.entries.rend() || found->number == change.number) continue;
        change.renumbered = true;
        change.newNumber = found->number;
        out.push_back(change);
    }
    return out;
}

// Moves a channel only while it still plays the old number. Once a channel has gone from 7 to 5, a
// further change for 7 passes it by.
void DlsConfiguration::applyChanges(const Changes& changes) {
    for (const DlsChannelChange& change : changes)
        if (const auto channel = m_channels.find(change.channel);
            channel != m_channels.end() && channel->second == change.number)
            channel->second = change.newNumber;
}

// Keeps one record per channel where prepend() would add another. A known record takes over the
// new outcome but keeps its original number: 7 to 5 followed by 5 to 3 leaves a record of 7 to 3.
// Channels with an unusable instrument leave m_channels, so later calls of collect() no longer
// report them.
void DlsConfiguration::merge(const Changes& changes) {
    for (const DlsChannelChange& change : changes) {
        const auto known = std::find_if(m_changes.begin(), m_changes.end(),
                                        [&](const auto& c) { return c.channel == change.channel; });
        if (known == m_changes.end()) {
            m_changes.insert(m_changes.begin(), change);
            continue;
        }
        known->unusable = change.unusable;
        known->renumbered = change.renumbered;
        known->newNumber = change.newNumber;
        if (change.unusable) m_channels.erase(change.channel);
    }
    // Also covers the records inserted above, which skipped the erase in the loop.
    for (const DlsChannelChange& change : m_changes)
        if (change.unusable) m_channels.erase(change.channel);
}

// Adds the records without looking for the same channel. Each goes to the front, so the batch ends
// up in reverse order.
void DlsConfiguration::prepend(const Changes& changes) {
    for (const DlsChannelChange& change : changes) m_changes.insert(m_changes.begin(), change);
}

// Expects a valid index. References into the list's item are dead afterwards, so callers finish
// with the file's name before this call.
void DlsConfiguration::erase(std::size_t file) {
    m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(file));
    // The next file, else the previous one.
    const int count = static_cast<int>(m_files.size());
    // Of three files, erasing index 0 leaves 0 selected and erasing index 2 selects 1; when the
    // last file goes, the selection is -1.
    m_selected = count == 0 ? -1 : std::min(static_cast<int>(file), count - 1);
}

// Asks with the list of affected channels if there are any, else with a plain question. A file
// that may not be exported may not be removed here either.
void DlsConfiguration::remove() {
    if (m_selected < 0) return;
    const auto index = static_cast<std::size_t>(m_selected);
    const DlsFileItem& file = *m_files[index];
    if (!file.exportable) {
        m_ui.tell(text::kCannotRemove, formatText(text::kCannotRemove, {file.name}));
        return;
    }
    if (file.presetId != -1) {
        // A preset bank is unloaded through its catalogue entry, whose tick goes with it.
        PresetItem* item = findPreset(file.presetId);
        if (item && unload(*item) == Unload::Unloaded) item->checked = false;
        return;
    }
    std::string lines;
    const Changes changes = collect(index, true, lines);
    const bool yes = changes.empty()
                         ? m_ui.ask(text::kConfirmRemove, formatText(text::kConfirmRemove, {file.name}))
                         : m_ui.ask(text::kUnusable, formatText(text::kUnusable, {file.name, lines}));
    if (!yes) return;
    // Comes before collectAll(), so that the channels of the file being removed are already gone
    // and are not renumbered.
    merge(changes);
    // The order counts: collect under the old list, erase, then compare with the new numbering.
    const Changes all = collectAll();
    erase(index);
    if (!all.empty()) {
        const Changes moved = renumbered(all);
        applyChanges(moved);
        merge(moved);
    }
}

// Refuses preset banks, which come and go by their ticks alone. The new bank is inserted at the
// index of the old one, so the files around it keep their order.
void DlsConfiguration::replace() {
    if (m_selected < 0) return;
    const auto index = static_cast<std::size_t>(m_selected);
    const DlsFileItem& file = *m_files[index];
    if (!file.exportable || file.presetId != -1) {
        m_ui.tell(text::kCannotReplace, formatText(text::kCannotReplace, {file.name}));
        return;
    }
    std::string lines;
    const Changes changes = collect(index, true, lines);
    const bool yes = changes.empty()
                         ? m_ui.ask(text::kConfirmReplace, formatText(text::kConfirmReplace, {file.name}))
                         : m_ui.ask(text::kUnusable, formatText(text::kUnusable, {file.name, lines}));
    if (!yes) return;
    prepend(changes);
    const std::optional<std::string> path = m_ui.openDlsFile();
    if (!path) return;
    m_ui.setWaitCursor(true);
    m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(index));
    m_selected = -1;
    if (const std::optional<Bytes> bytes = readFile(*path)) {
        if (auto replacement = validated(*bytes, kCorruptRiff)) {
            replacement->name = std::filesystem::path(*path).filename().string();
            m_files.insert(m_files.begin() + static_cast<std::ptrdiff_t>(index), std::move(replacement));
            m_selected = static_cast<int>(index);
        }
    }
    m_ui.setWaitCursor(false);
}

// The target index refers to the list after the file has been taken out. Moving B from 1 to 2 in
// A, B, C gives A, C first and then A, C, B. The selection goes with the file, and the affected
// channels get their new numbers.
void DlsConfiguration::move(std::size_t from, std::size_t to) {
    const Changes all = collectAll();
    auto file = std::move(m_files[from]);
    m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(from));
    m_files.insert(m_files.begin() + static_cast<std::ptrdiff_t>(to), std::move(file));
    m_selected = static_cast<int>(to);
    if (!all.empty()) {
        const Changes moved = renumbered(all);
        applyChanges(moved);
        merge(moved);
    }
}

// The test covers both no selection (-1) and the first file (0).
void DlsConfiguration::moveUp() {
    if (m_selected > 0) move(static_cast<std::size_t>(m_selected), static_cast<std::size_t>(m_selected - 1));
}

void DlsConfiguration::moveDown() {
    // The first half is needed because -1 + 1 = 0 would pass the second.
    if (m_selected >= 0 && m_selected + 1 < static_cast<int>(m_files.size()))
        move(static_cast<std::size_t>(m_selected), static_cast<std::size_t>(m_selected + 1));
}

// Takes a preset's bank out of the list. An item without a loaded bank counts as unloaded, so a
// caller can untick it freely. The user is asked only if a channel plays one of its instruments; a
// refusal leaves everything as it was.
DlsConfiguration::Unload DlsConfiguration::unload(const PresetItem& item) {
    // Files that are not presets carry -1 as well, so a group would otherwise match the first of
    // them.
    if (item.id == -1) return Unload::Unloaded;
    const auto found = std::find_if(m_files.begin(), m_files.end(),
                                    [&](const auto& file) { return file->presetId == item.id; });
    if (found == m_files.end()) return Unload::Unloaded;
    const auto index = static_cast<std::size_t>(found - m_files.begin());
    std::string lines;
    const Changes changes = collect(index, true, lines);
    if (!changes.empty()) {
        if (!m_ui.ask(text::kUnusable, formatText(text::kUnusable, {(*found)->name, lines})))
            return Unload::Refused;
        merge(changes);
    }
    const Changes all = collectAll();
    erase(index);
    if (!all.empty()) {
        const Changes moved = renumbered(all);
        applyChanges(moved);
        merge(moved);
    }
    return Unload::Unloaded;
}

// Appends the bank of a catalogue entry under the entry's name. Groups and ids without a resource
// are passed over silently.
void DlsConfiguration::load(const PresetItem& item) {
    if (item.id == -1) return;
    const std::span<const std::uint8_t> resource = presetDlsResource(item.id);
    if (resource.empty()) return;
    const Bytes bytes(resource.begin(), resource.end());
    auto file = validated(bytes, nullptr);
    if (!file) return;
    file->name = item.text;
    file->presetId = item.id;
    file->exportable = exportablePreset(item);
    m_files.push_back(std::move(file));
}

// Sets the tick and loads or unloads the bank; for a group it does so for each child in turn. A
// refusal ticks that entry and its ancestors again, while the siblings after it are still
// unloaded.
void DlsConfiguration::applyTick(PresetItem& item, bool checked) {
    // Read before the tick is overwritten, since it decides whether there is anything to load.
    const bool was = item.checked;
    item.checked = checked;
    if (!item.children.empty()) {
        for (const auto& child : item.children) applyTick(*child, checked);
        return;
    }
    // An entry is loaded once: ticking a group over an entry already ticked loads nothing more.
    if (checked && !was) {
        load(item);
    } else if (!checked && unload(item) == Unload::Refused) {
        for (PresetItem* up = &item; up; up = up->parent) up->checked = true;
    }
}

// Ticking marks the groups above as well; unticking leaves their marks alone, as other entries may
// still be loaded.
void DlsConfiguration::presetToggled(PresetItem& item, bool checked) {
    if (checked)
        for (PresetItem* up = item.parent; up; up = up->parent) up->checked = true;
    applyTick(item, checked);
}

// Replaces the caller's entries by the working list. Each gets the renumbered bank as data and the
// source as loadedData, the same pair that fill() reads.
void DlsConfiguration::ok() {
    m_ui.setWaitCursor(true);
    const Changes all = collectAll();
    if (!all.empty()) prepend(renumbered(all));
    m_entries.clear();
    // The loop below adds each file's instruments to this list, so it has to start empty.
    m_numbering.entries.clear();
    for (const auto& file : m_files) {
        auto entry = std::make_unique<KelDlsEntry>();
        entry->flag = 0;
        entry->name = file->name;
        Bytes source = written(*file->source);
        DlsBank numbered(source);
        numbered.parse();
        numbered.write(entry->data);
        renumberDlsInstruments(entry->data, m_numbering);
        // Moved only now, after the numbered bank made from these bytes has been written.
        entry->loadedData = std::move(source);
        entry->exportable = file->exportable ? 1 : 0;
        entry->presetId = file->presetId;
        m_entries.push_back(std::move(entry));
    }
    // Banks that did not read go back as they came, after the others.
    for (auto& entry : m_unreadable) m_entries.push_back(std::move(entry));
    // The pointers were moved out above and are null, so they must not stay listed.
    m_unreadable.clear();
    m_ui.setWaitCursor(false);
}

// Gives "flute.dls :: Solo" for a bank named "Solo", with a fixed text in place of an empty bank
// name.
std::string DlsConfiguration::fileText(const DlsFileItem& file) {
    const std::string bankName = file.numbered->bankName();
    return file.name + " :: " + (bankName.empty() ? std::string(kNoFileInformation) : bankName);
}

// Shows the source locale without padding, as in "MSB:1 LSB:2 P:5 Sitar". For a preset, the
// catalogue's name stands in place of the instrument's own.
std::string DlsConfiguration::instrumentText(const DlsFileItem& file, std::size_t index) {
    const DlsBank& bank = *file.source;
    return "MSB:" + std::to_string(bank.bankMsb(index)) + " LSB:" + std::to_string(bank.bankLsb(index)) +
           " P:" + std::to_string(bank.program(index)) + " " +
           (file.presetId == -1 ? bank.instrumentName(index) : file.name);
}

}  // namespace kel::forge::dls
