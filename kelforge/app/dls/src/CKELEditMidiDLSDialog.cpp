/*
 * Shows a modal dialog for editing a list of DLS files and ticking preset banks, while a
 * DlsConfiguration holds the data and carries out the changes. A button, key or tick calls one of
 * its operations, and afterwards both trees are redrawn from its state. The configuration sends
 * its messages, questions and file choices back through the DlsDialogUi interface, which the
 * dialog serves itself unless it is given another. The file tree is filled by a timer after
 * construction, and the caller's entries are written when OK is pressed.
 */
#include "kelforgedls/CKELEditMidiDLSDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace kel::forge::dls {

namespace {

// The numbers serve both as keys of m_buttons and, in decimal, as object names, so the Add button
// is found under "1271".
constexpr int kAddId = 1271;
constexpr int kExportId = 1272;
constexpr int kMoveUpId = 1273;
constexpr int kMoveDownId = 1274;
constexpr int kRemoveId = 1276;
constexpr int kReplaceId = 1277;
constexpr int kPresetGroupId = 1278;
constexpr char kFilter[] = "DLS files (*.dls)";

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Runs the drawing on a transparent 16 by 16 pixmap, so coordinates used in image() have to stay
// within 0 to 15.
QPixmap drawn(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

}  // namespace

// Draws the icon anew on each call; a value outside the three cases gives a null icon.
QIcon CKELEditMidiDLSDialog::image(Image which) {
    switch (which) {
        case FileImage:
            // A page with a folded corner and two staves.
            return QIcon(drawn([](QPainter& p) {
                p.setPen(QColor(60, 60, 60));
                p.setBrush(Qt::white);
                p.drawPolygon(QPolygon({{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}}));
                p.setPen(QColor(30, 90, 180));
                p.drawLine(5, 7, 11, 7);
                p.drawLine(5, 10, 11, 10);
            }));
        case DrumImage:
            // A drum: a cylinder with its head.
            return QIcon(drawn([](QPainter& p) {
                p.setPen(QColor(90, 40, 20));
                p.setBrush(QColor(200, 80, 40));
                p.drawRect(2, 6, 12, 7);
                p.setBrush(QColor(240, 230, 200));
                p.drawEllipse(2, 3, 12, 5);
            }));
        case MelodicImage:
            // A note.
            return QIcon(drawn([](QPainter& p) {
                p.setPen(QPen(QColor(20, 20, 120), 1.5));
                p.setBrush(QColor(20, 20, 120));
                p.drawEllipse(3, 10, 5, 4);
                p.drawLine(8, 12, 8, 2);
                p.drawLine(8, 2, 12, 5);
            }));
    }
    return {};
}

// m_config is built from *m_ui, so the class has to declare m_ui before it. The tick handler is
// connected before the preset tree is filled, which works because addPresetItem() registers an
// item only once it is set up. The banks themselves are read later, in fill().
CKELEditMidiDLSDialog::CKELEditMidiDLSDialog(std::vector<std::unique_ptr<KelDlsEntry>>& entries,
                                             DlsNumberingList numbering, DlsChannelPrograms channels,
                                             QWidget* parent, DlsDialogUi* ui)
    : QDialog(parent),
      m_ui(ui ? ui : this),
      m_config(entries, *m_ui, std::move(numbering), std::move(channels)),
      m_files(new QTreeWidget(this)),
      m_presets(new QTreeWidget(this)),
      m_fillTimer(new QTimer(this)) {
    setWindowTitle(qt(dlsText(text::kCaption)));
    setModal(true);

    m_files->setObjectName(QString::number(kFileTreeId));
    m_files->setHeaderHidden(true);
    m_files->setIconSize(QSize(16, 16));
    // The filter sits on the file tree alone, so its letter keys act only while that tree has the
    // focus.
    m_files->installEventFilter(this);
    m_presets->setObjectName(QString::number(kPresetTreeId));
    m_presets->setHeaderHidden(true);

    auto* presetGroup = new QGroupBox(qt(dlsText(text::kPresetGroup)), this);
    presetGroup->setObjectName(QString::number(kPresetGroupId));
    auto* groupLayout = new QVBoxLayout(presetGroup);
    groupLayout->addWidget(m_presets);

    auto* buttons = new QVBoxLayout;
    const std::pair<int, std::uint32_t> buttonTexts[] = {
        {kAddId, text::kAddFile},       {kReplaceId, text::kReplaceFile}, {kRemoveId, text::kRemoveFile},
        {kExportId, text::kExportFile}, {kMoveUpId, text::kMoveUp},       {kMoveDownId, text::kMoveDown}};
    for (const auto& [id, textId] : buttonTexts) {
        auto* button = new QPushButton(qt(dlsText(textId)), this);
        button->setObjectName(QString::number(id));
        // A push button in a QDialog is an auto-default button otherwise, and would take the Enter
        // key from OK while it has the focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        m_buttons[id] = button;
    }
    buttons->addStretch();
    auto* box = new QDialogButtonBox(this);
    // 1 and 2 are the ids under which button() finds OK and Cancel.
    m_buttons[1] = box->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    m_buttons[2] = box->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    m_buttons[1]->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(m_files, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(presetGroup, 1);
    layout->addWidget(box);

    connect(m_buttons[kAddId], &QPushButton::clicked, this, [this] { run(&DlsConfiguration::add); });
    connect(m_buttons[kReplaceId], &QPushButton::clicked, this, [this] { run(&DlsConfiguration::replace); });
    connect(m_buttons[kRemoveId], &QPushButton::clicked, this, [this] { run(&DlsConfiguration::remove); });
    connect(m_buttons[kExportId], &QPushButton::clicked, this,
            [this] { run(&DlsConfiguration::exportFile); });
    connect(m_buttons[kMoveUpId], &QPushButton::clicked, this, [this] { run(&DlsConfiguration::moveUp); });
    connect(m_buttons[kMoveDownId], &QPushButton::clicked, this,
            [this] { run(&DlsConfiguration::moveDown); });
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        // The entries have to be written before the dialog reports acceptance; Cancel goes
        // straight to reject() and skips this step.
        m_config.ok();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A tick is handled once the tree has changed its state.
    connect(m_presets, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { presetChanged(item); });

    // The catalogue: the root and the categories open, the subcategories closed.
    QTreeWidgetItem* root = addPresetItem(m_config.presetRoot(), nullptr);
    root->setExpanded(true);
    for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);

    m_fillTimer->setSingleShot(true);
    connect(m_fillTimer, &QTimer::timeout, this, [this] { fill(); });
    // The timeout is delivered by the event loop, so the banks are read after the constructor has
    // returned.
    m_fillTimer->start(kFillDelayMs);
}

// The override cursor belongs to the whole application, so one still set when the dialog goes away
// has to be taken back here.
CKELEditMidiDLSDialog::~CKELEditMidiDLSDialog() {
    if (m_waiting) QApplication::restoreOverrideCursor();
}

// Null for an id that has no button.
QPushButton* CKELEditMidiDLSDialog::button(int id) const {
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

// Builds the item and, by recursion, its subtree. Without a parent the item becomes a top-level
// row of the preset tree. The map keeps a raw pointer to the PresetItem, which the configuration
// owns and has to keep at the same address.
QTreeWidgetItem* CKELEditMidiDLSDialog::addPresetItem(PresetItem& preset, QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_presets);
    item->setText(0, qt(preset.text));
    item->setData(0, Qt::UserRole, preset.id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, preset.checked ? Qt::Checked : Qt::Unchecked);
    // Registered after the texts and the tick are set: those setters emit itemChanged, and
    // presetChanged() ignores an item it cannot find here.
    m_presetItems[item] = &preset;
    for (const auto& child : preset.children) addPresetItem(*child, item);
    return item;
}

// Reads the entries into the configuration and shows them. DlsConfiguration::fill() appends to its
// list, so stopping the timer matters: a direct call would otherwise be followed by a second fill
// that lists each file twice.
void CKELEditMidiDLSDialog::fill() {
    m_fillTimer->stop();
    m_config.fill();
    listFiles();
    showTicks();
}

// Common path of the buttons and keys. An instrument row stands for the file above it, so the walk
// climbs to the top-level row and passes its index on, or -1 when no row is current. The operation
// may change files, selection and ticks, hence both trees are refreshed.
void CKELEditMidiDLSDialog::run(void (DlsConfiguration::*operation)()) {
    const QTreeWidgetItem* current = m_files->currentItem();
    while (current && current->parent()) current = current->parent();
    const int index = current ? m_files->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(current)) : -1;
    m_config.select(index);
    (m_config.*operation)();
    listFiles();
    showTicks();
}

