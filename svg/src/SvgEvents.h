#pragma once
// Event types: the table of named DOM and timing events with their codes and interface
// kinds, and the lookup from a name.

#include <cstddef>
#include <cstdint>

namespace kel::svg {

// Engine-internal event types of the timed elements.
inline constexpr std::uint16_t kSvgEventBeginInternal = 0x8004;
inline constexpr std::uint16_t kSvgEventEndInternal = 0x8005;
inline constexpr std::uint16_t kSvgEventRepeatInternal = 0x8006;
inline constexpr std::uint16_t kSvgEventAccessKey = 0x8007;
inline constexpr std::uint16_t kSvgEventAnimationValue = 0x8008;
inline constexpr std::uint16_t kSvgEventBegin = 0x8001;
inline constexpr std::uint16_t kSvgEventEnd = 0x8002;
inline constexpr std::uint16_t kSvgEventRepeat = 0x8003;

struct SvgEventType {
    std::uint16_t code;
    std::uint8_t interfaceKind;
    std::uint8_t detailKind;
    const char* name;
};

// The table in lookup order.
const SvgEventType* svgEventTypes(std::size_t* count);
// The code of a named event type (a leading "ev:" skipped when the name is longer than four
// characters), and its interface kind; 0 when the name is not in the table.
std::uint16_t svgEventTypeFromName(const char* name, std::size_t length, std::uint8_t* interfaceKind);

}  // namespace kel::svg
