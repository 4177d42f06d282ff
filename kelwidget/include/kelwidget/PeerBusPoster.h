#pragma once
// Posts through the host's peer bus as one of the host's windows, and registers the
// control's window there. Header-only: it runs on the host's side, with the host's bus.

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
    std::uint32_t registerWindow(WindowProc proc) override {
        return m_bus.registerWindow([proc = std::move(proc)](const kel::peer::Message& m) -> std::int64_t {
            proc(m.message, m.wParam, m.lParam);
            return 0;
        });
    }
    void unregisterWindow(std::uint32_t window) override { m_bus.unregisterWindow(window); }

private:
    kel::peer::PeerBus& m_bus;
    kel::peer::WindowHandle m_source;
};

}  // namespace kel::widget
