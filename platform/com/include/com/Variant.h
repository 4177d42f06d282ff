#pragma once
// VARIANT: a tagged value of the Automation types the suite passes: empty, 32-bit
// integer, unsigned byte and 16-bit integer, double, boolean, BSTR and byte arrays.
// A VARIANT owns its BSTR or array; VariantClear frees them.

#include "com/SafeArray.h"
#include "com/Types.h"

namespace kel::com {

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        USHORT uiVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        SAFEARRAY* parray;  // with vt VT_ARRAY | VT_UI1
    };
};

// Sets an uninitialised VARIANT to VT_EMPTY.
void VariantInit(VARIANT* value) noexcept;
// Frees what the value owns and leaves it VT_EMPTY; DISP_E_BADVARTYPE (value untouched)
// for a type not listed above, DISP_E_ARRAYISLOCKED for an array being accessed.
HRESULT VariantClear(VARIANT* value) noexcept;
// Clears destination, then makes it a deep copy of source.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) noexcept;
// Converts source into destination (they may be the same VARIANT). Numbers and booleans
// convert among themselves (a double is rounded half to even; a value out of the
// target's range gives DISP_E_OVERFLOW; true is -1), VT_EMPTY becomes 0, false or an
// empty string, and a type converts to itself; anything else gives
// DISP_E_TYPEMISMATCH. On failure destination is left as it was. flags are unused.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt) noexcept;

}  // namespace kel::com
