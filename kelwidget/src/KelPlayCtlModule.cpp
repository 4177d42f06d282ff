/*
 * Hands out the control's class object and writes or removes its registration. Registration runs
 * the AppID script, then the class script, then the type library; unregistration goes through the
 * same three in reverse. Both take their registrar from one helper, so the scripts see the same
 * replacements each time. The exported functions are noexcept and do their work inside guarded,
 * because an exception leaving them would end the process.
 */
#include "KelPlayCtlModule.h"

#include <string>

#include "base/Guid.h"
#include "com/ClassFactory.h"
#include "com/Guarded.h"
#include "com/Registrar.h"
#include "com/TypeLibrary.h"
#include "kelwidget/CKELPlayCtl.h"

namespace kel::widget {

using namespace kel::base;
using kel::com::Registrar;

namespace {

// NoRemove keeps the AppID key itself when the script is unregistered, as other servers have their
// entries under it too.
constexpr const char* kAppIdScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'Norvane.kel.KELPlayControl'
        'KELPlayControl.ax'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// ForceRemove clears an old key before writing it, so no stale values survive a new registration.
// The class and library ids are written out here and not passed as replacements, so they must be
// kept equal to the constants used in the code below.
constexpr const char* kClassScript = R"(
HKCR
{
    Norvane.kel.KELPlayControl.KELPlayCtl.1 = s 'KELPlayCtl Class'
    {
        CLSID = s '{5FF4304D-BDCD-4321-B821-9353B845B759}'
        'Insertable'
    }
    Norvane.kel.KELPlayControl.KELPlayCtl = s 'KELPlayCtl Class'
    {
        CLSID = s '{5FF4304D-BDCD-4321-B821-9353B845B759}'
        CurVer = s 'Norvane.kel.KELPlayControl.KELPlayCtl.1'
    }
    NoRemove CLSID
    {
        ForceRemove {5FF4304D-BDCD-4321-B821-9353B845B759} = s 'KELPlayCtl Class'
        {
            ProgID = s 'Norvane.kel.KELPlayControl.KELPlayCtl.1'
            VersionIndependentProgID = s 'Norvane.kel.KELPlayControl.KELPlayCtl'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            val AppID = s '%APPID%'
            ForceRemove 'Control'
            ForceRemove 'Insertable'
            ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 102'
            'MiscStatus' = s '0'
            {
                '1' = s '%OLEMISC%'
            }
            'TypeLib' = s '{5687409C-866D-4210-A9DB-BE807C1FA7CC}'
            'Version' = s '1.0'
        }
    }
}
)";

// Supplies the values for %APPID% and %OLEMISC%. Unregistering needs them as well, since it reads
// the same scripts.
Registrar moduleRegistrar() {
    Registrar registrar;
    registrar.addReplacement("APPID", formatGuid(APPID_KELPlayControl));
    registrar.addReplacement("OLEMISC", std::to_string(kPlayCtlMiscStatus));
    return registrar;
}

kel::com::TypeLibrary typeLibrary() {
    // Version 1.0 here matches the 'Version' value in the class script; change both together.
    return kel::com::TypeLibrary(
        LIBID_KELPlayControlLib, 1, 0, "KELPlayControl 1.0 Type Library",
        {{IKELPlayCtl::kIid, "IKELPlayCtl"}, {_IKELPlayCtlEvents::kIid, "_IKELPlayCtlEvents"}});
}

}  // namespace

HRESULT getPlayCtlClassObject(const GUID& clsid, const GUID& iid, void** object) noexcept {
    return kel::com::guarded([&]() -> HRESULT {
        const kel::com::ClassEntry classes[] = {{CLSID_KELPlayCtl, &CKELPlayCtl::CreateInstance}};
        return kel::com::getClassObject(classes, clsid, iid, object);
    });
}

HRESULT registerPlayCtlModule() noexcept {
    return kel::com::guarded([]() -> HRESULT {
        const Registrar registrar = moduleRegistrar();
        // The first failure ends the sequence and is returned; entries written by earlier steps
        // stay.
        if (HRESULT hr = registrar.registerScript(kAppIdScript); FAILED(hr)) return hr;
        if (HRESULT hr = registrar.registerScript(kClassScript); FAILED(hr)) return hr;
        return typeLibrary().registerLibrary();
    });
}

HRESULT unregisterPlayCtlModule() noexcept {
    return kel::com::guarded([]() -> HRESULT {
        const Registrar registrar = moduleRegistrar();
        if (HRESULT hr = typeLibrary().unregisterLibrary(); FAILED(hr)) return hr;
        if (HRESULT hr = registrar.unregisterScript(kClassScript); FAILED(hr)) return hr;
        return registrar.unregisterScript(kAppIdScript);
    });
}

}  // namespace kel::widget
