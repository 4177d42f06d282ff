#pragma once
// The root interface and the class-object interface.
//
// Every interface derives from IUnknown through one chain of single inheritance, so an
// interface pointer is also a pointer to its IUnknown, and declares its identity and
// its parent, which ComObject uses to answer QueryInterface for it and its parents:
//
//     struct IKELSynth : IUnknown {
//         static constexpr IID kIid = kel::base::makeGuid("{CD224F6B-6BAD-4E90-B485-9C889D7A5FF8}");
//         using Base = IUnknown;
//         virtual HRESULT reset() = 0;
//     };

#include "com/Types.h"

namespace kel::com {

struct IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{00000000-0000-0000-C000-000000000046}");
    using Base = void;

    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects go away through Release, never through delete on an interface.
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

// Hands out itf through *object. The reference is taken through the interface, so an
// aggregated object's count goes to its outer object as the aggregation rules want.
template <typename I>
HRESULT getInterface(I* itf, void** object) noexcept {
    if (object == nullptr) return kel::base::E_POINTER;
    *object = static_cast<void*>(itf);
    itf->AddRef();
    return kel::base::S_OK;
}

inline constexpr IID IID_NULL = kel::base::GUID_NULL;
inline constexpr const IID& IID_IUnknown = IUnknown::kIid;
inline constexpr const IID& IID_IClassFactory = IClassFactory::kIid;

}  // namespace kel::com
