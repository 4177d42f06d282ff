#pragma once
// The render walk: the document drawn element by element in document order with the
// properties of each pushed on the way down and popped on the way up, either whole or only
// where something changed, and interruptible between elements (the host's render poll). Each
// element keeps its frame-space box so that a changed-area redraw visits only what meets the
// changed area. Also the render messages: RENDER, RENDER_CONTINUE, REPAINT, GET_VIEW, SET_VIEW.

#include <cstddef>
#include <cstdint>

#include "SvgContext.h"
#include "SvgFixed.h"
#include "SvgNode.h"
#include "SvgProperties.h"

namespace kel::svg {

// Walk results.
inline constexpr int kWalkDone = 1;
inline constexpr int kWalkInterrupted = 2;
inline constexpr int kWalkDoneUnpolled = 3;  // done after the poll asked to finish

// Walk modes.
inline constexpr std::uint8_t kWalkInterruptible = 0x04;
inline constexpr std::uint8_t kWalkChangedArea = 0x20;
inline constexpr std::uint8_t kWalkMeasure = 0x80;  // boxes only, nothing painted
// Query walks: nothing is drawn and no box or change mark is touched (SvgHit.h).
inline constexpr std::uint8_t kWalkHit = 0x02;
inline constexpr std::uint8_t kWalkFocus = 0x08;
inline constexpr std::uint8_t kWalkCheck = 0x40;
inline constexpr std::uint8_t kWalkQuery = kWalkHit | kWalkFocus | kWalkCheck;

struct SvgWalk {
    SvgStyleState style;
    SvgNode* root;
    SvgNode* next;  // the element entered next (the resume point)
    std::uint8_t mode;
    std::uint8_t active;
    std::uint8_t polling;
    std::uint8_t pollStopped;
    std::uint8_t resumed;    // interrupted at `next`
    std::uint8_t keepMarks;  // measuring only: the change marks stay for the next frame
    std::uint8_t retried;
    std::uint8_t drawnOnce;
    const SvgDocument* document;  // the document the boxes belong to
    std::uint16_t generation;
    const SvgNode* changedFrom;  // elements below this one count as changed
    SvgFixed clip[4];            // the area drawn (changed-area mode), 16.16 frame pixels
    SvgFixed dirty[4];           // gathered by the measuring walk
    // The pass's grafted use targets and narrowed clips, innermost first (SvgUse.h, SvgClip.h).
    struct SvgUseEntry* instances;
    std::uint32_t instanceCount;
    // The last pass drew use instances: a changed element may show in several places, which the
    // elements' single boxes cannot follow, so the next frame is drawn whole.
    std::uint8_t drewInstances;
    struct SvgClipEntry* clips;
    struct SvgWalkQuery* query;  // the results of a query walk
};

// What the features do at the walk's elements, filled once at start-up. By element kind:
// `enter` runs once the element's properties are pushed (a use grafts its instance), `leave`
// before they are popped, and `draw` draws the kinds the drawing core leaves to a feature (text,
// foreign objects). Around every element of any kind, `enterAny` runs before its kind's enter
// and `leaveAny` after its kind's leave (clip paths). `passEnd` forgets, in the order added,
// what enter left behind when a pass ends or is dropped.
using SvgWalkElementHook = bool (*)(SvgWalk* walk, SvgNode* element);
using SvgWalkLeaveHook = void (*)(SvgWalk* walk, SvgNode* element);
inline constexpr std::size_t kSvgWalkPassEnds = 4;
struct SvgWalkHooks {
    SvgWalkElementHook enter[256];  // by SvgNode::kind
    SvgWalkLeaveHook leave[256];
    SvgWalkElementHook draw[256];
    SvgWalkElementHook enterAny;
    SvgWalkLeaveHook leaveAny;
    void (*passEnd[kSvgWalkPassEnds])(SvgWalk* walk);
    std::size_t passEndCount;
    // Query walks (SvgHit.h): the visit of an element instead of its drawing, the parts of a
    // shape or text that a hit test counts, and the hit test of a picture.
    SvgWalkElementHook queryVisit;
    void (*hitSelectParts)(SvgStyleState* style);
    void (*hitPicture)(SvgStyleState* style, SvgNode* element);
    // An element whose content waits for its external resources: its children are not visited.
    bool (*waiting)(const SvgNode* element);
    // After each finished frame (the focus highlight).
    void (*frameDrawn)(SvgContext* context);
    // Draws the frame in text-order mode instead of the walk.
    SvgStatus (*textOrderRender)(SvgContext* context, const SvgRenderRect* rectangle);
};
// False for a kind out of range or a hook given already, and for a full list.
bool svgWalkAddEnter(SvgWalkHooks* hooks, std::uint8_t kind, SvgWalkElementHook enter,
                     SvgWalkLeaveHook leave);
bool svgWalkAddDraw(SvgWalkHooks* hooks, std::uint8_t kind, SvgWalkElementHook draw);
bool svgWalkAddPassEnd(SvgWalkHooks* hooks, void (*passEnd)(SvgWalk* walk));
// Makes `hooks` the walk's; done once at start-up, before any document is drawn.
void svgWalkHooksInstall(const SvgWalkHooks* hooks);

// Whether the element is drawn: not hidden by `display`, a failed condition or its kind.
bool svgNodeDrawable(const SvgNode* node);

// Runs the walk from its resume point: kWalkDone, kWalkInterrupted or kWalkDoneUnpolled.
int svgWalkRun(SvgContext* context, SvgWalk* walk);
// Draws one element with the current properties; records its frame box in element->box.
void svgDrawNode(SvgWalk* walk, SvgNode* element);
// The union of the user-space boxes of the element's drawable content (x0, y0, x1, y1), as its
// ancestors' properties place it; false when nothing is drawn or a transform overflowed.
bool svgNodeBox(SvgContext* context, SvgNode* element, SvgFixed box[4]);
// Marks the element changed, its ancestors as holding a change and the document for redraw.
void svgNodeInvalidate(SvgNode* element);
// The root's box in frame pixels (left, top, right, bottom); false when it is empty.
bool svgRootPaintArea(SvgContext* context, std::int32_t area[4]);
// The user-space box (x0, y0, x1, y1) of a shape element's geometry with the current properties;
// false for an element that is no shape or has no geometry.
bool svgShapeBounds(SvgStyleState* style, SvgNode* element, SvgFixed box[4]);
// Intersects box with other (both left, top, right, bottom); an empty result has left > right.
void svgBoxIntersect(SvgFixed box[4], const SvgFixed other[4]);

// The render driver: a fresh frame (all of it, the given rectangle, or what changed) or the
// continuation of an interrupted one; finish makes it run to the end.
SvgStatus svgRenderRun(SvgContext* context, const SvgRenderRect* rectangle, bool finish);
void svgViewRepaint(SvgContext* context);
void svgViewClip(SvgContext* context);
void svgFrameClear(SvgContext* context);
// Forgets the walk and its boxes (the document is going away).
void svgWalkForget(SvgContext* context);
void svgWalkDestroy(SvgContext* context);

// Handlers of RENDER, RENDER_CONTINUE, REPAINT, GET_VIEW and SET_VIEW.
SvgStatus svgRenderMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgRenderRegisterHandlers(SvgHandlerTable* table);

}  // namespace kel::svg
