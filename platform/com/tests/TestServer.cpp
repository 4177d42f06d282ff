// The test server: the greeter under two CLSIDs (one refusing aggregation), its
// ProgIDs, AppID and type library.

#include "Greeter.h"
#include "TestInterfaces.h"
#include "com/ClassFactory.h"
#include "com/Module.h"
#include "com/Registrar.h"
#include "com/ServerEntries.h"
#include "com/TypeLibrary.h"

using namespace kel::com;
using namespace kel::com::testing;

namespace {

// Exposes the entry points through which a COM server is loaded, unloaded and registered. Class
// requests are looked up in this table, while registration runs two registrar scripts and then the
// type library. Both registration entries build the registrar and the library description afresh,
// so they share only constants. The class script also registers a third CLSID that the table
// leaves out, so the registry names this module for a class it does not have.
constexpr ClassEntry kClasses[] = {
    {kClsidGreeter, &createInstance<Greeter>},
    {kClsidSoloGreeter, &createInstance<Greeter, Aggregation::Refused>},
};

constexpr const char* kAppIdScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'Kel Test Server'
        'kelcom_testserver.so'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// The GUIDs are spelled out here, so they must stay equal to the constants in TestInterfaces.h.
// registrar() supplies only APPID, so MODULE has to come from Registrar itself.
constexpr const char* kClassScript = R"(
HKCR
{
    Kel.Test.Greeter.1 = s 'Kel Test Greeter'
    {
        CLSID = s '{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E01}'
    }
    Kel.Test.Greeter = s 'Kel Test Greeter'
    {
        CLSID = s '{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E01}'
        CurVer = s 'Kel.Test.Greeter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E01} = s 'Kel Test Greeter'
        {
            ProgID = s 'Kel.Test.Greeter.1'
            VersionIndependentProgID = s 'Kel.Test.Greeter'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            val AppID = s '%APPID%'
            'TypeLib' = s '{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E05}'
        }
        ForceRemove {3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E02} = s 'Kel Test Solo Greeter'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
        ForceRemove {3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E03} = s 'Kel Test Absent Class'
        {
            InprocServer32 = s '%MODULE%'
        }
    }
}
)";

// The library id has to match the TypeLib value written by kClassScript.
TypeLibrary typeLibrary() {
    return TypeLibrary(kLibId, 1, 0, "Kel Test Server 1.0 Type Library",
                       {{ICounter::kIid, "ICounter"}, {IGreeter::kIid, "IGreeter"}});
}

Registrar registrar() {
    Registrar result;
    result.addReplacement("APPID", kel::base::formatGuid(kAppId));
    return result;
}

}  // namespace

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return getClassObject(kClasses, clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    // The entry is noexcept, so an exception escaping it would end the process; the work that
    // builds strings therefore runs inside guarded.
    return guarded([]() -> HRESULT {
        const Registrar scripts = registrar();
        if (HRESULT hr = scripts.registerScript(kAppIdScript); FAILED(hr)) return hr;
        if (HRESULT hr = scripts.registerScript(kClassScript); FAILED(hr)) return hr;
        return typeLibrary().registerLibrary();
    });
}

HRESULT DllUnregisterServer() noexcept {
    return guarded([]() -> HRESULT {
        const Registrar scripts = registrar();
        // The AppID key goes last because the class keys refer to it; a failure in either earlier
        // step returns before it is touched.
        if (HRESULT hr = scripts.unregisterScript(kClassScript); FAILED(hr)) return hr;
        if (HRESULT hr = typeLibrary().unregisterLibrary(); FAILED(hr)) return hr;
        return scripts.unregisterScript(kAppIdScript);
    });
}
