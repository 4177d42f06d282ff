#pragma once
// How the player control posts window messages to its peer window.

#include <cstdint>

namespace kel::widget {

class IKelPeerPoster {
public:
    virtual ~IKelPeerPoster() = default;
    // false when the message could not be queued for the window.
    virtual bool post(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                      std::int64_t lParam) = 0;
};

}  // namespace kel::widget
