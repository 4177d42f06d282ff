/*
 * Keeps the 16 channel rows of the dialog in step with the song's program, bank, volume and pan
 * events. A row holds the numbers and pointers to its events at time 0, while a parallel cell
 * holds the texts and the HQ tick, and m_editors says which editors lie over the selected row.
 * Rows are created first, then the DLS items are filled, then the events are added, because event
 * texts look up DLS names. Edits go through store or levelEdited straight into the events, so the
 * tracks must outlive the rows, and they raise the owner's changed flag.
 */
#include "kelforgemidi/KelChannelList.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "kelforge/MidiNames.h"

namespace kel::forge::midi {

namespace {

constexpr int kTypeProgram = model::KelEvent::kTypeChannelChange1;
constexpr int kTypeBank = kTypeProgram + 1;
constexpr int kTypeVolume = kTypeProgram + 2;
constexpr int kTypePan = kTypeProgram + 3;
// These are arguments for setChannelChangeType, not event types: volume is offset 2 among the
// types above but 3 here.
constexpr int kChangeVolume = 3;
constexpr int kChangePan = 4;
constexpr int kDefaultVolume = 50;
constexpr int kDefaultPan = 32;

// Kind 6 covers DLS numbers 0 to 63 and kind 7 numbers 64 to 127, so the number is program plus 64
// for kind 7.
bool isDls(int kind) {
    return kind == 6 || kind == 7;
}
// Kinds 2 and 4 are the lower 64 programs, 3 and 5 the upper 64. Kinds 4 and 5 are the HQ ones.
bool isGeneralMidi(int kind) {
    return kind >= 2 && kind <= 5;
}
// Kind 62 is the HQ drum kit and 63 the other one.
bool isDrums(int kind) {
    return kind == 62 || kind == 63;
}

}  // namespace

std::string enterIntegerBetween(int low, int high) {
    return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

// Tells text that is no integer from an integer out of range, each with its own message. " 12 "
// gives 12, "12a" and blank text ask for an integer, and a number too long for int gets the range
// message. On success the message is cleared.
std::optional<int> readInteger(const std::string& text, int low, int high, std::string& message) {
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    int value = 0;
    if (begin == std::string::npos) {
        message = kEnterInteger;
        return std::nullopt;
    }
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    // std::from_chars takes a minus sign but no plus sign.
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // Stopping before last means stray characters. An overflowing number is let through here
    // because from_chars still consumes all its digits, and the next test gives it the range
    // message.
    if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        message = kEnterInteger;
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range || value < low || value > high) {
        message = enterIntegerBetween(low, high);
        return std::nullopt;
    }
    message.clear();
    return value;
}

// Reads the first two and the last two characters, so "0510" gives 5 and 10. An id shorter than
// four characters gives 0 and 0, and a pair that does not start with a digit leaves its part 0.
std::pair<int, int> parseVersionId(const std::string& id) {
    const auto number = [&](std::size_t at) {
        if (id.size() < 4) return 0;
        int value = 0;
        std::from_chars(id.data() + at, id.data() + at + 2, value);
        return value;
    };
    return {number(0), id.size() < 4 ? 0 : number(id.size() - 2)};
}

KelChannelList::Options KelChannelList::optionsFor(const std::string& versionId, int settingsMajor,
                                                   int settingsMinor) {
    const auto [major, minor] = parseVersionId(versionId);
    Options options;
    options.hqColumn = major > 5 || (major == 5 && minor > 9) || (settingsMajor == 5 && settingsMinor > 9);
    options.bankEditing = settingsMajor > 4;
    options.dlsBank = settingsMajor > 5 || settingsMinor >= 30;
    return options;
}

KelChannelList::KelChannelList(bool& changed, Options options) : m_changed(changed), m_options(options) {}

// The fresh row also lets go of the event pointers of the old one, so edits no longer reach those
// events.
void KelChannelList::setDefaults(int index) {
    KelMidiChannelRow& row = rowAt(index);
    row = KelMidiChannelRow{};
    row.channel = index;
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(index));
    cells.channel = std::to_string(index + 1);
    cells.volume = std::to_string(kDefaultVolume);
    cells.pan = std::to_string(kDefaultPan);
    cells.bank = getBankName(0);
    cells.instrument = getInstrumentName(0, 0);
    cells.checked = false;
}

