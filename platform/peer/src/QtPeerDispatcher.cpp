#include "peer/QtPeerDispatcher.h"

namespace kel::peer {

QtPeerDispatcher::QtPeerDispatcher(PeerBus& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_notifier(bus.descriptor(), QSocketNotifier::Read) {
    QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { m_bus.dispatch(); });
}

}  // namespace kel::peer
