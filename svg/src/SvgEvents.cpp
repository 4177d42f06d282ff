/*
 * Translates event names to numeric codes by a linear, case-sensitive scan of one constant table,
 * which is also handed out whole. Names may share a code, as focusin and DOMFocusIn share 0x1001,
 * so a code does not lead back to a single name.
 */
#include "SvgEvents.h"

#include <cstring>

namespace kel::svg {

namespace {

constexpr SvgEventType kEventTypes[] = {
    {0x1001, 0, 1, "DOMFocusIn"}, {0x1002, 0, 1, "DOMFocusOut"}, {0x1003, 0, 1, "DOMActivate"},
    {0x1001, 0, 1, "focusin"},    {0x1002, 0, 1, "focusout"},    {0x1003, 0, 1, "activate"},
    {0x2006, 1, 2, "click"},      {0x2001, 1, 2, "mousedown"},   {0x2002, 1, 2, "mouseup"},
    {0x2003, 1, 2, "mouseover"},  {0x2004, 1, 2, "mousemove"},   {0x2005, 1, 2, "mouseout"},
    {0x0101, 4, 1, "load"},       {0x0101, 4, 1, "SVGLoad"},     {0x1004, 3, 3, "textinput"},
    {0x1005, 5, 4, "keydown"},    {0x1006, 5, 4, "keyup"},       {0x8001, 0, 1, "beginEvent"},
    {0x8002, 0, 1, "endEvent"},   {0x8003, 0, 1, "repeatEvent"},
};

}  // namespace

const SvgEventType* svgEventTypes(std::size_t* count) {
    if (count != nullptr) *count = sizeof kEventTypes / sizeof kEventTypes[0];
    return kEventTypes;
}

std::uint16_t svgEventTypeFromName(const char* name, std::size_t length, std::uint8_t* interfaceKind) {
    if (name == nullptr) return 0;
    // "ev:click" is looked up as "click", while the four characters of "ev:x" are compared whole
    // and give 0.
    if (length > 4 && std::memcmp(name, "ev:", 3) == 0) {
        name += 3;
        length -= 3;
    }
    for (const SvgEventType& type : kEventTypes) {
        // Checking the length first keeps memcmp inside both strings, so name needs no terminator.
        if (std::strlen(type.name) == length && std::memcmp(type.name, name, length) == 0) {
            if (interfaceKind != nullptr) *interfaceKind = type.interfaceKind;
            return type.code;
        }
    }
    return 0;
}

}  // namespace kel::svg
