#pragma once
// 128-bit identifiers of classes and interfaces, in the Data1-Data4 layout, with
// the braced text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kel::base {

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr std::strong_ordering operator<=>(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};

namespace detail {
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace detail

// Parses the braced 38-character form, hex digits in either case. Any other text
// (no braces, wrong length, misplaced dashes, non-hex digits) gives no value.
constexpr std::optional<GUID> parseGuid(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::uint8_t bytes[16] = {};
    std::size_t byte = 0;
    for (std::size_t i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = detail::hexDigit(text[i]);
        int low = detail::hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    GUID guid{};
    guid.Data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                 std::uint32_t{bytes[2]} << 8 | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
    return guid;
}

// A constant from its text, checked at compile time:
//   inline constexpr CLSID kClsidParser = makeGuid("{329A4541-808F-42DE-A5F6-DBF11304227D}");
consteval GUID makeGuid(std::string_view text) {
    auto guid = parseGuid(text);
    if (!guid) throw std::invalid_argument("malformed GUID constant");
    return *guid;
}

// The braced form in upper case.
std::string formatGuid(const GUID& guid);

}  // namespace kel::base

template <>
struct std::hash<kel::base::GUID> {
    std::size_t operator()(const kel::base::GUID& guid) const noexcept;
};
