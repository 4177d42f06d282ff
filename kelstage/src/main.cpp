// kelstage: the stand-alone player.

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>
#include <vector>

#include "base/BuildStore.h"
#include "kelstage/CPlayerShellApp.h"
#include "kelstage/KelstageStrings.h"

int main(int argc, char** argv) {
    // The command line is the player's alone: none of it is taken as a toolkit option.
    const std::vector<std::string> words(argv + 1, argv + argc);
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    kel::base::useBuildStore();
    return kel::stage::CPlayerShellApp::InitInstance(words, [](const std::string& text) {
        std::fprintf(stderr, "kelstage: %s\n", text.c_str());
        QMessageBox box(QMessageBox::Critical,
                        QString::fromStdString(kel::stage::loadString(kel::stage::IDS_CAPTION)),
                        QString::fromStdString(text));
        box.exec();
    });
}
