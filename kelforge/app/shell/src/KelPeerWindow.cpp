/*
 * Connects the simulator to the main frame through a peer bus: attach hands the bus to a document,
 * and messages that come back become commands queued for the frame.
 */
#include "kelforgeshell/KelPeerWindow.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdio>
#include <exception>

#include "kelforgedoc/KelSimulator.h"
#include "kelforgeshell/KelMainFrame.h"

namespace kel::forge::shell {

KelPeerWindow::KelPeerWindow(KelMainFrame& frame) : m_frame(frame) {
    try {
        m_bus = std::make_unique<kel::peer::PeerBus>();
    } catch (const std::exception& error) {
        // Failure is not fatal: the bus and dispatcher stay null, and attach passes on a null bus.
        std::fprintf(stderr, "kelforge: the simulator cannot report back: %s\n", error.what());
        return;
    }
    m_dispatcher = std::make_unique<kel::peer::QtPeerDispatcher>(*m_bus);
    m_window = m_bus->registerWindow([this](const kel::peer::Message& message) {
        // The commands travel the frame's command route once this message is done, as posted
        // commands do.
        QPointer<KelMainFrame> frame(&m_frame);
        return doc::onPlayerMessage(m_frame.activeDocument(), message, [frame](std::uint32_t id) {
            QMetaObject::invokeMethod(
                frame.data(),
                [frame, id] {
                    if (frame) frame->onCommand(id);
                },
                Qt::QueuedConnection);
        });
    });
}

KelPeerWindow::~KelPeerWindow() {
    // The dispatcher was built on the bus, so it goes first.
    m_dispatcher.reset();
    m_bus.reset();
}

void KelPeerWindow::attach(doc::KelMixerDoc& document) {
    document.simulator().setPeer(m_bus.get(), m_window);
}

}  // namespace kel::forge::shell
