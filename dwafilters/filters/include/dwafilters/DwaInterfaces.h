#pragma once
// The speech filters' interfaces: the parser's IDwaParser, the codec filter's IDwaCodec (both dual)
// with the enumerators of codecs and packet modes and their records, and the block of the codec
// filter's error event.

#include <cstdint>

#include "com/Dispatch.h"
#include "com/Types.h"
#include "com/Unknown.h"
#include "dwafilters/DwaFilterIds.h"

namespace kel::dwafilters {

using kel::com::BSTR;
using kel::com::HRESULT;
using kel::com::ULONG;
using kel::com::VARIANT_BOOL;

struct IDwaParser : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = IID_IDwaParser;
    using Base = kel::com::IDispatch;
    // The text of the last parse failure (S_OK), or an empty string (S_FALSE).
    virtual HRESULT get_Error(BSTR* text) = 0;
};

// One codec of the codec table; the caller frees `name` (SysFreeString).
struct dwa_codec_t {
    GUID type;
    uint16_t version;
    BSTR name;
};

// One packet mode of a codec; the caller frees `rateSetName` and `fileFormats` (CoTaskMemFree).
struct dwa_codec_mode_t {
    GUID RateSet;
    BSTR rateSetName;
    uint32_t Mode;
    int32_t numFileFormats;
    GUID* fileFormats;
    uint32_t avgBitrate;
    uint32_t maxPacketSize;
};

struct IEnumDwaCodecs : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = IID_IEnumDwaCodecs;
    using Base = kel::com::IUnknown;
    virtual HRESULT Next(ULONG count, dwa_codec_t* records, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumDwaCodecs** clone) = 0;
};

struct IEnumDwaCodecModes : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = IID_IEnumDwaCodecModes;
    using Base = kel::com::IUnknown;
    virtual HRESULT Next(ULONG count, dwa_codec_mode_t* records, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumDwaCodecModes** clone) = 0;
};

struct IDwaCodec : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = IID_IDwaCodec;
    using Base = kel::com::IDispatch;
    virtual HRESULT get_Codec(BSTR* codec) = 0;
    // The puts answer E_ACCESSDENIED while a pin is connected.
    virtual HRESULT put_Codec(BSTR codec) = 0;
    virtual HRESULT get_RateSet(BSTR* mode) = 0;
    virtual HRESULT put_RateSet(BSTR mode) = 0;
    virtual HRESULT get_Mode(ULONG* mode) = 0;
    virtual HRESULT put_Mode(ULONG mode) = 0;
    virtual HRESULT EnumCodecs(IEnumDwaCodecs** codecs) = 0;
    virtual HRESULT EnumCodecModes(GUID* codec, IEnumDwaCodecModes** modes) = 0;
    virtual HRESULT get_Locked(VARIANT_BOOL* locked) = 0;
    virtual HRESULT get_ErrorEvents(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_ErrorEvents(VARIANT_BOOL on) = 0;
};

// The first parameter of the codec filter's EC_USER event, in task memory; the receiver frees
// the text (SysFreeString) and the block (CoTaskMemFree).
struct DwaErrorEvent {
    BSTR text;
    uint32_t processed;  // frames encoded or packets decoded before the failure
};

}  // namespace kel::dwafilters
