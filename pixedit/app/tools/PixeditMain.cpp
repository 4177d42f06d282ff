// The stand-alone editor: a host of libpixedit.so. It opens the file (or a new image) in an
// editor with the parameters given and ends with the last editor window. With --notify it
// opens the process's peer bus with a window of its own that hears the editor's saves and
// prints "saved COOKIE [PATH]" for each.
//
// For tests: PIXEDIT_QUIT_AFTER_SHOW=1 prints the image size (or the load's message) after the
// first show and ends; PIXEDIT_SEED=N makes the Airbrush spray the same dots in every run (the
// library reads it when the first dab is sprayed).

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "peer/PeerBus.h"
#include "peer/PeerMessages.h"
#include "peer/QtPeerDispatcher.h"
#include "pixedit/PixeditApi.h"
#include "pixeditapp/PixeditCommandLine.h"

namespace {

// What the editor's window shows after its first show: the load's message, else the size pane.
std::string shownState() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* box = widget->findChild<QMessageBox*>()) return box->text().toStdString();
        if (auto* pane = widget->findChild<QLabel*>(QStringLiteral("pane3")))
            if (!pane->text().isEmpty()) return pane->text().toStdString();
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto line = kel::pixedit::ParsePixeditCommandLine(args);
    if (!line.options) {
        std::fprintf(stderr, "%s\n", line.error.c_str());
        return 2;
    }
    const kel::pixedit::PixeditOptions& options = *line.options;
    if (options.help) {
        std::printf("%s\n", kel::pixedit::kPixeditUsage);
        return 0;
    }
    QApplication app(argc, argv);

    std::unique_ptr<kel::peer::PeerBus> bus;
    std::unique_ptr<kel::peer::QtPeerDispatcher> dispatcher;
    std::intptr_t notify = 0;
    std::map<std::uint64_t, std::string> blocks;
    if (options.notifyCookie) {
        try {
            bus = std::make_unique<kel::peer::PeerBus>();
            dispatcher = std::make_unique<kel::peer::QtPeerDispatcher>(*bus);
            notify = bus->registerWindow([&blocks](const kel::peer::Message& message) -> std::int64_t {
                if (message.message == kel::peer::WM_COPYDATA) {
                    std::string path(message.data.begin(), message.data.end());
                    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
                    blocks[message.dwData] = path;
                    return 1;
                }
                if (message.message == EDN_SAVED) {
                    std::string text = "saved " + std::to_string(static_cast<std::int64_t>(message.wParam));
                    if (message.lParam != 0) {
                        auto found = blocks.find(static_cast<std::uint64_t>(message.lParam));
                        if (found != blocks.end()) {
                            text += " " + found->second;
                            blocks.erase(found);  // the block goes, the file is ours to keep
                        }
                    }
                    std::printf("%s\n", text.c_str());
                    std::fflush(stdout);
                }
                return 0;
            });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "pixedit: no peer bus: %s\n", error.what());
        }
    }

    std::intptr_t key = options.file.empty()
                            ? Load_Editor()
                            : EditFile(notify, options.notifyCookie.value_or(-1), options.file.c_str(), 0);
    if (key == 0) {
        std::fprintf(stderr, "pixedit: the editor did not start\n");
        return 1;
    }
    if (options.maxSize) SetParam_MaxSize(key, options.maxSize->first, options.maxSize->second);
    if (options.interval) SetParam_Interval(key, *options.interval);
    if (options.depth) SetParam_ColorDepth(key, *options.depth);
    if (options.flexible) SetParam_Flexibility(key, 1);
    key = Update_Editor(key);
    if (key == 0) return 1;

    const char* quit = std::getenv("PIXEDIT_QUIT_AFTER_SHOW");
    if (quit && std::string(quit) == "1") {
        std::printf("%s\n", shownState().c_str());
        Unload_Editor(key, 0);
        return 0;
    }
    const int status = QApplication::exec();
    Unload_Editor(key, 0);
    return status;
}