void KelChannelList::createRows() {
    for (int i = 0; i < kRows; ++i) setDefaults(i);
    m_bankItems.clear();
    if (m_options.bankEditing) {
        // The order is fixed: 0 General MIDI, 1 drums, 2 DLS. bankChosen, placeEditors and
        // applyChannelChange use these positions as numbers.
        m_bankItems = {getBankName(2), getBankName(62)};
        if (m_options.dlsBank) m_bankItems.push_back(getBankName(6));
    }
    m_gmItems.clear();
    // Gives 128 items in which the position is the program, plus 64 for the upper bank.
    // generalMidiChosen splits it again, so item 70 is program 6 of the upper half.
    for (int bank : {2, 3})
        for (int program = 0; program < 64; ++program) m_gmItems.push_back(getInstrumentName(bank, program));
    hideEditors();
}

// Keeps the table's address for later lookups, so the table must outlive its use here. A null
// table leaves no DLS items, and bankChosen then refuses the DLS bank.
void KelChannelList::fillDlsBox(const KelDlsInstrumentTable* table) {
    m_table = table;
    m_hasDls = false;
    m_dlsItems.clear();
    if (!table) return;
    for (int n = 0; n < KelDlsInstrumentTable::kEntries; ++n) {
        std::string label;
        if (table->lookup(n < 64 ? 6 : 7, n, label)) {
            // Unused numbers are skipped, so an item's position is not its DLS number and the
            // number is stored beside the label. With numbers 0, 5 and 70 in use, 70 is item 2.
            m_dlsItems.emplace_back(label, n);
            m_hasDls = true;
        }
    }
}

void KelChannelList::addChannelEvent(std::array<int, 4>& trackBanks, int track,
                                     model::KelEventChannelChange& event) {
    // Four channels to a track: channel 3 of track 2 is row 11. Events that fall outside the rows
    // are ignored.
    const int index = 4 * track + event.getChannel();
    if (track < 0 || index < 0 || index >= kRows) return;
    KelMidiChannelRow& row = rowAt(index);
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(index));
    const int type = event.getType();
    const int value = event.getValue();
    // Runs before the time test below, so bank events anywhere in the song set the HQ state and
    // the last one read wins. Kinds 6 and 7 do not touch it here.
    if (type == kTypeBank) {
        if (value == 2 || value == 3 || value == 63) row.storedHq = cells.checked = false;
        if (value == 4 || value == 5 || value == 62) row.storedHq = cells.checked = true;
    }
    // The row shows and edits the song's starting values; later changes stay out of it.
    if (event.getTime() != 0) return;
    switch (type) {
        case kTypeProgram:
            row.programEvent = &event;
            row.program = value;
            // The name is made with the kind read so far, so a channel's bank event has to come
            // before its program event in the track.
            if (isGeneralMidi(row.kind) || isDrums(row.kind)) {
                cells.instrument = getInstrumentName(row.kind, value);
            } else if (isDls(row.kind)) {
                std::string label;
                cells.instrument = m_table && m_table->lookup(row.kind, value, label) ? label : kNotFound;
            } else {
                cells.instrument.clear();
            }
            break;
        case kTypeBank:
            row.bankEvent = &event;
            row.kind = value;
            cells.bank = getBankName(value);
            // storedHq may still differ from the tick here. applyHqChanges may then visit the row,
            // but otherPool returns DLS banks unchanged.
            if (isDls(value)) cells.checked = true;
            trackBanks[static_cast<std::size_t>(event.getChannel())] = value;
            break;
        case kTypeVolume:
            row.volumeEvent = &event;
            row.volume = value;
            cells.volume = std::to_string(value);
            break;
        case kTypePan:
            row.panEvent = &event;
            row.pan = value;
            cells.pan = std::to_string(value);
            break;
        default:
            break;
    }
}

