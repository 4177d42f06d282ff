/*
 * Turns the capture sink into one whose input can be reconnected while the graph is active. The
 * constructor swaps the usual input pin for an EndPin, which also offers IPinConnection. Once an
 * event is registered through NotifyEndOfStream, an end of stream sets that event and counts as a
 * drain instead of going on to the renderer.
 */
#include "graph/testkit/DynamicSink.h"

#include <atomic>
#include <mutex>

namespace kel::graph::testkit {

using namespace kel::base;

class DynamicSink::EndPin : public RendererInputPin, public IPinConnection {
public:
    explicit EndPin(DynamicSink& sink) : RendererInputPin(sink, u"In"), m_sink(sink) {
        setCanReconnectWhenActive(true);
    }
    // IUnknown comes in through both base classes, so its three methods need one overrider each
    // here, and all of them forward to BasePin to keep a single identity and count.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
        if (iid == IPinConnection::kIid) {
            if (object == nullptr) return E_POINTER;
            return kel::com::getInterface(static_cast<IPinConnection*>(this), object);
        }
        return RendererInputPin::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT DynamicQueryAccept(const MediaType* type) override {
        if (type == nullptr) return E_POINTER;
        return CheckMediaType(*type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT NotifyEndOfStream(Event* event) override {
        std::lock_guard lock(m_mutex);
        // Kept as a bare pointer: the event must outlive its registration. Passing null restores
        // the normal end of stream.
        m_notify = event;
        return S_OK;
    }
    HRESULT IsEndPin() override { return S_OK; }
    HRESULT DynamicDisconnect() override {
        ScopedLock lock(m_sink.filterLock());
        return Disconnect();
    }
    HRESULT EndOfStream() override {
        {
            // The lock covers just the event and the counter and is released before the renderer's
            // own handling below.
            std::lock_guard lock(m_mutex);
            if (m_notify != nullptr) {
                ++m_drains;
                m_notify->set();
                return S_OK;
            }
        }
        return RendererInputPin::EndOfStream();
    }
    int drains() const {
        std::lock_guard lock(m_mutex);
        return m_drains;
    }

private:
    DynamicSink& m_sink;
    mutable std::mutex m_mutex;
    Event* m_notify = nullptr;
    int m_drains = 0;
};

DynamicSink* DynamicSink::create(const MediaType& accept) {
    auto* sink = new DynamicSink(accept);
    sink->NonDelegatingAddRef();
    return sink;
}

DynamicSink::DynamicSink(const MediaType& accept) : CaptureSink(Keep::Bytes, accept) {
    replaceInput(std::make_unique<EndPin>(*this));
}

int DynamicSink::drains() const {
    // The downcast holds because the constructor installed an EndPin as the input.
    return static_cast<const EndPin*>(const_cast<DynamicSink*>(this)->input())->drains();
}

}  // namespace kel::graph::testkit
