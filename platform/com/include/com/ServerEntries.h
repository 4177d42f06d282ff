#pragma once
// The four entries of a server library, the only symbols it exports. A server includes
// this header and defines them; callers find them by name.

#include "com/Types.h"

#define KEL_COM_EXPORT __attribute__((visibility("default")))

namespace kel::com {

using DllGetClassObjectFunction = HRESULT(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFunction = HRESULT();
using DllRegisterServerFunction = HRESULT();
using DllUnregisterServerFunction = HRESULT();

}  // namespace kel::com

extern "C" {
// A class object (usually IClassFactory) for clsid; CLASS_E_CLASSNOTAVAILABLE for a
// class the server does not have.
KEL_COM_EXPORT kel::com::HRESULT DllGetClassObject(const kel::com::CLSID& clsid, const kel::com::IID& iid,
                                                   void** object) noexcept;
// S_OK when the server may be unloaded, else S_FALSE.
KEL_COM_EXPORT kel::com::HRESULT DllCanUnloadNow() noexcept;
KEL_COM_EXPORT kel::com::HRESULT DllRegisterServer() noexcept;
KEL_COM_EXPORT kel::com::HRESULT DllUnregisterServer() noexcept;
}
