/*
 * Builds the Workspace Settings and File Properties dialogs and carries values between their
 * controls and the widget-free logic objects that make the decisions. Controls sit in a map by id,
 * where the shared read and show methods find them. A typical handler copies the controls into the
 * logic, calls one logic step and shows the logic's values again, because a step may change
 * several of them. OK and Update close the dialog only once the logic has accepted the values. The
 * command handlers at the end run the dialogs modally and hand the outcome to the document.
 */
#include "kelforgedialogs/DialogWidgets.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kelforgedoc/CommandIds.h"

namespace kel::forge::dialogs {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The cast is unchecked, so Widget must be the type registered under id. An id that was never
// registered makes at() throw std::out_of_range.
template <typename Widget>
Widget* as(const std::map<int, QWidget*>& controls, int id) {
    return static_cast<Widget*>(controls.at(id));
}

}  // namespace

// --- Workspace Settings ---------------------------------------------------------------------------

KelSettingsDlgWidget::KelSettingsDlgWidget(KelWorkspaceSettings& settings,
                                           const doc::SettingsProfile& profile, int largestWidth,
                                           int largestHeight, QWidget* parent)
    : QDialog(parent), m_logic(settings, profile, largestWidth, largestHeight) {
    using L = KelSettingsDlg;
    setWindowTitle(QStringLiteral("Workspace Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Adds a labelled row and registers the edit under its id in one step, so the read and show
    // methods can find it. The pointer is returned for the connections made further down.
    const auto edit = [&](int id, const char* label) {
        auto* line = new QLineEdit(this);
        form->addRow(QString::fromUtf8(label), line);
        m_controls[id] = line;
        return line;
    };
    QLineEdit* width = edit(L::kWidth, "Display Width (pixels):");
    QLineEdit* height = edit(L::kHeight, "Display Height (pixels):");
    auto* calculate = new QPushButton(QStringLiteral("Calculate Size"), this);
    form->addRow(calculate);
    auto* presets = new QComboBox(this);
    // Rows keep the order of presets(), because the row number itself goes to takePreset() and
    // comes back as presetIndex.
    for (const auto& preset : L::presets()) presets->addItem(qs(preset));
    form->addRow(QStringLiteral("Preset Frame Size:"), presets);
    QLineEdit* chars = edit(L::kCharsPerLine, "Characters Per Line:");
    // Hidden but still registered: readControls() parses this edit and showValues() fills it like
    // the visible ones. The label was made by addRow(), so it has to be looked up through its
    // field.
    form->labelForField(chars)->hide();
    chars->hide();
    edit(L::kFramesPerSecond, "Frames Per Second (fps):");
    auto* grid = new QCheckBox(QStringLiteral("Display Frame Grid"), this);
    auto* showVersion = new QCheckBox(QStringLiteral("Show Version Dialog on Startup"), this);
    form->addRow(grid);
    form->addRow(showVersion);
    layout->addLayout(form);
    auto* picture = new QGroupBox(QStringLiteral("Picture Control Preferences"), this);
    auto* clear = new QCheckBox(QStringLiteral("Clear screen always between still images"), picture);
    (new QVBoxLayout(picture))->addWidget(clear);
    layout->addWidget(picture);
    auto* audio = new QGroupBox(QStringLiteral("Audio Conversion"), this);
    auto* audioForm = new QFormLayout(audio);
    auto* rateLabel = new QLabel(QStringLiteral("ADPCM Sampling Rate (Hz):"), audio);
    auto* rates = new QComboBox(audio);
    audioForm->addRow(rateLabel, rates);
    layout->addWidget(audio);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with ActionRole does not emit accepted or rejected, so a click leaves the dialog
    // open and needs its own connection.
    auto* setDefault = buttons->addButton(QStringLiteral("Set as Default"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);

    // Below "Set as Default": made, kept out of sight.
    auto* hidden = new QWidget(this);
    // These controls are never seen, yet readControls() and showValues() use them by id. Removing
    // one without its uses there would make the map lookup throw.
    auto* hiddenLayout = new QFormLayout(hidden);
    auto* blockLabel = new QLabel(QStringLiteral("ADPCM Block Size (bytes):"), hidden);
    auto* block = new QLineEdit(hidden);
    hiddenLayout->addRow(blockLabel, block);
    auto* swap = new QCheckBox(QStringLiteral("Byte-swap ADPCM words on export"), hidden);
    hiddenLayout->addRow(swap);
    auto* library = new QLineEdit(hidden);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), hidden);
    auto* set = new QPushButton(QStringLiteral("Set"), hidden);
    auto* version = new QLineEdit(hidden);
    // Output only: showValues() writes it and readControls() does not take it back.
    version->setReadOnly(true);
    hiddenLayout->addRow(QStringLiteral("File:"), library);
    hiddenLayout->addRow(browse, set);
    hiddenLayout->addRow(QStringLiteral("Version:"), version);
    // The three radio buttons share one parent, so Qt keeps them exclusive; showValues() relies on
    // this and checks just the chosen one.
    auto* png = new QRadioButton(QStringLiteral("Convert to PNG"), hidden);
    auto* jpeg = new QRadioButton(QStringLiteral("Convert to JPEG"), hidden);
    auto* leave = new QRadioButton(QStringLiteral("Leave as bitmap"), hidden);
    auto* eightBit = new QCheckBox(QStringLiteral("Convert 24-bit images to 8-bit PNG"), hidden);
    // The casts give the braced list a single element type, which the range-for needs to deduce
    // it.
    for (QWidget* w : {static_cast<QWidget*>(png), static_cast<QWidget*>(jpeg), static_cast<QWidget*>(leave),
                       static_cast<QWidget*>(eightBit)})
        hiddenLayout->addRow(w);
    // Hiding the parent hides its children with it, and as it was never added to the main layout
    // it takes no room there.
    hidden->hide();

    m_controls[L::kCalculateSize] = calculate;
    m_controls[L::kPresetList] = presets;
    m_controls[L::kFrameGrid] = grid;
    m_controls[L::kShowVersionDialog] = showVersion;
    m_controls[L::kClearImage] = clear;
    m_controls[L::kRateLabel] = rateLabel;
    m_controls[L::kRateList] = rates;
    m_controls[L::kOk] = buttons->button(QDialogButtonBox::Ok);
    m_controls[L::kCancel] = buttons->button(QDialogButtonBox::Cancel);
    m_controls[L::kSetAsDefault] = setDefault;
    m_controls[L::kBlockSizeLabel] = blockLabel;
    m_controls[L::kBlockSize] = block;
    m_controls[L::kByteSwap] = swap;
    m_controls[L::kLibraryFile] = library;
    m_controls[L::kBrowse] = browse;
    m_controls[L::kSetLibrary] = set;
    m_controls[L::kVersionText] = version;
    m_controls[L::kConvertPng] = png;
    m_controls[L::kConvertJpeg] = jpeg;
    m_controls[L::kLeaveBitmap] = leave;
    m_controls[L::kEightBitPng] = eightBit;
    // Runs once the map is complete, so that each registered control gets its id as a decimal
    // name; the width edit becomes "1134".
    for (const auto& [id, widget] : m_controls) widget->setObjectName(QString::number(id));

    for (const auto& item : m_logic.rateItems()) rates->addItem(qs(item));
    // Set once here and not by showValues(): audioEnabled() depends on the settings' major
    // version, so below 4 these five controls stay grey while the dialog is open.
    for (int id : {L::kRateLabel, L::kRateList, L::kBlockSizeLabel, L::kBlockSize, L::kByteSwap})
        m_controls[id]->setEnabled(m_logic.audioEnabled());
    // Comes after the lists are filled, since a combo box can only select a row that exists.
    showValues();

    // accept() is overridden, so OK goes through the reading and checking there before the dialog
    // can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &KelSettingsDlgWidget::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(setDefault, &QPushButton::clicked, this, [this] { setAsDefault(); });
    // The controls are read first, because showValues() rewrites them from the logic and would
    // otherwise drop edits not yet taken over. A bad number ends the step before the logic is
    // touched by it.
    connect(calculate, &QPushButton::clicked, this, [this] {
        if (!readControls()) return;
        m_logic.calculateSize();
        showValues();
    });
    // Runs on Return or when the edit loses the focus, not on each key, so a half-typed size is
    // not matched against the presets. The m_syncing test keeps it out while showValues() is
    // writing the controls.
    const auto sizeEdited = [this] {
        if (m_syncing || !readControls()) return;
        m_logic.selectMatchingPreset();
        showValues();
    };
    connect(width, &QLineEdit::editingFinished, this, sizeEdited);
    connect(height, &QLineEdit::editingFinished, this, sizeEdited);
    for (QLineEdit* line : {width, height, chars})
        connect(line, &QLineEdit::textEdited, this, [this] {
            m_logic.valueEdited();
            showValues();
        });
    connect(clear, &QCheckBox::clicked, this, [this] {
        m_logic.valueEdited();
        showValues();
    });
    connect(eightBit, &QCheckBox::clicked, this, [this] {
        m_logic.valueEdited();
        showValues();
    });
    // activated comes from the person's choice alone; the setCurrentIndex() in showValues() does
    // not emit it, so showing the values cannot start this handler again.
    connect(presets, &QComboBox::activated, this, [this](int index) {
        if (!readControls()) return;
        m_logic.takePreset(index);
        showValues();
    });
    // The id is captured by value: each button passes its own control id, which is also the value
    // stored as bitmapChoice.
    for (int id : {L::kConvertPng, L::kConvertJpeg, L::kLeaveBitmap})
        connect(as<QRadioButton>(m_controls, id), &QRadioButton::clicked, this, [this, id] {
            readControls();
            m_logic.bitmapChoiceClicked(id);
            showValues();
        });
    // textEdited is not emitted by setText(). With textChanged, showing a library name from the
    // logic would run libraryTextChanged() and wipe the version text and the verified mark.
    connect(library, &QLineEdit::textEdited, this, [this] {
        readControls();
        m_logic.libraryTextChanged();
        showValues();
    });
    connect(set, &QPushButton::clicked, this, [this] {
        readControls();
        m_logic.setLibrary();
        showValues();
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Select MIDI Synthesizer DLL"), QString(),
            QStringLiteral("Dynamic Link Libraries (*.dll *.so);;All Files (*)"));
        // An empty path means the file dialog was cancelled; library name and version text then
        // stay as they are.
        if (path.isEmpty()) return;
        readControls();
        m_logic.libraryChosen(path.toStdString());
        showValues();
    });
}