// Unlike createRows this keeps the box items and the selection, and fits the editors to the
// emptied row.
void KelChannelList::resetRows() {
    for (int i = 0; i < kRows; ++i) setDefaults(i);
    placeEditors();
}

// Fits the ticks to the polyphony mode. Mode 7 ticks all rows, mode 0 clears them, and any other
// value, -1 included, ticks just the DLS rows. False comes back only for mode 0 with apply off
// while a DLS row exists; nothing has changed then, and finish uses the answer to offer another
// mode.
bool KelChannelList::applyPolyphonyMode(int mode, bool apply) {
    if (mode == 7) {
        for (KelChannelCells& cells : m_cells) cells.checked = true;
        return true;
    }
    if (mode == 0) {
        if (!apply &&
            std::any_of(m_rows.begin(), m_rows.end(), [](const auto& row) { return isDls(row.kind); }))
            return false;
        for (KelChannelCells& cells : m_cells) cells.checked = false;
        return true;
    }
    for (int i = 0; i < kRows; ++i) {
        if (!isDls(rowAt(i).kind)) continue;
        // Setting both sides keeps hqChanged false for DLS rows, whose bank has no counterpart in
        // the other pool.
        rowAt(i).storedHq = true;
        m_cells.at(static_cast<std::size_t>(i)).checked = true;
    }
    return true;
}

// Compares the tick with the state the song's bank events gave. Without the HQ column it stays
// false, so the song's pools are left alone.
bool KelChannelList::hqChanged(int index) const {
    if (!m_options.hqColumn || index < 0 || index >= kRows) return false;
    return m_cells.at(static_cast<std::size_t>(index)).checked != row(index).storedHq;
}

int KelChannelList::dlsItemOf(int number) const {
    for (std::size_t i = 0; i < m_dlsItems.size(); ++i)
        if (m_dlsItems[i].second == number) return static_cast<int>(i);
    return -1;
}

// Sets the instrument text and, when the wanted number is not in the list, moves kind and program
// to the first item. If that item is number 70, the caller gets kind 7 and program 6. With an
// empty list both stay as they were and the text says not found.
void KelChannelList::dlsInstrument(KelMidiChannelRow&, KelChannelCells& cells, int& kind, int& program) {
    const int number = program + (kind == 7 ? 64 : 0);
    int item = dlsItemOf(number);
    if (item < 0 && !m_dlsItems.empty()) {
        item = 0;
        const int n = m_dlsItems.front().second;
        kind = n < 64 ? 6 : 7;
        program = n % 64;
    }
    cells.instrument = item < 0 ? std::string(kNotFound) : m_dlsItems[static_cast<std::size_t>(item)].first;
}

// Writes row and events together so that the two cannot drift apart; a missing event is passed
// over.
void KelChannelList::store(KelMidiChannelRow& row, int kind, int program) {
    row.kind = kind;
    row.program = program;
    if (row.bankEvent) row.bankEvent->setValue(kind);
    if (row.programEvent) row.programEvent->setValue(program);
}

// The channel counts from 1 here, the rows from 0. A row lacking its bank or program event is left
// as it is, since the new values could not be stored in the song.
void KelChannelList::applyChannelChange(int channel, int kind, int program) {
    const int index = channel - 1;
    if (index < 0 || index >= kRows) return;
    KelMidiChannelRow& row = rowAt(index);
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(index));
    if (!row.bankEvent || !row.programEvent) return;
    int bankIndex = 0;
    if (isDls(kind)) {
        row.storedHq = cells.checked = true;
        bankIndex = 2;
    } else if (isDrums(kind)) {
        bankIndex = 1;
    }
    m_changed = true;
    // The item list may be shorter than bankIndex, for it is empty without bank editing and has no
    // DLS item before 5.30.
    cells.bank = bankIndex < static_cast<int>(m_bankItems.size())
                     ? m_bankItems[static_cast<std::size_t>(bankIndex)]
                     : getBankName(kind);
    // The upper half is carried by the kind, so the program is brought into 0 to 63: 70 becomes 6.
    program &= 63;
    if (isGeneralMidi(kind)) {
        // Kinds 3 and 5 play the upper half of the General MIDI programs.
        cells.instrument =
            m_gmItems.at(static_cast<std::size_t>(program + (kind == 3 || kind == 5 ? 64 : 0)));
    } else if (isDls(kind)) {
        dlsInstrument(row, cells, kind, program);
    } else {
        cells.instrument = kNoSelection;
    }
    // Comes after dlsInstrument, which may have replaced kind and program.
    store(row, kind, program);
    placeEditors();
}

