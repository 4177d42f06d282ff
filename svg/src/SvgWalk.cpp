/*
 * Draws the document tree, measures it and serves queries with one iterative walk, svgWalkRun,
 * which can stop between elements and go on later. svgRenderRun starts or resumes a frame:
 * startFrame chooses the clip, if need be after a measuring pass that turns change marks into a
 * dirty area, and finishFrame closes it. Entering an element pushes its properties, and leaveNode
 * pops them and passes its box to the parent. The walk's state stays in the context between calls,
 * and the boxes kept in the nodes tell the next frame what to redraw.
 */
#include "SvgWalk.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgContainers.h"
#include "SvgGradient.h"
#include "SvgKeywords.h"
#include "SvgPaint.h"
#include "SvgPath.h"
#include "SvgPicture.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

// The features' element hooks (SvgWalkHooks), set once at start-up.
SvgWalkHooks gHooks{};

// Runs in prime before the style is reset, and again when a frame is finished or forgotten, so a
// pass-end hook can be called with nothing left to close.
void endPass(SvgWalk* walk) {
    for (std::size_t i = 0; i < gHooks.passEndCount; ++i) gHooks.passEnd[i](walk);
}

void selectHitParts(SvgStyleState* style) {
    if (gHooks.hitSelectParts != nullptr) gHooks.hitSelectParts(style);
}

// svgDrawNode calls this for named element kinds, so the index lies inside the table. A kind
// without a hook draws nothing.
void drawByFeature(SvgWalk* walk, SvgNode* node) {
    if (const SvgWalkElementHook draw = gHooks.draw[node->kind]) draw(walk, node);
}

using PollFunction = int (*)(void*);

// The low edges lie above the high ones, which is what isEmpty tests; the first box united then
// replaces all four.
void emptyBox(SvgFixed box[4]) {
    box[0] = box[1] = kBoxEmptyLow;
    box[2] = box[3] = kBoxEmptyHigh;
}

bool isEmpty(const SvgFixed box[4]) {
    return box[0] > box[2] || box[1] > box[3];
}

void unite(SvgFixed box[4], const SvgFixed other[4]) {
    // A box that is empty on one axis could still stretch the other, so it is skipped whole.
    if (isEmpty(other)) return;
    if (other[0] < box[0]) box[0] = other[0];
    if (other[1] < box[1]) box[1] = other[1];
    if (other[2] > box[2]) box[2] = other[2];
    if (other[3] > box[3]) box[3] = other[3];
}

// Whether a frame box meets a clip of whole pixels (a pixel column c lies at c to c + 1).
bool meets(const SvgFixed box[4], const SvgFixed clip[4]) {
    if (isEmpty(box) || isEmpty(clip)) return false;
    // The last clip pixel counts up to its far side: with clip[2] at 9.0 a box starting at 9.5
    // meets it and one starting at 10.0 does not. The sum is taken in 64 bits so that it cannot
    // overflow.
    return box[2] >= clip[0] && box[0] < std::int64_t{clip[2]} + kFixOne && box[3] >= clip[1] &&
           box[1] < std::int64_t{clip[3]} + kFixOne;
}

// The kind is tested before it indexes kSvgElementDisplaySlot. Table values from kSvgDisplayHidden
// up mark kinds that are not drawn; a lower value is the index of the display slot, and an element
// whose slot is absent or unset counts as shown.
bool drawable(const SvgNode* node) {
    if (node->kind >= kSvgElementCount || (node->flags & (kNodeNotDrawable | kNodeFailedCondition)))
        return false;
    const std::uint8_t display = kSvgElementDisplaySlot[node->kind];
    if (display >= kSvgDisplayHidden) return false;
    if (display < node->slotCount && svgNodeSlotIsSet(node, &node->slots()[display]) &&
        static_cast<std::uint32_t>(node->slots()[display]) == SVG_VALUE_NONE)
        return false;
    return true;
}

bool hasChildrenToVisit(const SvgNode* node) {
    // An element that requires its external resources shows nothing of its content until
    // they have arrived.
    return node->firstChild != nullptr && node->kind != kSvgElementText &&
           node->kind != kSvgElementTextArea && !(gHooks.waiting != nullptr && gHooks.waiting(node));
}

// A switch draws its first child whose conditions hold.
SvgNode* firstVisited(SvgNode* node) {
    // Display is not looked at here: a chosen child with display none draws nothing, and no other
    // child takes its place.
    if (node->kind != kSvgElementSwitch) return node->firstChild;
    for (SvgNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
        if (child->kind != kSvgTextKind && child->kind < kSvgElementCount &&
            !(child->flags & kNodeFailedCondition))
            return child;
    return nullptr;
}

// Hides the siblings of a switch's chosen child, so the walk climbs straight from it to the
// switch.
SvgNode* nextSibling(const SvgNode* node) {
    if (node->parent != nullptr && node->parent->kind == kSvgElementSwitch) return nullptr;
    return node->nextSibling;
}

// Reads a slot as a raw word. Absent, unset and pointer slots all give 0, so a caller for which 0
// is a real value has to ask for `given`.
std::uint32_t numberOf(SvgNode* node, std::uint8_t code, bool* given = nullptr) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    const bool set = slot != nullptr && svgNodeSlotIsSet(node, slot) && !svgNodeSlotIsPointer(node, slot);
    if (given != nullptr) *given = set;
    return set ? static_cast<std::uint32_t>(*slot) : 0;
}

const void* pointerOf(SvgNode* node, std::uint8_t code) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    if (slot == nullptr || !svgNodeSlotIsPointer(node, slot)) return nullptr;
    return reinterpret_cast<const void*>(*slot);
}

