/*
 * Clips elements to the bounding rectangle of what their clipPath contains, not to its outline. On
 * entering an element, svgClipBegin saves the renderer's clip on a list held by the walk and
 * narrows it; svgClipEnd restores it on leaving. Nested elements thus behave as a stack, and
 * svgClipEndAll unwinds whatever is left when a pass ends. svgClipRegisterWalkHooks connects all
 * three to the walk.
 */
#include "SvgClip.h"

#include <cmath>

#include "SvgArena.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgPaint.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgWalk.h"

namespace kel::svg {

// One saved clip, allocated from the walk's arena. The element tells svgClipEnd whether the newest
// entry belongs to the element being left.
struct SvgClipEntry {
    SvgClipEntry* next;
    const SvgNode* element;
    SvgFixed previous[4];
    std::uint8_t previousValid;
};

namespace {

// The clipPath element an element's clip-path names, or null.
const SvgNode* clipPathOf(SvgNode* element) {
    SvgSlot* slot = svgNodeFindSlot(element, kSvgAttrClipPath, false);
    if (slot == nullptr || !svgNodeSlotIsSet(element, slot) || !svgNodeSlotIsPointer(element, slot) ||
        *slot == 0)
        return nullptr;
    const SvgNode* target = svgIriTarget(element->document, reinterpret_cast<const SvgIriValue*>(*slot));
    // A reference that finds nothing, or finds another kind of element, counts as no clip path, so
    // the element is drawn unclipped by it.
    return target != nullptr && target->kind == kSvgElementClipPath ? target : nullptr;
}

// The fallback also covers a slot that holds a pointer, which must not be read as a number.
std::uint32_t numberOf(const SvgNode* node, std::uint8_t code, std::uint32_t otherwise) {
    auto* element = const_cast<SvgNode*>(node);
    const SvgSlot* slot = svgNodeFindSlot(element, code, false);
    if (slot == nullptr || !svgNodeSlotIsSet(element, slot) || svgNodeSlotIsPointer(element, slot))
        return otherwise;
    return static_cast<std::uint32_t>(*slot);
}

const SvgMatrix* transformOf(SvgNode* node) {
    const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrTransform, false);
    if (slot == nullptr || !svgNodeSlotIsSet(node, slot) || !svgNodeSlotIsPointer(node, slot) || *slot == 0)
        return nullptr;
    return reinterpret_cast<const SvgMatrix*>(*slot);
}

}  // namespace

// Works by changing the renderer's transform, which is put back before the result is judged. The
// early return for an empty or absent box comes before the first change, so it has nothing to
// restore.
bool svgClipBox(SvgWalk* walk, const SvgNode* clipPath, const SvgFixed* box, SvgFixed out[4]) {
    SvgRenderer* renderer = walk->style.renderer;
    const SvgMatrix saved = renderer->transform;
    if (numberOf(clipPath, kSvgAttrClipPathUnits, kSvgValueUserSpaceOnUse) == kSvgValueObjectBoundingBox) {
        if (box == nullptr || box[2] <= box[0] || box[3] <= box[1]) return false;
        // Maps the unit square onto the element's box, so that in bounding-box units 0.5 means
        // half its width or height.
        svgMatrixTranslate(&renderer->transform, box[0], box[1]);
        svgMatrixScale(&renderer->transform, box[2] - box[0], box[3] - box[1]);
    }
    const SvgMatrix space = renderer->transform;
    // Starting from reversed infinities, the first shape sets all four sides. With no usable child
    // they stay reversed and the function answers false.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (SvgNode* child = clipPath->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == kSvgTextKind || child->kind >= kSvgElementCount) continue;
        // Each child starts again from the clip path's own space; otherwise the transforms of
        // earlier siblings would pile up.
        renderer->transform = space;
        if (const SvgMatrix* own = transformOf(child)) svgMatrixMultiply(&renderer->transform, own, false);
        SvgFixed bounds[4];
        if (!svgShapeBounds(&walk->style, child, bounds)) continue;
        SvgFixed corners[8];
        SvgBox device{};
        svgRendererMapRect(renderer, bounds[0], bounds[1], bounds[2] - bounds[0], bounds[3] - bounds[1],
                           &device, corners);
        x0 = std::fmin(x0, device.x0 / 65536.0);
        y0 = std::fmin(y0, device.y0 / 65536.0);
        x1 = std::fmax(x1, device.x1 / 65536.0);
        y1 = std::fmax(y1, device.y1 / 65536.0);
    }
    renderer->transform = saved;
    if (!(x1 > x0 && y1 > y0)) return false;
    // The pixels the box touches: whole columns and rows, right and bottom inclusive.
    out[0] = static_cast<SvgFixed>(std::floor(x0)) << 16;
    // Device coordinates are 16.16 fixed point. Sides at 10.25 and 20.5 give columns 10 to 20,
    // while a right side of exactly 20 gives 19, because column 20 isn't touched.
    out[1] = static_cast<SvgFixed>(std::floor(y0)) << 16;
    out[2] = static_cast<SvgFixed>(std::ceil(x1) - 1) << 16;
    out[3] = static_cast<SvgFixed>(std::ceil(y1) - 1) << 16;
    return out[2] >= out[0] && out[3] >= out[1];
}

