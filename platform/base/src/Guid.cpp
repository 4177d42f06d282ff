/*
 * Turns a GUID into its braced text and gives it a hash, so that GUIDs can key unordered
 * containers.
 */
#include "base/Guid.h"

#include <cstdio>
#include <cstring>

namespace kel::base {

std::string formatGuid(const GUID& guid) {
    // 38 characters, made of 32 hex digits, 4 hyphens and 2 braces, plus the terminating NUL.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return std::string(text, 38);
}

}  // namespace kel::base

std::size_t std::hash<kel::base::GUID>::operator()(const kel::base::GUID& guid) const noexcept {
    std::uint64_t halves[2];
    static_assert(sizeof halves == sizeof guid);
    // Copied rather than cast, which would break the aliasing rules.
    std::memcpy(halves, &guid, sizeof guid);
    // 64-bit mix of both halves; GUIDs are already well spread, this only folds them.
    std::uint64_t h = halves[0] * 0x9E3779B97F4A7C15ull ^ (halves[1] + 0x7F4A7C159E3779B9ull);
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}
