// A filter graph whose media control answers every state query with one code, for the
// tests of how long the playback layer waits for a state: KELWIDGET_GRAPH_STATE holds the
// code in hexadecimal (VFW_S_STATE_INTERMEDIATE without it). Everything else is the real
// graph. Registered only into a test's own store, under the filter graph's class id.

#include <cstdlib>

#include "com/ClassFactory.h"
#include "com/Module.h"
#include "com/Registrar.h"
#include "com/ServerEntries.h"
#include "graph/FilterGraph.h"
#include "graph/GraphControl.h"

using namespace kel::com;
using namespace kel::graph;

namespace {

class StuckGraph : public FilterGraph {
public:
    using FilterGraph::GetState;
    HRESULT GetState(LONG, OAFilterState* state) override {
        if (state == nullptr) return kel::base::E_POINTER;
        *state = State_Paused;
        const char* code = std::getenv("KELWIDGET_GRAPH_STATE");
        if (code == nullptr) return kel::graph::VFW_S_STATE_INTERMEDIATE;
        return static_cast<HRESULT>(std::strtoul(code, nullptr, 16));
    }
};

constexpr ClassEntry kClasses[] = {
    {CLSID_FilterGraph, &createInstance<StuckGraph, Aggregation::Refused>},
};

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
    }
}
)";

}  // namespace

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return getClassObject(kClasses, clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return guarded([]() -> HRESULT { return Registrar().registerScript(kScript); });
}

HRESULT DllUnregisterServer() noexcept {
    return guarded([]() -> HRESULT { return Registrar().unregisterScript(kScript); });
}
