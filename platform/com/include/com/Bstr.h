#pragma once
// BSTR: UTF-16 text preceded by its length in bytes (32 bits) and followed by a NUL
// that the length does not count. It may hold NULs of its own. A null BSTR is the
// empty string. The memory comes from the C allocator, so any module may free it.

#include <string>
#include <string_view>

#include "com/Types.h"

namespace kel::com {

// A copy of the NUL-terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(const OLECHAR* text) noexcept;
// length characters copied from text, or zeros when text is null; null when memory
// runs out or the byte length would not fit in 32 bits.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept;
void SysFreeString(BSTR text) noexcept;
UINT SysStringLen(BSTR text) noexcept;
UINT SysStringByteLen(BSTR text) noexcept;

// The characters of text (empty for null).
std::u16string_view bstrView(BSTR text) noexcept;

// An owned BSTR.
class Bstr {
public:
    Bstr() noexcept = default;
    // Throws std::bad_alloc when the string cannot be allocated.
    explicit Bstr(std::u16string_view text);
    static Bstr fromUtf8(std::string_view text);
    // Takes over a BSTR that the caller owns.
    static Bstr adopt(BSTR text) noexcept;
    ~Bstr();
    Bstr(Bstr&& other) noexcept;
    Bstr& operator=(Bstr&& other) noexcept;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const noexcept { return m_text; }
    // For an out-parameter: frees the current string and hands out the slot.
    BSTR* put() noexcept;
    // Hands the string to the caller.
    BSTR release() noexcept;
    std::u16string_view view() const noexcept { return bstrView(m_text); }
    std::string toUtf8() const;

private:
    BSTR m_text = nullptr;
};

}  // namespace kel::com