// Rebuilds the tree from nothing, which deletes the old items; no item pointer may be kept across
// this call. The readable files come first and in the configuration's order, because run() uses
// the row number as the index of the file.
void CKELEditMidiDLSDialog::listFiles() {
    m_files->clear();
    for (const auto& file : m_config.files()) {
        auto* item = new QTreeWidgetItem(m_files, {qt(DlsConfiguration::fileText(*file))});
        item->setIcon(0, image(FileImage));
        for (std::size_t i = 0; i < file->source->instrumentCount(); ++i) {
            auto* child = new QTreeWidgetItem(item, {qt(DlsConfiguration::instrumentText(*file, i))});
            child->setIcon(0, image(file->source->isMelodic(i) ? MelodicImage : DrumImage));
            // The index of the instrument within its bank.
            child->setData(0, Qt::UserRole, static_cast<int>(i));
        }
        item->setExpanded(true);
    }
    // Banks that do not read stay in the resource: shown greyed, after the others.
    for (const auto& entry : m_config.unreadable()) {
        auto* item = new QTreeWidgetItem(m_files, {qt(entry->name + " :: " + dlsText(text::kCorrupt))});
        item->setIcon(0, image(FileImage));
        // Such a row has no counterpart in files(), so its number must not reach select().
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled & ~Qt::ItemIsSelectable);
    }
    // The rebuild dropped the current row, so it is set again from the configuration; at -1 no row
    // is made current here.
    if (m_config.selected() >= 0) m_files->setCurrentItem(m_files->topLevelItem(m_config.selected()));
}

