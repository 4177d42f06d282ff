/*
 * Keeps the sinks connected for one outgoing interface and sends events to them. Advise stores a
 * sink under a new cookie, Unadvise removes it by that cookie, and fire calls each sink that
 * offers IDispatch. References are counted by the container, so a client holding the connection
 * point keeps the container alive. One mutex guards the connection list and the last cookie.
 */
#include "com/ConnectionPoint.h"

#include <algorithm>

#include "com/Guarded.h"

namespace kel::com {

using namespace kel::base;

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container, const IID& iid) noexcept
    : m_container(container), m_iid(iid) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The container's interfaces are not offered here, since a connection point is a COM identity
    // of its own; GetConnectionPointContainer leads back to it.
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint)
        return getInterface(static_cast<IConnectionPoint*>(this), object);
    return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() {
    return m_container.AddRef();
}

ULONG ConnectionPoint::Release() {
    return m_container.Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) return E_POINTER;
    *container = &m_container;
    m_container.AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    void* raw = nullptr;
    if (FAILED(sink->QueryInterface(m_iid, &raw)) || raw == nullptr) return CONNECT_E_CANNOTCONNECT;
    // Takes over the reference that QueryInterface added. The pointer is that of the m_iid
    // interface, which single inheritance lets us hold as an IUnknown.
    auto outgoing = ComPtr<IUnknown>::adopt(static_cast<IUnknown*>(raw));
    return guarded([&] {
        std::lock_guard lock(m_mutex);
        // Cookies are not reused while a connection holds them, even after wrapping.
        DWORD next = m_lastCookie;
        do {
            // Zero is skipped because it is what the caller sees on failure. After UINT32_MAX
            // comes 1, or 2 if 1 is still in use.
            next = next == UINT32_MAX ? 1 : next + 1;
        } while (std::any_of(m_connections.begin(), m_connections.end(),
                             [next](const Connection& c) { return c.cookie == next; }));
        // Stored before the cookie is published: if this throws, the caller keeps 0 and no cookie
        // is used up.
        m_connections.push_back({next, std::move(outgoing)});
        m_lastCookie = next;
        *cookie = next;
    });
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IUnknown> released;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [cookie](const Connection& c) { return c.cookie == cookie; });
        if (it == m_connections.end()) return CONNECT_E_NOCONNECTION;
        released = std::move(it->sink);
        m_connections.erase(it);
    }
    // The sink is released outside the lock: its last Release may call back.
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections != nullptr) *connections = nullptr;
    return E_NOTIMPL;
}

// The copy holds its own references, so its sinks can be called without the lock even if one is
// disconnected meanwhile.
std::vector<ConnectionPoint::Connection> ConnectionPoint::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void ConnectionPoint::fire(DISPID id, std::span<const VARIANT> arguments) const {
    // DISPPARAMS holds the arguments last first; the sinks only read them.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    for (const ComPtr<IDispatch>& sink : sinks<IDispatch>()) {
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // The result is ignored, so a sink that fails does not keep the event from the others.
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
}

}  // namespace kel::com
