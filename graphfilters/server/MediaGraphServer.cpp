// The graph manager's server: the filter graph, the system reference clock and the filter mapper.

#include "com/ClassFactory.h"
#include "com/Module.h"
#include "com/Registrar.h"
#include "com/ServerEntries.h"
#include "graph/FilterGraph.h"
#include "graph/FilterMapper.h"
#include "graph/GraphControl.h"
#include "graph/SystemClock.h"
#include "graphfilters/StandardFilters.h"

using namespace kel::com;
using namespace kel::graph;

namespace {

// The classes this server creates itself, none of which accepts an outer object. kScript repeats
// their ids as literal text, so a class added here needs its own key there too.
constexpr ClassEntry kClasses[] = {
    {CLSID_FilterGraph, &createInstance<FilterGraph, Aggregation::Refused>},
    {CLSID_SystemClock, &createInstance<SystemClock, Aggregation::Refused>},
    {CLSID_FilterMapper2, &createInstance<FilterMapper, Aggregation::Refused>},
};

// As in ATL registrar scripts, NoRemove keeps the shared CLSID key when the server is
// unregistered, while ForceRemove rebuilds each class key from nothing.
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

// Only "class not available" passes the request on to the filter table. Any other failure, such as
// a refused interface on a class found here, goes back to the caller unchanged.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    const HRESULT hr = getClassObject(kClasses, clsid, iid, object);
    if (hr != kel::base::CLASS_E_CLASSNOTAVAILABLE) return hr;
    // The standard filters.
    return getTemplateClassObject(kel::graphfilters::standardFilterTemplates(), clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return moduleCanUnloadNow();
}

// Registers the server's own classes, then the filters, then the file types. The first failure
// skips the remaining steps and is the result.
HRESULT DllRegisterServer() noexcept {
    HRESULT hr = guarded([]() -> HRESULT { return Registrar().registerScript(kScript); });
    if (FAILED(hr)) return hr;
    hr = registerTemplates(kel::graphfilters::standardFilterTemplates());
    if (FAILED(hr)) return hr;
    return kel::graphfilters::registerStandardFileTypes();
}

// Undoes registration in reverse order. The first two results are dropped so that the script's
// keys are still removed after a failure there; only that last step decides the result.
HRESULT DllUnregisterServer() noexcept {
    kel::graphfilters::unregisterStandardFileTypes();
    unregisterTemplates(kel::graphfilters::standardFilterTemplates());
    return guarded([]() -> HRESULT { return Registrar().unregisterScript(kScript); });
}
