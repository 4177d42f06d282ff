#pragma once
// kelstage from start to end: the command line, the dialog, its run, the error box.

#include <functional>
#include <string>
#include <vector>

namespace kel::stage {

class CPlayerShellDlg;

class CPlayerShellApp {
public:
    // Shows "Error: <text>" to the user.
    using ErrorBox = std::function<void(const std::string& text)>;
    // Called once the dialog runs (tests drive it from here).
    using RunningHook = std::function<void(CPlayerShellDlg& dialog)>;

    // words: the command line after the program's name. Needs a QApplication. Returns
    // the exit code: 0 after the dialog closed, 1 after an error was shown.
    static int InitInstance(const std::vector<std::string>& words, const ErrorBox& showError,
                            const RunningHook& running = {});
};

}  // namespace kel::stage
