#pragma once
// Posts through the host's peer bus as one of the host's windows. Header-only: it runs on
// the host's side, with the host's bus.

#include "kelwidget/IKelPeerPoster.h"
#include "peer/PeerBus.h"

namespace kel::widget {

class PeerBusPoster : public IKelPeerPoster {
public:
    PeerBusPoster(kel::peer::PeerBus& bus, kel::peer::WindowHandle source) : m_bus(bus), m_source(source) {}
    bool post(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
              std::int64_t lParam) override {
        return m_bus.post(window, m_source, message, wParam, lParam);
    }

private:
    kel::peer::PeerBus& m_bus;
    kel::peer::WindowHandle m_source;
};

}  // namespace kel::widget
