/*
 * Owns an object's connection points and finds them by the IID of their outgoing interface.
 */
#include "com/ConnectionPointContainerImpl.h"

namespace kel::com {

using namespace kel::base;

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() = default;

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points != nullptr) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    for (const auto& candidate : m_points) {
        if (candidate->iid() == iid) {
            *point = candidate.get();
            // The point passes this count on to the container, so the caller's pointer keeps the
            // whole object alive.
            candidate->AddRef();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

// The point has its own heap block, so the returned reference stays valid when more points are
// added.
ConnectionPoint& ConnectionPointContainerImpl::addConnectionPoint(const IID& iid) {
    return *m_points.emplace_back(std::make_unique<ConnectionPoint>(*this, iid));
}

}  // namespace kel::com
