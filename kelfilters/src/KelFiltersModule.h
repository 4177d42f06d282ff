#pragma once
// The module's template table and its registration: the seven filters, the parser's
// ProgID and class keys, the check bytes of Kel files, the AppID and the type library.

#include <span>

#include "graph/FilterTemplates.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

// The seven filters in table order; filters not built yet have no creation function.
std::span<const kel::graph::FilterTemplate> filterTemplates();

HRESULT getFilterClassObject(const kel::base::GUID& clsid, const kel::base::GUID& iid,
                             void** object) noexcept;
HRESULT registerFilterModule() noexcept;
HRESULT unregisterFilterModule() noexcept;

}  // namespace kel::filters
