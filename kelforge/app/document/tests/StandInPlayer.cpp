// A stand-in for the player, copied under the name kelstage: it writes its argument vector to
// the file named by KEL_STANDIN_RECORD (one per line, after the line "args" with their count),
// announces its window to the "-peer" window, and writes a line for each message that reaches
// that window. A message kRelay has it post (wParam's message, lParam as its wParam) to the
// peer, so that a test can speak as the player. It ends on WM_USER+108, writing whether its
// file ("-f") is still there, when its peer has gone, or after a minute.

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peer/PeerBus.h"
#include "peer/PeerMessages.h"

namespace {

constexpr std::uint32_t kRelay = 0x7000;

}  // namespace

int main(int argc, char** argv) {
    const char* recordName = std::getenv("KEL_STANDIN_RECORD");
    if (recordName == nullptr) return 2;
    std::ofstream record(recordName, std::ios::app);
    record << "args " << argc << "\n";
    for (int i = 0; i < argc; ++i) record << argv[i] << "\n";
    record.flush();

    kel::peer::WindowHandle peer = 0;
    std::string file;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "-peer")
            peer = static_cast<kel::peer::WindowHandle>(std::stoul(argv[i + 1]));
        if (std::string(argv[i]) == "-f") file = argv[i + 1];
    }
    if (peer == 0) return 0;

    kel::peer::PeerBus bus;
    bool closing = false;
    kel::peer::WindowHandle self = 0;
    self = bus.registerWindow([&](const kel::peer::Message& message) -> std::int64_t {
        if (message.message == kRelay) {
            bus.post(peer, self, static_cast<std::uint32_t>(message.wParam),
                     static_cast<std::uint64_t>(message.lParam), 0);
            return 0;
        }
        if (message.message == kel::peer::WM_COPYDATA)
            record << "copydata " << message.dwData << " ["
                   << std::string(message.data.begin(), message.data.end()) << "]";
        else
            record << "message " << message.message - kel::peer::WM_USER << " " << message.wParam << " "
                   << message.lParam;
        record << " from " << message.source << "\n";
        record.flush();
        if (message.message == kel::peer::WM_KEL_DOCUMENT_CLOSED) {
            // A player still reads its file while it closes.
            std::error_code error;
            record << "closing " << (std::filesystem::exists(file, error) ? "with" : "without")
                   << " its file\n";
            record.flush();
            closing = true;
        }
        return 0;
    });
    record << "window " << self << "\n";
    record.flush();
    bus.post(peer, self, kel::peer::WM_KEL_PLAYER_WINDOW, self, 0);

    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!closing && std::chrono::steady_clock::now() < end && bus.isWindow(peer)) {
        pollfd wait{bus.descriptor(), POLLIN, 0};
        ::poll(&wait, 1, 100);
        bus.dispatch();
    }
    return 0;
}
