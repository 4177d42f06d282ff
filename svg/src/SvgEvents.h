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
// DOM events of the pointer, keys and focus, and the engine's own pointer events.
inline constexpr std::uint16_t kSvgEventFocusIn = 0x1001;
inline constexpr std::uint16_t kSvgEventFocusOut = 0x1002;
inline constexpr std::uint16_t kSvgEventActivate = 0x1003;
inline constexpr std::uint16_t kSvgEventTextInput = 0x1004;
inline constexpr std::uint16_t kSvgEventKeyDown = 0x1005;
inline constexpr std::uint16_t kSvgEventKeyUp = 0x1006;
inline constexpr std::uint16_t kSvgEventMouseDown = 0x2001;
inline constexpr std::uint16_t kSvgEventMouseUp = 0x2002;
inline constexpr std::uint16_t kSvgEventMouseOver = 0x2003;
inline constexpr std::uint16_t kSvgEventMouseMove = 0x2004;
inline constexpr std::uint16_t kSvgEventMouseOut = 0x2005;
inline constexpr std::uint16_t kSvgEventClick = 0x2006;
inline constexpr std::uint16_t kSvgEventPointerQuery = 0x2007;
inline constexpr std::uint16_t kSvgEventHit = 0x2008;  // the element under a point and its link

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
