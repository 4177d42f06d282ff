/*
 * Measures the time from process start until a widget shows a real picture, then closes the
 * dialog. A paint of the watched window queues a check, which grabs the area in the window's
 * videoArea property and looks for a pixel unlike the first. A plain area leaves the probe waiting
 * for the next paint. The dialog is the probe's Qt parent and so deletes it.
 */
#include "FirstFrameProbe.h"

#include <time.h>
#include <unistd.h>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace kel::stage {

double millisecondsSinceStart() {
    // Field 22 of /proc/self/stat: the start time in clock ticks since boot.
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The process name before this point may itself hold blanks or parentheses, so fields are
    // counted from the last ')'. Skipping it and one blank lands on field 3.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Skips fields 3 to 21, which leaves field 22 as the next one read.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Both times count from boot, suspend included: at 100 ticks a second, 500 ticks are 5000 ms.
    const double started = static_cast<double>(ticks) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 - started;
}

FirstFrameProbe::FirstFrameProbe(QDialog& dialog, QWidget& controlWindow)
    : QObject(&dialog), m_dialog(&dialog), m_window(&controlWindow) {
    controlWindow.installEventFilter(this);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    // The grab below paints the window too: only the window's own paints are followed, or the
    // probe would keep the event loop busy grabbing.
    if (!m_done && !m_grabbing && watched == m_window && event->type() == QEvent::Paint && !m_checkQueued) {
        // Several paints before the timer fires share one check. The zero timer runs it from the
        // event loop, after the current paint has ended.
        m_checkQueued = true;
        QTimer::singleShot(0, this, [this] { check(); });
    }
    return false;
}

void FirstFrameProbe::check() {
    m_checkQueued = false;
    if (m_done || !m_window || !m_dialog) return;
    // A property not yet set gives an empty rectangle, and the next paint tries again.
    const QRect area = m_window->property("videoArea").toRect();
    if (area.isEmpty()) return;
    m_grabbing = true;
    const QImage shown = m_window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    m_grabbing = false;
    const QRgb first = shown.pixel(0, 0);
    bool picture = false;
    for (int y = 0; y < shown.height() && !picture; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        for (int x = 0; x < shown.width() && !picture; ++x) picture = line[x] != first;
    }
    if (!picture) return;
    m_done = true;
    std::printf("first frame %.1f ms\n", millisecondsSinceStart());
    std::fflush(stdout);
    m_dialog->close();
}

}  // namespace kel::stage
