/*
 * Puts one synthesizer engine behind the COM interfaces, with the version's profile deciding which
 * interfaces, limits and DLS support the object shows. The constructor only stores settings;
 * finalConstruct then makes the engine, and every later call allows for there being none. Event
 * methods pass their bytes to m_operations, which is given this object, while channelMessage and
 * masterMessage pack engine messages and send dispatches them. Rendering and polyphony changes go
 * to the engine directly.
 */
#include "KelSynth.h"

#include <algorithm>
#include <span>

#include "ServerDlsLibrary.h"
#include "com/Bstr.h"
#include "com/Guarded.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/dls/DlsLoader.h"

namespace kel::synth::server {

using namespace kel::synth::engine;

using namespace kel::base;
using kel::com::Bstr;
using kel::com::guarded;

namespace {

constexpr unsigned kMaxPolyphonyMode = 7;

}  // namespace

KelSynth::KelSynth(IUnknown* outer, const SynthServerProfile& profile)
    : ComObject(outer),
      m_profile(profile),
      m_operations(*this, {.version = static_cast<unsigned>(profile.version),
                           .drumProgramChange = profile.drumPrograms,
                           .bendRange = profile.bendRange,
                           .masterBalance = profile.masterBalance}) {}

// The DLS banks go with the object that is released, as they go with UnloadDLSFiles.
KelSynth::~KelSynth() {
    if (m_dlsLibrary) guarded([&] { unloadDlsBanks(*m_dlsLibrary); });
}

HRESULT KelSynth::finalConstruct() {
    if (m_profile.dls) {
        try {
            m_dlsLibrary = serverDlsLibrary();
        } catch (const std::bad_alloc&) {
            // Creation still succeeds here, with m_dlsLibrary and m_engine both null. The host
            // gets a working but silent object: synthesize returns S_OK, events are dropped and
            // setDLSFile answers E_OUTOFMEMORY.
            return S_OK;  // no engine
        }
    }
    // The engine gets a plain pointer, null for versions without DLS, while m_dlsLibrary keeps
    // hold of the library.
    m_engine = SynthEngine::create(m_profile.version, m_dlsLibrary.get());
    return S_OK;
}

HRESULT KelSynth::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // The class has the methods of every interface whatever its version, so the ones the profile
    // lacks must be hidden here, before the base class can find them.
    const bool absent =
        (iid == IKELHybridSynth::kIid && !m_profile.hybrid) || (iid == IKELSynthDLS::kIid && !m_profile.dls);
    if (!absent) return ComObject::NonDelegatingQueryInterface(iid, object);
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT KelSynth::getSynthVersion(BSTR* pstrSynthVersion) {
    if (pstrSynthVersion == nullptr) return E_POINTER;
    *pstrSynthVersion = nullptr;
    // The result is cleared first, so a failed conversion leaves null and not a stale pointer.
    // release gives up ownership, which passes to the caller.
    return guarded([&] { *pstrSynthVersion = Bstr::fromUtf8(m_profile.banner).release(); });
}

HRESULT KelSynth::getSamplingRate(ULONG* pulSamplingRate) {
    if (pulSamplingRate == nullptr) return E_POINTER;
    *pulSamplingRate = m_profile.samplingRate;
    return S_OK;
}

HRESULT KelSynth::getSamplesPerFrame(UINT* puiSamplesPerFrame) {
    if (puiSamplesPerFrame == nullptr) return E_POINTER;
    *puiSamplesPerFrame = m_profile.samplesPerFrame;
    return S_OK;
}

HRESULT KelSynth::getMaximumVoices(UINT* puiMaximumVoices) {
    if (puiMaximumVoices == nullptr) return E_POINTER;
    *puiMaximumVoices = m_profile.maximumVoices;
    return S_OK;
}

HRESULT KelSynth::reset() {
    if (!m_engine) return S_OK;
    // Only the engine is reset; m_polyphonyMode keeps its value.
    return guarded([&] { m_engine->reset(); });
}

HRESULT KelSynth::synthesize(LONG* pPCM, UINT uiSamples) {
    if (pPCM == nullptr) return E_POINTER;
    // The two-pool engines always write a whole block, so a smaller buffer is refused
    // rather than overrun; the one-pool engines keep the same contract.
    if (uiSamples < m_profile.samplesPerFrame) return E_INVALIDARG;
    const bool twoPools = engineVersionInfo(m_profile.version).design == PoolDesign::TwoPools;
    // With a frame of 256 and uiSamples of 300, a two-pool engine gets 256 frames, or 512 values,
    // and the rest of the buffer stays untouched; a one-pool engine gets all 300 frames, or 600
    // values.
    const std::size_t frames = twoPools ? m_profile.samplesPerFrame : std::size_t{uiSamples};
    const std::span<std::int32_t> pcm(pPCM, 2 * frames);
    if (!m_engine) {
        // Silence depends on the design: two-pool output replaces the buffer, so it must be
        // zeroed, while one-pool output is added to it, so leaving it alone adds nothing.
        if (twoPools) std::fill(pcm.begin(), pcm.end(), 0);
        return S_OK;
    }
    return guarded([&] { m_engine->render(pcm); });
}

// The engine reports nothing a host could act on; events always succeed.
int KelSynth::send(unsigned type, std::uint32_t packed) {
    if (!m_engine) return 0;
    int answer = 0;
    // The status from guarded is dropped on purpose; answer stays 0 if dispatch throws, the same
    // value as without an engine.
    guarded([&] { answer = m_engine->dispatch(type, packed); });
    return answer;
}

int KelSynth::channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                             unsigned data2) {
    return send(type, packEngineMessage(channel, data1, data2));
}

