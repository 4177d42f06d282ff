#pragma once
// Enumerates a pin's preferred types; goes stale (VFW_E_ENUM_OUT_OF_SYNC) when the pin's
// type version changes, until Reset.

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "graph/BasePin.h"

namespace kel::graph {

class EnumMediaTypes : public kel::com::ComObject<IEnumMediaTypes> {
public:
    EnumMediaTypes(BasePin& pin, int position, int version);
    HRESULT Next(ULONG count, MediaType** types, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** clone) override;

private:
    BasePin& m_pin;
    kel::com::ComPtr<IPin> m_hold;
    int m_position;
    int m_version;
};

}  // namespace kel::graph
