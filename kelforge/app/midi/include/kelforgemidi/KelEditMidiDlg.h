#pragma once
// The Edit MIDI dialog (dialog 209) over KelEditMidi: the channel list, master volume and
// balance, the polyphony mode with its suggestion, and the DLS configuration. OK writes the
// working copy into the resource and marks the workspace modified when anything changed; Cancel
// changes nothing.

#include <QDialog>

#include <map>
#include <memory>

#include "kelforgemidi/KelEditMidi.h"
#include "kelforgemidi/KelEditMidiListCtrl.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kel::forge::midi {

class KelEditMidiDlg : public QDialog {
public:
    static constexpr int kDialogId = 209;
    enum Control {
        kOk = 1,
        kCancel = 2,
        kMasterVolumeLabel = 1219,
        kMasterBalanceLabel = 1220,
        kMasterVolume = 1221,
        kMasterBalance = 1222,
        kPolyphonyGroup = 1355,
        kSelectModeLabel = 1356,
        kPolyphonyBox = 1353,
        kSuggest = 1265,
        kDlsConfiguration = 1270,
    };
    // A measurement that lasts longer than this shows a progress dialog.
    static constexpr int kProgressDelayMs = 1000;

    // meter null: the synthesizer decoder's.
    KelEditMidiDlg(KelDataVorsyn& resource, doc::KelMixerDoc& document, QWidget* parent = nullptr,
                   std::unique_ptr<VoiceMeter> meter = nullptr);
    ~KelEditMidiDlg() override;

    KelEditMidi& logic() { return m_edit; }
    KelEditMidiListCtrl* channelList() const { return m_list; }
    QWidget* control(int id) const;

    // Runs the DLS configuration dialog over the entries; true on its OK, with its changes and
    // numbering.
    using DlsDialogRunner =
        std::function<bool(std::vector<std::unique_ptr<KelDlsEntry>>& entries,
                           const DlsNumberingList& numbering, const dls::DlsChannelPrograms& channels,
                           std::vector<dls::DlsChannelChange>& changes, DlsNumberingList& newNumbering)>;
    // Tests replace the modal DLS dialog.
    void setDlsDialogRunner(DlsDialogRunner runner) { m_runDls = std::move(runner); }

    void accept() override;

private:
    void suggest();
    void configureDls();
    void showMasterValues();
    void showPolyphonySelection();
    void refused(const std::string& message);

    doc::KelMixerDoc& m_document;
    KelEditMidi m_edit;
    KelEditMidiListCtrl* m_list = nullptr;
    std::map<int, QWidget*> m_controls;
    DlsDialogRunner m_runDls;
    bool m_syncing = false;
};

// Opens the dialog modally on a MIDI resource of the document, as the pool's "Edit MIDI" and the
// MIDI page's button do; true when it ended with OK.
bool editMidiResource(KelDataVorsyn& resource, doc::KelMixerDoc& document, QWidget* parent = nullptr);

}  // namespace kel::forge::midi
