/*
 * Breaks the connections of the given filters by walking the pins of each.
 */
#include "graph/testkit/Teardown.h"

#include "com/ComPtr.h"

namespace kel::graph::testkit {

using kel::com::ComPtr;

void disconnectAll(std::initializer_list<IBaseFilter*> filters) {
    for (IBaseFilter* filter : filters) {
        // Null entries are allowed and skipped.
        if (filter == nullptr) continue;
        ComPtr<IEnumPins> pins;
        if (kel::base::FAILED(filter->EnumPins(pins.put()))) continue;
        IPin* pin = nullptr;
        ULONG fetched = 0;
        while (pins->Next(1, &pin, &fetched) == kel::base::S_OK) {
            pin->Disconnect();
            // Next passes on a reference with the pin.
            pin->Release();
        }
    }
}

}  // namespace kel::graph::testkit
