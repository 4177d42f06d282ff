/*
 * Qt window around CNewImageDlg, which holds the values and makes the decisions. DoModal resets
 * the model and shows its values before running the dialog; pressing OK copies the controls into
 * the model, lets it judge them and copies the edits back. The model reaches the user through
 * m_ui, where the controls are registered under its own ids.
 */
#include "pixeditui/CNewImageDlgWidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "WidgetUi.h"
#include "pixeditui/NumberEdits.h"

namespace kel::pixedit {

namespace {

QLineEdit* digitEdit(int maxChars, QWidget* parent) {
    auto* edit = new CDigitEdit(parent);
    edit->setMaxLength(maxChars);
    return edit;
}

}  // namespace

CNewImageDlgWidget::CNewImageDlgWidget(std::span<const int, 2> maxSize, const int& interval, QWidget* parent,
                                       TimedBoxClock* clock)
    : QDialog(parent), m_dialog(maxSize, interval), m_ui(std::make_unique<WidgetUi>(this, clock)) {
    setWindowTitle(QStringLiteral("New Image"));
    auto* layout = new QVBoxLayout(this);
    auto* size = new QGroupBox(QStringLiteral("  Size  "), this);
    auto* sizeForm = new QFormLayout(size);
    sizeForm->setLabelAlignment(Qt::AlignRight);
    m_width = digitEdit(CNewImageDlg::kEditChars, size);
    m_height = digitEdit(CNewImageDlg::kEditChars, size);
    sizeForm->addRow(QStringLiteral("Width : "), m_width);
    sizeForm->addRow(QStringLiteral("Height : "), m_height);
    layout->addWidget(size);
    auto* depth = new QGroupBox(QStringLiteral("  Color depth  "), this);
    auto* depthLayout = new QVBoxLayout(depth);
    m_colors = new QComboBox(depth);
    // The order matters: the index of an entry is the colorSelection with which the model looks up
    // its colour count.
    m_colors->addItems(
        {QStringLiteral("256 Color"), QStringLiteral("16 Color"), QStringLiteral("Black / White")});
    depthLayout->addWidget(m_colors);
    layout->addWidget(depth);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Registered so that the model can name a control by id, as when it asks for the focus to go
    // to a rejected edit.
    m_ui->add(CNewImageDlg::kWidthEdit, m_width);
    m_ui->add(CNewImageDlg::kHeightEdit, m_height);
    m_ui->add(CNewImageDlg::kColorList, m_colors);
    ok->setObjectName(QStringLiteral("1"));
    // Goes to onOK and not straight to accept, because the model may refuse the values.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { onOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here, where WidgetUi is a complete type, as destroying the unique_ptr requires.
CNewImageDlgWidget::~CNewImageDlgWidget() = default;

void CNewImageDlgWidget::InitDialog() {
    m_dialog.InitDialog();
    pushControls();
}

int CNewImageDlgWidget::DoModal() {
    InitDialog();
    return exec();
}

void CNewImageDlgWidget::pushControls() {
    push(m_dialog.widthEdit, m_width);
    push(m_dialog.heightEdit, m_height);
    m_colors->setCurrentIndex(m_dialog.colorSelection);
}

void CNewImageDlgWidget::onOK() {
    pull(m_width, m_dialog.widthEdit);
    pull(m_height, m_dialog.heightEdit);
    m_dialog.colorSelection = m_colors->currentIndex();
    const bool accepted = m_dialog.OnOK(*m_ui);
    // Pushed after a refusal too, since the model may have replaced the text by the nearest bound.
    push(m_dialog.widthEdit, m_width);
    push(m_dialog.heightEdit, m_height);
    if (accepted) accept();
}

}  // namespace kel::pixedit
