#pragma once
// The about box: an icon, the product's subtitle, its build number, its product name and
// version, and a notice line. When the build-information library (libstampwell.so, beside the
// suite's libraries) is there and confirms the build, the build line carries the build's time
// stamp and "Build Information" opens the library's window; a build it does not confirm leaves
// the button disabled, and without the library the button is hidden.

#include <QDialog>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "about/Stampwell.h"

class QLabel;
class QPushButton;

namespace kel::base {
class DynamicLibrary;
}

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

    // library: the build-information library's file; empty for libstampwell.so in the suite's
    // library folder.
    CStampwellAboutDlg(const QString& productId, const QString& title, const QString& subtitle,
                       const QString& notice, const QIcon& icon, const ModuleVersion& version,
                       QWidget* parent = nullptr, const std::filesystem::path& library = {});
    ~CStampwellAboutDlg() override;

    // The information lines, joined by line feeds; with a stamp (of a confirmed build) the build
    // line ends in " - Mon DD, YYYY (hh:mm:ss)".
    static QString informationText(const QString& subtitle, const QString& notice,
                                   const ModuleVersion& version, const StampwellBuildRecord* stamp = nullptr);
    static std::filesystem::path defaultLibrary();

    const QString& productId() const { return m_productId; }
    // Whether the library confirmed the build.
    bool validBuild() const { return m_valid; }

private:
    // Loads the library, makes its object and has it check the build; throws what fails.
    void loadBuildInformation(const ModuleVersion& version, const std::filesystem::path& library);
    void showBuildInformation();

    QString m_productId;
    std::unique_ptr<base::DynamicLibrary> m_library;
    IStampwell* m_stampwell = nullptr;
    std::uintptr_t m_window = 0;  // the library window shown last
    bool m_valid = false;
    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_buildInformation;
    QPushButton* m_dismiss;
};

}  // namespace kel::about
