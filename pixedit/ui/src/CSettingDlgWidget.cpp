/*
 * Puts Qt widgets around CSettingDlg, which keeps the values and rules. InitDialog loads the rows
 * and pushControls copies state to the controls; handlers pass edits back to m_dialog, and onOK
 * gathers the remaining control values before committing. Hot keys are edited in place:
 * COneCharInPlaceEdit sends each character through typeKey to CSettingDlg::TypeKey and shows the
 * key that results. Since that rule can open a warning box in the middle of a key press, the
 * editor delays its own end until the rule has returned.
 */
#include "pixeditui/CSettingDlgWidget.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "WidgetUi.h"
#include "pixeditui/CColorButton.h"
#include "pixeditui/CEditableListCtrl.h"

namespace kel::pixedit {

namespace {

// The order is shared with m_colorButtons: index 0 is the pixel grid, 1 the tile grid and 2 to 4
// the ruler rows. Layout and pushControls index by these positions, so reordering here would
// attach colours to the wrong buttons.
constexpr std::array<int, 5> kColorButtonIds{
    CSettingDlg::kPixelGridColorButton, CSettingDlg::kTileGridColorButton, CSettingDlg::kRulerBkColorButton,
    CSettingDlg::kRulerTextColorButton, CSettingDlg::kRulerMarkColorButton};
constexpr int kKeyColumn = 1;
constexpr raster::ColorRef kButtonText = 0x010101;
constexpr raster::ColorRef kButtonDisabledText = 0x808080;
constexpr int kButtonBevel = 2;

// Red sits in the lowest byte, so 0x102030 becomes red 0x30, green 0x20, blue 0x10. The top byte
// is dropped.
QColor fromColorRef(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>(value >> 8 & 0xFF),
                  static_cast<int>(value >> 16 & 0xFF));
}

std::uint32_t toColorRef(const QColor& color) {
    return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
           static_cast<std::uint32_t>(color.blue()) << 16;
}

}  // namespace

COneCharInPlaceEdit::COneCharInPlaceEdit(int item, int subItem, const QString& initialText,
                                         std::function<QString(char)> onChar)
    : CInPlaceEdit(item, subItem, initialText), m_onChar(std::move(onChar)) {
    setMaxLength(1);
}

// Passes Backspace and single ASCII characters to the rule, and leaves every other key to the base
// editor.
void COneCharInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    char character = 0;
    if (event->key() == Qt::Key_Backspace)
        character = '\b';
    else if (event->text().size() == 1 && event->text()[0].unicode() < 0x80)
        character = static_cast<char>(event->text()[0].unicode());
    // Escape, Return and Tab can carry a control character as text, so they are picked out by key
    // code; otherwise the rule would take them and the edit could not be ended from the keyboard.
    const bool ends = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                      event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab;
    if (ends || character == 0) {
        CInPlaceEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // A refused key shows a warning box, which takes the focus: the edit ends only once the rule
    // is done with it.
    m_inRule = true;
    // The callback returns the key the row now holds, not the one typed, so a refused character
    // leaves the old letter on show.
    const QString key = m_onChar(character);
    m_inRule = false;
    setText(key);
    // Delivers the focus loss that was held back during the rule, but only if the focus has not
    // come back. If it has, editing simply goes on.
    if (m_focusLostInRule) {
        m_focusLostInRule = false;
        if (!hasFocus()) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            CInPlaceEdit::focusOutEvent(&out);
        }
    }
}

void COneCharInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    if (m_inRule) {
        m_focusLostInRule = true;
        // QLineEdit still gets the event for its own upkeep, while the CInPlaceEdit handling is
        // put off until keyPressEvent finishes.
        QLineEdit::focusOutEvent(event);
        return;
    }
    CInPlaceEdit::focusOutEvent(event);
}