// Returns nullptr for an unknown id, where as() would throw; showInvalid() depends on that.
QWidget* KelSettingsDlgWidget::control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Stops at the first bad number, and what was read before it stays in the logic: with width "320"
// and height "x", 320 is stored, the height keeps its old value and the check boxes are not read.
// The preset row and the radio buttons are left out because their own handlers pass them on.
bool KelSettingsDlgWidget::readControls() {
    using L = KelSettingsDlg;
    // Pairs each numeric edit with the logic member it fills. Only the form of the number is
    // checked here; a number that is well formed but not acceptable is reported by the logic's
    // ok() or setAsDefault().
    for (const auto& [id, target] :
         std::initializer_list<std::pair<int, int*>>{{L::kWidth, &m_logic.width},
                                                     {L::kHeight, &m_logic.height},
                                                     {L::kCharsPerLine, &m_logic.charsPerLine},
                                                     {L::kFramesPerSecond, &m_logic.framesPerSecond},
                                                     {L::kBlockSize, &m_logic.blockSize}}) {
        const std::optional<int> value = parseInteger(as<QLineEdit>(m_controls, id)->text());
        if (!value) {
            showInvalid({id, L::kNotInteger, notAnIntegerText().toStdString()});
            return false;
        }
        *target = *value;
    }
    m_logic.frameGrid = as<QCheckBox>(m_controls, L::kFrameGrid)->isChecked();
    m_logic.showVersionDialog = as<QCheckBox>(m_controls, L::kShowVersionDialog)->isChecked();
    m_logic.clearImage = as<QCheckBox>(m_controls, L::kClearImage)->isChecked();
    m_logic.byteSwap = as<QCheckBox>(m_controls, L::kByteSwap)->isChecked();
    m_logic.eightBitPng = as<QCheckBox>(m_controls, L::kEightBitPng)->isChecked();
    m_logic.rateIndex = as<QComboBox>(m_controls, L::kRateList)->currentIndex();
    m_logic.libraryFile = as<QLineEdit>(m_controls, L::kLibraryFile)->text().toStdString();
    return true;
}

