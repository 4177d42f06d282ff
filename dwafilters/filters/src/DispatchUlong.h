#pragma once
// A dispatch member for a property of type ULONG, which travels as VT_I4.

#include "com/DispatchBinding.h"
#include "com/ScopedVariant.h"
#include "com/Variant.h"

namespace kel::dwafilters {

// The single argument of a call as a ULONG; DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH (bad = 0).
inline kel::com::HRESULT ulongArgument(const kel::com::DispatchArguments& arguments, kel::com::UINT& bad,
                                       kel::com::ULONG& value) {
    if (arguments.count() != 1) return kel::base::DISP_E_BADPARAMCOUNT;
    kel::com::ScopedVariant converted;
    if (kel::base::FAILED(kel::com::VariantChangeType(converted.put(), &arguments[0], 0, kel::com::VT_I4))) {
        bad = 0;
        return kel::base::DISP_E_TYPEMISMATCH;
    }
    // The cast keeps the bit pattern: a caller's -1 arrives as 0xFFFFFFFF, and the getter below
    // hands the same value back as -1.
    value = static_cast<kel::com::ULONG>(converted.get()->lVal);
    return kel::base::S_OK;
}

template <class I>
kel::com::DispatchMember ulongProperty(kel::com::DISPID id, std::string name,
                                       kel::com::HRESULT (I::*get)(kel::com::ULONG*),
                                       kel::com::HRESULT (I::*put)(kel::com::ULONG)) {
    using kel::com::DispatchArguments;
    using kel::com::IDispatch;
    using kel::com::VARIANT;
    // The three callables fill the getter, setter and method slots in that order; a property
    // leaves the last one null.
    return kel::com::DispatchMember{
        id, std::move(name),
        [get](IDispatch& object, const DispatchArguments&, VARIANT* result,
              kel::com::UINT&) -> kel::com::HRESULT {
            kel::com::ULONG value = 0;
            const kel::com::HRESULT hr = (static_cast<I&>(object).*get)(&value);
            // The getter runs even when the caller wants no result, so its HRESULT is still
            // reported. On failure the VARIANT is left untouched.
            if (kel::base::SUCCEEDED(hr) && result != nullptr) {
                result->vt = kel::com::VT_I4;
                result->lVal = static_cast<kel::com::LONG>(value);
            }
            return hr;
        },
        [put](IDispatch& object, const DispatchArguments& arguments, VARIANT*,
              kel::com::UINT& bad) -> kel::com::HRESULT {
            if (arguments.count() != 1) return kel::base::DISP_E_BADPARAMCOUNT;
            kel::com::ScopedVariant value;
            if (kel::base::FAILED(
                    kel::com::VariantChangeType(value.put(), &arguments[0], 0, kel::com::VT_I4))) {
                // Index 0 names the only argument as the one that would not convert.
                bad = 0;
                return kel::base::DISP_E_TYPEMISMATCH;
            }
            return (static_cast<I&>(object).*put)(static_cast<kel::com::ULONG>(value.get()->lVal));
        },
        nullptr};
}

// A dispatch member for a method of one ULONG argument.
template <class I>
kel::com::DispatchMember ulongMethod(kel::com::DISPID id, std::string name,
                                     kel::com::HRESULT (I::*method)(kel::com::ULONG)) {
    return kel::com::DispatchMember{
        id, std::move(name), nullptr, nullptr,
        [method](kel::com::IDispatch& object, const kel::com::DispatchArguments& arguments,
                 kel::com::VARIANT*, kel::com::UINT& bad) -> kel::com::HRESULT {
            kel::com::ULONG value = 0;
            const kel::com::HRESULT hr = ulongArgument(arguments, bad, value);
            // The method runs only once its argument has converted, so a bad call has no side
            // effect.
            return kel::base::FAILED(hr) ? hr : (static_cast<I&>(object).*method)(value);
        }};
}

}  // namespace kel::dwafilters