// Master values travel in the channel byte.
int KelSynth::masterMessage(kelmsg::MasterMessage type, std::uint8_t value) {
    return send(static_cast<unsigned>(type), packEngineMessage(value));
}

HRESULT KelSynth::doMasterVolume(UCHAR ucVolume) {
    m_operations.doMasterVolume(ucVolume);
    return S_OK;
}

HRESULT KelSynth::doMasterBalance(UCHAR ucBalance) {
    m_operations.doMasterBalance(ucBalance);
    return S_OK;
}

HRESULT KelSynth::doMasterCoarseTune(UCHAR ucCoarseTune) {
    m_operations.doMasterCoarseTune(ucCoarseTune);
    return S_OK;
}

HRESULT KelSynth::doProgramChange(UCHAR ucChannel, UCHAR ucProgram) {
    m_operations.doProgramChange(ucChannel, ucProgram);
    return S_OK;
}

HRESULT KelSynth::doChangeBank(UCHAR ucChannel, UCHAR ucBank) {
    // ucBank is still a Kel number here. By engineBank, Kel bank 4 on V44 means engine bank 117,
    // or 121 in polyphony mode 0.
    m_operations.doChangeBank(ucChannel, ucBank);
    return S_OK;
}

HRESULT KelSynth::doChangeVolume(UCHAR ucChannel, UCHAR ucVolume) {
    m_operations.doChangeVolume(ucChannel, ucVolume);
    return S_OK;
}

HRESULT KelSynth::doChangePanpot(UCHAR ucChannel, UCHAR ucPanpot) {
    m_operations.doChangePanpot(ucChannel, ucPanpot);
    return S_OK;
}

HRESULT KelSynth::doPitchBend(UCHAR ucChannel, UCHAR ucBend) {
    m_operations.doPitchBend(ucChannel, ucBend);
    return S_OK;
}

HRESULT KelSynth::doPitchBend2(UCHAR ucChannel, UCHAR ucBendMsb, UCHAR ucBendLsb) {
    // The high part comes first, the reverse of a MIDI pitch bend message, which carries the low
    // byte first.
    m_operations.doPitchBend2(ucChannel, ucBendMsb, ucBendLsb);
    return S_OK;
}

HRESULT KelSynth::doPitchBendRange(UCHAR ucChannel, UCHAR ucRange) {
    m_operations.doPitchBendRange(ucChannel, ucRange);
    return S_OK;
}

HRESULT KelSynth::doNoteOn(UCHAR ucChannel, UCHAR ucKey, UCHAR ucVelocity) {
    // S_OK says only that the event was taken, not that a voice sounds.
    m_operations.doNoteOn(ucChannel, ucKey, ucVelocity);
    return S_OK;
}

HRESULT KelSynth::doNoteOff(UCHAR ucChannel, UCHAR ucKey) {
    m_operations.doNoteOff(ucChannel, ucKey);
    return S_OK;
}

HRESULT KelSynth::setPolyphonyMode(UCHAR ucPolyphonyMode) {
    if (ucPolyphonyMode > kMaxPolyphonyMode) return E_FAIL;
    // Stored before the engine is checked, so getPolyphonyMode reports the chosen mode even when
    // there is no engine. A refused mode such as 8 has already returned and leaves the old one in
    // place.
    m_polyphonyMode = ucPolyphonyMode;
    if (!m_engine) return S_OK;
    return guarded([&] { m_engine->setPolyphonyMode(ucPolyphonyMode); });
}

HRESULT KelSynth::getPolyphonyMode(UCHAR* pucPolyphonyMode) {
    if (pucPolyphonyMode == nullptr) return E_POINTER;
    *pucPolyphonyMode = m_polyphonyMode;
    return S_OK;
}

// The banks belong to the server library; an object without an engine loads them all the
// same, for the objects that play them.
HRESULT KelSynth::setDLSFile(ULONG dwDLSFileLength, UCHAR* pDLSFileData) {
    if (!m_profile.dls) return E_NOTIMPL;
    if (pDLSFileData == nullptr) return E_POINTER;
    // For a DLS version the library is null after finalConstruct only when memory ran out there,
    // hence this code.
    if (!m_dlsLibrary) return E_OUTOFMEMORY;
    return guarded([&]() -> HRESULT {
        switch (loadDlsBank(std::span<const std::uint8_t>(pDLSFileData, dwDLSFileLength), *m_dlsLibrary)) {
            case DlsLoadResult::Loaded:
                return S_OK;
            case DlsLoadResult::PartiallyLoaded:
                // S_FALSE counts as success under SUCCEEDED, so a host that must know whether the
                // whole bank loaded has to compare with S_OK.
                return S_FALSE;
            case DlsLoadResult::Malformed:
                return E_INVALIDARG;
            case DlsLoadResult::OutOfMemory:
                // Leaves the switch for the shared return below, which also gives the lambda a
                // result for a value outside the listed cases.
                break;
        }
        return E_OUTOFMEMORY;
    });
}

HRESULT KelSynth::UnloadDLSFiles() {
    if (!m_profile.dls) return E_NOTIMPL;
    // Without a library nothing can have been loaded, so unloading succeeds, although setDLSFile
    // reports an error in the same state.
    if (!m_dlsLibrary) return S_OK;
    return guarded([&] { unloadDlsBanks(*m_dlsLibrary); });
}

}  // namespace kel::synth::server
