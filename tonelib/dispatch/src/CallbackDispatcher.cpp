#include "tonedispatch/CallbackDispatcher.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/CriticalSection.h"

namespace kel::tone::dispatch {

// Shared with the thread, which may outlive the dispatcher when shut down from an item.
struct CallbackDispatcher::State {
    kel::base::LeafMutex mutex;
    std::condition_variable_any work;
    std::deque<std::unique_ptr<CallbackItem>> queue;
    bool stop = false;
};

CallbackDispatcher::CallbackDispatcher() : m_state(std::make_shared<State>()) {
    m_thread = std::thread(&CallbackDispatcher::loop, m_state);
}

CallbackDispatcher::~CallbackDispatcher() {
    shutdown();
}

void CallbackDispatcher::loop(std::shared_ptr<State> state) {
    for (;;) {
        std::unique_ptr<CallbackItem> item;
        {
            std::unique_lock lock(state->mutex);
            state->work.wait(lock, [&] { return state->stop || !state->queue.empty(); });
            if (state->stop) return;
            item = std::move(state->queue.front());
            state->queue.pop_front();
        }
        try {
            item->run();
        } catch (...) {
            // A callback's failure is the caller's; the next item still runs.
        }
        // Outside the lock: the item's references may take the last of an object that
        // shuts this dispatcher down.
        item.reset();
    }
}

void CallbackDispatcher::post(std::unique_ptr<CallbackItem> item) {
    if (!item) return;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->stop) {
            m_state->queue.push_back(std::move(item));
            m_state->work.notify_one();
            return;
        }
    }
    // Shut down: destroyed here, outside the lock.
}

void CallbackDispatcher::shutdown() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->work.notify_all();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
    std::deque<std::unique_ptr<CallbackItem>> left;
    {
        std::lock_guard lock(m_state->mutex);
        left.swap(m_state->queue);
    }
}

bool CallbackDispatcher::isDispatcherThread() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

}  // namespace kel::tone::dispatch
