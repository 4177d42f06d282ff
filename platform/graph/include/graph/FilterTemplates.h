#pragma once
// A server's table of filters: name, class, creation function and setup data. The table
// gives the class objects (DllGetClassObject) and registers each filter's class key and
// its filter-mapper entry.

#include <span>

#include "com/ClassFactory.h"
#include "graph/FilterMapper.h"

namespace kel::graph {

struct FilterTemplate {
    const char16_t* name;
    const CLSID* clsid;
    kel::com::CreateFunction create;
    const FilterSetup* setup;  // null: a class key only, no mapper entry
};

// The class object of a filter in the table; a filter without a creation function has none.
HRESULT getTemplateClassObject(std::span<const FilterTemplate> templates, const CLSID& clsid, const IID& iid,
                               void** object) noexcept;
// CLSID\{clsid} with the name and InprocServer32 = this module (ThreadingModel Both), and
// the mapper entry; stops at the first failure.
HRESULT registerTemplates(std::span<const FilterTemplate> templates) noexcept;
HRESULT unregisterTemplates(std::span<const FilterTemplate> templates) noexcept;

}  // namespace kel::graph
