/*
 * Runs the player from parsed words to exit code. Settings are converted before anything else is
 * built, so a bad command line ends with the error box and 1 without a bus or a dialog. With a
 * peer the bus and its dispatcher come next, then the dialog, which borrows the bus and runs until
 * it is closed.
 */
#include "kelstage/CPlayerShellApp.h"

#include <QTimer>

#include <cstdlib>
#include <memory>
#include <optional>

#include "FirstFrameProbe.h"
#include "kelstage/CPlayerCommandLineInfo.h"
#include "kelstage/CPlayerShellDlg.h"
#include "kelstage/KelstageStrings.h"
#include "peer/PeerBus.h"
#include "peer/QtPeerDispatcher.h"

namespace kel::stage {

int CPlayerShellApp::InitInstance(const std::vector<std::string>& words, const ErrorBox& showError,
                                  const RunningHook& running) {
    PlayerSettings settings;
    try {
        settings = CPlayerCommandLineInfo::parse(words).convert();
    } catch (const CommandLineError& error) {
        showError(formatString(IDS_ERROR_FORMAT, error.what()));
        return 1;
    }
    // The bus is the peer's way in; without a peer nobody is listened to.
    std::unique_ptr<kel::peer::PeerBus> bus;
    std::unique_ptr<kel::peer::QtPeerDispatcher> dispatcher;
    if (settings.peer != 0) {
        try {
            bus = std::make_unique<kel::peer::PeerBus>();
            dispatcher = std::make_unique<kel::peer::QtPeerDispatcher>(*bus);
        } catch (const std::exception& error) {
            showError(formatString(IDS_ERROR_FORMAT, error.what()));
            return 1;
        }
    }
    int exitCode = 0;
    {
        // The inner block destroys the dialog before the bus, which the dialog still uses while
        // shutting down.
        CPlayerShellDlg dialog(bus.get());
        dialog.applySettings(settings);
        std::string error;
        if (!dialog.initDialog(&error)) {
            showError(formatString(IDS_ERROR_FORMAT, error));
            exitCode = 1;
        } else {
            // A zero timer fires only once exec() below runs its event loop; the references it
            // captures outlive that loop.
            if (running) QTimer::singleShot(0, &dialog, [&] { running(dialog); });
            // Start-up measurements: the time to the first picture shown, then the end.
            if (std::getenv("KELSTAGE_FIRST_FRAME") != nullptr && dialog.controlWindow() != nullptr)
                new FirstFrameProbe(dialog, *dialog.controlWindow());
            dialog.exec();
        }
    }
    // The dispatcher was built on the bus, so it goes first.
    dispatcher.reset();
    bus.reset();
    return exitCode;
}

}  // namespace kel::stage
