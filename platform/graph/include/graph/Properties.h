#pragma once
// Named properties of filters (property bags, media content), and property pages that
// edit filter settings without any window toolkit: a page keeps its objects, tells its
// site when it turns dirty and applies its values on request.

#include "com/Dispatch.h"
#include "com/Variant.h"
#include "graph/Interfaces.h"

namespace kel::graph {

using kel::com::BSTR;
using kel::com::VARIANT;

struct IPropertyBag : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{B9FFFD5A-6D9A-47AD-AD78-2FEB6244C099}");
    using Base = IUnknown;
    // E_INVALIDARG for a name that is not in the bag; value receives a copy.
    virtual HRESULT Read(const char16_t* name, VARIANT* value) = 0;
    virtual HRESULT Write(const char16_t* name, const VARIANT* value) = 0;
};

struct IPersistMediaPropertyBag : IPersist {
    static constexpr IID kIid = kel::base::makeGuid("{53875F7A-0EED-4B4C-827D-06BFDB444B9B}");
    using Base = IPersist;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag) = 0;
    virtual HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) = 0;
};

// A counted array of GUIDs in task memory (CoTaskMemFree).
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{DC22ACE2-604F-4F93-B59D-4E73CB02B83F}");
    using Base = IUnknown;
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPageSite : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{25D90C37-F5F8-4D57-8D48-0F10D70A4BB6}");
    using Base = IUnknown;
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
};

struct IPropertyPage : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{98E79C26-1110-40BA-BCA4-9DD01839DACE}");
    using Base = IUnknown;
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Shows the page's values; the UI around it is the caller's.
    virtual HRESULT Activate() = 0;
    virtual HRESULT Deactivate() = 0;
    // count 0 releases the objects.
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    // The title in task memory (CoTaskMemFree).
    virtual HRESULT GetTitle(char16_t** title) = 0;
    // S_OK when dirty, S_FALSE when not.
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
};

// Descriptive strings of a stream; every getter returns a new BSTR or VFW_E_NOT_FOUND.
struct IAMMediaContent : kel::com::IDispatch {
    static constexpr IID kIid = kel::base::makeGuid("{98352FCE-FD6B-414B-B426-B10D4CED6518}");
    using Base = kel::com::IDispatch;
    virtual HRESULT get_AuthorName(BSTR* value) = 0;
    virtual HRESULT get_Title(BSTR* value) = 0;
    virtual HRESULT get_Rating(BSTR* value) = 0;
    virtual HRESULT get_Description(BSTR* value) = 0;
    virtual HRESULT get_Copyright(BSTR* value) = 0;
    virtual HRESULT get_BaseURL(BSTR* value) = 0;
    virtual HRESULT get_LogoURL(BSTR* value) = 0;
    virtual HRESULT get_LogoIconURL(BSTR* value) = 0;
    virtual HRESULT get_WatermarkURL(BSTR* value) = 0;
    virtual HRESULT get_MoreInfoURL(BSTR* value) = 0;
    virtual HRESULT get_MoreInfoBannerImage(BSTR* value) = 0;
    virtual HRESULT get_MoreInfoBannerURL(BSTR* value) = 0;
    virtual HRESULT get_MoreInfoText(BSTR* value) = 0;
};

}  // namespace kel::graph
