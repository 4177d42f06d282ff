#include "graph/FilterTemplates.h"

#include <vector>

#include "base/Registry.h"
#include "base/TextConversion.h"
#include "com/Module.h"

namespace kel::graph {

using namespace kel::base;

HRESULT getTemplateClassObject(std::span<const FilterTemplate> templates, const CLSID& clsid, const IID& iid,
                               void** object) noexcept {
    return kel::com::guarded([&]() -> HRESULT {
        std::vector<kel::com::ClassEntry> classes;
        for (const FilterTemplate& t : templates)
            if (t.create != nullptr) classes.push_back({*t.clsid, t.create});
        return kel::com::getClassObject(classes, clsid, iid, object);
    });
}

HRESULT registerTemplates(std::span<const FilterTemplate> templates) noexcept {
    try {
        const std::string module = kel::com::modulePath().string();
        auto registry = Registry::openDefault();
        registry->edit([&](RegistryTree& tree) {
            for (const FilterTemplate& t : templates) {
                const std::string key = "CLSID\\" + formatGuid(*t.clsid);
                tree.deleteTree(key);
                tree.setValue(key, "", utf16ToUtf8(t.name));
                tree.setValue(key + "\\InprocServer32", "", module);
                tree.setValue(key + "\\InprocServer32", "ThreadingModel", std::string("Both"));
            }
        });
    } catch (const RegistryError&) {
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        return kel::com::currentExceptionResult();
    }
    FilterMapper mapper;
    for (const FilterTemplate& t : templates)
        if (t.setup != nullptr)
            if (HRESULT hr = mapper.RegisterFilter(t.setup); FAILED(hr)) return hr;
    return S_OK;
}

HRESULT unregisterTemplates(std::span<const FilterTemplate> templates) noexcept {
    FilterMapper mapper;
    for (const FilterTemplate& t : templates)
        if (HRESULT hr = mapper.UnregisterFilter(*t.clsid); FAILED(hr)) return hr;
    try {
        auto registry = Registry::openDefault();
        registry->edit([&](RegistryTree& tree) {
            for (const FilterTemplate& t : templates) tree.deleteTree("CLSID\\" + formatGuid(*t.clsid));
        });
    } catch (const RegistryError&) {
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        return kel::com::currentExceptionResult();
    }
    return S_OK;
}

}  // namespace kel::graph
