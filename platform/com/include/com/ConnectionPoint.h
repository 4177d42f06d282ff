#pragma once
// One outgoing interface of a connectable object: the sinks advised to it, and the calls
// that reach them. It is part of its container object and shares its reference count.

#include <mutex>
#include <span>
#include <vector>

#include "com/ComPtr.h"
#include "com/ConnectionPoints.h"
#include "com/Dispatch.h"

namespace kel::com {

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer& container, const IID& iid) noexcept;
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink is asked for the outgoing interface; CONNECT_E_CANNOTCONNECT when it
    // has none. Cookies are never 0.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& iid() const noexcept { return m_iid; }
    // The sinks as the outgoing interface I, in the order they were advised. A copy, so
    // a sink may unadvise while it is being called.
    template <typename I>
    std::vector<ComPtr<I>> sinks() const {
        std::vector<ComPtr<I>> result;
        for (const Connection& connection : snapshot())
            result.emplace_back(static_cast<I*>(connection.sink.get()));
        return result;
    }
    // Calls every sink of a dispatch interface with Invoke(id, DISPATCH_METHOD, IID_NULL,
    // LOCALE_USER_DEFAULT); arguments in call order. A sink's failure does not stop the others.
    void fire(DISPID id, std::span<const VARIANT> arguments) const;

private:
    struct Connection {
        DWORD cookie;
        ComPtr<IUnknown> sink;  // the sink's outgoing interface
    };
    std::vector<Connection> snapshot() const;

    IConnectionPointContainer& m_container;
    const IID m_iid;
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    DWORD m_lastCookie = 0;
};

}  // namespace kel::com
