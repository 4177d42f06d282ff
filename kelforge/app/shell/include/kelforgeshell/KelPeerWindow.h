#pragma once
// The main frame's window on the peer bus: the simulator's notifications arrive there, on the
// GUI thread, and go to the active document. Its handle is what the simulator is told to
// report to.

#include <memory>

#include "kelforgedoc/KelMixerDoc.h"
#include "peer/PeerBus.h"
#include "peer/QtPeerDispatcher.h"

namespace kel::forge::shell {

class KelMainFrame;

class KelPeerWindow {
public:
    // Opens the bus of the program; when it cannot be opened (a bus of this process exists
    // already, or no private folder can be made) the simulator starts without a peer.
    explicit KelPeerWindow(KelMainFrame& frame);
    ~KelPeerWindow();
    KelPeerWindow(const KelPeerWindow&) = delete;
    KelPeerWindow& operator=(const KelPeerWindow&) = delete;

    // Gives a new document's simulator the bus and this window.
    void attach(doc::KelMixerDoc& document);
    kel::peer::PeerBus* bus() const { return m_bus.get(); }
    kel::peer::WindowHandle window() const { return m_window; }

private:
    KelMainFrame& m_frame;
    std::unique_ptr<kel::peer::PeerBus> m_bus;
    std::unique_ptr<kel::peer::QtPeerDispatcher> m_dispatcher;
    kel::peer::WindowHandle m_window = 0;
};

}  // namespace kel::forge::shell
