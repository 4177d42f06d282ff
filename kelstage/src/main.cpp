// kelstage: the stand-alone player.

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/BuildStore.h"
#include "base/TempFile.h"
#include "kelstage/CPlayerCommandLineInfo.h"
#include "kelstage/CPlayerShellApp.h"
#include "kelstage/KelstageStrings.h"
#include "kelstage/StageCleanup.h"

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
    // Copies of content that players killed long ago left behind; a folder that cannot be
    // made is the control's to report when it plays.
    try {
        kel::stage::removeLeftoverPlayerCopies(kel::base::TempFile::directory());
    } catch (const std::exception&) {
    }
    // A signal to end closes the dialog and with it the control, which removes its copy.
    kel::stage::TerminationSignals endSignals([](int) { QCoreApplication::exit(1); });
    const int exitCode = kel::stage::CPlayerShellApp::InitInstance(words, [](const std::string& text) {
        std::fprintf(stderr, "kelstage: %s\n", text.c_str());
        QMessageBox box(QMessageBox::Critical,
                        QString::fromStdString(kel::stage::loadString(kel::stage::IDS_CAPTION)),
                        QString::fromStdString(text));
        box.exec();
    });
    endSignals.endByReceivedSignal();
    return exitCode;
}
