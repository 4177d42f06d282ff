#pragma once
// A stand-in graph for hand-built tests: filters join it and send their events to it,
// which it records. The graph operations themselves are not supported.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "com/ComObject.h"
#include "graph/Interfaces.h"

namespace kel::graph::testkit {

struct RecordedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class RecordingEventSink : public kel::com::ComObject<IFilterGraph, IMediaEventSink> {
public:
    // With one reference for the caller.
    static RecordingEventSink* create();

    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT FindFilterByName(const char16_t* name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const MediaType* type) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT SetDefaultSyncSource() override;

    std::vector<RecordedEvent> events() const;
    std::size_t count(LONG code) const;
    // Waits until count(code) reaches n; false after timeoutMs.
    bool waitFor(LONG code, std::size_t n, int timeoutMs = 10000) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};

}  // namespace kel::graph::testkit
