/*
 * Two Qt panels, one for audio data and one for MIDI data, each sit on top of a logic object that
 * keeps the panel's state in plain fields. A user action goes from a widget's signal to the logic,
 * and sync() then copies the fields back into the widgets. The logic reaches the document, the
 * message boxes and the export dialog through DocumentMediaHost, which each panel builds with
 * itself as context. While sync() writes, m_syncing is set, so the change signals it causes are
 * not taken for user input.
 */
#include "kelforgeviews/MediaPageWidgets.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>
#include <QStyle>

#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgemidi/KelEditMidiDlg.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/DialogFilters.h"
#include "kelforgeviews/KelViewLayout.h"

namespace kel::forge::views {

namespace {

// The id becomes the object name in decimal, so the button can be found by it from outside. The
// parent owns the button, and the text is read as Latin-1.
QPushButton* playButton(QWidget* parent, QStyle::StandardPixmap icon, const char* text, int id) {
    auto* button = new QPushButton(parent->style()->standardIcon(icon), QString::fromLatin1(text), parent);
    button->setObjectName(QString::number(id));
    return button;
}

}  // namespace

// Both panels pass themselves as context while they are still being constructed, so this may store
// the pointer but not use it. Later it is the parent of the dialogs and the receiver of queued
// calls.
DocumentMediaHost::DocumentMediaHost(doc::KelMixerDoc& document, QWidget* context)
    : m_document(document), m_context(context) {}

void DocumentMediaHost::markModified() {
    m_document.setModified(true);
}

void DocumentMediaHost::warn(const std::string& text) {
    m_document.ui().messageBox(0, text, doc::MessageIcon::Warning, doc::MessageButtons::Ok);
}

void DocumentMediaHost::error(const std::string& text) {
    m_document.ui().messageBox(0, text, doc::MessageIcon::Error, doc::MessageButtons::Ok);
}

void DocumentMediaHost::formatVersion(int& major, int& minor) {
    m_document.getFormatVersion(major, minor);
}

int DocumentMediaHost::polyphonyMode() {
    return m_document.getPolyphonyMode();
}

// A prompt set in m_prompt replaces the dialog completely and gets the filter and extension
// unchanged. Without one, a cancelled dialog gives nullopt, which callers have to tell apart from
// a path.
std::optional<std::string> DocumentMediaHost::askExportPath(const std::string& filter,
                                                            const std::string& extension) {
    if (m_prompt) return m_prompt(filter, extension);
    QFileDialog dialog(m_context, QStringLiteral("Export"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(dialogNameFilters(filter));
    // mid(1) drops the first character whatever it is, so the extension has to come with its dot:
    // ".wav" becomes "wav", but "wav" would become "av". Qt adds this suffix when the typed name
    // has none.
    dialog.setDefaultSuffix(QString::fromStdString(extension).mid(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// The call goes through the event loop of the context's thread, so it runs later and not inside
// post(), even when posted from that same thread. This lets a callback on another thread reach the
// widgets. Qt drops calls still queued when the context is destroyed.
void DocumentMediaHost::post(std::function<void()> call) {
    QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

bool DocumentMediaHost::changeAudioRate(std::uint32_t id, std::int32_t rate) {
    return m_document.changeAudioRate(id, rate);
}

void DocumentMediaHost::repaintTimelines() {
    // The document's list may hold other kinds of view; the cast skips them. The rebuild flag is
    // set before update(), which only schedules a paint, so that paint finds the flag already set.
    for (doc::View* view : m_document.views())
        if (auto* layout = dynamic_cast<KelViewLayout*>(view)) {
            layout->timeline().state().setRebuild(true);
            layout->timeline().update();
        }
}

void DocumentMediaHost::editMidi(KelDataVorsyn& resource) {
    // Master volume and balance change the song while the dialog is open: a dialog left
    // other than with OK after such a change leaves the workspace changed.
    midi::KelEditMidiDlg dialog(resource, m_document, m_context);
    if (dialog.exec() != QDialog::Accepted && dialog.logic().changed()) m_document.setModified(true);
}

// The parent must not be null: its rectangle is read at once for the panel's geometry. It is read
// this one time, so a later resize of the parent is not followed from here.
AudioPageWidget::AudioPageWidget(doc::KelMixerDoc& document, QWidget* parent)
    : QWidget(parent), m_host(document, this), m_logic(m_host) {
    setGeometry(parent->rect());
    auto* form = new QFormLayout(this);
    const auto readOnly = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        e->setObjectName(QString::number(id));
        return e;
    };
    const auto slider = [this](int id) {
        auto* s = new QSlider(Qt::Horizontal, this);
        // QSlider clamps to this range: a logic volume of 70 would show as 63. The clamped value
        // does not flow back into the logic, because the handler returns while m_syncing is set.
        s->setRange(0, 63);
        s->setObjectName(QString::number(id));
        return s;
    };
    m_format = readOnly(1077);
    form->addRow(QStringLiteral("Format"), m_format);
    m_volume = slider(1082);
    m_volumeText = readOnly(1092);
    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(m_volume);
    volumeRow->addWidget(m_volumeText);
    form->addRow(QStringLiteral("Volume"), volumeRow);
    m_balance = slider(1083);
    m_balanceText = readOnly(1093);
    auto* balanceRow = new QHBoxLayout;
    balanceRow->addWidget(m_balance);
    balanceRow->addWidget(m_balanceText);
    form->addRow(QStringLiteral("Balance"), balanceRow);
    m_rateLabel = new QLabel(QStringLiteral("Sampling Rate"), this);
    m_rateLabel->setObjectName(QStringLiteral("1185"));
    m_rates = new QComboBox(this);
    m_rates->setObjectName(QStringLiteral("1079"));
    form->addRow(m_rateLabel, m_rates);
    m_play = playButton(this, QStyle::SP_MediaPlay, "Play", 1001);
    m_stop = playButton(this, QStyle::SP_MediaStop, "Stop", 1003);
    m_export = new QPushButton(QStringLiteral("Export"), this);
    m_export->setObjectName(QStringLiteral("1136"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_play);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_export);
    form->addRow(buttons);
    m_rateLabel->hide();
    m_rates->hide();

    connect(m_volume, &QSlider::valueChanged, this, [this](int v) {
        // setValue() in sync() emits the same signal as a drag. Without this test each refresh
        // would reach the logic as a new move and call sync() again from within itself.
        if (m_syncing) return;
        m_logic.moveVolume(v);
        sync();
    });
    connect(m_balance, &QSlider::valueChanged, this, [this](int v) {
        if (m_syncing) return;
        m_logic.moveBalance(v);
        sync();
    });
    connect(m_rates, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_syncing) return;
        m_logic.chooseRate(i);
        sync();
    });
    // Clicks need no m_syncing test, since nothing in sync() emits clicked. The sync() afterwards
    // is what brings the new enabled states of Play and Stop to the buttons.
    connect(m_play, &QPushButton::clicked, this, [this] {
        m_logic.play();
        sync();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_logic.stop();
        sync();
    });
    connect(m_export, &QPushButton::clicked, this, [this] { m_logic.exportFile(); });
    // The end of a preview comes through the host's queue; the buttons follow it.
    m_logic.setEndedHook([this] { sync(); });
    // Fills the widgets from the logic's initial fields, so the panel is consistent before the
    // first setData(). It also decides whether the rate row, hidden above, is shown.
    sync();
}

AudioPageWidget::~AudioPageWidget() = default;

// The ids are the ones given as object names in the constructor, so both places have to change
// together. Any other id gives nullptr, which the caller must check for.
QLineEdit* AudioPageWidget::text(int id) const {
    switch (id) {
        case 1077:
            return m_format;
        case 1092:
            return m_volumeText;
        case 1093:
            return m_balanceText;
        default:
            return nullptr;
    }
}

QPushButton* AudioPageWidget::button(int id) const {
    switch (id) {
        case 1001:
            return m_play;
        case 1003:
            return m_stop;
        case 1136:
            return m_export;
        default:
            return nullptr;
    }
}

void AudioPageWidget::setData(KelData* data, std::uint32_t id) {
    // The cast gives null both for null data and for data of another kind, so the logic sees the
    // two cases alike.
    m_logic.setData(dynamic_cast<KelDataAudio*>(data), id);
    sync();
}

// The one path from logic to widgets; whatever changes the logic's fields has to be followed by
// it. m_syncing is a plain flag and not a counter: a nested call would clear it early, and the
// rest of the outer call would then pass for user input.
void AudioPageWidget::sync() {
    m_syncing = true;
    m_format->setText(QString::fromStdString(m_logic.formatText));
    m_volume->setValue(m_logic.volume);
    m_volumeText->setText(QString::fromStdString(m_logic.volumeText));
    m_balance->setValue(m_logic.balance);
    m_balanceText->setText(QString::fromStdString(m_logic.balanceText));
    QStringList rates;
    for (const auto& r : m_logic.rates) rates << QString::fromStdString(r);
    QStringList shown;
    for (int i = 0; i < m_rates->count(); ++i) shown << m_rates->itemText(i);
    // The list is refilled only when its texts differ, so a refresh after a slider move leaves the
    // combo box alone.
    if (shown != rates) {
        // clear() emits index -1, and addItems() on an empty combo box selects row 0. Both signals
        // would end in chooseRate() if m_syncing were not set.
        m_rates->clear();
        m_rates->addItems(rates);
    }
    // Has to follow the refill, as a row can't be selected before it exists. It also replaces the
    // row 0 that the refill selected by itself.
    m_rates->setCurrentIndex(m_logic.rateSelected);
    m_rates->setVisible(m_logic.rateVisible);
    m_rateLabel->setVisible(m_logic.rateVisible);
    m_rates->setEnabled(m_logic.rateEnabled);
    m_play->setEnabled(m_logic.playEnabled);
    m_stop->setEnabled(m_logic.stopEnabled);
    m_syncing = false;
}

MidiPageWidget::MidiPageWidget(doc::KelMixerDoc& document, QWidget* parent)
    : QWidget(parent), m_host(document, this), m_logic(m_host) {
    setGeometry(parent->rect());
    auto* form = new QFormLayout(this);
    m_format = new QLineEdit(this);
    m_format->setReadOnly(true);
    m_format->setObjectName(QStringLiteral("1077"));
    form->addRow(QStringLiteral("Format"), m_format);
    m_channels = new QComboBox(this);
    m_channels->setObjectName(QStringLiteral("1099"));
    form->addRow(QStringLiteral("Display Channel"), m_channels);
    m_play = playButton(this, QStyle::SP_MediaPlay, "Play", 1001);
    m_stop = playButton(this, QStyle::SP_MediaStop, "Stop", 1003);
    m_voices = new QPushButton(QStringLiteral("Voice Counter"), this);
    m_voices->setObjectName(QStringLiteral("1174"));
    m_voices->setEnabled(false);
    m_edit = new QPushButton(QString::fromStdString(doc::promptTitle(doc::cmd::kEditMidi)), this);
    m_edit->setObjectName(QStringLiteral("1196"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_play);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_voices);
    buttons->addWidget(m_edit);
    form->addRow(buttons);

    connect(m_channels, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_syncing) return;
        // No sync() is needed here: the combo box already shows the choice, and chooseChannel()
        // changes no other field that the panel displays.
        m_logic.chooseChannel(i);
    });
    connect(m_play, &QPushButton::clicked, this, [this] {
        m_logic.play();
        sync();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_logic.stop();
        sync();
    });
    // The editor runs as a modal dialog inside this call, so sync() waits until it has closed and
    // then shows any new channel names.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        m_logic.editMidi();
        sync();
    });
    // MidiPage resets its button fields before it calls the hook, so this sync() already finds
    // Play enabled and Stop disabled.
    m_logic.setEndedHook([this] { sync(); });
    sync();
}

