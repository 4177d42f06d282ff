/*
 * Runs the Edit MIDI dialog's work on a private copy of the song, so nothing reaches the resource
 * until ok succeeds in calling finish. initialise comes first: it creates the channel rows and
 * load then fills them from the copy's events. Edits change those events through kept pointers and
 * raise m_changed, which the channel list shares. The polyphony mode is kept apart from the song
 * and is written to the document only at the end. Whenever the DLS banks are replaced, rows,
 * pointers and labels are all rebuilt by load.
 */
#include "kelforgemidi/KelEditMidi.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "kelforge/MidiNames.h"
#include "kelforgedoc/AppText.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelFile.h"

namespace kel::forge::midi {

namespace {

using model::KelEvent;

// The same instrument on the other voice pool; the value itself for DLS banks and every value
// that names no General MIDI instrument or drum kit.
int otherPool(int bank) {
    switch (bank) {
        case 2:
            return 4;
        case 4:
            return 2;
        case 3:
            return 5;
        case 5:
            return 3;
        case 62:
            return 63;
        case 63:
            return 62;
        default:
            return bank;
    }
}

}  // namespace

const std::string& editMidiText(std::uint32_t id) {
    static const std::map<std::uint32_t, std::string> texts = {
        {text::kTitle, "Edit MIDI"},
        {text::kPolyphonyGroup, "Polyphony"},
        {text::kSelectMode, "Select polyphony mode"},
        {text::kSuggestMode, "Suggest polyphony mode"},
        {text::kSelectDls, "Select DLS file(s)"},
        {text::kCaughtException, "Caught exception - %s"},
        {text::kSuggestionIsCurrent,
         "From the current channel settings, the suggested Polyphony mode is %s. This mode is the currently "
         "selected polyphony mode."},
        {text::kChangeToSuggestion,
         "From the current channel settings, the suggested Polyphony mode is %s.\nWould you like to change "
         "the "
         "Polyphony mode to %s?"},
    };
    // Static because a reference is returned: an unknown id gives this empty text, never a
    // dangling one.
    static const std::string none;
    const auto found = texts.find(id);
    return found == texts.end() ? none : found->second;
}

const std::array<std::string, 8>& polyphonyModeNames() {
    static const std::array<std::string, 8> names = {
        "POLY_MODE_0 (All HP)", "POLY_MODE_1", "POLY_MODE_2", "POLY_MODE_3",
        "POLY_MODE_4",          "POLY_MODE_5", "POLY_MODE_6", "POLY_MODE_7 (All HQ)"};
    return names;
}

// Finds the lowest mode with enough HQ voices and the highest with enough HP voices, and settles
// halfway between them. When no pool is big enough the searches keep 7 and 0, which also ends at
// 4.
int suggestPolyphonyMode(VoicePeaks peaks) {
    int hqMode = 7;
    for (int m = 0; m < 8; ++m) {
        if (kHqPool[static_cast<std::size_t>(m)] >= peaks.hq) {
            hqMode = m;
            break;
        }
    }
    int hpMode = 0;
    for (int m = 7; m >= 0; --m) {
        if (kHpPool[static_cast<std::size_t>(m)] >= peaks.hp) {
            hpMode = m;
            break;
        }
    }
    // Adding 1 rounds a half upward: modes 2 and 5 give 8 / 2 = 4, where plain division would give
    // 3.
    return std::clamp((hqMode + hpMode + 1) / 2, 0, 7);
}

// A null meter is replaced by the one over the decoder. The channel list gets m_changed by
// reference, so its edits and those made here set the same flag.
KelEditMidi::KelEditMidi(KelDataVorsyn& resource, doc::KelMixerDoc& document,
                         std::unique_ptr<VoiceMeter> meter)
    : m_resource(resource),
      m_document(document),
      m_meter(meter ? std::move(meter) : makeDecoderVoiceMeter()),
      m_copy(std::make_unique<KelDataVorsyn>(resource)),
      m_channels(m_changed,
                 KelChannelList::optionsFor(document.getVersionId(), document.settings().majorVersion,
                                            document.settings().minorVersion)) {}

KelEditMidi::~KelEditMidi() = default;

// The rows must exist before load adds events to them, and the mode is applied after load because
// it looks at each row's kind.
void KelEditMidi::initialise() {
    m_channels.createRows();
    load();
    const auto [major, minor] = parseVersionId(m_document.getVersionId());
    // The balance is shown from 5.10 on, later major versions included, while the other parts ask
    // for major version 5. So 5.10 shows all but the DLS configuration, which needs 5.30.
    m_visibility.balance = !(major < 5 || (major == 5 && minor < 10));
    m_visibility.suggest = major == 5 && minor > 9;
    m_visibility.dlsConfiguration = major == 5 && minor >= 30;
    m_visibility.polyphony = major == 5 && minor > 9;
    if (m_visibility.polyphony) {
        const int mode = m_document.getPolyphonyMode();
        // A mode outside 0 to 7 becomes -1, for no selection. applyPolyphonyMode then just ticks
        // the DLS rows.
        m_selectedMode = mode >= 0 && mode < 8 ? mode : -1;
        m_channels.applyPolyphonyMode(m_selectedMode, true);
    }
    rebuildNumbering();
}

// The table comes first, because the channel list looks up DLS names while it takes in the events.
// The working copy is handed over so that levelEdited can add events to it.
void KelEditMidi::load() {
    m_table.build(*m_copy);
    m_channels.fillDlsBox(&m_table);
    m_channels.setWorkingCopy(m_copy.get());
    for (std::size_t t = 0; t < m_copy->tracks.size(); ++t) {
        std::array<int, 4> banks{};
        for (const auto& event : m_copy->tracks[t]) {
            const int type = event->getType();
            // With several master events the last one read wins, and edits go to that one. The
            // pointer belongs to the track, so it is valid only while the copy holds the event.
            if (type == KelEvent::kTypeMasterVolume) {
                m_volumeEvent = static_cast<model::KelEventMasterVolume*>(event.get());
                m_masterVolume = m_volumeEvent->getVolume();
            } else if (type == KelEvent::kTypeMasterBalance) {
                m_balanceEvent = static_cast<model::KelEventMasterBalance*>(event.get());
                // Covers the four neighbouring types: program, bank, volume and pan.
                m_masterBalance = m_balanceEvent->getBalance();
            } else if (type >= KelEvent::kTypeChannelChange1 && type <= KelEvent::kTypeChannelChange1 + 3) {
                if (auto* change = dynamic_cast<model::KelEventChannelChange*>(event.get()))
                    m_channels.addChannelEvent(banks, static_cast<int>(t), *change);
            }
        }
    }
}

// Starts again from the source images, so numbers given earlier are not renumbered a second time.
// The one list runs through all entries, which lets each bank continue after the one before.
void KelEditMidi::rebuildNumbering() {
    m_numbering.entries.clear();
    for (auto& entry : m_copy->dlsEntries) {
        if (!entry) continue;
        entry->data.assign(entry->loadedData.begin(), entry->loadedData.end());
        renumberDlsInstruments(entry->data, m_numbering);
    }
}

bool KelEditMidi::masterVolumeEdited(int value) {
    return masterEdited(true, value);
}

bool KelEditMidi::masterBalanceEdited(int value) {
    return masterEdited(false, value);
}

// Values outside 0 to 127 are refused with false and change nothing. Volume and balance share this
// path and differ in their event and default.
bool KelEditMidi::masterEdited(bool volume, int value) {
    if (value < 0 || value > 127) return false;
    (volume ? m_masterVolume : m_masterBalance) = value;
    const bool has = volume ? m_volumeEvent != nullptr : m_balanceEvent != nullptr;
    if (!has) {
        // With no event in the song and the default value there is nothing to write, so the song
        // does not count as changed.
        if (value == (volume ? kDefaultMasterVolume : kDefaultMasterBalance)) return true;
        // A new master event goes into the first track, so an empty song needs one.
        if (m_copy->tracks.empty()) m_copy->tracks.resize(1);
        if (volume) {
            auto event = std::make_unique<model::KelEventMasterVolume>();
            event->setTime(0);
            // Taken before the move, after which the local pointer is empty.
            m_volumeEvent = event.get();
            m_copy->tracks.front().push_back(std::move(event));
        } else {
            auto event = std::make_unique<model::KelEventMasterBalance>();
            event->setTime(0);
            m_balanceEvent = event.get();
            m_copy->tracks.front().push_back(std::move(event));
        }
    }
    if (volume)
        m_volumeEvent->setVolume(value);
    else
        m_balanceEvent->setBalance(value);
    m_changed = true;
    return true;
}

// m_selectedMode is what the dialog shows, and m_chosenMode is what finish writes when
// m_polyphonyChanged is set. Setting all three makes a plain selection count as a change to the
// document.
void KelEditMidi::polyphonySelected(int mode) {
    m_selectedMode = mode;
    m_chosenMode = mode;
    m_polyphonyChanged = true;
    m_channels.applyPolyphonyMode(mode, true);
}

// Measures a separate song object, whose delta times are requantized for decoding. If the run is
// cancelled or throws, m_peaks keeps its earlier values and a suggestion is made from those.
// Exceptions end here as a warning.
void KelEditMidi::measurePeaks(const VoiceMeter::Progress& progress) {
    try {
        model::KelFile song;
        song.setTracks(m_copy->tracks);
        model::KelFile::requantizeDeltaTimes(song.tracks);
        VoicePeaks peaks;
        // Lives inside the try block, so it is already destroyed when the handler shows its
        // message.
        doc::WaitCursor wait(m_document.ui());
        if (m_meter->measure(song, m_document.settings().engineLibrary, peaks, progress)) m_peaks = peaks;
    } catch (const std::exception& e) {
        m_document.ui().messageBox(text::kCaughtException,
                                   doc::fillText(editMidiText(text::kCaughtException), {e.what()}),
                                   doc::MessageIcon::Warning, doc::MessageButtons::Ok);
    }
}

// The suggestion is used as an index and must lie in 0 to 7, which the clamp in
// suggestPolyphonyMode ensures. Only the answer is returned; the callers store the mode.
bool KelEditMidi::offerSuggestion(int suggestion) {
    const std::string& name = polyphonyModeNames()[static_cast<std::size_t>(suggestion)];
    return m_document.ui().messageBox(text::kChangeToSuggestion,
                                      doc::fillText(editMidiText(text::kChangeToSuggestion), {name, name}),
                                      doc::MessageIcon::Information,
                                      doc::MessageButtons::YesNo) == doc::MessageResult::Yes;
}

void KelEditMidi::suggest(const VoiceMeter::Progress& progress, const std::function<void()>& measured) {
    measurePeaks(progress);
    // Called once measuring is over and before the suggestion is shown, even if the measurement
    // was cancelled or failed.
    if (measured) measured();
    const int s = suggestPolyphonyMode(m_peaks);
    const std::string& name = polyphonyModeNames()[static_cast<std::size_t>(s)];
    // With the suggested mode already selected there is nothing to ask, and the mode is not marked
    // as changed.
    if (s == m_selectedMode) {
        m_document.ui().messageBox(text::kSuggestionIsCurrent,
                                   doc::fillText(editMidiText(text::kSuggestionIsCurrent), {name}),
                                   doc::MessageIcon::Information, doc::MessageButtons::Ok);
        return;
    }
    if (offerSuggestion(s)) {
        m_polyphonyChanged = true;
        m_chosenMode = s;
        m_selectedMode = s;
    }
}

dls::DlsChannelPrograms KelEditMidi::dlsChannels() const {
    dls::DlsChannelPrograms table;
    for (int i = 0; i < KelChannelList::kRows; ++i) {
        const KelMidiChannelRow& row = m_channels.row(i);
        // The key counts channels from 1 and the value is the DLS number: row 4 with kind 7 and
        // program 3 becomes table[5] = 67. Channels on other banks get no entry.
        if (row.kind == 6 || row.kind == 7) table[i + 1] = row.program + (row.kind == 7 ? 64 : 0);
    }
    return table;
}

// The caller gets entries of its own, so changing them does not touch the working copy until
// dlsConfigured takes them back. Empty entries are left out.
std::vector<std::unique_ptr<KelDlsEntry>> KelEditMidi::copyDlsEntries() const {
    std::vector<std::unique_ptr<KelDlsEntry>> entries;
    for (const auto& entry : m_copy->dlsEntries)
        if (entry) entries.push_back(std::make_unique<KelDlsEntry>(*entry));
    return entries;
}

// Takes over the new banks and moves the channels to their new numbers. The banks are replaced
// before load, which builds the labels from them, and the changes follow load, which would
// otherwise overwrite the rows from the events.
void KelEditMidi::dlsConfigured(const std::vector<std::unique_ptr<KelDlsEntry>>& entries,
                                const std::vector<dls::DlsChannelChange>& changes,
                                const DlsNumberingList& numbering) {
    m_copy->dlsEntries.clear();
    for (const auto& entry : entries)
        if (entry) m_copy->dlsEntries.push_back(std::make_unique<KelDlsEntry>(*entry));
    m_channels.resetRows();
    // load sets these only when it meets a master event, so the defaults have to be put back
    // first.
    m_volumeEvent = nullptr;
    m_balanceEvent = nullptr;
    m_masterVolume = kDefaultMasterVolume;
    m_masterBalance = kDefaultMasterBalance;
    load();
    for (const dls::DlsChannelChange& change : changes) {
        if (change.channel < 1 || change.channel > KelChannelList::kRows) continue;
        const KelMidiChannelRow& row = m_channels.row(change.channel - 1);
        // The row plays DLS number program (bank 6) or program + 64 (bank 7).
        const int number = row.program + (row.kind == 7 ? 64 : 0);
        // Copies, because row refers to the live row that applyChannelChange is about to alter.
        int kind = row.kind;
        int program = row.program;
        if (change.unusable) {
            // A channel whose DLS instrument can no longer be used falls back to General MIDI in
            // the HQ pool, in the same half and with the same program: number 70 becomes kind 5,
            // program 6.
            kind = number < 64 ? 4 : 5;
        } else if (change.renumbered && change.newNumber >= 0) {
            // A new number of 70 becomes kind 7 with program 6. A change that is neither unusable
            // nor renumbered passes the old values on, which still refreshes the row's texts.
            kind = change.newNumber < 64 ? 6 : 7;
            program = change.newNumber % 64;
        }
        m_channels.applyChannelChange(change.channel, kind, program);
    }
    m_changed = true;
    m_numbering = numbering;
}

// Carries the ticks into the song. For each row whose tick differs from its stored state, all bank
// events of that channel are switched, at any time and not just at the start, so the channel does
// not fall back to the old pool later on. A bank of 3 becomes 5, and 5 becomes 3.
void KelEditMidi::applyHqChanges() {
    for (int c = 0; c < KelChannelList::kRows; ++c) {
        if (!m_channels.hqChanged(c)) continue;
        const std::size_t t = static_cast<std::size_t>(c / 4);
        // Short songs may have fewer than four tracks; such a row has no events to switch.
        if (t >= m_copy->tracks.size()) continue;
        for (const auto& event : m_copy->tracks[t]) {
            if (event->getType() != KelEvent::kTypeChannelChange1 + 1) continue;
            auto* bank = dynamic_cast<model::KelEventChannelChange*>(event.get());
            if (!bank || 4 * static_cast<int>(t) + bank->getChannel() != c) continue;
            // Only the pool of General MIDI instruments and drums changes; DLS banks and other
            // values stay as they are.
            const int value = otherPool(bank->getValue());
            // Values without a counterpart must not mark the song as changed.
            if (value == bank->getValue()) continue;
            bank->setValue(value);
            m_changed = true;
        }
    }
}

// Turns an exception from finish into an error message. The false result tells the caller that
// finishing did not complete.
bool KelEditMidi::ok() {
    try {
        finish();
    } catch (const std::exception& e) {
        m_document.ui().messageBox(0, e.what(), doc::MessageIcon::Error, doc::MessageButtons::Ok);
        return false;
    }
    return true;
}

void KelEditMidi::finish() {
    const int a = m_selectedMode;
    // False here means mode 0 is selected while a channel still plays a DLS bank, so a better mode
    // is measured and offered. If the user declines, the selected mode stands.
    if (!m_channels.applyPolyphonyMode(a, false)) {
        measurePeaks();
        const int s = suggestPolyphonyMode(m_peaks);
        if (s != a && offerSuggestion(s)) {
            m_polyphonyChanged = true;
            m_chosenMode = s;
        }
    }
    // Has to follow applyPolyphonyMode, which may have changed the ticks, and come before the copy
    // is written back.
    applyHqChanges();
    // The end markers that requantizing appends are not part of the song.
    std::set<const KelEvent*> markers;
    // Remembers by address the end markers the song already had, so that the clean-up below
    // removes just the new ones.
    for (const auto& track : m_copy->tracks)
        for (const auto& event : track)
            if (event->getType() == KelEvent::kTypeEndOfTrack) markers.insert(event.get());
    model::KelFile::requantizeDeltaTimes(m_copy->tracks);
    model::KelFile::computeEventTimes(m_copy->tracks);
    for (auto& track : m_copy->tracks)
        std::erase_if(track, [&](const auto& event) {
            return event->getType() == KelEvent::kTypeEndOfTrack && !markers.contains(event.get());
        });
    // The first write to the caller's resource. It comes after all work on the events, so an
    // exception in that work leaves the resource as it was.
    m_resource.assign(*m_copy);
    bool modified = m_changed;
    // A mode of -1 stands for no choice and is not written to the document.
    if (m_polyphonyChanged && m_chosenMode != -1) {
        m_document.setPolyphonyMode(m_chosenMode);
        modified = true;
    }
    // Opening the dialog and closing it without an edit leaves the document's modified state
    // alone, although the song has been assigned.
    if (modified) m_document.setModified(true);
}

}  // namespace kel::forge::midi
