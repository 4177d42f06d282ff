/*
 * Converts text one character at a time, so a string keeps its length both ways.
 */
#include "AnsiText.h"

namespace kel::dwafilters {

std::u16string widenAnsi(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    // Without the unsigned step a byte such as 0xE9 could be sign-extended to 0xFFE9 instead of
    // 0x00E9.
    for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

std::string narrowAnsi(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text) narrow += c <= 0xFF ? static_cast<char>(c) : '?';
    return narrow;
}

kel::com::HRESULT guidString(const kel::base::GUID& guid, kel::com::BSTR* out) {
    if (out == nullptr) return kel::base::E_POINTER;
    const std::u16string text = widenAnsi(kel::base::formatGuid(guid));
    *out = kel::com::SysAllocStringLen(text.data(), static_cast<kel::com::UINT>(text.size()));
    // A null BSTR here means the allocation failed.
    return *out != nullptr ? kel::base::S_OK : kel::base::E_OUTOFMEMORY;
}

}  // namespace kel::dwafilters
