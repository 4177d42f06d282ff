#pragma once
// Dispatches a peer bus on the Qt event loop of the thread that makes this object (the
// GUI thread of the suite's programs): its handlers then run there, as window
// procedures do.

#include <QObject>
#include <QSocketNotifier>

#include "peer/PeerBus.h"

namespace kel::peer {

class QtPeerDispatcher : public QObject {
public:
    explicit QtPeerDispatcher(PeerBus& bus, QObject* parent = nullptr);

private:
    PeerBus& m_bus;
    QSocketNotifier m_socketNotifier;
    QSocketNotifier m_wakeNotifier;
};

}  // namespace kel::peer
