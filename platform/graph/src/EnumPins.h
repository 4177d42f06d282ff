#pragma once
// Enumerates a filter's pins; goes stale (VFW_E_ENUM_OUT_OF_SYNC) when the filter's pin
// version changes, until Reset.

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "graph/BaseFilter.h"

namespace kel::graph {

class EnumPins : public kel::com::ComObject<IEnumPins> {
public:
    EnumPins(BaseFilter& filter, int position, int version);
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** clone) override;

private:
    BaseFilter& m_filter;
    kel::com::ComPtr<IBaseFilter> m_hold;
    int m_position;
    int m_version;
};

}  // namespace kel::graph