bool svgClipBegin(SvgWalk* walk, SvgNode* element) {
    const SvgNode* clipPath = clipPathOf(element);
    if (clipPath == nullptr) return false;
    SvgRenderer* renderer = walk->style.renderer;
    auto* entry = static_cast<SvgClipEntry*>(svgArenaAlloc(walk->style.arena, sizeof(SvgClipEntry)));
    // Without an entry the clip stays as it was, and svgClipEnd will find no match for this
    // element.
    if (entry == nullptr) return false;
    entry->next = walk->clips;
    entry->element = element;
    for (int i = 0; i < 4; ++i) entry->previous[i] = renderer->clip[i];
    entry->previousValid = renderer->clipValid;
    walk->clips = entry;
    SvgFixed geometry[4];
    const bool hasGeometry = svgShapeBounds(&walk->style, element, geometry);
    // Right below left means empty. The box keeps this value when the clip path yields no area, so
    // such an element is hidden rather than drawn unclipped.
    SvgFixed box[4] = {0, 0, -kFixOne, -kFixOne};
    if (svgClipBox(walk, clipPath, hasGeometry ? geometry : nullptr, box))
        svgBoxIntersect(box, renderer->clip);
    if (!renderer->clipValid || box[2] < box[0] || box[3] < box[1]) {
        // Nothing left to draw into: an empty clip.
        const SvgFixed none[4] = {0, 0, -kFixOne, -kFixOne};
        svgRendererSetClip(renderer, none);
    } else {
        svgRendererSetClip(renderer, box);
    }
    return true;
}

void svgClipEnd(SvgWalk* walk, SvgNode* element) {
    SvgClipEntry* entry = walk->clips;
    // Leaving an element that pushed nothing must not pop the entry of an enclosing one.
    if (entry == nullptr || entry->element != element) return;
    svgRendererSetClip(walk->style.renderer, entry->previous);
    // Set after svgRendererSetClip, so the saved flag is what remains whatever that call does to
    // it.
    walk->style.renderer->clipValid = entry->previousValid;
    walk->clips = entry->next;
    svgArenaFree(walk->style.arena, entry);
}

void svgClipEndAll(SvgWalk* walk) {
    while (SvgClipEntry* entry = walk->clips) {
        // Only the oldest entry holds the clip from before the first change, so the newer ones are
        // freed without being applied.
        if (entry->next == nullptr && walk->style.renderer != nullptr) {
            svgRendererSetClip(walk->style.renderer, entry->previous);
            walk->style.renderer->clipValid = entry->previousValid;
        }
        walk->clips = entry->next;
        svgArenaFree(walk->style.arena, entry);
    }
}

bool svgClipRegisterWalkHooks(SvgWalkHooks* hooks) {
    // Each hook has room for one function, so registration is refused before anything is
    // overwritten.
    if (hooks->enterAny != nullptr || hooks->leaveAny != nullptr) return false;
    hooks->enterAny = svgClipBegin;
    hooks->leaveAny = svgClipEnd;
    return svgWalkAddPassEnd(hooks, svgClipEndAll);
}

}  // namespace kel::svg
