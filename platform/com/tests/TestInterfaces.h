#pragma once
// The classes and interfaces of the test server, shared by the server and the tests.

#include "base/Guid.h"
#include "com/Dispatch.h"

namespace kel::com::testing {

using kel::base::makeGuid;

inline constexpr CLSID kClsidGreeter = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E01}");
// The same object, refusing aggregation.
inline constexpr CLSID kClsidSoloGreeter = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E02}");
// Registered to the test server, which has no such class.
inline constexpr CLSID kClsidAbsent = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E03}");
inline constexpr GUID kAppId = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E04}");
inline constexpr GUID kLibId = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E05}");

inline constexpr const char16_t* kProgId = u"Kel.Test.Greeter";
inline constexpr const char16_t* kVersionedProgId = u"Kel.Test.Greeter.1";

struct ICounter : IUnknown {
    static constexpr IID kIid = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E06}");
    using Base = IUnknown;

    virtual HRESULT increment(LONG step) = 0;
    virtual HRESULT value(LONG* value) = 0;
};

// A dual interface.
struct IGreeter : IDispatch {
    static constexpr IID kIid = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E07}");
    using Base = IDispatch;

    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Level(BYTE* level) = 0;
    virtual HRESULT put_Level(BYTE level) = 0;
    // *result = factor x value, rounded; E_INVALIDARG when that is out of range.
    virtual HRESULT Scale(DOUBLE factor, LONG value, LONG* result) = 0;
    // Fires Changed(Name, Level) to the connected sinks.
    virtual HRESULT Announce() = 0;
    // Fails with E_ACCESSDENIED.
    virtual HRESULT Refuse() = 0;
};

enum GreeterDispid : DISPID {
    kDispidName = 1,
    kDispidLevel = 2,
    kDispidScale = 3,
    kDispidAnnounce = 4,
    kDispidRefuse = 5,
};

// The outgoing dispatch interface of the greeter: event 1 is Changed(BSTR name, BYTE level).
struct IGreeterEvents : IDispatch {
    static constexpr IID kIid = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E08}");
    using Base = IDispatch;
};

inline constexpr DISPID kDispidChanged = 1;

}  // namespace kel::com::testing