// Copies the logic into the controls, one way only. Anything typed but not yet read is
// overwritten, so a handler that must keep such edits calls readControls() first.
void KelSettingsDlgWidget::showValues() {
    using L = KelSettingsDlg;
    m_syncing = true;
    const auto setText = [this](int id, const QString& text) {
        auto* line = as<QLineEdit>(m_controls, id);
        // setText() moves the cursor to the end and clears selection and undo history, so equal
        // text is left alone. Text that differs in form is rewritten: "007" read as 7 becomes "7".
        if (line->text() != text) line->setText(text);
    };
    setText(L::kWidth, QString::number(m_logic.width));
    setText(L::kHeight, QString::number(m_logic.height));
    setText(L::kCharsPerLine, QString::number(m_logic.charsPerLine));
    setText(L::kFramesPerSecond, QString::number(m_logic.framesPerSecond));
    setText(L::kBlockSize, QString::number(m_logic.blockSize));
    setText(L::kLibraryFile, qs(m_logic.libraryFile));
    setText(L::kVersionText, qs(m_logic.versionText));
    as<QCheckBox>(m_controls, L::kFrameGrid)->setChecked(m_logic.frameGrid);
    as<QCheckBox>(m_controls, L::kShowVersionDialog)->setChecked(m_logic.showVersionDialog);
    as<QCheckBox>(m_controls, L::kClearImage)->setChecked(m_logic.clearImage);
    as<QCheckBox>(m_controls, L::kByteSwap)->setChecked(m_logic.byteSwap);
    as<QCheckBox>(m_controls, L::kEightBitPng)->setChecked(m_logic.eightBitPng);
    // With JPEG or bitmap chosen the box is grey, but its check mark is kept for a return to PNG.
    as<QCheckBox>(m_controls, L::kEightBitPng)->setEnabled(m_logic.eightBitEnabled());
    // bitmapChoice is itself a control id, so it must be one of the three radio buttons' ids;
    // checking that button unchecks the other two.
    as<QRadioButton>(m_controls, m_logic.bitmapChoice)->setChecked(true);
    as<QComboBox>(m_controls, L::kRateList)->setCurrentIndex(m_logic.rateIndex);
    as<QComboBox>(m_controls, L::kPresetList)->setCurrentIndex(m_logic.presetIndex);
    m_controls[L::kSetAsDefault]->setEnabled(m_logic.setAsDefaultEnabled());
    m_syncing = false;
}

