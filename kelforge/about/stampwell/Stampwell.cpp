// libstampwell.so: the suite's build information for the about boxes of kelforge and kelstage.

#include "about/Stampwell.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace {

using kel::about::IStampwell;
using kel::about::StampwellBuildRecord;

// The products whose builds this library stamps.
constexpr const char* kProducts[] = {"Kelforge", "Quorvel"};

#if defined(__SANITIZE_ADDRESS__)
// Starts with a comma because it is appended directly to the build type.
constexpr const char* kSanitizers = ", AddressSanitizer";
#elif defined(__SANITIZE_THREAD__)
constexpr const char* kSanitizers = ", ThreadSanitizer";
#else
constexpr const char* kSanitizers = "";
#endif

// Windows are handed out as plain numbers and kept in m_windows through QPointer, which turns null
// when Qt deletes the widget. An entry can therefore outlast its window, and deleting through it
// does no harm.
class Stampwell final : public IStampwell {
public:
    Stampwell() {
        m_configuration = std::string(KEL_STAMPWELL_BUILD_TYPE) + kSanitizers;
        // Month and year are converted to the record's counting: June 2025 becomes 5 and 125.
        m_record = {KEL_STAMPWELL_SECONDS, KEL_STAMPWELL_MINUTES,   KEL_STAMPWELL_HOURS,
                    KEL_STAMPWELL_DAY,     KEL_STAMPWELL_MONTH - 1, KEL_STAMPWELL_YEAR - 1900};
    }
    ~Stampwell() {
        for (auto& [handle, window] : m_windows) delete window.data();
    }

    const char* versionText() const override { return KEL_STAMPWELL_VERSION; }

    // The product name must match exactly, case included, and so must all three version numbers;
    // one build higher is already refused.
    bool check(const char* productId, std::uint32_t major, std::uint32_t minor,
               std::uint32_t build) override {
        if (productId == nullptr) return false;
        bool known = false;
        for (const char* product : kProducts) known = known || std::strcmp(product, productId) == 0;
        return known && major == KEL_STAMPWELL_MAJOR && minor == KEL_STAMPWELL_MINOR &&
               build == KEL_STAMPWELL_PATCH;
    }

    const char* compilerText() const override { return __VERSION__; }

    // Points into this object, so it is valid only until freeStampwell.
    const StampwellBuildRecord* buildRecord() const override { return &m_record; }

    const char* configurationText() const override { return m_configuration.c_str(); }

    std::uintptr_t show(void* parent) override {
        // Qt::Window makes it a window of its own even when it has a parent.
        auto* window = new QWidget(static_cast<QWidget*>(parent), Qt::Window);
        // Texts copied, not literals: the windows may outlive the library by an event or two.
        window->setObjectName(QString::fromLatin1("stampwell"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QString::fromLatin1("Build Information"));
        auto* text = new QLabel(window);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The last two texts go in with one arg call, so a percent sign followed by a digit in the
        // compiler's text is not taken for a place marker.
        text->setText(QString::fromLatin1("Version %1\nBuilt %2-%3-%4 %5:%6:%7 UTC\n%8\n%9")
                          .arg(QString::fromUtf8(versionText()))
                          .arg(m_record.yearsSince1900 + 1900)
                          .arg(m_record.month + 1, 2, 10, QLatin1Char('0'))
                          .arg(m_record.dayOfMonth, 2, 10, QLatin1Char('0'))
                          .arg(m_record.hours, 2, 10, QLatin1Char('0'))
                          .arg(m_record.minutes, 2, 10, QLatin1Char('0'))
                          .arg(m_record.seconds, 2, 10, QLatin1Char('0'))
                          .arg(QString::fromUtf8(compilerText()), QString::fromStdString(m_configuration)));
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(text);
        window->show();
        // Counting up before use makes the first handle 1, which leaves 0 free to mean no window,
        // and handles are not reused after close.
        const std::uintptr_t handle = ++m_lastHandle;
        m_windows[handle] = window;
        return handle;
    }

    void close(std::uintptr_t handle) override {
        const auto it = m_windows.find(handle);
        // An unknown handle, or one closed before, is ignored.
        if (it == m_windows.end()) return;
        // A window the person closed is gone already.
        delete it->second.data();
        m_windows.erase(it);
    }

private:
    StampwellBuildRecord m_record{};
    std::string m_configuration;
    std::uintptr_t m_lastHandle = 0;
    std::map<std::uintptr_t, QPointer<QWidget>> m_windows;
};

}  // namespace

// C linkage keeps the name unmangled, so the about box can look it up as "allocStampwell". Null
// comes back when there is no memory for the object.
extern "C" __attribute__((visibility("default"))) IStampwell* allocStampwell() {
    return new (std::nothrow) Stampwell;
}

// The interface's destructor is protected and not virtual, so the object has to be deleted as the
// Stampwell it is. Null is accepted and does nothing.
extern "C" __attribute__((visibility("default"))) void freeStampwell(IStampwell* stampwell) {
    delete static_cast<Stampwell*>(stampwell);
}
