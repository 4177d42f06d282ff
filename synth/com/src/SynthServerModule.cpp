/*
 * Turns a server's profile into its class factory, its registry entries and its type library
 * record. The engine version given by the caller selects the profile, and the same version selects
 * the class to create, so the CLSID and the object behind it cannot drift apart. Registration and
 * removal run the same script with the same replacements and work in opposite orders. Both run
 * inside guarded, since building the strings and lists can throw while the functions are noexcept.
 */
#include "SynthServerModule.h"

#include <string>

#include "KelSynth.h"
#include "com/ClassFactory.h"
#include "com/Guarded.h"
#include "com/Registrar.h"
#include "com/TypeLibrary.h"

namespace kel::synth::server {

using namespace kel::synth::engine;

using namespace kel::base;
using namespace kel::com;

namespace {

// The CLSID key is recreated on every registration; the CLSID folder itself is shared.
constexpr const char* kClassScript = R"(
HKCR
{
    %PROGID% = s '%DESCRIPTION%'
    {
        CLSID = s '%CLSID%'
    }
    %VIPROGID% = s '%DESCRIPTION%'
    {
        CLSID = s '%CLSID%'
        CurVer = s '%PROGID%'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s '%DESCRIPTION%'
        {
            ProgID = s '%PROGID%'
            VersionIndependentProgID = s '%VIPROGID%'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            'TypeLib' = s '%LIBID%'
        }
    }
}
)";

template <EngineVersion version>
constexpr CreateFunction kCreate = &createInstance<KelSynthOf<version>>;

CreateFunction createFunction(EngineVersion version) {
    // The version is a template argument of the object class, so the runtime value must first be
    // turned into a compile-time one; V40, for example, yields the creator of KelSynthOf<V40>.
    return withEngineVersion(version, [](auto v) { return kCreate<decltype(v)::value>; });
}

Registrar registrar(const SynthServerProfile& profile) {
    Registrar result;
    result.addReplacement("PROGID", std::string(profile.progId));
    result.addReplacement("VIPROGID", std::string(profile.versionIndependentProgId));
    result.addReplacement("DESCRIPTION", std::string(profile.description));
    result.addReplacement("CLSID", formatGuid(profile.clsid));
    result.addReplacement("LIBID", formatGuid(profile.libid));
    return result;
}

TypeLibrary typeLibrary(const SynthServerProfile& profile) {
    // Starts with the two interfaces listed for all versions; the optional ones follow the profile
    // flags, so V41 lists three and V30 two.
    std::vector<TypeLibrary::Interface> interfaces = {{IKELSynth::kIid, "IKELSynth"},
                                                      {IKELSynthMIDIEvents::kIid, "IKELSynthMIDIEvents"}};
    if (profile.hybrid) interfaces.push_back({IKELHybridSynth::kIid, "IKELHybridSynth"});
    if (profile.dls) interfaces.push_back({IKELSynthDLS::kIid, "IKELSynthDLS"});
    return TypeLibrary(profile.libid, 1, 0, std::string(profile.typeLibraryHelp), std::move(interfaces));
}

}  // namespace

HRESULT getSynthClassObject(EngineVersion version, const CLSID& clsid, const IID& iid,
                            void** object) noexcept {
    const ClassEntry classes[] = {{synthServerProfile(version).clsid, createFunction(version)}};
    return getClassObject(classes, clsid, iid, object);
}

HRESULT registerSynthServer(EngineVersion version) noexcept {
    return guarded([&]() -> HRESULT {
        const SynthServerProfile& profile = synthServerProfile(version);
        // The type library goes first: if it fails, the script does not run and no class keys are
        // written that point to a missing library record.
        if (HRESULT hr = typeLibrary(profile).registerLibrary(); FAILED(hr)) return hr;
        return registrar(profile).registerScript(kClassScript);
    });
}

HRESULT unregisterSynthServer(EngineVersion version) noexcept {
    return guarded([&]() -> HRESULT {
        const SynthServerProfile& profile = synthServerProfile(version);
        // When the script cannot be removed, the type library record stays too, and the caller
        // gets the script's error.
        if (HRESULT hr = registrar(profile).unregisterScript(kClassScript); FAILED(hr)) return hr;
        return typeLibrary(profile).unregisterLibrary();
    });
}

}  // namespace kel::synth::server
