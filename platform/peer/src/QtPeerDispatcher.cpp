#include "peer/QtPeerDispatcher.h"

namespace kel::peer {

// The event loop watches the bus's socket and wake-up descriptors itself rather than the epoll
// descriptor over them, which would add a second wake-up to every message.
QtPeerDispatcher::QtPeerDispatcher(PeerBus& bus, QObject* parent)
    : QObject(parent),
      m_bus(bus),
      m_socketNotifier(bus.socketDescriptor(), QSocketNotifier::Read),
      m_wakeNotifier(bus.wakeDescriptor(), QSocketNotifier::Read) {
    for (QSocketNotifier* notifier : {&m_socketNotifier, &m_wakeNotifier})
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { m_bus.dispatch(); });
}

}  // namespace kel::peer