void KelChannelList::select(int index) {
    m_selected = index >= 0 && index < kRows ? index : -1;
    if (m_selected < 0)
        hideEditors();
    else
        placeEditors();
}

// Modes 0 and 7 and a DLS bank overrule the user's click. storedHq stays as it was, which is how
// hqChanged later finds the difference.
void KelChannelList::checkToggled(int index, bool checked, int mode) {
    if (index < 0 || index >= kRows) return;
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(index));
    cells.checked = checked;
    if (mode == 0)
        cells.checked = false;
    else if (mode == 7 || isDls(row(index).kind))
        cells.checked = true;
}

void KelChannelList::hideEditors() {
    // The bank selection outlives the hiding; everything else returns to its defaults.
    const int bankSelection = m_editors.bankSelection;
    m_editors = KelChannelEditors{};
    m_editors.bankSelection = bankSelection;
}

// Builds the state from the selected row alone, so it must run again whenever that row's kind,
// program or events change. A field not set below falls back to its default.
void KelChannelList::placeEditors() {
    if (m_selected < 0) {
        hideEditors();
        return;
    }
    const KelMidiChannelRow& r = row(m_selected);
    KelChannelEditors editors;
    editors.bank = r.bankEvent && m_options.bankEditing;
    editors.bankSelection = isDrums(r.kind) ? 1 : isDls(r.kind) ? 2 : 0;
    // Remembered for bankChosen, which puts the box back to it when the DLS bank is refused.
    if (editors.bank) m_previousBank = editors.bankSelection;
    if (r.programEvent) {
        if (isGeneralMidi(r.kind)) {
            // The items were named with banks 2 and 3, so a row of kind 4 or 5 finds its item only
            // if its name is the same text. Otherwise the index is -1.
            const std::string name = getInstrumentName(r.kind, r.program);
            const auto found = std::find(m_gmItems.begin(), m_gmItems.end(), name);
            editors.generalMidi = true;
            editors.generalMidiIndex =
                found == m_gmItems.end() ? -1 : static_cast<int>(found - m_gmItems.begin());
        } else if (isDls(r.kind) && m_table && !m_dlsItems.empty()) {
            editors.dls = true;
            // A number missing from the list shows the first item; the row itself is not changed
            // by this.
            editors.dlsIndex = std::max(0, dlsItemOf(r.program + (r.kind == 7 ? 64 : 0)));
        }
    }
    editors.volume = editors.pan = r.bankEvent != nullptr;
    m_editors = editors;
}

// Turns the box position into a bank kind, keeping the program where the new bank has it. The row
// needs both events, or nothing happens.
void KelChannelList::bankChosen(int selection) {
    if (m_selected < 0) return;
    KelMidiChannelRow& row = rowAt(m_selected);
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(m_selected));
    if (!row.bankEvent || !row.programEvent) return;
    int kind = row.kind;
    int program = row.program;
    switch (selection) {
        case 0:
            // Coming from DLS the half and the pool are kept: kind 7 with HQ stored becomes 5,
            // without it 3. From any other kind the result is 2.
            kind = row.kind == 6 ? (row.storedHq ? 4 : 2) : row.kind == 7 ? (row.storedHq ? 5 : 3) : 2;
            break;
        case 1:
            kind = row.storedHq ? 62 : 63;
            break;
        case 2:
            // Leaves before the changed flag is raised, so a refused choice does not mark the song
            // as edited.
            if (!m_hasDls) {
                m_editors.bankSelection = m_previousBank;
                return;
            }
            // An upper-half row stays in the upper half: kind 5 with program 10 asks for DLS
            // number 74. dlsInstrument falls back to the first item if that number is unused.
            kind = row.kind == 3 || row.kind == 5 ? 7 : 6;
            row.storedHq = cells.checked = true;
            break;
        default:
            return;
    }
    m_changed = true;
    if (selection < static_cast<int>(m_bankItems.size()))
        cells.bank = m_bankItems[static_cast<std::size_t>(selection)];
    if (kind == 2 || kind == 4)
        cells.instrument = m_gmItems.at(static_cast<std::size_t>(program & 63));
    else if (kind == 3 || kind == 5)
        cells.instrument = m_gmItems.at(static_cast<std::size_t>((program & 63) + 64));
    else if (isDls(kind))
        dlsInstrument(row, cells, kind, program);
    else if (isDrums(kind))
        cells.instrument = getInstrumentName(kind, program);
    else
        cells.instrument = kNoSelection;
    store(row, kind, program);
    placeEditors();
}

