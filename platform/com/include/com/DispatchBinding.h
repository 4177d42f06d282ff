/*
 * Turns pointers to interface methods into the handlers of a DispatchTable, with parameter types
 * checked and chosen at compile time. dispatchMethod and dispatchProperty wrap each pointer
 * through bind, whose closure checks the argument count on a call and passes on to callBound.
 * There every VARIANT becomes an Argument of the parameter's type, and the method runs only if all
 * conversions succeed. A trailing result pointer is aimed at a ResultSlot, which gives its value
 * to the caller on success and frees whatever it still owns otherwise.
 */
#pragma once
// Dispatch members bound to the C++ methods of a dual interface I:
//
//     DispatchTable table({
//         dispatchProperty(1, "FileName", &IKELPlayCtl::get_FileName, &IKELPlayCtl::put_FileName),
//         dispatchMethod(18, "Seek", &IKELPlayCtl::Seek),
//     });
//
// Parameters may be LONG, BYTE, USHORT, DOUBLE, VARIANT_BOOL (SHORT is the same type,
// so it passes as VT_BOOL), BSTR, enumerations (as VT_I4) and VARIANT (passed on as
// given); arguments are converted with VariantChangeType. A pointer as the last
// parameter is the result: it is not an argument, and on success its value becomes the
// call's result (a BSTR or VARIANT result is handed over).

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/Bstr.h"
#include "com/DispatchTable.h"
#include "com/ScopedVariant.h"

namespace kel::com {

namespace detail {

// Depends on T so that the static_assert using it fails only when that branch is instantiated, not
// whenever the template is parsed.
template <typename T>
inline constexpr bool kUnsupportedParameter = false;

template <typename T>
constexpr VARTYPE variantTypeOf() {
    if constexpr (std::is_enum_v<T>) {
        // The value travels through the 32-bit lVal, so a wider enumeration would lose bits.
        static_assert(sizeof(T) <= sizeof(LONG), "enumerations pass as 32-bit integers");
        return VT_I4;
    } else if constexpr (std::is_same_v<T, LONG>) {
        return VT_I4;
    } else if constexpr (std::is_same_v<T, BYTE>) {
        return VT_UI1;
    } else if constexpr (std::is_same_v<T, USHORT>) {
        return VT_UI2;
    } else if constexpr (std::is_same_v<T, DOUBLE>) {
        return VT_R8;
    } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
        return VT_BOOL;
    } else if constexpr (std::is_same_v<T, BSTR>) {
        return VT_BSTR;
    } else {
        static_assert(kUnsupportedParameter<T>, "no VARIANT type for this parameter type");
        return VT_EMPTY;
    }
}

// An argument converted to parameter type T for the length of the call.
template <typename T>
class Argument {
public:
    explicit Argument(const VARIANT& source) noexcept : m_source(&source) {
        // A VARIANT parameter skips conversion, so its status stays S_OK whatever type the caller
        // passed.
        if constexpr (!std::is_same_v<T, VARIANT>)
            m_status = VariantChangeType(m_converted.put(), &source, 0, variantTypeOf<T>());
    }
    HRESULT status() const noexcept { return m_status; }
    // Meaningful only after status() has succeeded. A BSTR is lent, not given: m_converted keeps
    // ownership, so the called method must copy a string it wants to keep. A VARIANT is likewise a
    // plain struct copy of the caller's argument.
    T value() const noexcept {
        [[maybe_unused]] const VARIANT* v = m_converted.get();
        if constexpr (std::is_same_v<T, VARIANT>)
            return *m_source;
        else if constexpr (std::is_enum_v<T>)
            return static_cast<T>(v->lVal);
        else if constexpr (std::is_same_v<T, LONG>)
            return v->lVal;
        else if constexpr (std::is_same_v<T, BYTE>)
            return v->bVal;
        else if constexpr (std::is_same_v<T, USHORT>)
            return v->uiVal;
        else if constexpr (std::is_same_v<T, DOUBLE>)
            return v->dblVal;
        else if constexpr (std::is_same_v<T, VARIANT_BOOL>)
            return v->boolVal;
        else
            return v->bstrVal;
    }

private:
    // Points into the caller's argument array, which must outlive this object.
    const VARIANT* m_source;
    ScopedVariant m_converted;
    HRESULT m_status = kel::base::S_OK;
};

// Storage for a result parameter of type T*; what it still owns at the end is freed.
template <typename T>
class ResultSlot {
public:
    ResultSlot() noexcept {
        if constexpr (std::is_same_v<T, VARIANT>) VariantInit(&m_value);
    }
    ~ResultSlot() {
        if constexpr (std::is_same_v<T, VARIANT>)
            VariantClear(&m_value);
        else if constexpr (std::is_same_v<T, BSTR>)
            SysFreeString(m_value);
    }
    ResultSlot(const ResultSlot&) = delete;
    ResultSlot& operator=(const ResultSlot&) = delete;

