#pragma once
// The Edit MIDI dialog's logic, without widgets: a working copy of one MIDI resource with its
// master volume and balance, its channel list, its DLS instrument table and numbering, the
// polyphony mode with the suggestion measured by rendering the song, and the steps of OK, which
// write the copy into the resource. The dialog's widgets show what it holds.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelforge/DlsNumbering.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgedls/DlsConfiguration.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgemidi/KelChannelList.h"
#include "kelforgemidi/KelDlsInstrumentTable.h"
#include "kelmodel/KelEventMasterBalance.h"
#include "kelmodel/KelEventMasterVolume.h"

namespace kel::forge::midi {

namespace text {
inline constexpr std::uint32_t kTitle = 32791;
inline constexpr std::uint32_t kPolyphonyGroup = 62413;
inline constexpr std::uint32_t kSelectMode = 62414;
inline constexpr std::uint32_t kSuggestMode = 62415;
inline constexpr std::uint32_t kSelectDls = 62420;
inline constexpr std::uint32_t kCaughtException = 61225;
inline constexpr std::uint32_t kSuggestionIsCurrent = 65155;
inline constexpr std::uint32_t kChangeToSuggestion = 62005;
}  // namespace text

// The text of one of the dialog's ids; empty for another id.
const std::string& editMidiText(std::uint32_t id);

// "POLY_MODE_0 (All HP)" ... "POLY_MODE_7 (All HQ)".
const std::array<std::string, 8>& polyphonyModeNames();

// Voices of the HQ and the HP pool in polyphony modes 0-7.
inline constexpr std::array<std::uint32_t, 8> kHqPool = {0, 4, 8, 12, 16, 20, 24, 32};
inline constexpr std::array<std::uint32_t, 8> kHpPool = {72, 56, 46, 38, 30, 20, 12, 4};

struct VoicePeaks {
    std::uint32_t hq = 0;
    std::uint32_t hp = 0;
    bool operator==(const VoicePeaks&) const = default;
};

// The mode the peaks suggest: halfway, rounded up, between the smallest mode whose HQ pool holds
// the HQ peak and the largest whose HP pool holds the HP peak.
int suggestPolyphonyMode(VoicePeaks peaks);

// Renders a song and reports the largest voice counts of the two pools.
class VoiceMeter {
public:
    virtual ~VoiceMeter() = default;
    // progress(done, total) is called between windows; a false answer cancels the measurement,
    // and the meter then returns false. Errors (such as an engine library that does not load)
    // are thrown as std::exception.
    using Progress = std::function<bool(std::int64_t done, std::int64_t total)>;
    virtual bool measure(const model::KelFile& song, const std::string& engineLibrary, VoicePeaks& peaks,
                         const Progress& progress) = 0;
};

// The meter over the synthesizer decoder: the song in windows of 500 ms, the voice counts from
// the engine's callbacks (the first registered keeps the HP peak, the second the HQ peak).
std::unique_ptr<VoiceMeter> makeDecoderVoiceMeter();

class KelEditMidi {
public:
    static constexpr int kDefaultMasterVolume = 100;
    static constexpr int kDefaultMasterBalance = 64;
    static constexpr int kWindowMs = 500;

    // What the dialog shows, by the document's format version.
    struct Visibility {
        bool balance = false;
        bool polyphony = false;
        bool suggest = false;
        bool dlsConfiguration = false;
    };

    // Messages go to the document's ui; meter null: the decoder's.
    KelEditMidi(KelDataVorsyn& resource, doc::KelMixerDoc& document,
                std::unique_ptr<VoiceMeter> meter = nullptr);
    ~KelEditMidi();

    // The dialog's initialisation without widgets: rows, loading, polyphony, numbering.
    void initialise();
    const Visibility& visibility() const { return m_visibility; }

    // The edits; false (the value kept) for a value outside 0-127.
    bool masterVolumeEdited(int value);
    bool masterBalanceEdited(int value);
    int masterVolume() const { return m_masterVolume; }
    int masterBalance() const { return m_masterBalance; }
    // The combo box's selection changed to mode.
    void polyphonySelected(int mode);
    // The polyphony box's selection; -1 without one.
    int selectedMode() const { return m_selectedMode; }
    int chosenMode() const { return m_chosenMode; }
    bool polyphonyChanged() const { return m_polyphonyChanged; }

    // Measures the peaks (kept as they were on failure or cancel).
    void measurePeaks(const VoiceMeter::Progress& progress = {});
    const VoicePeaks& peaks() const { return m_peaks; }
    // The suggestion button; measured runs once the measurement is over, before any box (the
    // progress shown meanwhile goes away there).
    void suggest(const VoiceMeter::Progress& progress = {}, const std::function<void()>& measured = {});

    // The channel table for the DLS configuration dialog: DLS numbers (program, plus 64 for bank 7).
    dls::DlsChannelPrograms dlsChannels() const;
    const DlsNumberingList& numbering() const { return m_numbering; }
    std::vector<std::unique_ptr<KelDlsEntry>> copyDlsEntries() const;
    // The DLS configuration dialog's OK: its entries, changes and numbering.
    void dlsConfigured(const std::vector<std::unique_ptr<KelDlsEntry>>& entries,
                       const std::vector<dls::DlsChannelChange>& changes, const DlsNumberingList& numbering);

    void applyHqChanges();
    // OK's steps: the resource takes the working copy, and the workspace is marked modified when
    // anything changed. False (after an error box) when the song's times overflow; the resource is
    // then unchanged.
    bool ok();

    bool changed() const { return m_changed; }
    KelChannelList& channels() { return m_channels; }
    const KelDataVorsyn& workingCopy() const { return *m_copy; }
    KelDataVorsyn& workingCopy() { return *m_copy; }
    const KelDlsInstrumentTable& instrumentTable() const { return m_table; }

private:
    void load();
    void finish();
    void rebuildNumbering();
    bool masterEdited(bool volume, int value);
    // A message box through the document's ui; true for Yes.
    bool offerSuggestion(int suggestion);

    KelDataVorsyn& m_resource;
    doc::KelMixerDoc& m_document;
    std::unique_ptr<VoiceMeter> m_meter;
    std::unique_ptr<KelDataVorsyn> m_copy;
    bool m_changed = false;
    KelChannelList m_channels;
    KelDlsInstrumentTable m_table;
    DlsNumberingList m_numbering;
    Visibility m_visibility;
    model::KelEventMasterVolume* m_volumeEvent = nullptr;
    model::KelEventMasterBalance* m_balanceEvent = nullptr;
    int m_masterVolume = kDefaultMasterVolume;
    int m_masterBalance = kDefaultMasterBalance;
    bool m_polyphonyChanged = false;
    int m_chosenMode = -1;
    int m_selectedMode = -1;
    VoicePeaks m_peaks;
};

}  // namespace kel::forge::midi
