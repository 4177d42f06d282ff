#pragma once
// The about box: an icon, the product's subtitle, its build number, its product name and
// version, and a notice line. The outside build-information library is not part of the
// suite, so the "Build Information" button stays hidden.

#include <QDialog>
#include <QIcon>
#include <QString>

#include <cstdint>

class QLabel;
class QPushButton;

namespace kel::about {

// What a program's version resource holds: names, and the file version's parts.
struct ModuleVersion {
    QString productName;
    QString productVersion;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0xFFFFFFFF;  // an unstamped build
};

class CStampwellAboutDlg : public QDialog {
public:
    static constexpr int kIconId = 3002;
    static constexpr int kTextId = 3001;
    static constexpr int kBuildInformationId = 1166;

    CStampwellAboutDlg(const QString& productId, const QString& title, const QString& subtitle,
                       const QString& notice, const QIcon& icon, const ModuleVersion& version,
                       QWidget* parent = nullptr);

    // The information lines, joined by line feeds.
    static QString informationText(const QString& subtitle, const QString& notice,
                                   const ModuleVersion& version);

    const QString& productId() const { return m_productId; }

private:
    QString m_productId;
    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_buildInformation;
    QPushButton* m_dismiss;
};

}  // namespace kel::about
