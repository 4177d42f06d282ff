/*
 * Implements one-dimensional byte arrays, each with its header and data in a single heap block. A
 * lock count in the header ties the calls together: accessing the data raises it, unaccessing
 * lowers it, and destroying refuses while it is above zero. Calls that use an existing array's
 * locks, bounds or data first check the header's shape and answer E_INVALIDARG if it does not fit.
 */
#include "com/SafeArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "com/Variant.h"

namespace kel::com {

using namespace kel::base;

namespace {

// Set in fFeatures of arrays made here (the one kind there is).
constexpr USHORT kFeatureVector = 0x0001;

bool validVector(const SAFEARRAY* array) noexcept {
    return array != nullptr && array->cDims == 1 && array->cbElements == 1 &&
           (array->fFeatures & kFeatureVector);
}

}  // namespace

// Returns null for an element type other than VT_UI1, a last index past the LONG range, or a
// failed allocation. A count of zero is valid and gives an array that must still be destroyed.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) noexcept {
    if (vt != VT_UI1) return nullptr;
    // The last index must be a LONG too.
    if (std::int64_t{lowerBound} + std::int64_t{count} - 1 > std::numeric_limits<LONG>::max()) return nullptr;
    // calloc zeroes the elements as well as the header; one free() later releases both.
    auto* block = static_cast<unsigned char*>(std::calloc(1, sizeof(SAFEARRAY) + std::size_t{count}));
    if (block == nullptr) return nullptr;
    auto* array = reinterpret_cast<SAFEARRAY*>(block);
    array->cDims = 1;
    array->fFeatures = kFeatureVector;
    array->cbElements = 1;
    array->cLocks = 0;
    array->pvData = block + sizeof(SAFEARRAY);
    array->rgsabound[0] = {count, lowerBound};
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) noexcept {
    if (array == nullptr) return S_OK;
    if (!validVector(array)) return E_INVALIDARG;
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    std::free(array);
    return S_OK;
}

// Each success must be matched by SafeArrayUnaccessData, or the array stays locked and cannot be
// destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) noexcept {
    if (data == nullptr) return E_POINTER;
    *data = nullptr;
    if (!validVector(array)) return E_INVALIDARG;
    if (array->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) noexcept {
    if (!validVector(array)) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) noexcept {
    return array == nullptr ? 0 : array->cDims;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) noexcept {
    if (bound == nullptr) return E_POINTER;
    if (!validVector(array)) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

// Lower bound 5 with 3 elements gives 5 + 3 - 1 = 7; with no elements it gives 4.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) noexcept {
    if (bound == nullptr) return E_POINTER;
    if (!validVector(array)) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    // One below the lower bound for an empty array; creation keeps it in range, except
    // for an empty array at the lowest bound, whose upper bound cannot be expressed.
    const std::int64_t upper = std::int64_t{array->rgsabound[0].lLbound} + array->rgsabound[0].cElements - 1;
    if (upper < std::numeric_limits<LONG>::min()) return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(upper);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) noexcept {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    if (!validVector(source)) return E_INVALIDARG;
    const SAFEARRAYBOUND bound = source->rgsabound[0];
    // The copy starts unlocked, whatever the source's lock count, and keeps the source's lower
    // bound.
    SAFEARRAY* result = SafeArrayCreateVector(VT_UI1, bound.lLbound, bound.cElements);
    if (result == nullptr) return E_OUTOFMEMORY;
    if (bound.cElements != 0) std::memcpy(result->pvData, source->pvData, bound.cElements);
    *copy = result;
    return S_OK;
}

}  // namespace kel::com