CSettingDlgWidget::CSettingDlgWidget(std::span<AccelEntry> entries, std::span<const char* const> names,
                                     HotKeyMap& keyMap, QWidget* parent, TimedBoxClock* clock)
    : QDialog(parent), m_dialog(entries, names, keyMap), m_ui(std::make_unique<WidgetUi>(this, clock)) {
    setWindowTitle(QStringLiteral("Setting"));
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGroupBox(QStringLiteral("  Grid  "), this);
    auto* gridLayout = new QGridLayout(grid);
    m_pixelGrid = new QCheckBox(QStringLiteral("Pixel"), grid);
    m_tileGrid = new QCheckBox(QStringLiteral("Tile"), grid);
    m_tileWidth = new QSpinBox(grid);
    m_tileHeight = new QSpinBox(grid);
    // Same limits as CSettingDlg::SpinChanged. They are set before valueChanged is connected, so
    // adjusting the initial value cannot overwrite the tile size in m_dialog.
    for (QSpinBox* spin : {m_tileWidth, m_tileHeight})
        spin->setRange(CSettingDlg::kSmallestTile, CSettingDlg::kLargestTile);
    for (std::size_t i = 0; i < m_colorButtons.size(); ++i) {
        m_colorButtons[i] = new CColorButton(this);
        m_colorButtons[i]->setFixedSize(40, 20);
        m_ui->add(kColorButtonIds[i], m_colorButtons[i]);
        connect(m_colorButtons[i], &QPushButton::clicked, this,
                [this, i] { chooseColor(kColorButtonIds[i]); });
    }
    gridLayout->addWidget(m_pixelGrid, 0, 0);
    gridLayout->addWidget(m_colorButtons[0], 0, 1);
    gridLayout->addWidget(m_tileGrid, 1, 0);
    gridLayout->addWidget(m_colorButtons[1], 1, 1);
    gridLayout->addWidget(new QLabel(QStringLiteral("Horizontal :"), grid), 2, 0);
    gridLayout->addWidget(m_tileWidth, 2, 1);
    gridLayout->addWidget(new QLabel(QStringLiteral("Vertical :"), grid), 3, 0);
    gridLayout->addWidget(m_tileHeight, 3, 1);
    layout->addWidget(grid);

    auto* ruler = new QGroupBox(QStringLiteral("  Ruler  "), this);
    auto* rulerLayout = new QGridLayout(ruler);
    const char* rulerLabels[] = {"BK Color", "Text Color", "Mark Color"};
    for (int i = 0; i < 3; ++i) {
        rulerLayout->addWidget(new QLabel(QString::fromLatin1(rulerLabels[i]), ruler), i, 0);
        // The first two buttons belong to the grid box, so ruler row 0 takes button 2 and row 2
        // takes button 4.
        rulerLayout->addWidget(m_colorButtons[static_cast<std::size_t>(i) + 2], i, 1);
    }
    m_origin = new QComboBox(ruler);
    m_origin->addItems({QStringLiteral("Left top"), QStringLiteral("Center")});
    rulerLayout->addWidget(new QLabel(QStringLiteral("Position"), ruler), 3, 0);
    rulerLayout->addWidget(m_origin, 3, 1);
    layout->addWidget(ruler);

    auto* hotKey = new QGroupBox(QStringLiteral("  Hot Key  "), this);
    auto* hotKeyLayout = new QVBoxLayout(hotKey);
    m_hotKeys = new CEditableListCtrl(hotKey);
    m_hotKeys->setColumnCount(2);
    m_hotKeys->setHorizontalHeaderLabels({QStringLiteral("Tool"), QStringLiteral("Key")});
    m_hotKeys->setColumnWidth(0, 110);
    m_hotKeys->setColumnWidth(kKeyColumn, 40);
    // Only the key column gets an editor. The captured item doubles as an index into
    // m_dialog.rows, so table rows must stay in the order InitDialog filled them.
    m_hotKeys->SetEditClass([this](int item, int column, const QString& text) -> CInPlaceEdit* {
        if (column != kKeyColumn) return nullptr;
        return new COneCharInPlaceEdit(item, column, text, [this, item](char c) { return typeKey(item, c); });
    });
    hotKeyLayout->addWidget(m_hotKeys);
    layout->addWidget(hotKey);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    m_ui->add(CSettingDlg::kPixelGridCheck, m_pixelGrid);
    m_ui->add(CSettingDlg::kTileGridCheck, m_tileGrid);
    m_ui->add(CSettingDlg::kTileWidthSpin, m_tileWidth);
    m_ui->add(CSettingDlg::kTileHeightSpin, m_tileHeight);
    m_ui->add(CSettingDlg::kOriginList, m_origin);
    m_ui->add(CSettingDlg::kHotKeyList, m_hotKeys);

    // clicked fires for user action only, so the setChecked calls in pushControls do not come back
    // into this handler.
    connect(m_pixelGrid, &QCheckBox::clicked, this, [this](bool checked) {
        m_dialog.PixelGridClicked(checked);
        pushControls();
    });
    connect(m_tileGrid, &QCheckBox::clicked, this, [this](bool checked) {
        m_dialog.TileGridClicked(checked);
        pushControls();
    });
    // The tile size is stored at every change because pushControls writes it back to the spin
    // boxes; a stale field would undo what the user entered.
    connect(m_tileWidth, &QSpinBox::valueChanged, this, [this](int value) { m_dialog.tileWidth = value; });
    connect(m_tileHeight, &QSpinBox::valueChanged, this, [this](int value) { m_dialog.tileHeight = value; });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { onOK(); });
    // Cancel leaves the accelerator entries and key map unwritten, though grid and colour edits
    // already made remain in m_dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here because the unique_ptr needs the complete WidgetUi type to delete it.
