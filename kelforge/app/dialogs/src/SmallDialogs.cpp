/*
 * Builds small prompts around a single line edit with OK and CANCEL. The base class does the
 * layout and wiring; the text prompt hands out the edit's content as typed, while number prompts
 * override accept() to check the content before closing.
 */
#include "kelforgedialogs/SmallDialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelforgedialogs/DataExchange.h"

namespace kel::forge::dialogs {

OneValueDialog::OneValueDialog(const QString& caption, const QString& prompt, const QString& initial,
                               QWidget* parent)
    : QDialog(parent), m_edit(new QLineEdit(initial, this)) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(prompt, this));
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("CANCEL"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    // accept() is virtual, so for a NumberDialog this connection runs its range check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

KelInsertTextDlg::KelInsertTextDlg(QWidget* parent)
    : OneValueDialog(QStringLiteral("Insert Text"), QStringLiteral("Please Insert Text:"), QString(),
                     parent) {}

QString KelInsertTextDlg::text() const {
    return edit()->text();
}

NumberDialog::NumberDialog(const QString& caption, const QString& prompt, int initial, int low, int high,
                           QWidget* parent)
    : OneValueDialog(caption, prompt, QString::number(initial), parent),
      m_value(initial),
      m_low(low),
      m_high(high) {}

// Without a valid number the dialog stays open and m_value keeps its last value, at first the
// initial one. The base accept() closes the dialog, so m_value is set before it.
void NumberDialog::accept() {
    const std::optional<int> value = exchangeInteger(*edit(), m_low, m_high);
    if (!value) return;
    m_value = *value;
    QDialog::accept();
}

// Starts at 2, the lowest count allowed, so OK works without typing.
KelSelectLoopDlg::KelSelectLoopDlg(QWidget* parent)
    : NumberDialog(QStringLiteral("Enter Loop Information"),
                   QStringLiteral("Please enter number of times to loop (2-15):"), 2, 2, 15, parent) {}

// Accepts 1 to 99, although the prompt does not name the limits.
KelSelectWipeDlg::KelSelectWipeDlg(QWidget* parent)
    : NumberDialog(QStringLiteral("Enter Text Wipe Information"),
                   QStringLiteral("Please enter number of bytes to wipe:"), 2, 1, 99, parent) {}

}  // namespace kel::forge::dialogs
