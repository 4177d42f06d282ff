#pragma once
// The common audio library's interfaces and class ids. The factory (created by ProgID)
// turns an AAC (ADTS), WAV, Dwa or Kel buffer into an audio object that reports its
// format, decodes itself to a PCM buffer object and plays itself with a completion
// callback.

#include <cstdint>

#include "base/Guid.h"
#include "com/Types.h"
#include "com/Unknown.h"

namespace kel::tone {

using kel::base::makeGuid;
using kel::com::BSTR;
using kel::com::CLSID;
using kel::com::HRESULT;
using kel::com::IID;
using kel::com::IUnknown;

using I1 = std::int8_t;
using UI4 = std::uint32_t;
using UI8 = std::uint64_t;

enum _AudioType : std::int32_t {
    AUDIOTYPE_PCM = 0,
    AUDIOTYPE_ADPCM = 1,
    AUDIOTYPE_DWA = 2,
    AUDIOTYPE_AAC = 3,
    AUDIOTYPE_VORSYN = 4,
    AUDIOTYPE_MIDI = 5,
    AUDIOTYPE_XMF = 6,
};

inline constexpr kel::base::GUID LIBID_CommonAudioLibraryLib =
    makeGuid("{ED892669-A24E-4C11-8652-B540C0937E0D}");
inline constexpr CLSID CLSID_CAudioFactory = makeGuid("{5F0FF8EE-8184-4440-8A2D-6DD32BC65EC4}");
inline constexpr CLSID CLSID_CAudioADPCM = makeGuid("{679C983C-F6B7-4283-AB5D-E3DEA859C5BB}");
inline constexpr CLSID CLSID_CAudioDWA = makeGuid("{008D4864-EFEA-4BC9-8A1C-656A5877EE54}");
inline constexpr CLSID CLSID_CAudioAAC = makeGuid("{9D024172-029D-463C-A3C7-FD2684F70CC9}");
inline constexpr CLSID CLSID_CAudioBuffer = makeGuid("{28DD8E09-A16D-4D40-9306-96B63AB53EAA}");
inline constexpr kel::base::GUID APPID_CommonAudioLibrary =
    makeGuid("{76F8EF90-200D-4C19-92DC-FAFEA50932D2}");
inline constexpr const char16_t* kFactoryProgId = u"Norvane.Audio.CommonAudioLibrary.Factory.1";
inline constexpr const char16_t* kFactoryVersionIndependentProgId =
    u"Norvane.Audio.CommonAudioLibrary.Factory";

struct IAudioBuffer;
struct IBaseAudio;

struct ICALFactory : IUnknown {
    static constexpr IID kIid = makeGuid("{6DFCD48F-698E-455D-8920-9A65AA0F2E9B}");
    using Base = IUnknown;
    virtual HRESULT CreateAudioFromBuffer(I1* c_pBuffer, UI4 c_ulSize, IBaseAudio** ppDst) = 0;
    // c_pBuffer: an 18-byte WAVEFORMATEX.
    virtual HRESULT CreateAudioFromFormat(I1* c_pBuffer, UI4 c_ulSize, IBaseAudio** ppDst) = 0;
    virtual HRESULT CreateAudioBuffer(I1* c_pFmt, UI4 c_ulFmtSize, I1* c_pBfr, UI4 c_ulBfrSize,
                                      IAudioBuffer** ppDst) = 0;
};

struct IBaseAudio : IUnknown {
    static constexpr IID kIid = makeGuid("{94DE084C-E369-4AAD-8023-226D660A9CC6}");
    using Base = IUnknown;
    virtual HRESULT GetAudioType(_AudioType* pType) = 0;
    // pFormat: the WAVEFORMATEX of the PCM wanted (at least 16 bytes). Kel content completes
    // a rate of 0 in the caller's block.
    virtual HRESULT PerformDecode(ICALFactory* pAudioFactory, I1* pFormat, UI4 ulSize,
                                  IAudioBuffer** ppDst) = 0;
    virtual HRESULT PerformTranscode(ICALFactory* pAudioFactory, IBaseAudio** ppSrc) = 0;
};

struct IAudioBuffer : IUnknown {
    static constexpr IID kIid = makeGuid("{E12F0D48-2899-4DD1-A5DE-7ED7D02140F9}");
    using Base = IUnknown;
    virtual HRESULT GetOffset(UI8* pOffset) = 0;
    virtual HRESULT GetLength(UI8* pLength) = 0;
    virtual HRESULT SetPosition(UI8 ui64NewPosition) = 0;
    // Copies into the caller's buffer *ppBuffer.
    virtual HRESULT Read(I1** ppBuffer, UI4 ulSize, UI4* pBytesRead) = 0;
    virtual HRESULT Write(I1* pBuffer, UI4 ulSize, UI4* pBytesWritten) = 0;
};

struct IFile : IUnknown {
    static constexpr IID kIid = makeGuid("{6E3D8E68-8DCC-4140-99C7-FC6FF9992E52}");
    using Base = IUnknown;
    virtual HRESULT GetOffset(UI8* pOffset) = 0;
    virtual HRESULT GetLength(UI8* pLength) = 0;
    virtual HRESULT SetPosition(UI8 i64NewPosition) = 0;
    virtual HRESULT Read(I1** ppBuffer, UI4 ulSize, UI4* pBytesRead) = 0;
    virtual HRESULT Write(I1* pBuffer, UI4 ulSize, UI4* pBytesWritten) = 0;
};

struct IAudioFormat : IUnknown {
    static constexpr IID kIid = makeGuid("{6CB0B584-81BF-48B1-BE69-FFC5A6811911}");
    using Base = IUnknown;
    virtual HRESULT GetFormatSize(UI4* pSize) = 0;
    // Copies into the caller's buffer *ppBuffer of ulSize bytes.
    virtual HRESULT GetFormat(I1** ppBuffer, UI4 ulSize) = 0;
    virtual HRESULT SetFormat(I1* pBuffer, UI4 ulSize) = 0;
};

struct IPlayerCB;

struct IPlayer : IUnknown {
    static constexpr IID kIid = makeGuid("{2F54BBD4-F4C4-45BA-8ED6-C93921AAC12E}");
    using Base = IUnknown;
    virtual HRESULT Play() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT WaitUntilPlaybackHasEnded() = 0;
    virtual HRESULT SetCallback(IPlayerCB* pCallback) = 0;
};

// Implemented by the caller; called on the audio object's callback thread.
struct IPlayerCB : IUnknown {
    static constexpr IID kIid = makeGuid("{2FB20CAA-3089-4D52-8BC8-1B98C86481E6}");
    using Base = IUnknown;
    virtual HRESULT OnPlaybackHasEnded() = 0;
    // The text names the graph's event and its reason; the callee may read it during the call.
    virtual HRESULT OnPlaybackError(BSTR* pbstrError) = 0;
};

struct IPcmSink;

// The decode without the whole PCM held: each piece goes to the caller as the graph delivers
// it. Asked of an audio object beside IBaseAudio.
struct IStreamingDecode : IUnknown {
    static constexpr IID kIid = makeGuid("{7ED5E2D6-DECD-4752-B591-174B00217C7C}");
    using Base = IUnknown;
    // pFormat as for PerformDecode (a Kel rate of 0 is completed in it before the first piece).
    // Returns once the decode has ended; S_OK when it ran to its end and delivered something,
    // E_FAIL otherwise, or the first failure pSink returned.
    virtual HRESULT PerformDecodeToSink(I1* pFormat, UI4 ulSize, IPcmSink* pSink) = 0;
};

// Implemented by the caller; called on the decode's streaming thread, pieces in order.
struct IPcmSink : IUnknown {
    static constexpr IID kIid = makeGuid("{69526472-77AE-469C-B155-6BC50AEA78A6}");
    using Base = IUnknown;
    // After a failure no more pieces follow, and the decode returns that code.
    virtual HRESULT OnPcm(const I1* pData, UI4 ulSize) = 0;
};

}  // namespace kel::tone