// True for a marked element and, through changedFrom, for what is visited below it, since a change
// to an element can move its whole content.
bool changed(const SvgWalk* walk, const SvgNode* node) {
    return walk->changedFrom != nullptr || (node->flags & kNodeChanged);
}

// The old box must join the dirty area before it is emptied for this pass to fill again; in a
// measuring walk leaveNode adds the new one, so an element moved from x 10 to x 50 dirties both
// places. changedFrom keeps the outermost changed element, and a marked descendant does not
// replace it.
void enterBoxes(SvgWalk* walk, SvgNode* node) {
    if (walk->changedFrom == nullptr && (node->flags & kNodeChanged)) walk->changedFrom = node;
    if (changed(walk, node)) unite(walk->dirty, node->box);
    emptyBox(node->box);
}

// Undoes what entering did. The hooks run first, while the element's properties are still pushed.
void leaveNode(SvgWalk* walk, SvgNode* node) {
    if (const SvgWalkLeaveHook leave = gHooks.leave[node->kind]) leave(walk, node);
    if (gHooks.leaveAny != nullptr) gHooks.leaveAny(walk, node);
    svgPopProperties(&walk->style);
    // The children have been left by now, so the box covers the subtree, which lets svgWalkRun
    // skip all of it with one test. Changed-area and query walks leave boxes and marks as they
    // are.
    if (!(walk->mode & (kWalkChangedArea | kWalkQuery))) {
        if ((walk->mode & kWalkMeasure) && changed(walk, node)) unite(walk->dirty, node->box);
        // The walk's root keeps its box to itself: svgNodeBox walks a subtree and does not save
        // the parent's box.
        if (node != walk->root && node->parent != nullptr && node->parent->kind < kSvgDocumentKind)
            unite(node->parent->box, node->box);
        if (walk->changedFrom == node) walk->changedFrom = nullptr;
        if (!walk->keepMarks)
            node->flags &= static_cast<std::uint16_t>(~(kNodeChanged | kNodeContainsChange));
    }
}

// 0 goes on, 1 interrupts, and 2 goes on without asking again during this walk. Having no poll
// function counts as 0.
std::uint32_t pollAnswer(SvgContext* context) {
    auto poll = reinterpret_cast<PollFunction>(context->renderPoll.function);
    return poll != nullptr ? static_cast<std::uint32_t>(poll(context->renderPoll.user)) : 0;
}

}  // namespace

// Boxes that do not overlap leave a low edge above a high one, so the result has to be tested with
// isEmpty before use.
void svgBoxIntersect(SvgFixed box[4], const SvgFixed other[4]) {
    if (other[0] > box[0]) box[0] = other[0];
    if (other[1] > box[1]) box[1] = other[1];
    if (other[2] < box[2]) box[2] = other[2];
    if (other[3] < box[3]) box[3] = other[3];
}

namespace {

// viewport-fill of an svg element: its viewport (the whole frame for the root) painted before
// its content, in the coordinates around it.
void drawViewportFill(SvgWalk* walk, SvgNode* node) {
    SvgStyleState* style = &walk->style;
    SvgRenderer* renderer = style->renderer;
    bool given = false;
    std::uint32_t paint = numberOf(node, kSvgAttrViewportFill, &given);
    // A word with one of its top four bits set is not a plain colour. Of the values caught here
    // kPaintValueCurrent goes on, as the current colour; the others paint nothing.
    if (!given || paint == kPaintValueNone || paint == kPaintValueInherit || (paint & 0xF0000000u) != 0) {
        if (paint != kPaintValueCurrent || !given) return;
        paint = style->current.currentColour;
    }
    bool opacityGiven = false;
    const std::uint32_t opacity = numberOf(node, kSvgAttrViewportFillOpacity, &opacityGiven);
    const SvgMatrix inside = renderer->transform;
    const bool root = node->parent != nullptr && node->parent->kind == kSvgDocumentKind;
    SvgFixed x = 0, y = 0, w = 0, h = 0;
    // The root is filled in frame pixels, so the view does not shift or scale its background.
    if (root) {
        svgMatrixIdentity(&renderer->transform);
        w = SvgFixed{renderer->surface->width} << 16;
        h = SvgFixed{renderer->surface->height} << 16;
    } else {
        // This element's properties are already pushed, so the transform and viewport around it
        // come from what the push saved. A missing width or height takes the outer viewport's.
        renderer->transform = style->top->savedTransform;
        const SvgStyle& outer = style->top->saved;
        x = svgLengthValue(style, numberOf(node, kSvgAttrX), 0);
        y = svgLengthValue(style, numberOf(node, kSvgAttrY), 1);
        bool hasW = false, hasH = false;
        w = svgLengthValue(style, numberOf(node, kSvgAttrWidth, &hasW), 0);
        h = svgLengthValue(style, numberOf(node, kSvgAttrHeight, &hasH), 1);
        if (!hasW) w = outer.viewport[0];
        if (!hasH) h = outer.viewport[1];
    }
    svgRendererSetFillColour(renderer, 0xFF000000u | (paint & 0xFFFFFF));
    svgRendererSetFillPaint(renderer, 2);
    svgRendererSetStrokePaint(renderer, 0);
    renderer->fillOpacity = static_cast<std::uint8_t>(opacityGiven ? (opacity > 255 ? 255 : opacity) : 255);
    renderer->evenOdd = 0;
    svgDrawRect(renderer, x, y, w, h);
    // The content is drawn next and needs the element's own transform back.
    renderer->transform = inside;
}

}  // namespace

