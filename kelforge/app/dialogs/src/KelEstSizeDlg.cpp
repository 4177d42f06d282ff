/*
 * Serialises the whole layout once, inside the constructor, to learn how many bytes the file would
 * take. The size is therefore known before the caller can show the dialog.
 */
#include "kelforgedialogs/KelEstSizeDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelforge/KelLayout.h"

namespace kel::forge::dialogs {

KelEstSizeDlg::KelEstSizeDlg(KelLayout& layout, QWidget* parent)
    : QDialog(parent),
      m_text(new QLabel(QStringLiteral("Estimating file size..."), this)),
      m_ok(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("Estimating Size..."));
    m_text->setAlignment(Qt::AlignCenter);
    m_ok->setDefault(true);
    m_ok->hide();
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_text);
    column->addWidget(m_ok, 0, Qt::AlignHCenter);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    Bytes bytes;
    // The buffer is needed for its length alone and is dropped when the constructor returns;
    // m_bytes keeps the count.
    layout.generateKelFile(bytes);
    m_bytes = bytes.size();
    setWindowTitle(QStringLiteral("File size calculated"));
    m_text->setText(QStringLiteral("File size: %1 bytes.").arg(static_cast<qulonglong>(m_bytes)));
    m_ok->show();
}

}  // namespace kel::forge::dialogs