// Copies the ticks of the whole catalogue, since one click can change a group, its entries and the
// groups above. setCheckState() emits itemChanged, and m_showing keeps presetChanged() from taking
// these updates for clicks.
void CKELEditMidiDLSDialog::showTicks() {
    m_showing = true;
    for (const auto& [item, preset] : m_presetItems)
        item->setCheckState(0, preset->checked ? Qt::Checked : Qt::Unchecked);
    m_showing = false;
}

// Passes a user's tick on to the configuration and then shows the result. If the user refuses to
// unload a bank in use, the configuration ticks it again and showTicks() puts the mark back.
void CKELEditMidiDLSDialog::presetChanged(QTreeWidgetItem* item) {
    if (m_showing) return;
    const auto found = m_presetItems.find(item);
    if (found == m_presetItems.end()) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    // itemChanged reports any change of an item's data, so one that leaves the tick as the
    // configuration has it ends here.
    if (checked == found->second->checked) return;
    m_config.presetToggled(*found->second, checked);
    listFiles();
    showTicks();
}

// Gives the file tree its keys: Insert adds, Delete removes, U and D move, E exports. Modifier
// keys are not looked at.
bool CKELEditMidiDLSDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_files && event->type() == QEvent::KeyPress) {
        void (DlsConfiguration::*operation)() = nullptr;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Insert:
                operation = &DlsConfiguration::add;
                break;
            case Qt::Key_Delete:
                operation = &DlsConfiguration::remove;
                break;
            case Qt::Key_D:
                operation = &DlsConfiguration::moveDown;
                break;
            case Qt::Key_E:
                operation = &DlsConfiguration::exportFile;
                break;
            case Qt::Key_U:
                operation = &DlsConfiguration::moveUp;
                break;
            default:
                break;
        }
        if (operation) {
            run(operation);
            // Reported as handled, so the tree does not also use the letter for its keyboard
            // search.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Blocks until the message is closed. The text id goes unused here, but another DlsDialogUi can
// tell messages apart by it.
void CKELEditMidiDLSDialog::tell(std::uint32_t, const std::string& text) {
    QMessageBox::information(this, windowTitle(), qt(text));
}

// Only the Yes button gives true; closing the box in another way counts as a no.
bool CKELEditMidiDLSDialog::ask(std::uint32_t, const std::string& text) {
    return QMessageBox::question(this, windowTitle(), qt(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

// Empty when the user cancels, which callers treat as a silent end of the operation.
std::optional<std::string> CKELEditMidiDLSDialog::openDlsFile() {
    QFileDialog dialog(this, QString(), QString(), kFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// Proposes the given file name. A name typed without an extension gets the suffix, so "flute"
// becomes "flute.dls".
std::optional<std::string> CKELEditMidiDLSDialog::saveDlsFile(const std::string& proposal) {
    QFileDialog dialog(this, QString(), QString(), kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("dls"));
    dialog.selectFile(qt(proposal));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// Qt keeps override cursors on a stack, so each one set needs exactly one restore. Repeating the
// current state does nothing, which keeps at most one cursor of this dialog on that stack.
void CKELEditMidiDLSDialog::setWaitCursor(bool on) {
    if (on == m_waiting) return;
    m_waiting = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace kel::forge::dls