bool svgNodeDrawable(const SvgNode* node) {
    return drawable(node);
}

namespace {

// The outline of a shape element with the current properties (the renderer decides whether it is
// painted, measured or only bounded).
void drawShape(SvgStyleState* style, SvgNode* node) {
    SvgRenderer* renderer = style->renderer;
    // The axis tells svgLengthValue which way a length runs: 0 across, 1 down, and 2 for a
    // circle's radius, which has no direction.
    auto length = [&](std::uint8_t code, int axis, bool* given = nullptr) {
        return svgLengthValue(style, numberOf(node, code, given), axis);
    };
    switch (node->kind) {
        case kSvgElementRect: {
            const SvgFixed w = length(kSvgAttrWidth, 0), h = length(kSvgAttrHeight, 1);
            bool hasRx = false, hasRy = false;
            SvgFixed rx = length(kSvgAttrRx, 0, &hasRx), ry = length(kSvgAttrRy, 1, &hasRy);
            // An absent radius takes the other one's resolved value: rx 5 alone gives ry 5. With
            // neither given both are 0.
            if (!hasRx) rx = ry;
            if (!hasRy) ry = rx;
            if (w > 0 && h > 0)
                svgDrawRoundRect(renderer, length(kSvgAttrX, 0), length(kSvgAttrY, 1), w, h, rx < 0 ? 0 : rx,
                                 ry < 0 ? 0 : ry);
            break;
        }
        case kSvgElementCircle: {
            const SvgFixed r = length(kSvgAttrR, 2);
            if (r > 0) svgDrawCircle(renderer, length(kSvgAttrCx, 0), length(kSvgAttrCy, 1), r);
            break;
        }
        case kSvgElementEllipse: {
            const SvgFixed rx = length(kSvgAttrRx, 0), ry = length(kSvgAttrRy, 1);
            if (rx > 0 && ry > 0)
                svgDrawEllipse(renderer, length(kSvgAttrCx, 0), length(kSvgAttrCy, 1), rx, ry);
            break;
        }
        case kSvgElementLine:
            svgDrawLine(renderer, length(kSvgAttrX1, 0), length(kSvgAttrY1, 1), length(kSvgAttrX2, 0),
                        length(kSvgAttrY2, 1));
            break;
        case kSvgElementPath:
            if (const auto* path = static_cast<const SvgPath*>(pointerOf(node, kSvgAttrD)))
                svgDrawPath(renderer, path);
            break;
        case kSvgElementPolygon:
        case kSvgElementPolyline: {
            const auto* list = static_cast<const SvgArray*>(pointerOf(node, kSvgAttrPoints));
            if (list == nullptr || list->length < 2) break;
            // An odd number left at the end is ignored: 7 numbers make 3 points.
            const std::uint32_t count = list->length / 2;
            auto* points = static_cast<SvgFixed*>(
                svgArenaAlloc(renderer->arena, static_cast<std::int64_t>(count) * 2 * sizeof(SvgFixed)));
            // Without memory this shape is left out and the walk goes on.
            if (points == nullptr) break;
            for (std::uint32_t i = 0; i < count * 2; ++i) {
                std::uint32_t v;
                std::memcpy(&v, svgArrayAt(list, i), sizeof v);
                // Even entries are x and odd ones y, so each is resolved along its own axis.
                points[i] = svgLengthValue(style, v, i % 2);
            }
            svgDrawPolygon(renderer, points, count, node->kind == kSvgElementPolygon);
            svgArenaFree(renderer->arena, points);
            break;
        }
        default:
            break;
    }
}

// Must list the kinds drawShape handles: svgDrawNode and svgShapeBounds turn back here for a kind
// that is missing.
bool isShape(const SvgNode* node) {
    switch (node->kind) {
        case kSvgElementRect:
        case kSvgElementCircle:
        case kSvgElementEllipse:
        case kSvgElementLine:
        case kSvgElementPath:
        case kSvgElementPolygon:
        case kSvgElementPolyline:
            return true;
        default:
            return false;
    }
}

// The picture of an image element, fitted into its viewport by preserveAspectRatio.
void drawImage(SvgStyleState* style, SvgNode* node) {
    SvgRenderer* renderer = style->renderer;
    const SvgSurface* picture = svgImagePicture(node);
    if (picture == nullptr || !style->current.visible) return;
    // A picture is not a fill: fill-opacity does not reach it.
    renderer->fillOpacity = 255;
    const SvgFixed x = svgLengthValue(style, numberOf(node, kSvgAttrX), 0);
    const SvgFixed y = svgLengthValue(style, numberOf(node, kSvgAttrY), 1);
    const SvgFixed w = svgLengthValue(style, numberOf(node, kSvgAttrWidth), 0);
    const SvgFixed h = svgLengthValue(style, numberOf(node, kSvgAttrHeight), 1);
    // An absent width or height reads as 0, so the image is not drawn.
    if (w <= 0 || h <= 0) return;
    bool given = false;
    const std::uint32_t align = numberOf(node, kSvgAttrPreserveAspectRatio, &given);
    const SvgMatrix saved = renderer->transform;
    const SvgFixed pw = SvgFixed{picture->width} << 16, ph = SvgFixed{picture->height} << 16;
    // The picture's pixels form a view box starting at 0, 0. Without the attribute the alignment
    // is 21, which is 1 + 4 + 16: middle in x, middle in y, meet. A picture of 100 by 50 in a
    // viewport of 200 by 200 is then doubled and sits 50 below the top.
    svgRendererApplyViewBox(renderer, x, y, w, h, 0, 0, pw, ph, given ? align : 21);
    const std::uint8_t sampling =
        numberOf(node, kSvgAttrImageRendering) == kSvgValueMap[kSvgValueOptimizeSpeed] ? kSampleNearest
                                                                                       : kSampleBilinear;
    svgDrawImage(renderer, picture, 0, 0, pw, ph, sampling);
    renderer->transform = saved;
}

}  // namespace

