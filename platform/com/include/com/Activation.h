#pragma once
// Class creation through the registry store. HKCR\CLSID\{clsid}\InprocServer32 names
// the server library by absolute path; the library is loaded (and kept) by that path,
// its DllGetClassObject gives the class object, and the class object creates the
// instance. Every context runs in-process. Loaded libraries stay until
// CoFreeUnusedLibraries finds that their DllCanUnloadNow allows unloading, and are
// never unloaded at exit, when objects in other modules may still be alive.
//
// Each module that links com has its own set of loaded libraries; a library loaded
// by several modules is unloaded once all of them let it go.

#include <string>

#include "com/Types.h"
#include "com/Unknown.h"

namespace kel::com {

// REGDB_E_CLASSNOTREG when the class (or its InprocServer32 key) is not registered or
// no in-process, local or remote context is asked for; CO_E_DLLNOTFOUND for a
// registered path that is not absolute; E_MOD_NOT_FOUND when the library file is
// missing; CO_E_ERRORINDLL when it cannot be loaded; E_PROC_NOT_FOUND when it has no
// DllGetClassObject; REGDB_E_READREGDB when the store cannot be read; otherwise the
// result of DllGetClassObject.
HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* reserved, const IID& iid,
                         void** object) noexcept;
// The errors of CoGetClassObject for IClassFactory, then the result of CreateInstance.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid,
                         void** object) noexcept;
// The CLSID under HKCR\<progId>\CLSID. When the ProgID names a current version
// (CurVer), the CLSID of that version is preferred. CO_E_CLASSSTRING when the ProgID
// is not registered, holds '\' or maps to a malformed CLSID.
HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) noexcept;
// Why the store could not be read (the registry's own message) when the last of the calls
// above on this thread returned REGDB_E_READREGDB; empty otherwise.
std::string lastRegistryFault();
// Unloads every library loaded here whose DllCanUnloadNow returns S_OK.
void CoFreeUnusedLibraries() noexcept;

}  // namespace kel::com
