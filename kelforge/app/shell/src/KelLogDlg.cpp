#include "kelforgeshell/KelLogDlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelforgeshell/KelLogCtrl.h"
#include "kelforgeshell/ShellIds.h"

namespace kel::forge::shell {

namespace {

// The dialog's size in dialog units: a quarter of the average character width across, an
// eighth of the line height down.
constexpr int kWidthUnits = 279;
constexpr int kHeightUnits = 193;

}  // namespace

KelLogDlg::KelLogDlg(QWidget* parent) : QDialog(parent), m_log(KelLogCtrl::instance().createWindow(this)) {
    setObjectName(QString::number(ids::kLogDialog));
    setWindowTitle(QStringLiteral("Dialog"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    if (m_log != nullptr) layout->addWidget(m_log, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::accept);
    const QFontMetrics metrics(font());
    resize(kWidthUnits * metrics.averageCharWidth() / 4, kHeightUnits * metrics.height() / 8);
}

void KelLogDlg::reject() {
    // Escape and the close box hide the log as OK does.
    accept();
}

}  // namespace kel::forge::shell
