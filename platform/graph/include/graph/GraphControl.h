#pragma once
// What an application uses of a graph: state control, the event queue, the volume and
// the video window (answered by renderers and forwarded by the graph) and the graph's
// clock; the identifiers of the graph manager's classes.

#include "base/Waitable.h"
#include "graph/Interfaces.h"

namespace kel::graph {

inline constexpr CLSID CLSID_FilterGraph = kel::base::makeGuid("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_SystemClock = kel::base::makeGuid("{E436EBB1-524F-11CE-9F53-0020AF0BA770}");

using OAFilterState = LONG;  // a FILTER_STATE value

struct IMediaControl : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{C5C2C3A2-4664-42F9-B0F6-B1D8D889F0F7}");
    using Base = IUnknown;
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // VFW_S_STATE_INTERMEDIATE while a filter has not reached the state in timeoutMs.
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
    // Pauses, waits until every filter is paused, then stops.
    virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{F67678C9-D007-4ACC-BB6D-7F90D069A6AF}");
    using Base = IUnknown;
    // Signalled while events wait; the object lives as long as the graph.
    virtual HRESULT GetEventHandle(kel::base::Waitable** handle) = 0;
    // E_ABORT when none came within timeoutMs.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    // Waits until the graph sent EC_COMPLETE, EC_ERRORABORT or EC_USERABORT (which stay
    // queued); E_ABORT after timeoutMs.
    virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
    static constexpr IID kIid = kel::base::makeGuid("{F0C1207A-AF52-467D-9B1E-713E85B4169D}");
    using Base = IMediaEvent;
    // AM_MEDIAEVENT_NONOTIFY (1): events are dropped and the handle stays unsignalled.
    virtual HRESULT SetNotifyFlags(LONG flags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

inline constexpr LONG AM_MEDIAEVENT_NONOTIFY = 1;

// Volume in 1/100 dB (-10000 silence .. 0 full); balance -10000 (left) .. 10000 (right).
struct IBasicAudio : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{5E8650DC-1FD1-4A98-98C0-AAB245519DF7}");
    using Base = IUnknown;
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
    virtual HRESULT put_Balance(LONG balance) = 0;
    virtual HRESULT get_Balance(LONG* balance) = 0;
};

using OAHWND = LONG_PTR;  // a window handle; 0 for none
using OABOOL = LONG;
inline constexpr OABOOL OATRUE = -1;
inline constexpr OABOOL OAFALSE = 0;

// The window a video renderer shows its pictures in, as a child of its owner's window
// placed in the owner's coordinates.
struct IVideoWindow : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{6B7BBCF3-D68F-4E30-8B60-F4D779B1021E}");
    using Base = IUnknown;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    // The window's mouse and keyboard input goes to drain.
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT put_Visible(OABOOL visible) = 0;
};

}  // namespace kel::graph
