#pragma once
// SAFEARRAY: the suite only passes one-dimensional arrays of bytes (VT_UI1) in VARIANTs.
// The header and the elements are one block from the C allocator.

#include "com/Types.h"

namespace kel::com {

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// A zeroed vector of count elements indexed from lowerBound. Null for an element type
// other than VT_UI1, for bounds beyond the 32-bit index range, or when memory runs out.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) noexcept;
// DISP_E_ARRAYISLOCKED while the data is accessed; null is accepted.
HRESULT SafeArrayDestroy(SAFEARRAY* array) noexcept;
// Locks the array and gives its elements; every access is ended by one unaccess.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) noexcept;
HRESULT SafeArrayUnaccessData(SAFEARRAY* array) noexcept;
UINT SafeArrayGetDim(SAFEARRAY* array) noexcept;
// dimension counts from 1; DISP_E_BADINDEX for any other than 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) noexcept;
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) noexcept;
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) noexcept;

}  // namespace kel::com
