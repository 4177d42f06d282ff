/*
 * Lets the user edit the MIDI settings of one resource: channel rows, two master levels, a
 * polyphony mode and the DLS instruments. The constructor builds the widgets, has m_edit load its
 * state, copies that state into the widgets and only then connects their signals. From there edits
 * go to m_edit, which holds the state that the widgets show. m_syncing marks the moments when code
 * and not the user sets a value, so that the value is not sent back as an edit.
 */
#include "kelforgemidi/KelEditMidiDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelforgedls/CKELEditMidiDLSDialog.h"

namespace kel::forge::midi {

namespace {

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Returns whether the dialog was accepted. On cancel the two outputs, changes and newNumbering,
// stay as the caller passed them. entries is handed on by reference, so a caller whose own entries
// must survive a cancel has to pass a copy, as configureDls does.
bool runDlsDialog(QWidget* parent, std::vector<std::unique_ptr<KelDlsEntry>>& entries,
                  const DlsNumberingList& numbering, const dls::DlsChannelPrograms& channels,
                  std::vector<dls::DlsChannelChange>& changes, DlsNumberingList& newNumbering) {
    dls::CKELEditMidiDLSDialog dialog(entries, numbering, channels, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    changes = dialog.changes();
    newNumbering = dialog.numbering();
    return true;
}

}  // namespace

KelEditMidiDlg::KelEditMidiDlg(KelDataVorsyn& resource, doc::KelMixerDoc& document, QWidget* parent,
                               std::unique_ptr<VoiceMeter> meter)
    : QDialog(parent), m_document(document), m_edit(resource, document, std::move(meter)) {
    setObjectName(QStringLiteral("209"));
    setWindowTitle(toQString(editMidiText(text::kTitle)));
    m_runDls = [this](auto& entries, const auto& numbering, const auto& channels, auto& changes,
                      auto& fresh) {
        return runDlsDialog(this, entries, numbering, channels, changes, fresh);
    };

    auto* layout = new QVBoxLayout(this);
    // The list asks for the mode through a callback when an HQ mark is toggled, so it sees the
    // mode chosen at that moment and not the one at construction.
    m_list = new KelEditMidiListCtrl(
        m_edit.channels(), [this] { return m_edit.selectedMode(); },
        [this](const std::string& message) { refused(message); }, this);
    m_list->setMinimumSize(720, 16 * KelEditMidiListCtrl::kRowHeight + 30);
    layout->addWidget(m_list);

    auto* masters = new QGridLayout;
    const auto addMaster = [&](int labelId, const char* label, int editId, int row) {
        auto* text = new QLabel(QString::fromLatin1(label), this);
        auto* box = new KelRangeSpinBox(
            0, 127, [this](const std::string& message) { refused(message); }, this);
        masters->addWidget(text, row, 0);
        masters->addWidget(box, row, 1);
        m_controls[labelId] = text;
        m_controls[editId] = box;
        return box;
    };
    KelRangeSpinBox* volume = addMaster(kMasterVolumeLabel, "Master Volume", kMasterVolume, 0);
    KelRangeSpinBox* balance = addMaster(kMasterBalanceLabel, "Master Balance", kMasterBalance, 1);
    layout->addLayout(masters);

    auto* group = new QGroupBox(QStringLiteral("Polyphony"), this);
    auto* groupLayout = new QHBoxLayout(group);
    auto* selectLabel = new QLabel(QStringLiteral("Select Polyphony mode"), group);
    auto* modes = new QComboBox(group);
    auto* suggestButton = new QPushButton(QStringLiteral("Suggest Polyphony Mode"), group);
    groupLayout->addWidget(selectLabel);
    groupLayout->addWidget(modes);
    groupLayout->addWidget(suggestButton);
    layout->addWidget(group);
    auto* dlsButton = new QPushButton(QStringLiteral("DLS Configuration"), this);
    layout->addWidget(dlsButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    m_controls[kPolyphonyGroup] = group;
    m_controls[kSelectModeLabel] = selectLabel;
    m_controls[kPolyphonyBox] = modes;
    m_controls[kSuggest] = suggestButton;
    m_controls[kDlsConfiguration] = dlsButton;
    m_controls[kOk] = buttons->button(QDialogButtonBox::Ok);
    m_controls[kCancel] = buttons->button(QDialogButtonBox::Cancel);
    // Each widget registered above gets its id in decimal as object name, so new controls must
    // enter m_controls before this loop. The channel list is not in the map; it names itself.
    for (const auto& [id, widget] : m_controls) widget->setObjectName(QString::number(id));
    connect(buttons, &QDialogButtonBox::accepted, this, &KelEditMidiDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &KelEditMidiDlg::reject);

    // Initialisation.
    m_list->createColumnsAndRows();
    // The rows are created before the logic initialises. That step already refreshed the list
    // once, so the refresh further down is the one that shows the loaded state. Visibility, mode
    // and master values are likewise read only after this call.
    m_edit.initialise();
    const KelEditMidi::Visibility& shown = m_edit.visibility();
    for (int id : {kMasterBalanceLabel, kMasterBalance}) m_controls[id]->setVisible(shown.balance);
    suggestButton->setText(toQString(editMidiText(text::kSuggestMode)));
    suggestButton->setVisible(shown.suggest);
    dlsButton->setText(toQString(editMidiText(text::kSelectDls)));
    dlsButton->setVisible(shown.dlsConfiguration);
    // The names go in only when a mode can be chosen. Otherwise the box stays empty and hidden,
    // and setting its index has no effect.
    if (shown.polyphony) {
        group->setTitle(toQString(editMidiText(text::kPolyphonyGroup)));
        selectLabel->setText(toQString(editMidiText(text::kSelectMode)));
        for (const std::string& name : polyphonyModeNames()) modes->addItem(toQString(name));
    }
    group->setVisible(shown.polyphony || shown.suggest);
    selectLabel->setVisible(shown.polyphony);
    modes->setVisible(shown.polyphony);
    showPolyphonySelection();
    showMasterValues();
    m_list->refresh();

    // Connected after the first values are in, so that filling the widgets does not count as an
    // edit. Later calls of showMasterValues are kept out by m_syncing.
    connect(volume, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_syncing) m_edit.masterVolumeEdited(v);
    });
    connect(balance, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_syncing) m_edit.masterBalanceEdited(v);
    });
    connect(modes, &QComboBox::currentIndexChanged, this, [this](int mode) {
        if (m_syncing) return;
        m_edit.polyphonySelected(mode);
        m_list->refresh();
    });
    connect(suggestButton, &QPushButton::clicked, this, &KelEditMidiDlg::suggest);
    connect(dlsButton, &QPushButton::clicked, this, &KelEditMidiDlg::configureDls);
}

