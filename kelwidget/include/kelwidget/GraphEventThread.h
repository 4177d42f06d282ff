#pragma once
// The thread that waits for a KelGraph's events and for its 50 ms tick.

#include <memory>
#include <mutex>
#include <thread>

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "com/Types.h"

namespace kel::widget {

using kel::com::HRESULT;

class KelGraph;

class GraphEventThread {
public:
    explicit GraphEventThread(KelGraph& graph) : m_graph(graph) {}
    ~GraphEventThread() { stop(); }
    GraphEventThread(const GraphEventThread&) = delete;
    GraphEventThread& operator=(const GraphEventThread&) = delete;

    // Stops a running thread first; E_FAIL when no thread can be started. Returns once the
    // thread waits, its tick counted from then.
    HRESULT start();
    // Signals the thread and waits for it without limit. Safe from the control's thread
    // and from a callback on the dispatcher thread at once.
    void stop();

private:
    void run(kel::base::Event& ready);

    void stopLocked();

    KelGraph& m_graph;
    kel::base::PlayerMutex m_mutex;
    std::unique_ptr<kel::base::Event> m_stop;
    std::thread m_thread;
};

}  // namespace kel::widget
