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

struct IDwaGen : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = IID_IDwaGen;
    using Base = kel::com::IDispatch;
    // The output file type as a GUID string; the put answers E_ACCESSDENIED while the input is
    // connected.
    virtual HRESULT get_Format(BSTR* format) = 0;
    virtual HRESULT put_Format(BSTR format) = 0;
    virtual HRESULT get_Locked(VARIANT_BOOL* locked) = 0;
};

struct IDwaMixer : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = IID_IDwaMixer;
    using Base = kel::com::IDispatch;
    // The output packet index at which the Insert stream goes in.
    virtual HRESULT get_InsertPoint(ULONG* packets) = 0;
    virtual HRESULT put_InsertPoint(ULONG packets) = 0;
    virtual HRESULT get_ErrorEvents(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_ErrorEvents(VARIANT_BOOL on) = 0;
    // Ends input 0 (Original) or 1 (Insert) as if its upstream had ended.
    virtual HRESULT StopStream(ULONG streamNum) = 0;
};

struct ITimeStretch : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = IID_ITimeStretch;
    using Base = kel::com::IDispatch;
    // 2.0 plays twice as fast, 0.5 half as fast.
    virtual HRESULT get_Speed(double* speed) = 0;
    virtual HRESULT put_Speed(double speed) = 0;
};

// The first parameter of the codec filter's and the mixer's EC_USER event, in task memory; the receiver frees
// the text (SysFreeString) and the block (CoTaskMemFree).
struct DwaErrorEvent {
    BSTR text;
    uint32_t processed;  // frames encoded, packets decoded or packets mixed before the failure
};

}  // namespace kel::dwafilters
