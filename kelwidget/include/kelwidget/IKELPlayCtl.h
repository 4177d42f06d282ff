/*
 * Fixes the contract by which a host creates and drives the player control, in constants and pure
 * virtual functions with no code behind them. A caller reaches the control either through the
 * vtable of the dual interface or by name and number through IDispatch, and both routes lead to
 * the same members. Notifications travel the other way, as dispatch calls on a sink that the host
 * connects. Clients hold on to the identifiers, the numbers and the order of the virtual
 * functions, so changing one breaks programs already built against them.
 */
#pragma once
// The player control's COM identity: its type library, class, dual control interface and
// event interface, with the members' dispatch ids.

#include "base/Guid.h"
#include "com/Dispatch.h"

namespace kel::widget {

using kel::base::makeGuid;
using kel::com::BSTR;
using kel::com::BYTE;
using kel::com::DISPID;
using kel::com::DOUBLE;
using kel::com::LONG;
using kel::com::USHORT;
using kel::com::VARIANT;

inline constexpr kel::com::GUID LIBID_KELPlayControlLib = makeGuid("{5687409C-866D-4210-A9DB-BE807C1FA7CC}");
inline constexpr kel::com::CLSID CLSID_KELPlayCtl = makeGuid("{5FF4304D-BDCD-4321-B821-9353B845B759}");
inline constexpr kel::com::GUID APPID_KELPlayControl = makeGuid("{D24D6B87-4F17-4FA9-9515-CB86E167F80C}");
inline constexpr const char16_t* kPlayCtlProgId = u"Norvane.kel.KELPlayControl.KELPlayCtl";
inline constexpr const char16_t* kPlayCtlVersionedProgId = u"Norvane.kel.KELPlayControl.KELPlayCtl.1";
// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
inline constexpr int kPlayCtlMiscStatus = 131473;

// Being dual, it derives from IDispatch, so its own vtable slots follow the ones inherited from
// there. The HRESULT carries only success or failure; results come back through the pointer
// arguments.
struct IKELPlayCtl : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = makeGuid("{0342EAE1-5E91-4A3B-AD88-1F1B57EEA9C4}");
    using Base = kel::com::IDispatch;

    // The declaration order from here on is the vtable order: a member inserted or moved shifts
    // the slots after it, and early-bound callers then reach the wrong function.
    virtual kel::com::HRESULT get_FileName(VARIANT* pVal) = 0;
    virtual kel::com::HRESULT put_FileName(VARIANT newVal) = 0;
    virtual kel::com::HRESULT get_ImageWidth(LONG* pVal) = 0;
    virtual kel::com::HRESULT put_ImageWidth(LONG newVal) = 0;
    virtual kel::com::HRESULT get_ImageHeight(LONG* pVal) = 0;
    virtual kel::com::HRESULT put_ImageHeight(LONG newVal) = 0;
    virtual kel::com::HRESULT get_StartTime(DOUBLE* pVal) = 0;
    virtual kel::com::HRESULT put_StartTime(DOUBLE newVal) = 0;
    virtual kel::com::HRESULT get_EndTime(DOUBLE* pVal) = 0;
    virtual kel::com::HRESULT put_EndTime(DOUBLE newVal) = 0;
    virtual kel::com::HRESULT get_PeerWnd(LONG* pVal) = 0;
    virtual kel::com::HRESULT put_PeerWnd(LONG newVal) = 0;
    virtual kel::com::HRESULT get_EnabledMedia(VARIANT* pVal) = 0;
    virtual kel::com::HRESULT put_EnabledMedia(VARIANT newVal) = 0;
    virtual kel::com::HRESULT get_LoopStatus(BYTE* pVal) = 0;
    virtual kel::com::HRESULT put_LoopStatus(BYTE newVal) = 0;
    virtual kel::com::HRESULT get_AutoPlay(BYTE* pVal) = 0;
    virtual kel::com::HRESULT put_AutoPlay(BYTE newVal) = 0;
    virtual kel::com::HRESULT get_IndexedDLL(LONG* pVal) = 0;
    virtual kel::com::HRESULT put_IndexedDLL(LONG newVal) = 0;
    virtual kel::com::HRESULT get_SpecifiedDLL(VARIANT* pVal) = 0;
    virtual kel::com::HRESULT put_SpecifiedDLL(VARIANT newVal) = 0;
    // The dialog size and the duration have no put function, so a host can only read them;
    // SizeChanged reports the same width and height.
    virtual kel::com::HRESULT get_DialogWidth(LONG* pVal) = 0;
    virtual kel::com::HRESULT get_DialogHeight(LONG* pVal) = 0;
    virtual kel::com::HRESULT get_Duration(LONG* pVal) = 0;
    virtual kel::com::HRESULT Play() = 0;
    virtual kel::com::HRESULT Stop() = 0;
    virtual kel::com::HRESULT Pause() = 0;
    virtual kel::com::HRESULT Seek(DOUBLE dblSeekTime) = 0;
    virtual kel::com::HRESULT SetVolume(USHORT usVolume) = 0;
    virtual kel::com::HRESULT GetVolume(USHORT* uspVolume) = 0;
};

// One id serves both accessors of a property, and the invoke flags choose between them: id 1 with
// a property get means get_FileName, with a property put put_FileName. Hence 20 ids cover 31
// functions.
enum KelPlayCtlDispid : DISPID {
    kDispidFileName = 1,
    kDispidImageWidth = 2,
    kDispidImageHeight = 3,
    kDispidStartTime = 4,
    kDispidEndTime = 5,
    kDispidPeerWnd = 6,
    kDispidEnabledMedia = 7,
    kDispidLoopStatus = 8,
    kDispidAutoPlay = 9,
    kDispidIndexedDLL = 10,
    kDispidSpecifiedDLL = 11,
    kDispidDialogWidth = 12,
    kDispidDialogHeight = 13,
    kDispidDuration = 14,
    kDispidPlay = 15,
    kDispidStop = 16,
    kDispidPause = 17,
    kDispidSeek = 18,
    kDispidSetVolume = 19,
    kDispidGetVolume = 20,
};

// The outgoing dispatch interface: FileChanged(VARIANT varFileName) and
// SizeChanged(LONG lDialogWidth, LONG lDialogHeight).
struct _IKELPlayCtlEvents : kel::com::IDispatch {
    static constexpr kel::com::IID kIid = makeGuid("{37CA2C2B-019B-4B75-9312-3B4741BE6A46}");
    using Base = kel::com::IDispatch;
};

// Event ids are numbered apart from the control's members: 1 here does not clash with
// kDispidFileName, because it is invoked on the host's sink.
inline constexpr DISPID kDispidFileChanged = 1;
inline constexpr DISPID kDispidSizeChanged = 2;

}  // namespace kel::widget