// Runs the same drawShape as painting, with the renderer switched to collecting bounds, so both
// use one outline. Lengths resolve with the properties current in `style`, which the caller must
// have pushed. False with `box` untouched when the element is not a shape, and false with an empty
// box when there is no outline, as for a rect of width 0.
bool svgShapeBounds(SvgStyleState* style, SvgNode* element, SvgFixed box[4]) {
    if (!isShape(element)) return false;
    SvgRenderer* renderer = style->renderer;
    const std::uint8_t collect = renderer->collectBounds, want = renderer->wantDeviceBox;
    renderer->collectBounds = 1;
    renderer->wantDeviceBox = 0;
    renderer->bounds[0] = renderer->bounds[1] = kBoxEmptyLow;
    renderer->bounds[2] = renderer->bounds[3] = kBoxEmptyHigh;
    drawShape(style, element);
    renderer->collectBounds = collect;
    renderer->wantDeviceBox = want;
    for (int i = 0; i < 4; ++i) box[i] = renderer->bounds[i];
    return box[0] <= box[2] && box[1] <= box[3];
}

// Draws one element without its children and adds what it covered to node->box. A kind that has
// nothing of its own to draw returns at once; its box comes from its children through leaveNode.
void svgDrawNode(SvgWalk* walk, SvgNode* node) {
    SvgStyleState* style = &walk->style;
    SvgRenderer* renderer = style->renderer;
    const bool text = node->kind == kSvgElementText || node->kind == kSvgElementTextArea;
    const bool picture = node->kind == kSvgElementImage || node->kind == kSvgElementVideo;
    const bool foreign = node->kind == kSvgElementForeignObject;
    if (!isShape(node) && !text && node->kind != kSvgElementSvg && !picture && !foreign) return;
    svgStyleInstall(style);
    renderer->wantDeviceBox = 1;
    // A measuring walk makes the same drawing calls with boxOnly set, so its boxes come from the
    // same outlines as those of a painted frame.
    renderer->boxOnly = (walk->mode & kWalkMeasure) ? 1 : 0;
    renderer->shapeBox = SvgBox{kBoxEmptyLow, kBoxEmptyLow, kBoxEmptyHigh, kBoxEmptyHigh, 0};
    // A hit test draws the parts its pointer-events count, with no paint (SvgHit.h).
    const bool hit = renderer->hitTest != 0;
    if (node->kind == kSvgElementSvg) {
        // drawViewportFill reads the state that the push saved at style->top, hence the null test.
        if (style->top != nullptr && !hit) drawViewportFill(walk, node);
    } else if (picture) {
        if (!hit)
            drawImage(style, node);
        else if (gHooks.hitPicture != nullptr)
            gHooks.hitPicture(style, node);
    } else if (foreign) {
        // The host draws its content; hit tests do not reach into it.
        if (!hit) drawByFeature(walk, node);
    } else if (text) {
        if (hit) selectHitParts(style);
        drawByFeature(walk, node);
    } else {
        if (hit)
            selectHitParts(style);
        else
            svgPaintServersInstall(style, node);
        drawShape(style, node);
        // Comes after the outline, which may still use the paints installed above. It also runs
        // after a hit test, for which none were installed.
        svgGradientRelease(renderer);
    }
    renderer->wantDeviceBox = 0;
    renderer->boxOnly = 0;
    const SvgBox& shape = renderer->shapeBox;
    if (!(walk->mode & kWalkQuery) && shape.x0 != kBoxEmptyLow && shape.x0 <= shape.x1) {
        // One pixel more all round: anti-aliased edges and hairlines reach past the outline.
        auto grow = [](SvgFixed v, SvgFixed d) {
            // Summed in 64 bits and clamped, so a box at the edge of the range does not wrap round
            // to the other side.
            const std::int64_t r = std::int64_t{v} + d;
            return r > kFixLargest ? kFixLargest : r < -kFixLargest ? -kFixLargest : static_cast<SvgFixed>(r);
        };
        const SvgFixed box[4] = {grow(shape.x0, -kFixOne), grow(shape.y0, -kFixOne), grow(shape.x1, kFixOne),
                                 grow(shape.y1, kFixOne)};
        unite(node->box, box);
    }
}

