/*
 * Every sink notification is flattened into a SinkCall, a name plus up to three numbers, and
 * appended in arrival order under one mutex. A test blocks in waitFor until the list satisfies it,
 * then inspects a copy from calls() with count or prints it with describe.
 */
#pragma once
// A player sink that records what reaches it, for the playback tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kelwidget/IKelPlayerSink.h"

namespace keltest {

struct SinkCall {
    std::string what;
    // Meaning depends on what: a position fills a, b and c with display, raw and duration; "led"
    // and "vibrate" put on as 0 or 1 in a and the colour or mode in b; an error sits in a.
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t c = 0;
};

class RecordingSink : public kel::widget::IKelPlayerSink {
public:
    void onPosition(const std::int64_t& display, const std::int64_t& raw,
                    const std::int64_t& duration) override {
        add({"position", display, raw, duration});
    }
    void onStarted() override { add({"started", 0, 0, 0}); }
    void onStopped() override { add({"stopped", 0, 0, 0}); }
    void onLedColor(bool on, std::uint32_t color) override { add({"led", on, color, 0}); }
    void onVibrate(bool on, std::uint32_t mode) override { add({"vibrate", on, mode, 0}); }
    void onEnded() override { add({"ended", 0, 0, 0}); }
    void onError(kel::com::HRESULT error) override { add({"error", error, 0, 0}); }

    bool waitFor(const std::function<bool(const std::vector<SinkCall>&)>& pred) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return pred(m_calls); });
    }
    bool waitFor(const std::string& what) {
        // A call recorded before the wait also satisfies this, so waiting for a second "started"
        // needs the predicate form with count.
        return waitFor([&](const auto& calls) {
            for (const SinkCall& call : calls)
                if (call.what == what) return true;
            return false;
        });
    }
    std::vector<SinkCall> calls() {
        // The copy lets the caller iterate without the lock while notifications keep arriving.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void add(SinkCall call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SinkCall> m_calls;
};

inline int count(const std::vector<SinkCall>& calls, const std::string& what) {
    int n = 0;
    for (const SinkCall& call : calls) n += call.what == what;
    return n;
}

// "what(a,b) ..." for failure messages.
inline std::string describe(const std::vector<SinkCall>& calls) {
    // c is left out: a position of 10, 20, 30 gives "position(10,20) ".
    std::string text;
    for (const SinkCall& call : calls)
        text += call.what + "(" + std::to_string(call.a) + "," + std::to_string(call.b) + ") ";
    return text;
}

}  // namespace keltest
