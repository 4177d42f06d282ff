/*
 * Tells another window on the peer bus that a picture was saved. When a path is given, its bytes
 * go out first under a fresh block number, and EDN_SAVED is posted with the cookie and that number
 * only if this send succeeds. With no bus, or after a failed send, the answer is false and nothing
 * is posted.
 */
#include <atomic>

#include "peer/PeerBus.h"
#include "peer/PeerMessages.h"
#include "pixedit/PixeditApi.h"
#include "pixeditapp/PixeditFrame.h"

namespace kel::pixedit {

namespace {

class BusNotifier : public SavedNotifier {
public:
    bool Available() const override { return peer::PeerBus::current() != nullptr; }
    bool NotifySaved(std::intptr_t notify, std::intptr_t cookie, const std::filesystem::path* path) override {
        peer::PeerBus* bus = peer::PeerBus::current();
        if (!bus) return false;
        const auto window = static_cast<peer::WindowHandle>(notify);
        std::int64_t block = 0;
        if (path) {
            // Numbering starts at 1, which keeps 0 for a save without a path.
            static std::atomic<std::int64_t> s_nextBlock{1};
            block = s_nextBlock.fetch_add(1);
            const std::string text = path->string();
            std::vector<std::uint8_t> bytes(text.begin(), text.end());
            bytes.push_back(0);
            if (!bus->send(window, 0, static_cast<std::uint64_t>(block), bytes, std::chrono::seconds(5)))
                return false;
        }
        return bus->post(window, 0, EDN_SAVED, static_cast<std::uint64_t>(cookie), block);
    }
};

}  // namespace

SavedNotifier& PeerBusNotifier() {
    static BusNotifier notifier;
    return notifier;
}

}  // namespace kel::pixedit
