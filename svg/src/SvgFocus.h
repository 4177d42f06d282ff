#pragma once
// Focus: which elements can take it, moving it (focusout to the old focus, focusin to the new),
// the initial focus, navigation by the nav-* attributes with document order as the fallback,
// and the focus messages ACTIVATE_FOCUS, MOVE_FOCUS, SET_FOCUS_TEXT and GET_FOCUS_INFO.

#include <cstdint>

#include "SvgContext.h"
#include "SvgNode.h"

namespace kel::svg {

struct SvgWalkHooks;

struct SvgWalk;

// svgFocusMove results.
inline constexpr std::uint8_t kFocusMoved = 0;
inline constexpr std::uint8_t kFocusStays = 1;
inline constexpr std::uint8_t kFocusNotFocusable = 2;
inline constexpr std::uint8_t kFocusUnknownDirection = 3;
inline constexpr std::uint8_t kFocusUnchanged = 4;

bool svgNodeFocusable(SvgNode* element);
// Moves the focus to the element (null: the root, unless the host asked for no default focus);
// false when the element cannot take it.
bool svgFocusSet(SvgContext* context, SvgNode* element, SvgNode* part);
// Where key events go: the focus, else the root unless there is no default focus.
SvgNode* svgFocusTarget(SvgContext* context);
// The root's nav-next target when it can take the focus, else the first element that can.
SvgNode* svgFocusInitial(SvgContext* context);
std::uint8_t svgFocusMove(SvgContext* context, std::int32_t direction);
// Whether the focus highlight is drawn around the element: an element other than the root
// whose focusHighlight is not none, with a box.
bool svgFocusHighlighted(const SvgNode* element);
// Draws the focus highlight into the frame: a dotted frame of alternating black and white
// pixels on the edge of the focus's box, which holds the pixel around what the element drew.
void svgFocusHighlightDraw(SvgContext* context);
// Focus walk: records the element (and, for text, its descendants) among the candidates.
void svgFocusCandidates(SvgWalk* walk, SvgNode* element);

SvgStatus svgFocusMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgFocusRegisterHandlers(SvgHandlerTable* table);

// Draws the focus highlight after each frame.
bool svgFocusRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
