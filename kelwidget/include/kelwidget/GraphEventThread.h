#pragma once
// The thread that waits for a KelGraph's events and for its 50 ms tick.

#include <memory>
#include <thread>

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

    // Stops a running thread first; E_FAIL when no thread can be started.
    HRESULT start();
    // Signals the thread and waits for it without limit.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

private:
    void run();

    KelGraph& m_graph;
    std::unique_ptr<kel::base::Event> m_stop;
    std::thread m_thread;
};

}  // namespace kel::widget
