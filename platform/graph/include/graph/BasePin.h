#pragma once
// What input and output pins share: connection and type negotiation, the connection's
// media type, segment values and the active state. A pin's references go to its filter,
// which owns it. Connecting and disconnecting hold the filter's lock; the connected pin and
// the connection's type also have leaf locks of their own, so that other threads read them
// without the filter lock (lock order: BaseFilter.h).
//
// Negotiation: Connect tries the given type when it is complete, otherwise the receiving
// pin's types and then this pin's, each against both pins' checks (partial types match
// their set fields). Hooks (overridable): CheckConnect, CompleteConnect, BreakConnect,
// SetMediaType; CheckMediaType and GetMediaType are required.

#include <mutex>
#include <string>

#include "base/CriticalSection.h"
#include "com/ComPtr.h"
#include "graph/Interfaces.h"

namespace kel::graph {

class BaseFilter;

class BasePin : public IPin, public IQualityControl {
public:
    BasePin(BaseFilter& filter, std::u16string name, PIN_DIRECTION direction);
    virtual ~BasePin();
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Answers IPin, IQualityControl and IUnknown; pins with more interfaces extend it.
    virtual HRESULT NonDelegatingQueryInterface(const IID& iid, void** object);

    HRESULT Connect(IPin* receivePin, const MediaType* type) override;
    HRESULT ReceiveConnection(IPin* connector, const MediaType* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(MediaType* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const MediaType* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: quality notices are accepted and ignored.
    HRESULT Notify(IBaseFilter* self, Quality quality) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // Required: S_OK for a type the pin takes.
    virtual HRESULT CheckMediaType(const MediaType& type) = 0;
    // The pin's preferred types: S_OK, VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG
    // for a negative position. The base has none.
    virtual HRESULT GetMediaType(int position, MediaType* type);
    // Bumped when the list of GetMediaType changes; enumerators made before go stale.
    int mediaTypeVersion() const { return m_typeVersion; }
    void incrementTypeVersion() { ++m_typeVersion; }

    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin* receivePin);
    virtual HRESULT BreakConnect();
    virtual HRESULT SetMediaType(const MediaType& type);

    // State changes driven by the filter.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);

    // The connection may change on another thread while the filter runs (a reconnection for
    // a new format), so it is read and written under its own lock.
    bool isConnected() const {
        std::lock_guard lock(m_connectionLock);
        return static_cast<bool>(m_connected);
    }
    IPin* connected() const {
        std::lock_guard lock(m_connectionLock);
        return m_connected.get();
    }
    // The connected pin, held for the caller's use; null when not connected.
    kel::com::ComPtr<IPin> connectedPin() const {
        std::lock_guard lock(m_connectionLock);
        return m_connected;
    }
    // For the filter's own threads; other threads ask ConnectionMediaType.
    const MediaType& connectionType() const { return m_type; }
    const std::u16string& name() const { return m_name; }
    PIN_DIRECTION direction() const { return m_direction; }
    BaseFilter& filter() const { return m_filter; }
    bool isStopped() const;
    // A pin that may connect and disconnect while its filter runs.
    void setCanReconnectWhenActive(bool can) { m_canReconnectWhenActive = can; }
    bool canReconnectWhenActive() const { return m_canReconnectWhenActive; }

    REFERENCE_TIME segmentStart() const { return m_segmentStart; }
    REFERENCE_TIME segmentStop() const { return m_segmentStop; }
    double segmentRate() const { return m_segmentRate; }

protected:
    HRESULT agreeMediaType(IPin* receivePin, const MediaType* type);
    HRESULT tryMediaTypes(IPin* receivePin, const MediaType* type, IEnumMediaTypes* types);
    HRESULT attemptConnection(IPin* receivePin, const MediaType& type);
    void clearType();
    // Sets the connected pin; the one it replaces is released outside the lock.
    void setConnected(IPin* pin);

    BaseFilter& m_filter;
    mutable kel::base::LeafMutex m_connectionLock;
    kel::com::ComPtr<IPin> m_connected;
    MediaType m_type;
    // Guards m_type against a type change the streaming thread adopts from a sample.
    mutable kel::base::LeafMutex m_typeLock;

private:
    std::u16string m_name;
    PIN_DIRECTION m_direction;
    bool m_canReconnectWhenActive = false;
    int m_typeVersion = 1;
    REFERENCE_TIME m_segmentStart = 0;
    REFERENCE_TIME m_segmentStop = kMaxTime;
    double m_segmentRate = 1.0;
};

}  // namespace kel::graph