    T* slot() noexcept { return &m_value; }
    // Moves the value into result (initialised and empty); does nothing without one.
    void handTo(VARIANT* result) noexcept {
        // The value then stays here and the destructor frees it.
        if (result == nullptr) return;
        if constexpr (std::is_same_v<T, VARIANT>) {
            *result = m_value;
            // The struct copy above moved ownership to result; without this reset the destructor
            // would clear the same contents again.
            VariantInit(&m_value);
        } else if constexpr (std::is_same_v<T, BSTR>) {
            result->vt = VT_BSTR;
            result->bstrVal = std::exchange(m_value, nullptr);
        } else {
            result->vt = variantTypeOf<T>();
            if constexpr (std::is_enum_v<T>)
                result->lVal = static_cast<LONG>(m_value);
            else if constexpr (std::is_same_v<T, LONG>)
                result->lVal = m_value;
            else if constexpr (std::is_same_v<T, BYTE>)
                result->bVal = m_value;
            else if constexpr (std::is_same_v<T, USHORT>)
                result->uiVal = m_value;
            else if constexpr (std::is_same_v<T, DOUBLE>)
                result->dblVal = m_value;
            else
                result->boolVal = m_value;
        }
    }

private:
    // Value-initialised, so a BSTR the method never writes is null and can still be passed to
    // SysFreeString.
    T m_value{};
};

// BSTR is itself a pointer type but counts as a plain argument; only BSTR* is a string result.
template <typename T>
inline constexpr bool kIsResultParameter = std::is_pointer_v<T> && !std::is_same_v<T, BSTR>;

// True for (LONG, BSTR*), false for (LONG, BSTR). The empty list is handled apart because
// sizeof...(Args) - 1 would wrap around.
template <typename... Args>
constexpr bool hasResultParameter() {
    if constexpr (sizeof...(Args) == 0)
        return false;
    else
        return kIsResultParameter<std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>>;
}

template <typename I, typename... Args, std::size_t... Index>
HRESULT callBound(I& target, HRESULT (I::*method)(Args...), const DispatchArguments& arguments,
                  VARIANT* result, UINT& badArgument, std::index_sequence<Index...>) {
    using Parameters = std::tuple<Args...>;
    // Lives until the method has returned, which keeps the lent strings valid during the call.
    std::tuple<Argument<std::tuple_element_t<Index, Parameters>>...> converted{
        Argument<std::tuple_element_t<Index, Parameters>>(arguments[Index])...};
    const std::array<HRESULT, sizeof...(Index)> statuses{std::get<Index>(converted).status()...};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        // The first failure in call order wins. With two arguments, a bad second one reports 1
        // although it sits in rgvarg[0].
        if (FAILED(statuses[i])) {
            badArgument = static_cast<UINT>(i);
            return statuses[i];
        }
    }
    // Index covers the arguments alone, so it is one shorter than Args exactly when the last
    // parameter is a result.
    if constexpr (sizeof...(Index) < sizeof...(Args)) {
        using Result = std::remove_pointer_t<std::tuple_element_t<sizeof...(Args) - 1, Parameters>>;
        ResultSlot<Result> slot;
        const HRESULT hr = (target.*method)(std::get<Index>(converted).value()..., slot.slot());
        // After a failure the slot keeps the value, and its destructor frees anything the method
        // had already written.
        if (SUCCEEDED(hr)) slot.handTo(result);
        return hr;
    } else {
        return (target.*method)(std::get<Index>(converted).value()...);
    }
}

template <typename I, typename... Args>
DispatchHandler bind(HRESULT (I::*method)(Args...)) {
    static_assert(std::is_base_of_v<IDispatch, I>, "dispatch members belong to a dual interface");
    // For (LONG, BSTR*) this is 2 - 1 = 1; for (LONG, BSTR) it is 2.
    constexpr std::size_t argumentCount = sizeof...(Args) - (hasResultParameter<Args...>() ? 1 : 0);
    return [method](IDispatch& object, const DispatchArguments& arguments, VARIANT* result,
                    UINT& badArgument) -> HRESULT {
        // Must come before callBound: DispatchArguments computes cArgs - 1 - index unsigned, so
        // with one argument given, index 1 would wrap far outside the array. The match is exact,
        // so no parameter can be left out.
        if (arguments.count() != argumentCount) return kel::base::DISP_E_BADPARAMCOUNT;
        return callBound(static_cast<I&>(object), method, arguments, result, badArgument,
                         std::make_index_sequence<argumentCount>{});
    };
}

}  // namespace detail

template <typename I, typename... Args>
DispatchMember dispatchMethod(DISPID id, std::string name, HRESULT (I::*method)(Args...)) {
    return {id, std::move(name), {}, {}, detail::bind(method)};
}

template <typename I, typename Value>
DispatchMember dispatchProperty(DISPID id, std::string name, HRESULT (I::*get)(Value*)) {
    return {id, std::move(name), detail::bind(get), {}, {}};
}

// PutValue is deduced separately from Value, so getter and setter may use different types.
template <typename I, typename Value, typename PutValue>
DispatchMember dispatchProperty(DISPID id, std::string name, HRESULT (I::*get)(Value*),
                                HRESULT (I::*put)(PutValue)) {
    return {id, std::move(name), detail::bind(get), detail::bind(put), {}};
}

}  // namespace kel::com
