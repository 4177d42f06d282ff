// The exported entries of the player control's server.

#include "KelPlayCtlModule.h"
#include "com/Module.h"
#include "com/ServerEntries.h"

using kel::com::CLSID;
using kel::com::HRESULT;
using kel::com::IID;

// All four entries are noexcept, so an exception escaping a call they forward to would end the
// process; failures have to come back as an HRESULT.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return kel::widget::getPlayCtlClassObject(clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return kel::widget::registerPlayCtlModule();
}

HRESULT DllUnregisterServer() noexcept {
    return kel::widget::unregisterPlayCtlModule();
}
