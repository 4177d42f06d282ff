#include "about/CStampwellAboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kel::about {

CStampwellAboutDlg::CStampwellAboutDlg(const QString& productId, const QString& title,
                                       const QString& subtitle, const QString& notice, const QIcon& icon,
                                       const ModuleVersion& version, QWidget* parent)
    : QDialog(parent),
      m_productId(productId),
      m_icon(new QLabel(this)),
      m_text(new QLabel(this)),
      m_buildInformation(new QPushButton(QStringLiteral("Build Information"), this)),
      m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this)) {
    m_icon->setObjectName(QString::number(kIconId));
    m_text->setObjectName(QString::number(kTextId));
    m_buildInformation->setObjectName(QString::number(kBuildInformationId));
    m_dismiss->setObjectName(QStringLiteral("1"));
    m_icon->setPixmap(icon.pixmap(48, 48));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(informationText(subtitle, notice, version));
    m_buildInformation->hide();
    m_dismiss->setDefault(true);
    connect(m_dismiss, &QPushButton::clicked, this, &QDialog::accept);
    setWindowTitle(QStringLiteral("About ") + title);

    auto* top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_buildInformation);
    buttons->addStretch(1);
    buttons->addWidget(m_dismiss);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

QString CStampwellAboutDlg::informationText(const QString& subtitle, const QString& notice,
                                            const ModuleVersion& version) {
    const QString build =
        version.build == 0xFFFFFFFF
            ? QStringLiteral("** UNSTAMPED BUILD **")
            : QStringLiteral("Build %1.%2.%3").arg(version.major).arg(version.minor).arg(version.build);
    return subtitle + u'\n' + build + u'\n' + version.productName + QStringLiteral(" version ") +
           version.productVersion + u'\n' + notice;
}

}  // namespace kel::about
