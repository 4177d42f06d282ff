#pragma once
// The interfaces of the synthesizer servers and the classes that implement them, one
// class per engine version. Hosts create a class by CLSID asking for IKELSynth and reach
// the other interfaces through QueryInterface: every server answers IKELSynthMIDIEvents,
// the 4.4 and 4.1 servers IKELHybridSynth, and only the 4.4 server IKELSynthDLS.

#include "base/Guid.h"
#include "com/Unknown.h"

namespace kel::synth::com {

using kel::base::makeGuid;
using kel::com::BSTR;
using kel::com::CLSID;
using kel::com::GUID;
using kel::com::HRESULT;
using kel::com::IID;
using kel::com::IUnknown;
using kel::com::LONG;
using kel::com::UCHAR;
using kel::com::UINT;
using kel::com::ULONG;

struct IKELSynth : IUnknown {
    static constexpr IID kIid = makeGuid("{CD224F6B-6BAD-4E90-B485-9C889D7A5FF8}");
    using Base = IUnknown;

    // A new BSTR with the engine's banner; the caller frees it.
    virtual HRESULT getSynthVersion(BSTR* pstrSynthVersion) = 0;
    virtual HRESULT getSamplingRate(ULONG* pulSamplingRate) = 0;
    // Stereo frames per call of synthesize.
    virtual HRESULT getSamplesPerFrame(UINT* puiSamplesPerFrame) = 0;
    virtual HRESULT getMaximumVoices(UINT* puiMaximumVoices) = 0;
    // Silences every voice and returns the channels to their power-on settings.
    virtual HRESULT reset() = 0;
    // Renders one frame into pPCM, which holds uiSamples stereo frames (left, right):
    // E_INVALIDARG when that is less than one frame. The 4.4 and 4.1 servers overwrite
    // exactly one frame; the others add uiSamples frames to what the buffer holds.
    virtual HRESULT synthesize(LONG* pPCM, UINT uiSamples) = 0;
};

// Kel event values: volumes, pans, velocities and 7-bit bends are 6-bit (0..63) and are
// doubled on their way to the engine.
struct IKELSynthMIDIEvents : IUnknown {
    static constexpr IID kIid = makeGuid("{7000B7D4-76C2-4E19-B381-1EE7AB4AE534}");
    using Base = IUnknown;

    virtual HRESULT doMasterVolume(UCHAR ucVolume) = 0;
    virtual HRESULT doMasterBalance(UCHAR ucBalance) = 0;
    virtual HRESULT doMasterCoarseTune(UCHAR ucCoarseTune) = 0;
    virtual HRESULT doProgramChange(UCHAR ucChannel, UCHAR ucProgram) = 0;
    // ucBank is a Kel bank number; the server maps it to one of its engine's banks.
    virtual HRESULT doChangeBank(UCHAR ucChannel, UCHAR ucBank) = 0;
    virtual HRESULT doChangeVolume(UCHAR ucChannel, UCHAR ucVolume) = 0;
    virtual HRESULT doChangePanpot(UCHAR ucChannel, UCHAR ucPanpot) = 0;
    virtual HRESULT doPitchBend(UCHAR ucChannel, UCHAR ucBend) = 0;
    virtual HRESULT doPitchBend2(UCHAR ucChannel, UCHAR ucBendMsb, UCHAR ucBendLsb) = 0;
    // The bend range in semitones.
    virtual HRESULT doPitchBendRange(UCHAR ucChannel, UCHAR ucRange) = 0;
    virtual HRESULT doNoteOn(UCHAR ucChannel, UCHAR ucKey, UCHAR ucVelocity) = 0;
    virtual HRESULT doNoteOff(UCHAR ucChannel, UCHAR ucKey) = 0;
};

// How the voices are divided between the two voice pools.
struct IKELHybridSynth : IUnknown {
    static constexpr IID kIid = makeGuid("{4A1C4BFB-CD8B-4DFA-8A16-F6107A2C3C56}");
    using Base = IUnknown;

    // Modes 0..7; E_FAIL above.
    virtual HRESULT setPolyphonyMode(UCHAR ucPolyphonyMode) = 0;
    virtual HRESULT getPolyphonyMode(UCHAR* pucPolyphonyMode) = 0;
};

// DLS Level 1 and 2 instrument banks from memory. Instruments load into free program
// slots of the DLS banks and stay until they are unloaded.
struct IKELSynthDLS : IUnknown {
    static constexpr IID kIid = makeGuid("{0078C368-BA45-4ADC-9D13-BAF7810A5BD4}");
    using Base = IUnknown;

    // S_OK when the whole bank loaded, S_FALSE when some instruments or regions were
    // skipped, E_INVALIDARG for data that is not a DLS bank, E_POINTER for null data.
    virtual HRESULT setDLSFile(ULONG dwDLSFileLength, UCHAR* pDLSFileData) = 0;
    virtual HRESULT UnloadDLSFiles() = 0;
};

inline constexpr CLSID kClsidOrgel44 = makeGuid("{EAA28F32-FC18-4463-A7A5-545AF91559CD}");
inline constexpr CLSID kClsidOrgel41 = makeGuid("{B108E529-2DBA-4f98-A72E-E5E80B9EC93E}");
inline constexpr CLSID kClsidOrgel40 = makeGuid("{FFAA7C37-8694-4323-A5E3-FD6B2FCE1533}");
inline constexpr CLSID kClsidOrgel30 = makeGuid("{8203EB38-5D21-4011-B637-D6FBF1FCFA25}");
inline constexpr CLSID kClsidOrgel22 = makeGuid("{8A606DC1-E44D-4956-BDB9-33F3173E2478}");

// The type libraries, recorded in the registry; there are no type library files.
inline constexpr GUID kLibidOrgel44 = makeGuid("{8E079150-F680-4e46-ABEC-E372EEB8A2A9}");
inline constexpr GUID kLibidOrgel41 = makeGuid("{3DD44FF6-3437-410b-8BE7-6555492FCFC6}");
inline constexpr GUID kLibidOrgel40 = makeGuid("{C88B686B-9B1C-4549-886B-3944B3FB6B13}");
inline constexpr GUID kLibidOrgel30 = makeGuid("{1A27B9B5-CCD0-48a0-A296-717D92AC1A72}");
inline constexpr GUID kLibidOrgel22 = makeGuid("{D0009311-9592-4ada-8B22-DE5E388766DC}");

}  // namespace kel::synth::com