// Visits the tree depth first without recursion: its place is one node pointer plus the property
// stack, so it can return at an element and be called again. It goes down by firstVisited, across
// by nextSibling and up by parent, and leaves an element once its content is done.
int svgWalkRun(SvgContext* context, SvgWalk* walk) {
    SvgNode* node = walk->next;
    const bool changedArea = (walk->mode & kWalkChangedArea) != 0;
    const bool query = (walk->mode & kWalkQuery) != 0;
    // The element a walk resumes at was asked about already: it is entered without asking
    // again, so that a host interrupting at every element still sees the walk advance.
    bool ask = !walk->resumed;
    walk->resumed = 0;
    while (node != nullptr) {
        if (ask && walk->polling && (walk->mode & kWalkInterruptible)) {
            const std::uint32_t answer = pollAnswer(context);
            if (answer == 1) {
                // Nothing of `node` has been entered yet, so the next call can begin with it.
                walk->next = node;
                walk->resumed = 1;
                return kWalkInterrupted;
            }
            // The walk still runs to its end, but reports kWalkDoneUnpolled there.
            if (answer == 2) {
                walk->polling = 0;
                walk->pollStopped = 1;
            }
        }
        ask = true;
        bool entered = false;
        const bool shown = drawable(node);
        if (!shown && !changedArea && !query) {
            // Gone from the drawing: what it covered is redrawn.
            if (changed(walk, node)) unite(walk->dirty, node->box);
            // The children are not visited, but the box included theirs, so the whole subtree's
            // area has been counted.
            emptyBox(node->box);
        }
        // A changed-area walk skips a subtree whose box misses the clip, relying on the boxes the
        // measuring walk has just refreshed. The other modes go by drawable alone.
        if (shown && (query || !changedArea || meets(node->box, walk->clip))) {
            if (!changedArea && !query) enterBoxes(walk, node);
            // When the push fails, `entered` stays false: the element's content is skipped, and
            // leaveNode is not called to pop what was not pushed.
            if (svgPushProperties(&walk->style, node) == 0) {
                entered = true;
                if (gHooks.enterAny != nullptr) gHooks.enterAny(walk, node);
                if (const SvgWalkElementHook enter = gHooks.enter[node->kind]) enter(walk, node);
                bool children = true;
                if (query)
                    children = gHooks.queryVisit == nullptr || gHooks.queryVisit(walk, node);
                else
                    svgDrawNode(walk, node);
                // After an overflow the walk no longer descends, but the climb still leaves the
                // open elements, so the property stack unwinds.
                if (children && !(walk->style.renderer->flags & kRendererOverflow) &&
                    hasChildrenToVisit(node)) {
                    // Going on with the child keeps this element open until the climb returns to
                    // it. A switch with no child to show falls through and is left at once.
                    if (SvgNode* child = firstVisited(node)) {
                        node = child;
                        continue;
                    }
                }
            }
        }
        // The element is finished: leave it, then climb to the next one to enter.
        if (entered) leaveNode(walk, node);
        for (;;) {
            // The root is tested before its siblings are looked at, which keeps the walk of a
            // subtree inside it.
            if (node == walk->root) {
                node = nullptr;
                break;
            }
            if (SvgNode* sibling = nextSibling(node)) {
                node = sibling;
                break;
            }
            node = node->parent;
            if (node == nullptr || node->kind >= kSvgDocumentKind) {
                node = nullptr;
                break;
            }
            // The parent was entered on the way down and has no child left to visit.
            leaveNode(walk, node);
        }
    }
    walk->next = nullptr;
    return walk->pollStopped ? kWalkDoneUnpolled : kWalkDone;
}

void svgNodeInvalidate(SvgNode* element) {
    if (element == nullptr) return;
    // Records the change and draws nothing: kDocRedraw makes the next startFrame measure, and the
    // mark tells that walk whose old and new boxes are dirty.
    element->flags |= kNodeChanged;
    // A paint server or one of its stops is drawn where the shapes that use it are, not where
    // its own box is: the next frame is drawn whole.
    bool server = false;
    // The search starts at the element and goes up, so a changed stop is found through the
    // gradient around it.
    for (SvgNode* node = element; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent) {
        if (node != element) node->flags |= kNodeContainsChange;
        server = server || node->kind == kSvgElementLinearGradient ||
                 node->kind == kSvgElementRadialGradient || node->kind == kSvgElementSolidColor;
    }
    if (element->document != nullptr)
        element->document->flags |= server ? kDocRedraw | kDocRedrawAll : kDocRedraw;
}

// Works from the boxes the last walk left, including the pixel of margin svgDrawNode adds. The
// shift rounds down, so an edge at 20.3 gives 20, the last pixel touched. `area` is not cut to the
// frame, and it stays unset when the answer is false.
bool svgRootPaintArea(SvgContext* context, std::int32_t area[4]) {
    const SvgNode* root = context->document != nullptr ? svgDocumentRoot(context->document) : nullptr;
    if (root == nullptr || isEmpty(root->box)) return false;
    for (int i = 0; i < 4; ++i) area[i] = root->box[i] >> 16;
    return true;
}

