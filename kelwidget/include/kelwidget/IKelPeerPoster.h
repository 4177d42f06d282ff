#pragma once
// How the player control posts window messages to its peer window, and how its own
// window joins the host's bus.

#include <cstdint>
#include <functional>

namespace kel::widget {

class IKelPeerPoster {
public:
    // A window procedure of the control: message, wParam, lParam.
    using WindowProc = std::function<void(std::uint32_t, std::uint64_t, std::int64_t)>;

    virtual ~IKelPeerPoster() = default;
    // false when the message could not be queued for the window.
    virtual bool post(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                      std::int64_t lParam) = 0;
    // A window of the control on the host's bus, whose messages run proc where the host
    // dispatches its bus; 0 when the host has no bus to offer.
    virtual std::uint32_t registerWindow(WindowProc /*proc*/) { return 0; }
    virtual void unregisterWindow(std::uint32_t /*window*/) {}
};

}  // namespace kel::widget
