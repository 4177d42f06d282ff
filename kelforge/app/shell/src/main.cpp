// kelforge: the authoring application.

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/BuildStore.h"
#include "kelforgeshell/KelMixerApp.h"
#include "kelforgeviews/KelViewLayout.h"
#ifdef KEL_HAVE_DIALOGS
#include "kelforgedialogs/DialogWidgets.h"
#endif

int main(int argc, char** argv) {
    // The command line is the application's alone: none of it is taken as a toolkit option.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // --help is answered on the terminal, without a window.
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
        std::printf("%s\n", kel::forge::shell::kUsageText);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    // Run from the build tree, the previews find the classes the build registered.
    kel::base::useBuildStore();
    QApplication::setApplicationName(QStringLiteral("Kelforge"));
    kel::forge::shell::KelMixerApp::Options options;
    options.makeView = kel::forge::views::makeWorkspaceView;
#ifdef KEL_HAVE_DIALOGS
    options.prepareDocument = kel::forge::dialogs::installDialogCommands;
#endif
    kel::forge::shell::KelMixerApp app(std::move(options));
    if (!app.initInstance(arguments)) {
        if (arguments.size() > 1) std::fprintf(stderr, "usage: kelforge [FILE]\n");
        return 1;
    }
    return QApplication::exec();
}
