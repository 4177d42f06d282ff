// kelstage: the stand-alone player.

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/BuildStore.h"
#include "base/TempFile.h"
#include "kelstage/CPlayerCommandLineInfo.h"
#include "kelstage/CPlayerShellApp.h"
#include "kelstage/CPlayerShellDlg.h"
#include "kelstage/KelstageStrings.h"

namespace {

// Without a screen nobody can answer a message box: its text goes to standard error and the box
// closes at once, so that kelstage goes on (or ends) as after a click on OK.
class OffscreenMessageBoxes : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(object);
        if (box == nullptr || event->type() != QEvent::Show) return false;
        const QString title = box->windowTitle();
        std::fprintf(stderr, "kelstage: %s%s%s\n", qPrintable(title), title.isEmpty() ? "" : ": ",
                     qPrintable(box->text()));
        QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The command line is the player's alone: none of it is taken as a toolkit option.
    const std::vector<std::string> words(argv + 1, argv + argc);
    // --help is answered on the terminal, without a window ("-?" stays an unknown switch).
    if (kel::stage::CPlayerCommandLineInfo::asksForHelp(words)) {
        std::printf("%s\n", kel::stage::kUsageText);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    kel::base::useBuildStore();
    // Without a screen (QT_QPA_PLATFORM=offscreen) nobody answers a box or closes the window.
    const bool noScreen = QGuiApplication::platformName() == "offscreen";
    OffscreenMessageBoxes offscreenBoxes;
    if (noScreen) application.installEventFilter(&offscreenBoxes);
    // The control's copy of the content goes when a signal ends kelstage (which then ends as
    // that signal ends a process), and copies that players killed long ago left behind go now;
    // a folder that cannot be made is the control's to report when it plays.
    kel::base::TempFile::removeOnSignals();
    try {
        kel::base::TempFile::removeLeftovers();
    } catch (const std::exception&) {
    }
    bool openFailed = false;
    const int exitCode = kel::stage::CPlayerShellApp::InitInstance(
        words,
        [noScreen](const std::string& text) {
            std::fprintf(stderr, "kelstage: %s\n", text.c_str());
            // Without a screen nobody could close the box: the message above is the answer.
            if (noScreen) return;
            QMessageBox box(QMessageBox::Critical,
                            QString::fromStdString(kel::stage::loadString(kel::stage::IDS_CAPTION)),
                            QString::fromStdString(text));
            box.exec();
        },
        [&](kel::stage::CPlayerShellDlg& dialog) {
            // Nobody sees the control's message or closes the window: a file of the command line
            // that cannot be opened ends kelstage.
            if (noScreen && kel::base::FAILED(dialog.fileOpenResult())) {
                openFailed = true;
                dialog.close();
            }
        });
    return openFailed ? 1 : exitCode;
}