namespace {

// Made at first use and kept between frames. The memory has to be zeroed: drawnOnce and active at
// 0 make the first frame start, and start in full.
SvgWalk* walkOf(SvgContext* context) {
    if (context->walk == nullptr) {
        context->walk = static_cast<SvgWalk*>(svgArenaCalloc(context->arena, sizeof(SvgWalk)));
        if (context->walk == nullptr) return nullptr;
    }
    return context->walk;
}

// The edges name the first and last pixel: a width of 240 gives 239.0, and a width of 0 gives
// -1.0, which is an empty box.
void frameBox(const SvgContext* context, SvgFixed box[4]) {
    box[0] = box[1] = 0;
    box[2] = (SvgFixed{context->surface->width} - 1) << 16;
    box[3] = (SvgFixed{context->surface->height} - 1) << 16;
}

void fillBackground(SvgContext* context, const SvgFixed clip[4]) {
    SvgSurface* surface = context->surface;
    // A frame that keeps its alpha starts transparent.
    surface->fillColour = (context->alpha ? 0u : 0xFF000000u) | context->background;
    svgSurfaceFillRect(surface, clip[0] >> 16, clip[1] >> 16, clip[2] >> 16, clip[3] >> 16);
}

// A whole walk from the root in the given mode (the measuring walk and the first part of every
// frame); leaves the walk ready to run.
void prime(SvgContext* context, SvgWalk* walk, std::uint8_t mode) {
    // The pass-end hooks get the walk before svgStyleReset replaces the style of the pass they
    // close.
    endPass(walk);
    svgStyleReset(&walk->style, context, context->renderer, context->arena);
    walk->root = svgDocumentRoot(context->document);
    walk->next = walk->root;
    walk->mode = mode;
    walk->polling = (mode & kWalkInterruptible) != 0;
    walk->pollStopped = 0;
    walk->resumed = 0;
    walk->changedFrom = nullptr;
}

// Starts a frame: decides what is drawn, clears it to the background and primes the walk.
// False when there is nothing to draw.
bool startFrame(SvgContext* context, SvgWalk* walk, const SvgRenderRect* rectangle) {
    SvgDocument* document = context->document;
    SvgRenderer* renderer = context->renderer;
    // An overflow left by earlier drawing would keep this walk from descending and be taken for
    // its own.
    renderer->flags &= static_cast<std::uint8_t>(~kRendererOverflow);
    SvgFixed frame[4];
    frameBox(context, frame);
    // The address alone does not identify what was drawn last: the generation has to match as
    // well.
    const bool sameDocument =
        walk->drawnOnce && walk->document == document && walk->generation == document->generation;
    // A full frame skips the measuring pass. If the last frame drew instances, a change of any
    // size redraws everything.
    const bool full = !sameDocument || context->documentRedraw || rectangle != nullptr ||
                      (document->flags & kDocRedrawAll) ||
                      (walk->drewInstances && (document->flags & kDocRedraw));
    std::uint8_t mode = kWalkInterruptible;
    SvgFixed clip[4];
    std::memcpy(clip, frame, sizeof clip);
    if (rectangle != nullptr) {
        // Right and bottom are pixels to include: left 10 and right 19 ask for ten columns. The
        // walk stays an ordinary one, so it renews the boxes of the whole tree, however small the
        // clip.
        const SvgFixed asked[4] = {rectangle->left << 16, rectangle->top << 16, rectangle->right << 16,
                                   rectangle->bottom << 16};
        svgBoxIntersect(clip, asked);
    } else if (!full) {
        if (!(document->flags & kDocRedraw)) return false;
        // What changed: the old and the new boxes of every changed element.
        emptyBox(walk->dirty);
        // This mode is not interruptible, so the pass is complete when svgWalkRun returns. It also
        // clears the marks and leaves the new boxes against which the drawing walk tests its clip.
        prime(context, walk, kWalkMeasure);
        svgWalkRun(context, walk);
        svgPopAll(&walk->style);
        SvgFixed dirty[4];
        // Whole pixels: the ones the changed boxes touch.
        for (int i = 0; i < 4; ++i) dirty[i] = walk->dirty[i] & ~0xFFFF;
        svgBoxIntersect(dirty, frame);
        std::memcpy(clip, dirty, sizeof clip);
        mode |= kWalkChangedArea;
        // The change lies outside the frame. finishFrame will not run for it, so the flag is
        // cleared here; otherwise the next call would measure again.
        if (isEmpty(clip)) {
            document->flags &= ~kDocRedraw;
            return false;
        }
    }
    if (isEmpty(clip)) return false;
    svgRendererSetClip(renderer, clip);
    // Kept in the walk as well, for the box tests of later calls that resume this frame.
    std::memcpy(walk->clip, clip, sizeof clip);
    fillBackground(context, clip);
    prime(context, walk, mode);
    walk->document = document;
    walk->generation = document->generation;
    walk->active = 1;
    return true;
}

void finishFrame(SvgContext* context, SvgWalk* walk) {
    // Read before the pass-end hooks are handed the walk. startFrame uses it to decide whether the
    // next change needs a full frame.
    walk->drewInstances = walk->instanceCount != 0 ? 1 : 0;
    endPass(walk);
    svgPopAll(&walk->style);
    walk->active = 0;
    walk->drawnOnce = 1;
    SvgFixed frame[4];
    frameBox(context, frame);
    // The frame may have been clipped to a small area; what is drawn after it starts from the
    // whole frame again.
    svgRendererSetClip(context->renderer, frame);
    context->documentRedraw = 0;
    if (context->document != nullptr) context->document->flags &= ~(kDocRedraw | kDocRedrawAll);
    if (gHooks.frameDrawn != nullptr) gHooks.frameDrawn(context);
}

}  // namespace

