/*
 * Builds the about box and manages the build-information library behind it. The constructor makes
 * the widgets, lets loadBuildInformation settle m_valid, m_stampwell and the button, and only then
 * composes the text, because the time stamp is read through m_stampwell. The library's object has
 * to be released by the library's own function while that library is still loaded, which the
 * destructor sees to.
 */
#include "about/CStampwellAboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/DynamicLibrary.h"

namespace kel::about {

namespace {

constexpr const char* kLibraryName = "libstampwell.so";
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// " - Mon DD, YYYY (hh:mm:ss)"; empty for a record whose fields are no time.
QString stampText(const StampwellBuildRecord& record) {
    // The month check also guards the index into kMonths. Second 60 is let through for a leap
    // second, and 8099 keeps the year at four digits, up to 9999.
    if (record.month < 0 || record.month > 11 || record.dayOfMonth < 1 || record.dayOfMonth > 31 ||
        record.hours < 0 || record.hours > 23 || record.minutes < 0 || record.minutes > 59 ||
        record.seconds < 0 || record.seconds > 60 || record.yearsSince1900 < 0 ||
        record.yearsSince1900 > 8099)
        return {};
    // The day is padded with a blank and the time with zeros: month 5, day 7, year 125 and
    // 14:03:09 give " - Jun  7, 2025 (14:03:09)".
    return QStringLiteral(" - %1 %2, %3 (%4:%5:%6)")
        .arg(QString::fromLatin1(kMonths[record.month]))
        .arg(record.dayOfMonth, 2, 10, QLatin1Char(' '))
        .arg(record.yearsSince1900 + 1900)
        .arg(record.hours, 2, 10, QLatin1Char('0'))
        .arg(record.minutes, 2, 10, QLatin1Char('0'))
        .arg(record.seconds, 2, 10, QLatin1Char('0'));
}

}  // namespace

CStampwellAboutDlg::CStampwellAboutDlg(const QString& productId, const QString& title,
                                       const QString& subtitle, const QString& notice, const QIcon& icon,
                                       const ModuleVersion& version, QWidget* parent,
                                       const std::filesystem::path& library)
    : QDialog(parent),
      m_productId(productId),
      m_icon(new QLabel(this)),
      m_text(new QLabel(this)),
      m_buildInformation(new QPushButton(QStringLiteral("Build Information"), this)),
      m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this)) {
    // The numeric ids become object names, by which findChild can reach the widgets.
    m_icon->setObjectName(QString::number(kIconId));
    m_text->setObjectName(QString::number(kTextId));
    m_buildInformation->setObjectName(QString::number(kBuildInformationId));
    m_dismiss->setObjectName(QStringLiteral("1"));
    // A failure here costs only the build information: the user gets a warning, and the box is
    // still built, without a stamp.
    try {
        loadBuildInformation(version, library.empty() ? defaultLibrary() : library);
    } catch (const std::exception& error) {
        m_valid = false;
        m_buildInformation->setEnabled(false);
        QMessageBox::warning(
            parent, title,
            QStringLiteral("Unable to get build information: %1").arg(QString::fromUtf8(error.what())));
    }
    m_icon->setPixmap(icon.pixmap(48, 48));
    m_text->setTextFormat(Qt::PlainText);
    // m_valid is set only by a call through m_stampwell, so a true value means the pointer is not
    // null.
    m_text->setText(
        informationText(subtitle, notice, version, m_valid ? m_stampwell->buildRecord() : nullptr));
    m_dismiss->setDefault(true);
    connect(m_dismiss, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_buildInformation, &QPushButton::clicked, this, [this] { showBuildInformation(); });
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

CStampwellAboutDlg::~CStampwellAboutDlg() {
    // m_stampwell is set only after m_library was loaded, so the library pointer can be used here.
    // The window is closed before its maker is released, and m_library itself goes only after this
    // body.
    if (m_stampwell != nullptr) {
        if (m_window != 0) m_stampwell->close(m_window);
        if (auto* release = m_library->entry<FreeStampwell>("freeStampwell")) release(m_stampwell);
    }
}

std::filesystem::path CStampwellAboutDlg::defaultLibrary() {
    return base::DynamicLibrary::libraryDirectory() / kLibraryName;
}

void CStampwellAboutDlg::loadBuildInformation(const ModuleVersion& version,
                                              const std::filesystem::path& library) {
    // A library that is not there leaves the button out without a word.
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // absent.
    if (!std::filesystem::exists(library, error)) {
        m_buildInformation->hide();
        return;
    }
    std::string reason;
    m_library = base::DynamicLibrary::load(library, &reason);
    // The loader's reason ends up in the constructor's warning.
    if (!m_library) throw std::runtime_error(reason);
    auto* make = m_library->entry<AllocStampwell>("allocStampwell");
    // A missing entry point and a null object are treated alike: the button is hidden and m_valid
    // stays false.
    m_stampwell = make != nullptr ? make() : nullptr;
    if (m_stampwell == nullptr) {
        m_buildInformation->hide();
        return;
    }
    // Held in a variable because constData points into it and must last through the check.
    const QByteArray product = m_productId.toUtf8();
    m_valid = m_stampwell->check(product.constData(), version.major, version.minor, version.build);
    m_buildInformation->setEnabled(m_valid);
}

void CStampwellAboutDlg::showBuildInformation() {
    if (!m_valid || m_stampwell == nullptr) return;
    // Keeps at most one library window per dialog. The library ignores a window the user has
    // already closed.
    if (m_window != 0) m_stampwell->close(m_window);
    m_window = m_stampwell->show(nullptr);
}

QString CStampwellAboutDlg::informationText(const QString& subtitle, const QString& notice,
                                            const ModuleVersion& version, const StampwellBuildRecord* stamp) {
    // Only the build number marks an unstamped build; major and minor are then not shown.
    QString build =
        version.build == 0xFFFFFFFF
            ? QStringLiteral("** UNSTAMPED BUILD **")
            : QStringLiteral("Build %1.%2.%3").arg(version.major).arg(version.minor).arg(version.build);
    if (stamp != nullptr) build += stampText(*stamp);
    return subtitle + u'\n' + build + u'\n' + version.productName + QStringLiteral(" version ") +
           version.productVersion + u'\n' + notice;
}

}  // namespace kel::about
