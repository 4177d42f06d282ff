/*
 * Qt window around CResizeImageDlg, which keeps the values and does the checking. pullControls
 * copies the edits into the model and pushControls shows the model's state again; unit changes and
 * OK run as pull, model call, push. The model warns and moves the focus through m_ui, where the
 * controls are registered under its ids. DoModal resets the model before running the dialog, and
 * the model's result decides whether the window closes as accepted, closes as rejected or stays
 * open.
 */
#include "pixeditui/CResizeImageDlgWidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "WidgetUi.h"
#include "pixeditui/NumberEdits.h"

namespace kel::pixedit {

namespace {

// The edit class decides which characters can be typed, so the caller picks it by template
// argument; the length limit is common to them.
template <class Edit>
QLineEdit* numberEdit(int maxChars, QWidget* parent) {
    auto* edit = new Edit(parent);
    edit->setMaxLength(maxChars);
    return edit;
}

QComboBox* unitList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    // The order is fixed by the model, which takes index 1 as percent and anything else as pixels.
    list->addItems({QStringLiteral("Pixel"), QStringLiteral("%")});
    return list;
}

}  // namespace

CResizeImageDlgWidget::CResizeImageDlgWidget(int currentWidth, int currentHeight,
                                             std::span<const int, 2> maxSize, const int& interval,
                                             QWidget* parent, TimedBoxClock* clock)
    : QDialog(parent),
      m_dialog(currentWidth, currentHeight, maxSize, interval),
      m_ui(std::make_unique<WidgetUi>(this, clock)) {
    setWindowTitle(QStringLiteral("Resize Image"));
    auto* layout = new QVBoxLayout(this);

    auto* current = new QGroupBox(QStringLiteral("  Current Size  "), this);
    auto* currentGrid = new QGridLayout(current);
    m_currentWidth = new QLineEdit(current);
    m_currentHeight = new QLineEdit(current);
    // Shown for reference; pullControls does not read these two back.
    m_currentWidth->setEnabled(false);
    m_currentHeight->setEnabled(false);
    currentGrid->addWidget(new QLabel(QStringLiteral("Width : "), current), 0, 0, Qt::AlignRight);
    currentGrid->addWidget(m_currentWidth, 0, 1);
    currentGrid->addWidget(new QLabel(QStringLiteral("Height : "), current), 1, 0, Qt::AlignRight);
    currentGrid->addWidget(m_currentHeight, 1, 1);
    layout->addWidget(current);

    auto* size = new QGroupBox(QStringLiteral("  New Size  "), this);
    auto* sizeGrid = new QGridLayout(size);
    m_newWidth = numberEdit<CDigitEdit>(CResizeImageDlg::kPixelChars, size);
    m_newHeight = numberEdit<CDigitEdit>(CResizeImageDlg::kPixelChars, size);
    m_widthPercent = numberEdit<CDecimalEdit>(CResizeImageDlg::kPercentChars, size);
    m_heightPercent = numberEdit<CDecimalEdit>(CResizeImageDlg::kPercentChars, size);
    m_widthUnit = unitList(size);
    m_heightUnit = unitList(size);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Width : "), size), 0, 0, Qt::AlignRight);
    sizeGrid->addWidget(m_newWidth, 0, 1);
    // Shares a grid cell with the pixel edit. The model marks one of the pair as visible,
    // according to the chosen unit, so they take turns in the same place.
    sizeGrid->addWidget(m_widthPercent, 0, 1);
    sizeGrid->addWidget(m_widthUnit, 0, 2);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Height : "), size), 1, 0, Qt::AlignRight);
    sizeGrid->addWidget(m_newHeight, 1, 1);
    sizeGrid->addWidget(m_heightPercent, 1, 1);
    sizeGrid->addWidget(m_heightUnit, 1, 2);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Anchor : "), size), 2, 0, Qt::AlignRight | Qt::AlignTop);
    auto* anchorGrid = new QGridLayout;
    auto* anchors = new QButtonGroup(this);
    for (int k = 0; k < 9; ++k) {
        m_anchors[static_cast<std::size_t>(k)] = new QRadioButton(size);
        // The button id is the anchor index, counted row by row: k = 5 sits in row 1, column 2.
        // AnchorClicked receives this same number.
        anchors->addButton(m_anchors[static_cast<std::size_t>(k)], k);
        anchorGrid->addWidget(m_anchors[static_cast<std::size_t>(k)], k / 3, k % 3);
        m_ui->add(CResizeImageDlg::kFirstAnchorRadio + k, m_anchors[static_cast<std::size_t>(k)]);
    }
    sizeGrid->addLayout(anchorGrid, 2, 1);
    // The adjustment edits and "Fit" stay hidden; the adjustments reach the caller as 0.
    m_horzAdjust = numberEdit<CSignedEdit>(6, size);
    m_vertAdjust = numberEdit<CSignedEdit>(6, size);
    auto* fit = new QCheckBox(QStringLiteral("Fit"), size);
    // Hidden widgets that still exist, because pullControls and pushControls read and write the
    // two adjustment edits.
    for (QWidget* hidden : std::initializer_list<QWidget*>{m_horzAdjust, m_vertAdjust, fit}) {
        hidden->setEnabled(false);
        hidden->setVisible(false);
    }
    layout->addWidget(size);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    ok->setObjectName(QStringLiteral("1"));
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    m_ui->add(CResizeImageDlg::kCurrentWidthEdit, m_currentWidth);
    m_ui->add(CResizeImageDlg::kCurrentHeightEdit, m_currentHeight);
    m_ui->add(CResizeImageDlg::kNewWidthEdit, m_newWidth);
    m_ui->add(CResizeImageDlg::kNewHeightEdit, m_newHeight);
    m_ui->add(CResizeImageDlg::kWidthPercentEdit, m_widthPercent);
    m_ui->add(CResizeImageDlg::kHeightPercentEdit, m_heightPercent);
    m_ui->add(CResizeImageDlg::kHorzAdjustEdit, m_horzAdjust);
    m_ui->add(CResizeImageDlg::kVertAdjustEdit, m_vertAdjust);
    m_ui->add(CResizeImageDlg::kWidthUnitList, m_widthUnit);
    m_ui->add(CResizeImageDlg::kHeightUnitList, m_heightUnit);

    connect(anchors, &QButtonGroup::idClicked, this, [this](int k) { m_dialog.AnchorClicked(k); });
    // Both unit lists share this handler. The typed text is pulled first, since the model converts
    // it to the new unit, and the push then shows the converted text and the edit that is now
    // visible.
    const auto unitChanged = [this](CResizeImageDlg::Dimension dimension, int selection) {
        pullControls();
        m_dialog.UnitChanged(dimension, selection);
        pushControls();
    };
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // pushControls does not set off another conversion.
    connect(m_widthUnit, &QComboBox::activated, this,
            [unitChanged](int index) { unitChanged(CResizeImageDlg::Width, index); });
    connect(m_heightUnit, &QComboBox::activated, this,
            [unitChanged](int index) { unitChanged(CResizeImageDlg::Height, index); });
    // OK goes through onOK, since the model can refuse the sizes; Cancel closes directly and
    // leaves the model out of it.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { onOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Placed here because the unique_ptr needs the full WidgetUi type to destroy it.
CResizeImageDlgWidget::~CResizeImageDlgWidget() = default;

// Takes over the edits alone. Units and anchor reach the model through their own signals as soon
// as the user changes them.
void CResizeImageDlgWidget::pullControls() {
    pull(m_newWidth, m_dialog.newWidthEdit);
    pull(m_newHeight, m_dialog.newHeightEdit);
    pull(m_widthPercent, m_dialog.widthPercentEdit);
    pull(m_heightPercent, m_dialog.heightPercentEdit);
    pull(m_horzAdjust, m_dialog.horzAdjustEdit);
    pull(m_vertAdjust, m_dialog.vertAdjustEdit);
}

void CResizeImageDlgWidget::pushControls() {
    push(m_dialog.currentWidthEdit, m_currentWidth);
    push(m_dialog.currentHeightEdit, m_currentHeight);
    push(m_dialog.newWidthEdit, m_newWidth);
    push(m_dialog.newHeightEdit, m_newHeight);
    push(m_dialog.widthPercentEdit, m_widthPercent);
    push(m_dialog.heightPercentEdit, m_heightPercent);
    // The adjustment edits are given just their text, so nothing else in their edit state touches
    // the hidden widgets.
    m_horzAdjust->setText(QString::fromStdString(m_dialog.horzAdjustEdit.text));
    m_vertAdjust->setText(QString::fromStdString(m_dialog.vertAdjustEdit.text));
    m_widthUnit->setCurrentIndex(m_dialog.widthUnit);
    m_heightUnit->setCurrentIndex(m_dialog.heightUnit);
    // The index is within the array because AnchorClicked accepts 0 to 8 only. Checking a button
    // from code does not emit idClicked, so the model is not called back.
    m_anchors[static_cast<std::size_t>(m_dialog.anchor)]->setChecked(true);
}

// The model is reset before the push, or the controls would show its former state. Selecting the
// width lets the user type over it at once.
void CResizeImageDlgWidget::InitDialog() {
    m_dialog.InitDialog();
    pushControls();
    m_newWidth->selectAll();
}

int CResizeImageDlgWidget::DoModal() {
    InitDialog();
    return exec();
}

void CResizeImageDlgWidget::onOK() {
    pullControls();
    const CResizeImageDlg::Result result = m_dialog.OnOK(*m_ui);
    // Shows what the model settled on, whether sizes fitted to the interval or the replacement for
    // a refused entry.
    pushControls();
    if (result == CResizeImageDlg::Result::Ok) accept();
    // Pressing OK with an unchanged size arrives here, so the caller sees a rejected dialog.
    // StayOpen matches neither test and leaves the window up.
    if (result == CResizeImageDlg::Result::Cancel) reject();
}

}  // namespace kel::pixedit
