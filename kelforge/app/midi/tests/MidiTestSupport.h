/*
 * Lets a test drive document and voice meter code without dialogs or real measuring, then read
 * back what was asked of it. DocFixture wires the profile folder, UI and registry into one
 * document, and the UI's boxes are answered by a flag the test sets. Songs grow by appending
 * events to tracks of four channels each. A DLS bank starts as instrument specs, is serialised to
 * bytes, and then goes into a renumbered entry.
 */
#pragma once
// What the MIDI editor's tests share: a document over a scripted UI and its own profile folder,
// songs built from channel-change events, DLS banks, and a voice meter that reports set peaks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgemidi/KelEditMidi.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventNote.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::midi::test {

class ScriptedUi : public doc::DocumentUi {
public:
    struct Box {
        std::uint32_t id;
        std::string text;
        doc::MessageIcon icon;
        doc::MessageButtons buttons;
    };
    // Yes/No questions follow `answer`, and any other button set gets Ok. Cancel is never
    // returned, even for YesNoCancel.
    doc::MessageResult messageBox(std::uint32_t id, const std::string& text, doc::MessageIcon icon,
                                  doc::MessageButtons buttons) override {
        boxes.push_back({id, text, icon, buttons});
        // Runs after the box is recorded and before `answer` is read, so the callback can inspect
        // the box and still choose its reply.
        if (onBox) onBox(id);
        if (buttons == doc::MessageButtons::YesNo || buttons == doc::MessageButtons::YesNoCancel)
            return answer ? doc::MessageResult::Yes : doc::MessageResult::No;
        return doc::MessageResult::Ok;
    }
    // No name means every save or open prompt ends as if nothing was chosen.
    std::optional<std::string> promptSaveName(doc::SavePrompt, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> promptOpenName(std::uint32_t, const std::string&) override {
        return std::nullopt;
    }
    void setWaitCursor(bool on) override { waitCursor.push_back(on); }
    void appendLog(std::uint32_t, const std::string&) override {}
    void clearLog() override {}
    void addToRecentFiles(const std::string&) override {}

    bool answer = false;
    std::function<void(std::uint32_t id)> onBox;  // what the screen shows while a box asks
    std::vector<Box> boxes;
    std::vector<bool> waitCursor;
};

// Reports the peaks it is given, counting its measurements; throws when told to.
class FakeMeter : public VoiceMeter {
public:
    // The test keeps this object: it sets the outcome beforehand and reads `measured` and `tracks`
    // afterwards.
    struct Script {
        VoicePeaks peaks;
        int measured = 0;
        std::string failure;
        bool cancel = false;
        std::size_t tracks = 0;
        std::function<void()> whileMeasuring;  // a long measurement: what the screen shows meanwhile
    };
    explicit FakeMeter(Script& script) : m_script(script) {}
    bool measure(const model::KelFile& song, const std::string&, VoicePeaks& peaks,
                 const Progress& progress) override {
        // Counted before the failure and cancel checks, so failed and cancelled measurements count
        // too.
        ++m_script.measured;
        m_script.tracks = song.tracks.size();
        if (!m_script.failure.empty()) throw std::runtime_error(m_script.failure);
        // The callback runs between two progress reports whose results are ignored; without a
        // progress function it is skipped.
        if (progress && m_script.whileMeasuring) {
            progress(1, 1000);
            m_script.whileMeasuring();
            progress(999, 1000);
        }
        // Cancelling needs both the flag and a progress function that returns false; `peaks` is
        // then left untouched.
        if (m_script.cancel && progress && !progress(0, 1000)) return false;
        peaks = m_script.peaks;
        return true;
    }

private:
    // Held by reference, so the script must outlive the meter.
    Script& m_script;
};

inline std::unique_ptr<model::KelEventChannelChange> change(int type, int channel, int value,
                                                            std::uint32_t time = 0) {
    auto event = std::make_unique<model::KelEventChannelChange>();
    event->setChannelChangeType(type);
    event->setChannel(channel);
    event->setValue(value);
    event->setTime(time);
    return event;
}

// Unscoped, so the values pass directly as the int type of change().
enum ChangeType { kProgram = 1, kBank = 2, kVolume = 3, kPan = 4 };

inline std::unique_ptr<model::KelEventNote> note(int channel, std::uint32_t time) {
    auto event = std::make_unique<model::KelEventNote>();
    event->setChannel(channel);
    event->setKey(60);
    event->setGate(20);
    event->setTime(time);
    return event;
}

// Bank and program of a channel (0-15) at time 0, on its track.
inline void setInstrument(KelDataVorsyn& song, int channel, int bank, int program) {
    // Four channels share a track: channel 9 needs three tracks and becomes channel 1 of track 2.
    // The song only grows, and skipped tracks stay empty.
    if (song.tracks.size() < static_cast<std::size_t>(channel / 4 + 1)) song.tracks.resize(channel / 4 + 1);
    auto& track = song.tracks[static_cast<std::size_t>(channel / 4)];
    // Bank goes before program because both have time 0 and only their order in the track
    // separates them. A second call appends another pair rather than replacing the first.
    track.push_back(change(kBank, channel % 4, bank));
    track.push_back(change(kProgram, channel % 4, program));
}

struct Instrument {
    int msb = 0;
    int lsb = 0;
    int program = 0;
    std::string name;
};

// A DLS bank of these instruments, each named in its own "INFO" list.
inline std::vector<std::uint8_t> bankOf(const std::vector<Instrument>& instruments) {
    using namespace kel::testsupport;
    DlsBankSpec spec = kel::testsupport::bankOf(sineWave(40, 1, 8));
    // Copied by value, since the list it comes from is cleared next; each instrument reuses its
    // sound and changes only bank, program and name.
    const DlsInstrumentSpec model = spec.instruments.front();
    spec.instruments.clear();
    for (const Instrument& i : instruments) {
        DlsInstrumentSpec instrument = model;
        // MSB 1 and LSB 2 give 258.
        instrument.bank = static_cast<std::uint32_t>(i.msb << 8 | i.lsb);
        instrument.program = static_cast<std::uint32_t>(i.program);
        std::vector<std::uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
        std::string name = i.name;
        name.push_back('\0');
        // Little-endian length including the terminating zero: "Bass" gives 5, 0, 0, 0.
        for (int b = 0; b < 4; ++b) info.push_back(static_cast<std::uint8_t>(name.size() >> (8 * b)));
        info.insert(info.end(), name.begin(), name.end());
        // RIFF chunks are padded to an even size, and the pad byte is not counted in the length.
        if (name.size() & 1) info.push_back(0);
        instrument.extra = {{"LIST", info}};
        spec.instruments.push_back(instrument);
    }
    return writeDlsBank(spec);
}

// An entry of the bank as added; its numbered image is numbered after `numbering`.
inline std::unique_ptr<KelDlsEntry> entryOf(const std::vector<std::uint8_t>& bank,
                                            DlsNumberingList& numbering, std::int32_t presetId = -1) {
    auto entry = std::make_unique<KelDlsEntry>();
    entry->name = "bank.dls";
    entry->loadedData = bank;
    entry->data = bank;
    // Only `data` is renumbered; `loadedData` keeps the bytes as given.
    renumberDlsInstruments(entry->data, numbering);
    entry->presetId = presetId;
    // The default preset id of -1 makes the entry not exportable.
    entry->exportable = presetId != -1 ? 1 : 0;
    return entry;
}

struct DocFixture {
    // `config` must be declared before `env`, which reads its path; the document is made in the
    // body, once the variable is set.
    DocFixture() : config("forgemidi"), env("XDG_CONFIG_HOME", config.path().string()) {
        doc = std::make_unique<doc::KelMixerDoc>(ui, doc::SettingsProfile(), registry);
    }
    // The document's version identifier and the settings' format version.
    void setVersion(const std::string& id) {
        doc->layout().getFileProperties().version = id;
        // The id must start with digits: "0530" gives major 5 and minor 30, while one of two
        // characters or fewer makes the parsing throw.
        doc->settings().majorVersion = std::stoi(id.substr(0, 2));
        doc->settings().minorVersion = std::stoi(id.substr(2, 2));
    }

    kel::testsupport::ScratchDir config;
    kel::testsupport::ScopedEnv env;
    ScriptedUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    // Declared last so that it is destroyed first, while the UI and registry it was given still
    // exist.
    std::unique_ptr<doc::KelMixerDoc> doc;
};

}  // namespace kel::forge::midi::test
