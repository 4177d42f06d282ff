// The exported entries of the common audio library: the factory's class object and the
// registration of the factory, its ProgIDs, the AppID and the type library.

#include <string>

#include "CAudioFactory.h"
#include "com/ClassFactory.h"
#include "com/Guarded.h"
#include "com/Module.h"
#include "com/Registrar.h"
#include "com/ServerEntries.h"
#include "com/TypeLibrary.h"
#include "tone/ToneInterfaces.h"

namespace {

using namespace kel::base;
using namespace kel::com;
using namespace kel::tone;

// One text serves both directions: DllRegisterServer applies it and DllUnregisterServer takes it
// back, so a key added here is covered by both. NoRemove marks the parents AppID and CLSID, which
// other servers share and which must outlive this one. registrar() supplies APPID, CLSID and LIBID
// but adds nothing for MODULE.
constexpr const char* kScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'Norvane Common Audio Library'
        'tonelib.DLL'
        {
            val AppID = s '%APPID%'
        }
    }
    Norvane.Audio.CommonAudioLibrary.Factory.1 = s 'Norvane CAudioFactory Class'
    {
        CLSID = s '%CLSID%'
    }
    Norvane.Audio.CommonAudioLibrary.Factory = s 'Norvane CAudioFactory Class'
    {
        CLSID = s '%CLSID%'
        CurVer = s 'Norvane.Audio.CommonAudioLibrary.Factory.1'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Norvane CAudioFactory Class'
        {
            ProgID = s 'Norvane.Audio.CommonAudioLibrary.Factory.1'
            VersionIndependentProgID = s 'Norvane.Audio.CommonAudioLibrary.Factory'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            val AppID = s '%APPID%'
            'TypeLib' = s '%LIBID%'
        }
    }
}
)";

// The names are given without the percent signs the script puts around them. Both directions build
// their registrar here, so removal resolves to the same keys that registration wrote.
Registrar registrar() {
    Registrar result;
    result.addReplacement("APPID", formatGuid(APPID_CommonAudioLibrary));
    result.addReplacement("CLSID", formatGuid(CLSID_CAudioFactory));
    result.addReplacement("LIBID", formatGuid(LIBID_CommonAudioLibraryLib));
    return result;
}

// Registering and unregistering both use this description, so the identifier and version 1.0 match
// in both directions.
TypeLibrary typeLibrary() {
    return TypeLibrary(LIBID_CommonAudioLibraryLib, 1, 0, "Norvane CommonAudioLibrary 1.0 Type Library",
                       {{ICALFactory::kIid, "ICALFactory"},
                        {IBaseAudio::kIid, "IBaseAudio"},
                        {IAudioBuffer::kIid, "IAudioBuffer"},
                        {IFile::kIid, "IFile"},
                        {IAudioFormat::kIid, "IAudioFormat"},
                        {IPlayer::kIid, "IPlayer"},
                        {IPlayerCB::kIid, "IPlayerCB"}});
}

}  // namespace

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    // A class that clients may create needs a row here as well as its keys in kScript.
    static const ClassEntry classes[] = {
        {CLSID_CAudioFactory, &createInstance<CAudioFactory, Aggregation::Refused>}};
    return getClassObject(classes, clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    // The entry is noexcept, so an exception leaving it would end the process; the work builds
    // strings and therefore runs inside guarded().
    return guarded([]() -> HRESULT {
        if (HRESULT hr = typeLibrary().registerLibrary(); FAILED(hr)) return hr;
        return registrar().registerScript(kScript);
    });
}

HRESULT DllUnregisterServer() noexcept {
    return guarded([]() -> HRESULT {
        // The reverse of the registration order. If the script cannot be undone, the type library
        // stays registered and the failure is returned.
        if (HRESULT hr = registrar().unregisterScript(kScript); FAILED(hr)) return hr;
        return typeLibrary().unregisterLibrary();
    });
}
