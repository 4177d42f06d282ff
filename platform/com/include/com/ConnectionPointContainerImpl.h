#pragma once
// IConnectionPointContainer over the connection points an object adds in its
// constructor, for listing in ComObject<...>.

#include <memory>
#include <vector>

#include "com/ConnectionPoint.h"

namespace kel::com {

class ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    using Interface = IConnectionPointContainer;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    // CONNECT_E_NOCONNECTION for an outgoing interface the object does not have.
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

protected:
    ConnectionPointContainerImpl() = default;
    ~ConnectionPointContainerImpl();
    // A connection point for the outgoing interface iid, living as long as the object.
    ConnectionPoint& addConnectionPoint(const IID& iid);

private:
    std::vector<std::unique_ptr<ConnectionPoint>> m_points;
};

}  // namespace kel::com
