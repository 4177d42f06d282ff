#pragma once
// The module's template table and its registration: the speech filters and their pages, their
// ProgIDs and class keys, the check bytes of speech files, the AppID and the type library.

#include <span>

#include "dwafilters/DwaFilterIds.h"
#include "graph/FilterTemplates.h"

namespace kel::dwafilters {

using kel::base::HRESULT;

// The eight classes in table order; classes not built yet have no creation function.
std::span<const kel::graph::FilterTemplate> filterTemplates();

HRESULT getFilterClassObject(const GUID& clsid, const GUID& iid, void** object) noexcept;
HRESULT registerFilterModule() noexcept;
HRESULT unregisterFilterModule() noexcept;

}  // namespace kel::dwafilters