// Splits the item into half and program and takes the pool from storedHq. Item 70 with HQ stored
// gives kind 5 and program 6.
void KelChannelList::generalMidiChosen(int index) {
    if (m_selected < 0 || index < 0 || index >= static_cast<int>(m_gmItems.size())) return;
    KelMidiChannelRow& row = rowAt(m_selected);
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(m_selected));
    const int program = index % 64;
    const int kind = (index >= 64 ? 1 : 0) + (row.storedHq ? 4 : 2);
    // Choosing the current instrument again must not mark the song as changed.
    if (kind == row.kind && program == row.program) return;
    m_changed = true;
    store(row, kind, program);
    cells.bank = getBankName(kind);
    cells.instrument = getInstrumentName(kind, program);
}

void KelChannelList::dlsChosen(int index) {
    if (m_selected < 0 || index < 0 || index >= static_cast<int>(m_dlsItems.size())) return;
    KelMidiChannelRow& row = rowAt(m_selected);
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(m_selected));
    const int n = m_dlsItems[static_cast<std::size_t>(index)].second;
    m_changed = true;
    // The DLS number is split the same way, so 70 is stored as kind 7 with program 6.
    store(row, n < 64 ? 6 : 7, n % 64);
    cells.instrument = m_dlsItems[static_cast<std::size_t>(dlsItemOf(n))].first;
}

bool KelChannelList::volumeEdited(int value) {
    return levelEdited(true, value);
}

bool KelChannelList::panEdited(int value) {
    return levelEdited(false, value);
}

// False means there is no selected row or the value is out of range, and nothing has changed. True
// also covers the case where no event was needed.
bool KelChannelList::levelEdited(bool volume, int value) {
    if (m_selected < 0) return false;
    if (value < 0 || value > kMaxLevel) return false;
    KelMidiChannelRow& row = rowAt(m_selected);
    KelChannelCells& cells = m_cells.at(static_cast<std::size_t>(m_selected));
    // A reference to the row's own pointer, so that an event made below is at once the one the row
    // edits next time.
    model::KelEventChannelChange*& event = volume ? row.volumeEvent : row.panEvent;
    m_changed = true;
    if (!event) {
        // A default value needs no new event, and without the working copy there is no track to
        // put one in.
        if (value == (volume ? kDefaultVolume : kDefaultPan) || !m_copy) return true;
        auto made = std::make_unique<model::KelEventChannelChange>();
        made->setChannelChangeType(volume ? kChangeVolume : kChangePan);
        // The reverse of the row rule: row 13 is channel 1 of track 3.
        made->setChannel(m_selected % 4);
        made->setTime(0);
        // The address stays good after the move into the track, because only ownership passes on,
        // not the object.
        event = made.get();
        // An imported song may hold fewer tracks than the channel needs.
        const std::size_t track = static_cast<std::size_t>(m_selected / 4);
        if (m_copy->tracks.size() <= track) m_copy->tracks.resize(track + 1);
        m_copy->tracks[track].push_back(std::move(made));
    }
    event->setValue(value);
    (volume ? row.volume : row.pan) = value;
    (volume ? cells.volume : cells.pan) = std::to_string(value);
    return true;
}

}  // namespace kel::forge::midi
