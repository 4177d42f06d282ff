/*
 * Initialises, clears, copies and converts VARIANT values of a small set of types. Strings and
 * byte arrays are owned by the value and copied in full; the rest are plain numbers. Conversion
 * between different numeric types goes through double. Copying and converting build the new value
 * aside and assign it last, while an unsupported type is refused before anything is changed.
 */
#include "com/Variant.h"

#include <cmath>
#include <limits>

#include "com/Bstr.h"

namespace kel::com {

using namespace kel::base;

namespace {

constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

bool supported(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_EMPTY:
        case VT_I4:
        case VT_R8:
        case VT_BSTR:
        case VT_BOOL:
        case VT_UI1:
        case VT_UI2:
        case kByteArray:
            return true;
        default:
            return false;
    }
}

// VT_EMPTY counts as numeric because it converts as zero.
bool numeric(VARTYPE vt) noexcept {
    return vt == VT_EMPTY || vt == VT_I4 || vt == VT_R8 || vt == VT_BOOL || vt == VT_UI1 || vt == VT_UI2;
}

// The numeric value of a numeric VARIANT as a double (exact for every integer type).
double numericValue(const VARIANT& value) noexcept {
    switch (value.vt) {
        case VT_I4:
            return value.lVal;
        case VT_R8:
            return value.dblVal;
        case VT_BOOL:
            // True is -1, so it converts to VT_I4 as -1 but overflows VT_UI1 and VT_UI2.
            return value.boolVal != VARIANT_FALSE ? -1.0 : 0.0;
        case VT_UI1:
            return value.bVal;
        case VT_UI2:
            return value.uiVal;
        default:
            return 0.0;
    }
}

// An integer in [low, high] from a double, rounded half to even.
template <typename Integer>
HRESULT toInteger(double number, Integer& out) noexcept {
    const double rounded = std::nearbyint(number);  // the default rounding mode is to nearest even
    // Written as a negated range test so that NaN, for which comparisons are false, is refused
    // too. For VT_UI1, 254.5 rounds to 254 and fits, while 255.5 rounds to 256 and overflows.
    if (!(rounded >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Integer>::max())))
        return DISP_E_OVERFLOW;
    out = static_cast<Integer>(rounded);
    return S_OK;
}

HRESULT convertNumeric(const VARIANT& source, VARTYPE vt, VARIANT& result) noexcept {
    const double number = numericValue(source);
    result.vt = vt;
    switch (vt) {
        case VT_I4:
            return toInteger(number, result.lVal);
        case VT_UI1:
            return toInteger(number, result.bVal);
        case VT_UI2:
            return toInteger(number, result.uiVal);
        case VT_R8:
            result.dblVal = number;
            return S_OK;
        case VT_BOOL:
            result.boolVal = number != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// A deep copy of a supported value into an uninitialised result.
HRESULT copyValue(const VARIANT& source, VARIANT& result) noexcept {
    // This copies the string or array pointer as well. The branches below replace it, even with
    // null on failure, so clearing result cannot free the source's data.
    result = source;
    if (source.vt == VT_BSTR && source.bstrVal != nullptr) {
        // The explicit length keeps embedded NULs.
        result.bstrVal = SysAllocStringLen(source.bstrVal, SysStringLen(source.bstrVal));
        if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if (source.vt == kByteArray && source.parray != nullptr) {
        return SafeArrayCopy(source.parray, &result.parray);
    }
    return S_OK;
}

}  // namespace

// Does not free what the value held; use VariantClear for a value that owns something.
void VariantInit(VARIANT* value) noexcept {
    if (value == nullptr) return;
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->dblVal = 0.0;
}

HRESULT VariantClear(VARIANT* value) noexcept {
    if (value == nullptr) return E_INVALIDARG;
    if (!supported(value->vt)) return DISP_E_BADVARTYPE;
    if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (value->vt == kByteArray) {
        // A locked array cannot be freed; the value is then left unchanged with its array.
        if (const HRESULT hr = SafeArrayDestroy(value->parray); FAILED(hr)) return hr;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) noexcept {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (destination == source) return S_OK;
    if (!supported(source->vt)) return DISP_E_BADVARTYPE;
    // If the copy fails after this, destination is left empty.
    if (const HRESULT hr = VariantClear(destination); FAILED(hr)) return hr;
    VARIANT copy;
    VariantInit(&copy);
    if (const HRESULT hr = copyValue(*source, copy); FAILED(hr)) return hr;
    *destination = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT, VARTYPE vt) noexcept {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (!supported(source->vt) || !supported(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr;
    if (source->vt == vt) {
        // The same type still needs a deep copy, and this also covers VT_EMPTY to VT_EMPTY.
        hr = copyValue(*source, result);
    } else if (numeric(source->vt) && numeric(vt) && vt != VT_EMPTY) {
        hr = convertNumeric(*source, vt, result);
    } else if (source->vt == VT_EMPTY && vt == VT_BSTR) {
        result.vt = VT_BSTR;
        result.bstrVal = SysAllocStringLen(nullptr, 0);
        hr = result.bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    } else {
        // Strings and arrays convert only to their own type.
        hr = DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Built aside first, so destination may be the source.
    if (hr = VariantClear(destination); FAILED(hr)) {
        // destination kept its value, so the finished result has no owner and must be freed here.
        VariantClear(&result);
        return hr;
    }
    *destination = result;
    return S_OK;
}

}  // namespace kel::com