// Starts a frame or, when one is active, resumes it; `rectangle` counts at the start alone.
// SVG_PENDING means the host has to call again, and the walk keeps its place until then. `finish`
// turns polling off, so the call runs through to the end.
SvgStatus svgRenderRun(SvgContext* context, const SvgRenderRect* rectangle, bool finish) {
    SvgWalk* walk = walkOf(context);
    if (walk == nullptr) return SVG_ERR_NO_MEMORY;
    if (context->document == nullptr || context->surface->pixels == nullptr) return SVG_OK;
    if (context->textOrderMode && gHooks.textOrderRender != nullptr)
        return gHooks.textOrderRender(context, rectangle);
    if (!walk->active) {
        walk->retried = 0;
        if (svgDocumentRoot(context->document) == nullptr || !startFrame(context, walk, rectangle)) {
            walk->active = 0;
            return SVG_OK;
        }
    }
    for (;;) {
        if (finish) walk->polling = 0;
        const int result = svgWalkRun(context, walk);
        if (result == kWalkInterrupted) return SVG_PENDING;
        const bool aborted = (context->renderer->flags & kRendererOverflow) != 0;
        // `retried` stays in the walk, which limits this to one retry and lets a retry that is
        // interrupted still end with SVG_ERR_VIEW once resumed.
        if (aborted && (context->flags & kContextViewChanged) && !walk->retried) {
            // Coordinates overflowed under a changed view: once more from the initial view.
            svgPopAll(&walk->style);
            walk->retried = 1;
            context->flags &= static_cast<std::uint16_t>(~kContextViewChanged);
            svgViewReset(context);
            svgRendererSetTransform(context->renderer, context);
            // Makes startFrame take the whole frame, since the pixels drawn so far belong to the
            // view just dropped.
            context->documentRedraw = 1;
            walk->active = 0;
            if (!startFrame(context, walk, nullptr)) break;
            continue;
        }
        finishFrame(context, walk);
        if (walk->retried) {
            // Whether or not the retry drew, the view the host asked for is gone: tell it.
            walk->retried = 0;
            context->renderer->flags &= static_cast<std::uint8_t>(~kRendererOverflow);
            return SVG_ERR_VIEW;
        }
        if (aborted) {
            // Resetting the view is no cure here, so the frame counts as finished: the failure is
            // noted in rendererFailed and the answer is still SVG_OK.
            context->rendererFailed = 1;
            context->renderer->flags &= static_cast<std::uint8_t>(~kRendererOverflow);
        }
        return SVG_OK;
    }
    // Reached when the retry had nothing to draw. The walk is closed all the same, and the host
    // still learns that its view is gone.
    finishFrame(context, walk);
    walk->retried = 0;
    return SVG_ERR_VIEW;
}

void svgViewClip(SvgContext* context) {
    SvgFixed frame[4];
    frameBox(context, frame);
    svgRendererSetClip(context->renderer, frame);
}

void svgFrameClear(SvgContext* context) {
    SvgSurface* surface = context->surface;
    // fillColour is lent to the clear and left at the background colour afterwards.
    surface->fillColour = 0xFF000000u | context->clearColour;
    svgSurfaceClear(surface);
    surface->fillColour = 0xFF000000u | context->background;
}

// Clears the surface and returns to the initial view, but draws no element: documentRedraw makes
// the next render a full frame.
void svgViewRepaint(SvgContext* context) {
    svgFrameClear(context);
    svgViewClip(context);
    context->renderer->flags &= static_cast<std::uint8_t>(~kRendererOverflow);
    svgViewReset(context);
    svgRendererSetTransform(context->renderer, context);
    emptyBox(context->dirtyBox);
    context->documentRedraw = 1;
}

// Lets go of the nodes but keeps the walk's memory. A frame in progress is given up: its
// properties are popped and active is cleared, so the next render starts over in full.
void svgWalkForget(SvgContext* context) {
    SvgWalk* walk = context->walk;
    if (walk == nullptr) return;
    endPass(walk);
    svgPopAll(&walk->style);
    walk->active = 0;
    walk->drawnOnce = 0;
    walk->document = nullptr;
    walk->next = walk->root = nullptr;
    context->documentRedraw = 1;
}

void svgWalkDestroy(SvgContext* context) {
    if (context->walk == nullptr) return;
    svgWalkForget(context);
    svgArenaFree(context->arena, context->walk);
    context->walk = nullptr;
}

// Measures the element's subtree in its parent's coordinates. It uses a walk of its own, so a
// frame that is interrupted keeps its place, but it shares the renderer, whose transform and flags
// are therefore saved here and put back at the end.
bool svgNodeBox(SvgContext* context, SvgNode* element, SvgFixed box[4]) {
    emptyBox(box);
    if (context == nullptr || element == nullptr || element->kind >= kSvgElementCount) return false;
    SvgWalk walk{};
    svgStyleReset(&walk.style, context, context->renderer, context->arena);
    const SvgMatrix saved = context->renderer->transform;
    const std::uint8_t savedFlags = context->renderer->flags;
    context->renderer->flags &= static_cast<std::uint8_t>(~kRendererOverflow);
    // The ancestors' properties, outermost first, place the element.
    SvgNode* chain[256];
    int depth = 0;
    for (SvgNode* node = element->parent; node != nullptr && node->kind < kSvgDocumentKind && depth < 256;
         node = node->parent)
        chain[depth++] = node;
    bool ok = true;
    // Pushed from the outermost inwards, as each transform builds on the one before. What the
    // renderer holds afterwards takes the parent's space to the frame, so its inverse leads back.
    for (int i = depth - 1; i >= 0 && ok; --i) ok = svgPushProperties(&walk.style, chain[i]) == 0;
    SvgMatrix inverse = context->renderer->transform;
    ok = ok && svgMatrixInvert(&inverse);
    // The frame boxes of the subtree belong to the frames drawn: kept aside and put back.
    std::uint32_t count = 0;
    for (SvgNode* node = element; node != nullptr; node = svgNodeNext(node, element)) ++count;
    // 16 bytes hold the four edges of a box. Counting, saving and restoring go through the subtree
    // in the same order, so an index names the same node in all three.
    auto* boxes =
        ok ? static_cast<SvgFixed*>(svgArenaAlloc(context->arena, std::int64_t{count} * 16)) : nullptr;
    ok = boxes != nullptr;
    if (ok) {
        std::uint32_t i = 0;
        for (SvgNode* node = element; node != nullptr; node = svgNodeNext(node, element), ++i)
            std::memcpy(boxes + 4 * i, node->box, 16);
        walk.root = element;
        walk.next = element;
        walk.mode = kWalkMeasure;
        walk.keepMarks = 1;  // a pending changed-area frame still needs them
        svgWalkRun(context, &walk);
        // Back into the element's parent space through the inverse of the transform it sits in.
        if (!isEmpty(element->box) && !(context->renderer->flags & kRendererOverflow)) {
            // The inset takes off the pixel svgDrawNode added on each side. All four corners are
            // mapped, because under a rotation two of them would not give the enclosing box.
            const SvgFixed corners[8] = {element->box[0] + kFixOne, element->box[1] + kFixOne,
                                         element->box[2] - kFixOne, element->box[1] + kFixOne,
                                         element->box[2] - kFixOne, element->box[3] - kFixOne,
                                         element->box[0] + kFixOne, element->box[3] - kFixOne};
            // The copy takes the inverse transform and any overflow flag raised by the mapping,
            // leaving the shared renderer as it is.
            SvgRenderer probe = *context->renderer;
            probe.transform = inverse;
            for (int i = 0; i < 4; ++i) {
                SvgFixed x, y;
                svgRendererMapPoint(&probe, corners[2 * i], corners[2 * i + 1], &x, &y);
                const SvgFixed point[4] = {x, y, x, y};
                unite(box, point);
            }
            ok = !(probe.flags & kRendererOverflow);
        } else {
            ok = false;
        }
        // Done after a failed measurement too, since the walk has emptied or refilled the boxes by
        // then.
        i = 0;
        for (SvgNode* node = element; node != nullptr; node = svgNodeNext(node, element), ++i)
            std::memcpy(node->box, boxes + 4 * i, 16);
    }
    svgArenaFree(context->arena, boxes);
    endPass(&walk);
    svgPopAll(&walk.style);
    // Has to be read before the saved flags are put back, which would hide an overflow from this
    // walk.
    ok = ok && !(context->renderer->flags & kRendererOverflow);
    context->renderer->transform = saved;
    context->renderer->flags = savedFlags;
    return ok && !isEmpty(box);
}

