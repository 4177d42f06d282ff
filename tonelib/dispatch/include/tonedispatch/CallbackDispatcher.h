#pragma once
// Runs callback items on a thread of its own, one at a time, in posting order. The
// dispatcher owns what is queued; items still queued at shutdown are destroyed unrun.

#include <memory>
#include <thread>

namespace kel::tone::dispatch {

// One callback to run: holds what it needs (references taken when it is made) and lets
// them go when destroyed.
class CallbackItem {
public:
    virtual ~CallbackItem() = default;
    // On the dispatcher thread. An exception is dropped there.
    virtual void run() = 0;
};

class CallbackDispatcher {
public:
    // Starts the thread; throws std::system_error when it cannot.
    CallbackDispatcher();
    // Shuts down.
    ~CallbackDispatcher();
    CallbackDispatcher(const CallbackDispatcher&) = delete;
    CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

    // After shutdown the item is destroyed at once, unrun.
    void post(std::unique_ptr<CallbackItem> item);
    // Waits for the running item to finish and for the thread to end, then destroys the
    // queued items unrun. Called on the dispatcher thread itself (from an item), it does
    // not wait: the thread ends once that item returns. Later calls do nothing.
    void shutdown();
    bool isDispatcherThread() const;

private:
    struct State;
    static void loop(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace kel::tone::dispatch
