// Arbitrary datagrams with arbitrary credentials through the frame decoder and dispatch.
// Input: one byte choosing the credentials (none, ours, another pid, another user),
// then the datagram.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/TempFile.h"
#include "peer/PeerBus.h"

using namespace kel::peer;

namespace {

struct Fixture {
    PeerBus bus{kel::base::TempFile::directory() / ("peer-fuzz-" + std::to_string(getpid()))};
    WindowHandle window = bus.registerWindow([this](const Message& message) {
        // A window that answers by posting to itself, as the player does.
        if (message.message == 0x4C9 && message.wParam < 4)
            bus.post(window, window, 0x4C9, message.wParam + 1, 0);
        return static_cast<std::int64_t>(message.data.size());
    });
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size == 0) return 0;
    std::optional<Credentials> sender;
    switch (data[0] & 3) {
        case 0:
            break;
        case 1:
            sender = Credentials{getpid(), geteuid()};
            break;
        case 2:
            sender = Credentials{getpid() + 1, geteuid()};
            break;
        case 3:
            sender = Credentials{getpid(), geteuid() + 1};
            break;
    }
    std::uint64_t droppedBefore = fixture.bus.dropped();
    fixture.bus.receiveDatagram(std::span(data + 1, size - 1), sender);
    std::size_t ran = 0;
    while (std::size_t step = fixture.bus.dispatch()) ran += step;
    // Every datagram is either dispatched or counted as dropped.
    if (ran == 0 && fixture.bus.dropped() == droppedBefore) std::abort();
    return 0;
}
