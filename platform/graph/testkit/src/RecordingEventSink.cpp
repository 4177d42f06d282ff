/*
 * Stands in for a filter graph in tests: it stores the events that filters post, and a test can
 * read, count or await them. Notify appends under m_mutex and then wakes the waiters on m_changed;
 * the readers take the same mutex, so a streaming thread may post while the test looks. The
 * graph-building calls refuse with E_NOTIMPL, so filters joined to this sink have to be connected
 * pin to pin.
 */
#include "graph/testkit/RecordingEventSink.h"

#include <algorithm>
#include <chrono>

namespace kel::graph::testkit {

using namespace kel::base;

RecordingEventSink* RecordingEventSink::create() {
    auto* sink = new RecordingEventSink();
    // The first reference is counted here and belongs to the caller, who adopts the pointer
    // without adding another.
    sink->NonDelegatingAddRef();
    return sink;
}

HRESULT RecordingEventSink::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({code, param1, param2});
    m_changed.notify_all();
    return S_OK;
}

HRESULT RecordingEventSink::AddFilter(IBaseFilter*, const char16_t*) {
    return E_NOTIMPL;
}
HRESULT RecordingEventSink::RemoveFilter(IBaseFilter*) {
    return E_NOTIMPL;
}
HRESULT RecordingEventSink::FindFilterByName(const char16_t*, IBaseFilter**) {
    return E_NOTIMPL;
}
HRESULT RecordingEventSink::ConnectDirect(IPin*, IPin*, const MediaType*) {
    return E_NOTIMPL;
}
HRESULT RecordingEventSink::Reconnect(IPin*) {
    return E_NOTIMPL;
}
HRESULT RecordingEventSink::Disconnect(IPin*) {
    return E_NOTIMPL;
}
HRESULT RecordingEventSink::EnumFilters(IEnumFilters**) {
    return E_NOTIMPL;
}
HRESULT RecordingEventSink::SetDefaultSyncSource() {
    return E_NOTIMPL;
}

// Hands out a copy, so the caller can walk it while more events arrive.
std::vector<RecordedEvent> RecordingEventSink::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::size_t RecordingEventSink::count(LONG code) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_events.begin(), m_events.end(),
                                                  [&](const RecordedEvent& e) { return e.code == code; }));
}

// Counts the whole record, so events posted before the call satisfy it at once; false means the
// time ran out first.
bool RecordingEventSink::waitFor(LONG code, std::size_t n, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<std::size_t>(
                   std::count_if(m_events.begin(), m_events.end(),
                                 [&](const RecordedEvent& e) { return e.code == code; })) >= n;
    });
}

void RecordingEventSink::clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

}  // namespace kel::graph::testkit