MidiPageWidget::~MidiPageWidget() = default;

QPushButton* MidiPageWidget::button(int id) const {
    switch (id) {
        case 1001:
            return m_play;
        case 1003:
            return m_stop;
        case 1174:
            return m_voices;
        case 1196:
            return m_edit;
        default:
            return nullptr;
    }
}

void MidiPageWidget::setData(KelData* data, std::uint32_t id) {
    m_logic.setData(dynamic_cast<KelDataVorsyn*>(data), id);
    sync();
}

// show() and hide() both arrive here, as QWidget::setVisible() is virtual. The logic is told
// before the panel disappears, and again if an already hidden panel is hidden. Hiding an ancestor
// does not call this method for its children.
void MidiPageWidget::setVisible(bool visible) {
    if (!visible) {
        m_logic.hidden();
        sync();
    }
    QWidget::setVisible(visible);
}

void MidiPageWidget::sync() {
    m_syncing = true;
    m_format->setText(QString::fromStdString(m_logic.formatText));
    QStringList items;
    for (const auto& c : m_logic.channels) items << QString::fromStdString(c);
    QStringList shown;
    for (int i = 0; i < m_channels->count(); ++i) shown << m_channels->itemText(i);
    if (shown != items) {
        m_channels->clear();
        m_channels->addItems(items);
    }
    // An index of -1, which setData() leaves for a display channel out of range, clears the
    // selection.
    m_channels->setCurrentIndex(m_logic.channelSelected);
    m_play->setEnabled(m_logic.playEnabled);
    m_stop->setEnabled(m_logic.stopEnabled);
    m_syncing = false;
}

}  // namespace kel::forge::views
