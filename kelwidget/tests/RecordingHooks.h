/*
 * Position, end and error hooks each become a HookCall appended under one mutex, and a condition
 * variable wakes a test blocked in waitFor. Tests then take a copy with calls() and examine it
 * with hasCall or count. Graph build and teardown bump counters instead and do not enter the list.
 */
#pragma once
// Graph hooks that record what reaches them, for the playback tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelwidget/IKelGraphHooks.h"

namespace keltest {

struct HookCall {
    std::string what;  // "position", "ended", "error"
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::thread::id thread;
};

class RecordingHooks : public kel::widget::IKelGraphHooks {
public:
    void onPosition(std::int64_t position, std::int64_t duration) override {
        add({"position", position, duration, {}});
    }
    void onEnded() override { add({"ended", 0, 0, {}}); }
    void onError(kel::com::HRESULT error) override { add({"error", error, 0, {}}); }
    kel::com::HRESULT onGraphBuilt() override {
        ++built;
        return builtResult;
    }
    kel::com::HRESULT onGraphTeardown() override {
        ++tornDown;
        return 0;
    }

    // Waits (without bounding the test's time by it) until pred holds over the calls.
    bool waitFor(const std::function<bool(const std::vector<HookCall>&)>& pred) {
        // pred runs with m_mutex held, so it must not call calls() or waitFor on this object. It
        // is tested before any waiting, so calls already recorded count.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return pred(m_calls); });
    }
    std::vector<HookCall> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    int built = 0;
    int tornDown = 0;
    // What onGraphBuilt returns; a test sets it beforehand to choose the answer.
    kel::com::HRESULT builtResult = 0;

private:
    void add(HookCall call) {
        // Taken on the thread that invoked the hook, replacing the empty id passed in.
        call.thread = std::this_thread::get_id();
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HookCall> m_calls;
};

inline bool hasCall(const std::vector<HookCall>& calls, const std::string& what) {
    for (const HookCall& call : calls)
        if (call.what == what) return true;
    return false;
}

inline int count(const std::vector<HookCall>& calls, const std::string& what) {
    int n = 0;
    for (const HookCall& call : calls) n += call.what == what;
    return n;
}

}  // namespace keltest
