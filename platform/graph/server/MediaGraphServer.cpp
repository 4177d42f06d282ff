// The graph manager's server: the filter graph, the system reference clock and the filter mapper.

#include "com/ClassFactory.h"
#include "com/Module.h"
#include "com/Registrar.h"
#include "com/ServerEntries.h"
#include "graph/FilterGraph.h"
#include "graph/FilterMapper.h"
#include "graph/GraphControl.h"
#include "graph/SystemClock.h"
#if KEL_GRAPH_STANDARD_FILTERS
#include "graph/filters/StandardFilters.h"
#endif

using namespace kel::com;
using namespace kel::graph;

namespace {

// Class objects for these ids come from this table, and none of the three can be aggregated. The
// registry script below lists its classes separately as text, so a class added here needs a key
// there too.
constexpr ClassEntry kClasses[] = {
    {CLSID_FilterGraph, &createInstance<FilterGraph, Aggregation::Refused>},
    {CLSID_SystemClock, &createInstance<SystemClock, Aggregation::Refused>},
    {CLSID_FilterMapper2, &createInstance<FilterMapper, Aggregation::Refused>},
};

// NoRemove keeps the CLSID key itself when the script is undone, since other servers' classes live
// under it. ForceRemove clears a class's old key before writing it anew, so no stale values
// survive.
constexpr const char* kScript = R"(
HKCR
{
    NoRemove CLSID
    {
        ForceRemove {E436EBB3-524F-11CE-9F53-0020AF0BA770} = s 'Filter Graph'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
        ForceRemove {E436EBB1-524F-11CE-9F53-0020AF0BA770} = s 'System Reference Clock'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
        ForceRemove {55B8F371-D4AC-4F25-A038-BD197F262040} = s 'Filter Mapper'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
}
)";

}  // namespace

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    const HRESULT hr = getClassObject(kClasses, clsid, iid, object);
#if KEL_GRAPH_STANDARD_FILTERS
    // Only an unknown class id goes on to the filter templates. Any other result, including a
    // failure for a class in kClasses, is final.
    if (hr != kel::base::CLASS_E_CLASSNOTAVAILABLE) return hr;
    // The standard filters.
    return getTemplateClassObject(kel::graph::filters::standardFilterTemplates(), clsid, iid, object);
#else
    return hr;
#endif
}

HRESULT DllCanUnloadNow() noexcept {
    return moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    // An exception leaving this noexcept function would end the process, so the script runs inside
    // guarded.
    HRESULT hr = guarded([]() -> HRESULT { return Registrar().registerScript(kScript); });
#if KEL_GRAPH_STANDARD_FILTERS
    if (FAILED(hr)) return hr;
    // Each step runs only if the one before it succeeded, and the first failure is what the caller
    // gets.
    hr = registerTemplates(kel::graph::filters::standardFilterTemplates());
    if (FAILED(hr)) return hr;
    hr = kel::graph::filters::registerStandardFileTypes();
#endif
    return hr;
}

HRESULT DllUnregisterServer() noexcept {
#if KEL_GRAPH_STANDARD_FILTERS
    // Undoes registration in reverse order. The results of these two calls are not looked at, so
    // the script is undone whatever they return, and its result alone is reported.
    kel::graph::filters::unregisterStandardFileTypes();
    unregisterTemplates(kel::graph::filters::standardFilterTemplates());
#endif
    return guarded([]() -> HRESULT { return Registrar().unregisterScript(kScript); });
}
