/*
 * Owns one VARIANT and clears it on destruction. The factories start from an empty value, fill in
 * one type and return it; put() and release() carry ownership across plain VARIANT interfaces.
 * Moving goes through release(), which leaves the source empty, so a string or array has a single
 * owner.
 */
#include "com/ScopedVariant.h"

#include <cstring>
#include <new>

#include "com/Bstr.h"

namespace kel::com {

ScopedVariant::ScopedVariant() noexcept {
    VariantInit(&m_value);
}

ScopedVariant::~ScopedVariant() {
    VariantClear(&m_value);
}

ScopedVariant::ScopedVariant(ScopedVariant&& other) noexcept : m_value(other.release()) {}

ScopedVariant& ScopedVariant::operator=(ScopedVariant&& other) noexcept {
    // Without this test a self-move would clear the value and then take back an empty one.
    if (this != &other) {
        VariantClear(&m_value);
        m_value = other.release();
    }
    return *this;
}

ScopedVariant ScopedVariant::i4(LONG value) noexcept {
    ScopedVariant result;
    result.m_value.vt = VT_I4;
    result.m_value.lVal = value;
    return result;
}

ScopedVariant ScopedVariant::ui1(BYTE value) noexcept {
    ScopedVariant result;
    result.m_value.vt = VT_UI1;
    result.m_value.bVal = value;
    return result;
}

ScopedVariant ScopedVariant::ui2(USHORT value) noexcept {
    ScopedVariant result;
    result.m_value.vt = VT_UI2;
    result.m_value.uiVal = value;
    return result;
}

ScopedVariant ScopedVariant::r8(DOUBLE value) noexcept {
    ScopedVariant result;
    result.m_value.vt = VT_R8;
    result.m_value.dblVal = value;
    return result;
}

ScopedVariant ScopedVariant::boolean(bool value) noexcept {
    ScopedVariant result;
    result.m_value.vt = VT_BOOL;
    result.m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

ScopedVariant ScopedVariant::bstr(std::u16string_view text) {
    ScopedVariant result;
    // Allocation comes before the type tag: if it throws, result is still VT_EMPTY and its
    // destructor frees nothing.
    result.m_value.bstrVal = Bstr(text).release();
    result.m_value.vt = VT_BSTR;
    return result;
}

ScopedVariant ScopedVariant::utf8(std::string_view text) {
    ScopedVariant result;
    result.m_value.bstrVal = Bstr::fromUtf8(text).release();
    result.m_value.vt = VT_BSTR;
    return result;
}

ScopedVariant ScopedVariant::bytes(std::span<const std::uint8_t> bytes) {
    // The cast below must not cut the size short.
    if (bytes.size() > UINT32_MAX) throw std::bad_alloc();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (array == nullptr) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
    ScopedVariant result;
    result.m_value.vt = VT_ARRAY | VT_UI1;
    result.m_value.parray = array;
    return result;
}

// Takes over the value's string or array without copying; the caller must no longer clear it.
ScopedVariant ScopedVariant::adopt(const VARIANT& value) noexcept {
    ScopedVariant result;
    result.m_value = value;
    return result;
}

// Clears first, so a callee can write over the value without losing a string or array held before.
VARIANT* ScopedVariant::put() noexcept {
    VariantClear(&m_value);
    return &m_value;
}

VARIANT ScopedVariant::release() noexcept {
    VARIANT value = m_value;
    VariantInit(&m_value);
    return value;
}

}  // namespace kel::com
