// The exported entries of one synthesizer server; the build names its engine version.

#include "SynthServerModule.h"
#include "com/Module.h"
#include "com/ServerEntries.h"

using kel::com::CLSID;
using kel::com::HRESULT;
using kel::com::IID;
using kel::synth::engine::EngineVersion;

namespace {

// The cast does not check that the number names a real version. SoundSet.cpp reads the same macro
// to choose its ROM, so both must be built with one value; otherwise the sound set is empty and
// objects get no engine.
constexpr EngineVersion kVersion = static_cast<EngineVersion>(KEL_SYNTH_SERVER_VERSION);

}  // namespace

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return kel::synth::server::getSynthClassObject(kVersion, clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return kel::synth::server::registerSynthServer(kVersion);
}

HRESULT DllUnregisterServer() noexcept {
    return kel::synth::server::unregisterSynthServer(kVersion);
}