SvgStatus svgRenderMessage(SvgContext* context, std::uint32_t code, void* param) {
    switch (code) {
        case SVG_MSG_RENDER:
            return svgRenderRun(context, static_cast<const SvgRenderRect*>(param), false);
        case SVG_MSG_RENDER_CONTINUE: {
            // A first byte of 1 asks to finish; null goes on with polling. With no frame active
            // there is nothing to continue, and the answer is SVG_OK.
            const bool finish = param != nullptr && *static_cast<const std::uint8_t*>(param) == 1;
            if (context->walk == nullptr || !context->walk->active) return SVG_OK;
            return svgRenderRun(context, nullptr, finish);
        }
        case SVG_MSG_REPAINT:
            svgViewRepaint(context);
            return SVG_OK;
        case SVG_MSG_GET_VIEW: {
            // `param` must have room for six values, written in the order SVG_MSG_SET_VIEW reads
            // them.
            auto* words = static_cast<SvgFixed*>(param);
            const SvgMatrix& m = context->view;
            const SvgFixed values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
            std::memcpy(words, values, sizeof values);
            return SVG_OK;
        }
        case SVG_MSG_SET_VIEW: {
            const auto* words = static_cast<const SvgFixed*>(param);
            SvgMatrix& m = context->view;
            m.a = words[0];
            m.b = words[1];
            m.c = words[2];
            m.d = words[3];
            m.e = words[4];
            m.f = words[5];
            svgMatrixUpdate(&m);
            m.flags &= static_cast<std::uint8_t>(~kMatrixIdentity);
            svgRendererSetTransform(context->renderer, context);
            // If coordinates overflow under these values, this flag lets svgRenderRun drop them
            // for the initial view.
            context->flags |= kContextViewChanged;
            context->documentRedraw = 1;
            return SVG_OK;
        }
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
}

bool svgRenderRegisterHandlers(SvgHandlerTable* table) {
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_RENDER, svgRenderMessage},   {SVG_MSG_RENDER_CONTINUE, svgRenderMessage},
        {SVG_MSG_REPAINT, svgRenderMessage},  {SVG_MSG_GET_VIEW, svgRenderMessage},
        {SVG_MSG_SET_VIEW, svgRenderMessage},
    };
    return svgHandlersAdd(table, kHandlers);
}

bool svgWalkAddEnter(SvgWalkHooks* hooks, std::uint8_t kind, SvgWalkElementHook enter,
                     SvgWalkLeaveHook leave) {
    // Enter and leave of a kind go in with one call, and either may be null. Once one of them is
    // set, a further call for that kind is refused, so two features cannot share it.
    if (kind >= kSvgElementCount || hooks->enter[kind] != nullptr || hooks->leave[kind] != nullptr)
        return false;
    hooks->enter[kind] = enter;
    hooks->leave[kind] = leave;
    return true;
}

bool svgWalkAddDraw(SvgWalkHooks* hooks, std::uint8_t kind, SvgWalkElementHook draw) {
    // Unlike enter and leave, a draw hook must not be null. The first one added for a kind stays.
    if (kind >= kSvgElementCount || draw == nullptr || hooks->draw[kind] != nullptr) return false;
    hooks->draw[kind] = draw;
    return true;
}

bool svgWalkAddPassEnd(SvgWalkHooks* hooks, void (*passEnd)(SvgWalk* walk)) {
    // endPass runs the hooks in the order they were added here; a full table refuses more.
    if (passEnd == nullptr || hooks->passEndCount >= kSvgWalkPassEnds) return false;
    hooks->passEnd[hooks->passEndCount++] = passEnd;
    return true;
}

// Copies the whole table, so a hook added to the caller's table later has no effect until it is
// installed again.
void svgWalkHooksInstall(const SvgWalkHooks* hooks) {
    gHooks = *hooks;
}

}  // namespace kel::svg
