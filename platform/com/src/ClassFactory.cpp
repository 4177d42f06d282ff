/*
 * Finds a class by CLSID in a table of entries and makes a new factory for the request, which
 * passes creation on to the entry's function. LockServer acts on the whole module, not on the one
 * factory.
 */
#include "com/ClassFactory.h"

#include "com/ComPtr.h"
#include "com/Module.h"

namespace kel::com {

using namespace kel::base;

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
    return m_create(outer, iid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    if (lock)
        lockModule();
    else
        unlockModule();
    return S_OK;
}

HRESULT getClassObject(std::span<const ClassEntry> classes, const CLSID& clsid, const IID& iid,
                       void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (const ClassEntry& entry : classes) {
        if (entry.clsid != clsid) continue;
        return guarded([&] {
            // This reference ends on return, so the factory lives on only if QueryInterface gave
            // the caller one.
            ComPtr<ClassFactory> factory(new ClassFactory(entry.create));
            return factory->QueryInterface(iid, object);
        });
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace kel::com