// Qt deletes child widgets in the base class destructor, when the members of this class are
// already gone, so the list would outlive m_edit. Deleting it here also takes it out of the
// parent's children, so it is not deleted twice.
KelEditMidiDlg::~KelEditMidiDlg() {
    // The channel list goes first: its editors refer to the rows of the logic.
    delete m_list;
}

// Gives nullptr for an id that was never registered. The show methods cast the result without a
// test, so their ids must stay registered in the constructor.
QWidget* KelEditMidiDlg::control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

void KelEditMidiDlg::refused(const std::string& message) {
    m_document.ui().messageBox(0, message, doc::MessageIcon::Warning, doc::MessageButtons::Ok);
}

void KelEditMidiDlg::showMasterValues() {
    m_syncing = true;
    static_cast<QSpinBox*>(control(kMasterVolume))->setValue(m_edit.masterVolume());
    static_cast<QSpinBox*>(control(kMasterBalance))->setValue(m_edit.masterBalance());
    m_syncing = false;
}

void KelEditMidiDlg::showPolyphonySelection() {
    m_syncing = true;
    static_cast<QComboBox*>(control(kPolyphonyBox))->setCurrentIndex(m_edit.selectedMode());
    m_syncing = false;
}

void KelEditMidiDlg::suggest() {
    QProgressDialog progress(QStringLiteral("Suggest polyphony mode"), QStringLiteral("Cancel"), 0, 1000,
                             this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kProgressDelayMs);
    // The progress goes before the question: a box under it would take no answer.
    m_edit.suggest(
        [&](std::int64_t done, std::int64_t total) {
            // Scales to the dialog's 0 to 1000: 3 of 8 gives 375, and a total of 0 gives 0 instead
            // of a division by zero. In a modal progress dialog setValue also processes events,
            // which lets a click on Cancel arrive before wasCanceled is asked.
            progress.setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
            return !progress.wasCanceled();
        },
        [&] {
            progress.reset();
            progress.hide();
        });
    showPolyphonySelection();
}

void KelEditMidiDlg::configureDls() {
    // The dialog works on a copy, so Cancel just drops it and m_edit keeps its entries. After OK,
    // m_edit takes entries, changes and numbering together, and the master values and rows are
    // read again.
    auto entries = m_edit.copyDlsEntries();
    std::vector<dls::DlsChannelChange> changes;
    DlsNumberingList numbering;
    if (!m_runDls(entries, m_edit.numbering(), m_edit.dlsChannels(), changes, numbering)) return;
    m_edit.dlsConfigured(entries, changes, numbering);
    showMasterValues();
    m_list->refresh();
}

void KelEditMidiDlg::accept() {
    // When ok() returns false the dialog stays open with its contents.
    if (m_edit.ok()) QDialog::accept();
}

bool editMidiResource(KelDataVorsyn& resource, doc::KelMixerDoc& document, QWidget* parent) {
    KelEditMidiDlg dialog(resource, document, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace kel::forge::midi
