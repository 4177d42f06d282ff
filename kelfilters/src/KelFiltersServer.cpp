// The exported entries of the Kel filters server.

#include "KelFiltersModule.h"
#include "com/Module.h"
#include "com/ServerEntries.h"

using kel::com::CLSID;
using kel::com::HRESULT;
using kel::com::IID;

// COM calls this for a class factory; the CLSID is looked up in the module's template table.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return kel::filters::getFilterClassObject(clsid, iid, object);
}

// COM asks this before freeing the DLL: S_OK permits it, S_FALSE keeps it loaded.
HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return kel::filters::registerFilterModule();
}

HRESULT DllUnregisterServer() noexcept {
    return kel::filters::unregisterFilterModule();
}