// The warning is modal, so the focus is set after it closes. A control id that is not in the map
// just leaves the focus where it is.
void KelSettingsDlgWidget::showInvalid(const KelSettingsDlg::Invalid& invalid) {
    QMessageBox::warning(this, windowTitle(), qs(invalid.text));
    if (QWidget* field = control(invalid.control)) field->setFocus();
}

// Two checks stand before closing: the text must be numbers, then the logic must accept them.
// Either failure has shown its message by the time this returns, and the dialog stays open.
void KelSettingsDlgWidget::accept() {
    if (!readControls()) return;
    if (const auto invalid = m_logic.ok()) {
        showInvalid(*invalid);
        return;
    }
    QDialog::accept();
}

void KelSettingsDlgWidget::setAsDefault() {
    if (!readControls()) return;
    if (const auto invalid = m_logic.setAsDefault()) showInvalid(*invalid);
    // Needed after success too, as the button's enabled state comes from the logic, which turns it
    // off once the default is stored.
    showValues();
}

// --- File Properties ------------------------------------------------------------------------------

KelFilePropertiesDlgWidget::KelFilePropertiesDlgWidget(doc::KelMixerDoc& document, QWidget* parent)
    : QDialog(parent), m_logic(document) {
    using L = KelFilePropertiesDlg;
    setWindowTitle(QStringLiteral("File Properties"));
    const QDate today = QDate::currentDate();
    // load() and then open() run before any control is made, because the version list and the
    // first showValues() below take their content from the logic. Today's date is passed in, so
    // the logic itself does not ask the clock.
    m_logic.load(document.layout().getFileProperties(), document.isImported(),
                 {today.year(), today.month(), today.day()});
    m_logic.open();

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto combo = [&](int id, const char* label) {
        auto* box = new QComboBox(this);
        form->addRow(QString::fromUtf8(label), box);
        m_controls[id] = box;
        return box;
    };
    const auto edit = [&](int id, const char* label, int maxLength) {
        auto* line = new QLineEdit(this);
        if (maxLength > 0) line->setMaxLength(maxLength);
        form->addRow(QString::fromUtf8(label), line);
        m_controls[id] = line;
        return line;
    };
    QComboBox* versions = combo(L::kVersion, "Version");
    QComboBox* languages = combo(L::kLanguage, "Language");
    edit(L::kTitle, "Title", 64);
    QComboBox* units = combo(L::kImageOffsetUnits, "Image Offset Units");
    edit(L::kAuthor, "Author", 64);
    edit(L::kCopyright, "Copyright", 0);
    auto* date = new QDateEdit(this);
    date->setCalendarPopup(true);
    form->addRow(QStringLiteral("Date Created"), date);
    m_controls[L::kDateCreated] = date;
    QComboBox* audio = combo(L::kWaveFormat, "Waveform Audio Format");
    auto* polyLabel = new QLabel(QStringLiteral("Polyphony"), this);
    auto* poly = new QComboBox(this);
    form->addRow(polyLabel, poly);
    // The label is registered as well, so that showValues() can hide it together with its combo
    // box.
    m_controls[L::kPolyphonyLabel] = polyLabel;
    m_controls[L::kPolyphony] = poly;
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* updateButton = new QPushButton(QStringLiteral("Update"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(updateButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    m_controls[L::kUpdate] = updateButton;
    m_controls[L::kCancel] = cancel;
    for (const auto& [id, widget] : m_controls) widget->setObjectName(QString::number(id));

    // Starts at 1, so the name of code 0 is not offered. The language is exchanged as text rather
    // than as a row, so the shift by one needs no correction elsewhere.
    for (std::size_t i = 1; i < L::charSetNames().size(); ++i) languages->addItem(qs(L::charSetNames()[i]));
    units->addItems({QStringLiteral("Percent"), QStringLiteral("Pixel")});
    // Polyphony is exchanged by row number, so the rows must keep the order of polyphonyNames().
    for (const auto& name : L::polyphonyNames()) poly->addItem(qs(name));
    int row = 1;
    for (const auto& name : m_logic.versionItems()) versions->addItem(qs(name), row++);
    showValues();

    connect(updateButton, &QPushButton::clicked, this, [this] { update(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The other controls are read first, so that a title or date just typed survives the
    // showValues() that follows.
    connect(versions, &QComboBox::activated, this, [this, versions](int index) {
        readControls();
        m_logic.versionChosen(versions->itemText(index).toStdString());
        showValues();
    });
    // The name is taken from the list before showValues() clears and refills it. The logic may
    // refuse the choice, and the refill then shows the format it kept.
    connect(audio, &QComboBox::activated, this, [this, audio](int index) {
        readControls();
        m_logic.audioChosen(audio->itemText(index).toStdString());
        showValues();
    });
}

QWidget* KelFilePropertiesDlgWidget::control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// The audio format is not read here: audioChosen() gets it when the person picks one, so the
// logic's waveIndex already stands for the choice. Units, language and version travel as text,
// polyphony as a row number.
void KelFilePropertiesDlgWidget::readControls() {
    using L = KelFilePropertiesDlg;
    m_logic.author = as<QLineEdit>(m_controls, L::kAuthor)->text().toStdString();
    m_logic.title = as<QLineEdit>(m_controls, L::kTitle)->text().toStdString();
    m_logic.copyright = as<QLineEdit>(m_controls, L::kCopyright)->text().toStdString();
    m_logic.units = as<QComboBox>(m_controls, L::kImageOffsetUnits)->currentText().toStdString();
    m_logic.language = as<QComboBox>(m_controls, L::kLanguage)->currentText().toStdString();
    m_logic.version = as<QComboBox>(m_controls, L::kVersion)->currentText().toStdString();
    m_logic.polyphonyIndex = as<QComboBox>(m_controls, L::kPolyphony)->currentIndex();
    const QDate date = as<QDateEdit>(m_controls, L::kDateCreated)->date();
    m_logic.date = {date.year(), date.month(), date.day()};
}

void KelFilePropertiesDlgWidget::showValues() {
    using L = KelFilePropertiesDlg;
    m_syncing = true;
    as<QLineEdit>(m_controls, L::kAuthor)->setText(qs(m_logic.author));
    as<QLineEdit>(m_controls, L::kTitle)->setText(qs(m_logic.title));
    as<QLineEdit>(m_controls, L::kCopyright)->setText(qs(m_logic.copyright));
    as<QComboBox>(m_controls, L::kImageOffsetUnits)->setCurrentText(qs(m_logic.units));
    as<QComboBox>(m_controls, L::kLanguage)->setCurrentText(qs(m_logic.language));
    as<QComboBox>(m_controls, L::kVersion)->setCurrentText(qs(m_logic.version));
    auto* audio = as<QComboBox>(m_controls, L::kWaveFormat);
    // The formats on offer can change with the version, so the list is rebuilt each time. clear()
    // drops the selection, hence the index is set after the items are back.
    audio->clear();
    for (const auto& item : m_logic.audioItems()) audio->addItem(qs(item));
    audio->setCurrentIndex(m_logic.waveIndex);
    audio->setEnabled(m_logic.audioEnabled());
    as<QComboBox>(m_controls, L::kPolyphony)->setCurrentIndex(m_logic.polyphonyIndex);
    m_controls[L::kPolyphony]->setVisible(m_logic.polyphonyShown());
    m_controls[L::kPolyphonyLabel]->setVisible(m_logic.polyphonyShown());
    as<QDateEdit>(m_controls, L::kDateCreated)
        ->setDate(QDate(m_logic.date.year, m_logic.date.month, m_logic.date.day));
    m_syncing = false;
}

// Each attempt replaces m_result. Without a value the logic has already shown the error, so the
// dialog simply stays open; with one, accept() ends exec() and the command fetches it through
// result().
void KelFilePropertiesDlgWidget::update() {
    readControls();
    m_result = m_logic.update();
    if (m_result) accept();
}

// --- The commands -----------------------------------------------------------------------------------

void installDialogCommands(doc::KelMixerDoc& document, QWidget* parent) {
    // The handler keeps a reference to the document and the bare parent pointer, so both must
    // outlive its use. The dialog lives on the stack, which is why its result is applied before
    // the handler returns.
    document.setCommandHandler(doc::cmd::kFileProperties, [&document, parent] {
        KelFilePropertiesDlgWidget dialog(document, parent);
        if (dialog.exec() == QDialog::Accepted && dialog.result())
            document.applyFileProperties(*dialog.result());
    });
    document.setCommandHandler(doc::cmd::kWorkspaceSettings, [&document, parent] {
        // Zero stands for no placed image in the settings logic, so both start from it.
        int width = 0, height = 0;
        document.largestPlacedImage(width, height);
        KelSettingsDlgWidget dialog(document.settings(), document.profile(), width, height, parent);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Called after Cancel as well, then with false. OK passes true only if an applied value
        // differed from the settings before.
        document.workspaceSettingsDone(accepted && dialog.logic().changed());
    });
}

}  // namespace kel::forge::dialogs