CSettingDlgWidget::~CSettingDlgWidget() = default;

// Rebuilds the rows from the accelerator table, so hot key edits from an earlier cancelled run are
// gone.
void CSettingDlgWidget::InitDialog() {
    m_dialog.InitDialog();
    m_hotKeys->setRowCount(static_cast<int>(m_dialog.rows.size()));
    for (std::size_t i = 0; i < m_dialog.rows.size(); ++i) {
        auto* name = new QTableWidgetItem(QString::fromStdString(m_dialog.rows[i].name));
        // Tool names are read-only; key cells keep the default flags and stay editable.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_hotKeys->setItem(static_cast<int>(i), 0, name);
        m_hotKeys->setItem(static_cast<int>(i), kKeyColumn,
                           new QTableWidgetItem(QString::fromStdString(m_dialog.rows[i].key)));
    }
    pushControls();
}

// Reloads before each run and returns the QDialog result code, Accepted or Rejected.
int CSettingDlgWidget::DoModal() {
    InitDialog();
    return exec();
}

void CSettingDlgWidget::pushControls() {
    m_pixelGrid->setChecked(m_dialog.pixelGrid != 0);
    m_tileGrid->setChecked(m_dialog.tileGrid != 0);
    m_tileWidth->setValue(m_dialog.tileWidth);
    m_tileHeight->setValue(m_dialog.tileHeight);
    m_tileWidth->setEnabled(m_dialog.tileControlsEnabled);
    m_tileHeight->setEnabled(m_dialog.tileControlsEnabled);
    // Button 1 is the tile colour and follows the tile check box, as the two sizes do; button 0
    // follows the pixel grid.
    m_colorButtons[1]->setEnabled(m_dialog.tileControlsEnabled);
    m_colorButtons[0]->setEnabled(m_dialog.pixelGridColorEnabled);
    for (std::size_t i = 0; i < m_colorButtons.size(); ++i)
        m_colorButtons[i]->SetColors(m_dialog.GetColor(kColorButtonIds[i]), kButtonText, kButtonDisabledText,
                                     kButtonBevel);
    m_origin->setCurrentIndex(m_dialog.originSelection);
}

void CSettingDlgWidget::chooseColor(int buttonId) {
    const QColor chosen = QColorDialog::getColor(fromColorRef(m_dialog.GetColor(buttonId)), this);
    // An invalid colour means the picker was cancelled, so the old one stays.
    if (!chosen.isValid()) return;
    m_dialog.SetColor(buttonId, toColorRef(chosen));
    pushControls();
}

// row must be a valid index, since the key is read back whatever TypeKey answered. A conflict
// opens its warning through m_ui inside that call, which is the moment COneCharInPlaceEdit guards
// against.
QString CSettingDlgWidget::typeKey(int row, char character) {
    const CSettingDlg::KeyEdit result = m_dialog.TypeKey(row, character, *m_ui);
    const QString key = QString::fromStdString(m_dialog.rows[static_cast<std::size_t>(row)].key);
    // The other results leave the row's key as it was, so the cell needs no update.
    if (result == CSettingDlg::KeyEdit::Changed) m_hotKeys->item(row, kKeyColumn)->setText(key);
    return key;
}

void CSettingDlgWidget::onOK() {
    // Has to come before m_dialog.OnOK, which copies originSelection into rulerOrigin.
    m_dialog.originSelection = m_origin->currentIndex();
    m_dialog.tileWidth = m_tileWidth->value();
    m_dialog.tileHeight = m_tileHeight->value();
    m_dialog.OnOK();
    accept();
}

}  // namespace kel::pixedit
