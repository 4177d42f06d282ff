/*
 * Defines the interface through which a stream is positioned, with two separate groups of flags:
 * one says what a stream can do, the other how SetPositions reads its arguments. The groups reuse
 * the same low bits, so a value from one means something else in the other.
 */
#pragma once
// Positions, stop times and rates of a stream, in a time format (media time: 100 ns).

#include "graph/Guids.h"
#include "graph/Interfaces.h"

namespace kel::graph {

// Capabilities are independent bits and combine with OR. SourceSeeking's default set comes to
// 0x37, which leaves out AM_SEEKING_CanGetCurrentPos (0x8).
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;

inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
// The low two bits hold one value from 0 to 3, not two flags: incremental (3) also contains the
// absolute bit. Mask first, then compare; 0x5 & 0x3 gives 1, absolute, with
// AM_SEEKING_SeekToKeyFrame beside it.
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x8;

struct IMediaSeeking : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{732AD681-FF2A-481F-BBDE-D1DB793F473E}");
    using Base = IUnknown;
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat) = 0;
    // Each position has its own flags, so one call can move the start and leave the stop alone
    // with AM_SEEKING_NoPositioning.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

}  // namespace kel::graph
