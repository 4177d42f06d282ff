#pragma once
// The synthesizer object of every server, parameterised by its engine version. An object
// that gets no engine (memory ran out, or a process-wide pool whose slot another object
// holds) still answers every call: constants as usual, events ignored, silence rendered.

#include <atomic>
#include <memory>

#include "SynthEngine.h"
#include "SynthServerProfile.h"
#include "com/ComObject.h"
#include "synthcom/KelSynthInterfaces.h"
#include "synthengine/dls/DlsLibrary.h"
#include "synthkelmsg/KelOperations.h"

namespace kel::synth::server {

using namespace kel::synth::com;

class KelSynth : public kel::com::ComObject<IKELSynth, IKELSynthMIDIEvents, IKELHybridSynth, IKELSynthDLS> {
public:
    KelSynth(IUnknown* outer, const SynthServerProfile& profile);
    ~KelSynth() override;

    HRESULT finalConstruct();
    // Refuses the interfaces that the version does not have.
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT getSynthVersion(BSTR* pstrSynthVersion) override;
    HRESULT getSamplingRate(ULONG* pulSamplingRate) override;
    HRESULT getSamplesPerFrame(UINT* puiSamplesPerFrame) override;
    HRESULT getMaximumVoices(UINT* puiMaximumVoices) override;
    HRESULT reset() override;
    HRESULT synthesize(LONG* pPCM, UINT uiSamples) override;

    HRESULT doMasterVolume(UCHAR ucVolume) override;
    HRESULT doMasterBalance(UCHAR ucBalance) override;
    HRESULT doMasterCoarseTune(UCHAR ucCoarseTune) override;
    HRESULT doProgramChange(UCHAR ucChannel, UCHAR ucProgram) override;
    HRESULT doChangeBank(UCHAR ucChannel, UCHAR ucBank) override;
    HRESULT doChangeVolume(UCHAR ucChannel, UCHAR ucVolume) override;
    HRESULT doChangePanpot(UCHAR ucChannel, UCHAR ucPanpot) override;
    HRESULT doPitchBend(UCHAR ucChannel, UCHAR ucBend) override;
    HRESULT doPitchBend2(UCHAR ucChannel, UCHAR ucBendMsb, UCHAR ucBendLsb) override;
    HRESULT doPitchBendRange(UCHAR ucChannel, UCHAR ucRange) override;
    HRESULT doNoteOn(UCHAR ucChannel, UCHAR ucKey, UCHAR ucVelocity) override;
    HRESULT doNoteOff(UCHAR ucChannel, UCHAR ucKey) override;

    HRESULT setPolyphonyMode(UCHAR ucPolyphonyMode) override;
    HRESULT getPolyphonyMode(UCHAR* pucPolyphonyMode) override;

    HRESULT setDLSFile(ULONG dwDLSFileLength, UCHAR* pDLSFileData) override;
    HRESULT UnloadDLSFiles() override;

    // The engine, or null when the object has none.
    const SynthEngine* engine() const { return m_engine.get(); }

private:
    // The sink of the Kel operations.
    friend class kelmsg::KelOperations<KelSynth>;
    int channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1, unsigned data2);
    int masterMessage(kelmsg::MasterMessage type, std::uint8_t value);
    int ignored() const { return 1; }
    std::uint8_t bankMode() const { return m_polyphonyMode.load(); }
    void noteSent() {}
    int send(unsigned type, std::uint32_t packed);

    const SynthServerProfile& m_profile;
    std::shared_ptr<engine::DlsLibrary> m_dlsLibrary;  // versions with DLS; outlives the engine
    std::unique_ptr<SynthEngine> m_engine;
    std::atomic<std::uint8_t> m_polyphonyMode{7};
    kelmsg::KelOperations<KelSynth> m_operations;
};

// The object of one version, as its class factory creates it.
template <engine::EngineVersion version>
class KelSynthOf final : public KelSynth {
public:
    explicit KelSynthOf(IUnknown* outer) : KelSynth(outer, synthServerProfile(version)) {}
};

}  // namespace kel::synth::server
