#pragma once
// An owned VARIANT, cleared when it goes. Made by the named factories, so a literal
// never picks an unexpected type.

#include <cstdint>
#include <span>
#include <string_view>

#include "com/Variant.h"

namespace kel::com {

class ScopedVariant {
public:
    ScopedVariant() noexcept;  // VT_EMPTY
    ~ScopedVariant();
    ScopedVariant(ScopedVariant&& other) noexcept;
    ScopedVariant& operator=(ScopedVariant&& other) noexcept;
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    static ScopedVariant i4(LONG value) noexcept;
    static ScopedVariant ui1(BYTE value) noexcept;
    static ScopedVariant ui2(USHORT value) noexcept;
    static ScopedVariant r8(DOUBLE value) noexcept;
    static ScopedVariant boolean(bool value) noexcept;
    // These throw std::bad_alloc when the string or array cannot be allocated.
    static ScopedVariant bstr(std::u16string_view text);
    static ScopedVariant utf8(std::string_view text);
    static ScopedVariant bytes(std::span<const std::uint8_t> bytes);
    // Takes over a VARIANT that the caller owns.
    static ScopedVariant adopt(const VARIANT& value) noexcept;

    VARTYPE type() const noexcept { return m_value.vt; }
    VARIANT* get() noexcept { return &m_value; }
    const VARIANT* get() const noexcept { return &m_value; }
    // For an out-parameter: clears the value and hands out the VARIANT.
    VARIANT* put() noexcept;
    // Hands the value to the caller; this one becomes VT_EMPTY.
    VARIANT release() noexcept;

private:
    VARIANT m_value;
};

}  // namespace kel::com
