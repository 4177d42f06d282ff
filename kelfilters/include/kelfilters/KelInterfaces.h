#pragma once
// The parser's interfaces: IKELInfo (dual, dispatch ids 1-10), the host's IKELCallback
// for LED and vibration, and the synth filter's IKELSynthInfo.

#include "com/Dispatch.h"
#include "com/Types.h"
#include "com/Unknown.h"
#include "com/Variant.h"
#include "kelmodel/KelCharSet.h"

namespace kel::filters {

using kel::com::BSTR;
using kel::com::HRESULT;
using kel::com::LONG;
using kel::com::VARIANT;

// The character sets are the Kel file's own (the header's "code" subchunk).
using kel::model::kel_char_set_enum_type;
using enum kel::model::kel_char_set_enum_type;

struct IKELCallback : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{9A55A67B-BA5B-423A-915F-30BB6A697C26}");
    using Base = kel::com::IUnknown;
    virtual HRESULT SetLEDColor(int iLEDON, unsigned long dwLEDColor) = 0;
    virtual HRESULT SetVibrateMode(int iVibrateON, unsigned long dwVibrateMode) = 0;
};

struct IKELInfo : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{211FE9E3-A8D9-4BCC-A3B3-9B900A44AB8F}");
    using Base = kel::com::IDispatch;
    virtual HRESULT getContentTitle(BSTR* pstrContentTitle) = 0;
    virtual HRESULT getContentAuthor(BSTR* pstrContentAuthor) = 0;
    virtual HRESULT getContentCopyright(BSTR* pstrContentCopyright) = 0;
    virtual HRESULT getSynthName(BSTR* pstrSynthName) = 0;
    virtual HRESULT getScreenDimensions(LONG* plWidth, LONG* plHeight) = 0;
    virtual HRESULT setScreenDimensions(LONG lWidth, LONG lHeight) = 0;
    virtual HRESULT setCharacterSet(kel_char_set_enum_type charSet) = 0;
    virtual HRESULT getCharacterSet(kel_char_set_enum_type* pCharSet) = 0;
    virtual HRESULT SetKELCallback(IKELCallback* pCB) = 0;
    // Copies the VARIANT's text (a BSTR): the VARIANT stays the caller's to clear.
    virtual HRESULT setEnabledMedia(VARIANT enabledMedia) = 0;
};

// Answered by the synth filter.
struct IKELSynthInfo : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{E1BF9AA8-BE55-4F82-9C43-4263A82EE0A2}");
    using Base = kel::com::IUnknown;
    virtual HRESULT getSynthVersion(BSTR* pstrSynthVersion) = 0;
    virtual HRESULT getSamplingRate(kel::com::ULONG* pulSamplingRate) = 0;
    virtual HRESULT getMaximumVoices(kel::com::UINT* puiMaximumVoices) = 0;
};

}  // namespace kel::filters
