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

using namespace kelmsg;

constexpr bool isRhythmChannel(UCHAR channel) {
    return (channel & 0x0F) == kRhythmChannel;
}

}  // namespace

KelSynth::KelSynth(IUnknown* outer, const SynthServerProfile& profile)
    : ComObject(outer), m_profile(profile) {}

// The DLS banks go with the object that is released, as they go with UnloadDLSFiles.
KelSynth::~KelSynth() {
    if (m_dlsLibrary) guarded([&] { unloadDlsBanks(*m_dlsLibrary); });
}

HRESULT KelSynth::finalConstruct() {
    if (m_profile.dls) {
        try {
            m_dlsLibrary = serverDlsLibrary();
        } catch (const std::bad_alloc&) {
            return S_OK;  // no engine
        }
    }
    m_engine = SynthEngine::create(m_profile.version, m_dlsLibrary.get());
    return S_OK;
}

HRESULT KelSynth::NonDelegatingQueryInterface(const IID& iid, void** object) {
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
    return guarded([&] { m_engine->reset(); });
}

HRESULT KelSynth::synthesize(LONG* pPCM, UINT uiSamples) {
    if (pPCM == nullptr) return E_POINTER;
    // The two-pool engines always write a whole block, so a smaller buffer is refused
    // rather than overrun; the one-pool engines keep the same contract.
    if (uiSamples < m_profile.samplesPerFrame) return E_INVALIDARG;
    const bool twoPools = engineVersionInfo(m_profile.version).design == PoolDesign::TwoPools;
    const std::size_t frames = twoPools ? m_profile.samplesPerFrame : std::size_t{uiSamples};
    const std::span<std::int32_t> pcm(pPCM, 2 * frames);
    if (!m_engine) {
        if (twoPools) std::fill(pcm.begin(), pcm.end(), 0);
        return S_OK;
    }
    return guarded([&] { m_engine->render(pcm); });
}

void KelSynth::send(unsigned type, unsigned channel, unsigned data1, unsigned data2) {
    if (!m_engine) return;
    // The engine reports nothing a host could act on; events always succeed.
    guarded([&] { m_engine->dispatch(type, packEngineMessage(channel, data1, data2)); });
}

void KelSynth::controlChange(UCHAR channel, unsigned controller, unsigned value) {
    send(kMessageControlChange, channel, controller, value);
}

// Master values travel in the channel byte.
HRESULT KelSynth::doMasterVolume(UCHAR ucVolume) {
    send(kMessageMasterVolume, ucVolume);
    return S_OK;
}

HRESULT KelSynth::doMasterBalance(UCHAR ucBalance) {
    if (m_profile.masterBalance) send(kMessageMasterBalance, ucBalance);
    return S_OK;
}

HRESULT KelSynth::doMasterCoarseTune(UCHAR ucCoarseTune) {
    send(kMessageMasterCoarseTune, ucCoarseTune);
    return S_OK;
}

HRESULT KelSynth::doProgramChange(UCHAR ucChannel, UCHAR ucProgram) {
    if (m_profile.drumPrograms || !isRhythmChannel(ucChannel))
        send(kMessageProgramChange, ucChannel, ucProgram);
    return S_OK;
}

HRESULT KelSynth::doChangeBank(UCHAR ucChannel, UCHAR ucBank) {
    controlChange(
        ucChannel, kBankSelect,
        engineBank(static_cast<unsigned>(m_profile.version), ucChannel, ucBank, m_polyphonyMode.load()));
    return S_OK;
}

HRESULT KelSynth::doChangeVolume(UCHAR ucChannel, UCHAR ucVolume) {
    controlChange(ucChannel, kVolume, doubled(ucVolume));
    return S_OK;
}

HRESULT KelSynth::doChangePanpot(UCHAR ucChannel, UCHAR ucPanpot) {
    controlChange(ucChannel, kPan, doubled(ucPanpot));
    return S_OK;
}

HRESULT KelSynth::doPitchBend(UCHAR ucChannel, UCHAR ucBend) {
    send(kMessagePitchBend, ucChannel, 0, doubled(ucBend));
    return S_OK;
}

HRESULT KelSynth::doPitchBend2(UCHAR ucChannel, UCHAR ucBendMsb, UCHAR ucBendLsb) {
    send(kMessagePitchBend, ucChannel, ucBendLsb, ucBendMsb);
    return S_OK;
}

HRESULT KelSynth::doPitchBendRange(UCHAR ucChannel, UCHAR ucRange) {
    if (!m_profile.bendRange) return S_OK;
    for (const ControlChange& change : bendRangeSequence(ucRange))
        controlChange(ucChannel, change.controller, change.value);
    return S_OK;
}

HRESULT KelSynth::doNoteOn(UCHAR ucChannel, UCHAR ucKey, UCHAR ucVelocity) {
    send(kMessageNoteOn, ucChannel, ucKey, doubled(ucVelocity));
    return S_OK;
}

HRESULT KelSynth::doNoteOff(UCHAR ucChannel, UCHAR ucKey) {
    send(kMessageNoteOff, ucChannel, ucKey);
    return S_OK;
}

HRESULT KelSynth::setPolyphonyMode(UCHAR ucPolyphonyMode) {
    if (ucPolyphonyMode > kMaxPolyphonyMode) return E_FAIL;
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
    if (!m_dlsLibrary) return E_OUTOFMEMORY;
    return guarded([&]() -> HRESULT {
        switch (loadDlsBank(std::span<const std::uint8_t>(pDLSFileData, dwDLSFileLength), *m_dlsLibrary)) {
            case DlsLoadResult::Loaded:
                return S_OK;
            case DlsLoadResult::PartiallyLoaded:
                return S_FALSE;
            case DlsLoadResult::Malformed:
                return E_INVALIDARG;
            case DlsLoadResult::OutOfMemory:
                break;
        }
        return E_OUTOFMEMORY;
    });
}

HRESULT KelSynth::UnloadDLSFiles() {
    if (!m_profile.dls) return E_NOTIMPL;
    if (!m_dlsLibrary) return S_OK;
    return guarded([&] { unloadDlsBanks(*m_dlsLibrary); });
}

}  // namespace kel::synth::server
