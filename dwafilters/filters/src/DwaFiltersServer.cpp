// The exported entries of the speech filters server.

#include "DwaFiltersModule.h"
#include "com/Module.h"
#include "com/ServerEntries.h"

using kel::com::CLSID;
using kel::com::HRESULT;
using kel::com::IID;

// COM asks here for a class factory; the lookup goes through the module's template table.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return kel::dwafilters::getFilterClassObject(clsid, iid, object);
}

// S_OK tells COM that the server may be unloaded, S_FALSE that it is still needed.
HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return kel::dwafilters::registerFilterModule();
}

HRESULT DllUnregisterServer() noexcept {
    return kel::dwafilters::unregisterFilterModule();
}
