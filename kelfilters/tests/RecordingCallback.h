/*
 * Serves as the host's end of the LED and vibration callback and keeps what it is told in one
 * list. Both setters go through record(), which appends under the mutex and wakes waiters, so a
 * test thread can block in waitForCalls() and then compare a copy from calls(). The reference
 * count shares that mutex.
 */
#pragma once
// A host callback that records every LED and vibration call; tests wait for a count.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kelfilters/KelInterfaces.h"

namespace keltest {

struct CallbackCall {
    char kind;  // 'L' LED, 'V' vibration
    int on;
    unsigned long value;
    friend bool operator==(const CallbackCall&, const CallbackCall&) = default;
};

class RecordingCallback final : public kel::filters::IKELCallback {
public:
    kel::filters::HRESULT QueryInterface(const kel::com::IID& iid, void** object) override {
        if (iid == kel::com::IID_IUnknown || iid == kel::filters::IKELCallback::kIid) {
            *object = static_cast<kel::filters::IKELCallback*>(this);
            // The mutex is not recursive, so it must not be held here: AddRef() locks it itself.
            AddRef();
            return kel::base::S_OK;
        }
        *object = nullptr;
        return kel::base::E_NOINTERFACE;
    }
    // Lives on the test's stack: counts are kept only to see that every reference goes back.
    kel::com::ULONG AddRef() override {
        std::lock_guard lock(m_mutex);
        return ++m_refs;
    }
    kel::com::ULONG Release() override {
        std::lock_guard lock(m_mutex);
        // Reaching zero deletes nothing; the object must outlive whoever still holds a reference.
        return --m_refs;
    }
    kel::filters::HRESULT SetLEDColor(int on, unsigned long color) override {
        return record({'L', on, color});
    }
    kel::filters::HRESULT SetVibrateMode(int on, unsigned long mode) override {
        return record({'V', on, mode});
    }

    std::vector<CallbackCall> calls() const {
        // The copy is made under the lock, so a caller can inspect it while other threads go on
        // recording.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Counts from the last clear(), including calls made before the wait began. Returns false if
    // the count is not reached in time.
    bool waitForCalls(std::size_t count, int timeoutMs = 10000) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_calls.size() >= count; });
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    kel::com::ULONG references() const {
        std::lock_guard lock(m_mutex);
        return m_refs;
    }

private:
    kel::filters::HRESULT record(CallbackCall call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        m_changed.notify_all();
        return kel::base::S_OK;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<CallbackCall> m_calls;
    kel::com::ULONG m_refs = 0;
};

}  // namespace keltest
