/*
 * Draws referenced content by temporarily grafting the target into the tree as the only child of
 * the referring element while a walk passes through it. The begin hook checks the reference, saves
 * the links it is about to change on a stack kept in the walk, and relinks the nodes; the end hook
 * pops the entry and puts the links back. A pass-end hook undoes grafts that are still open. Until
 * then the tree differs from the document's own structure, so each graft must be undone.
 */
#include "SvgUse.h"

#include "SvgArena.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgPaint.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgResources.h"
#include "SvgSubDoc.h"
#include "SvgWalk.h"

namespace kel::svg {

// One open graft: the target's parent and next sibling and the use element's child links as they
// were before it. Entries form a stack with the newest first.
struct SvgUseEntry {
    SvgUseEntry* next;
    SvgNode* use;
    SvgNode* target;
    SvgNode* parent;
    SvgNode* nextSibling;
    SvgNode* firstChild;
    SvgNode* lastChild;
};

namespace {

SvgNode* targetOf(SvgNode* use) {
    SvgSlot* slot = svgNodeFindSlot(use, kSvgAttrXlinkHref, false);
    if (slot == nullptr || !svgNodeSlotIsSet(use, slot) || !svgNodeSlotIsPointer(use, slot) || *slot == 0)
        return nullptr;
    // A local element, or one of an external document once that has been delivered.
    return svgIriResolveTarget(use, reinterpret_cast<const SvgIriValue*>(*slot));
}

// The attribute as a length along an axis, 0 for x and 1 for y. A missing or unset attribute, or
// one holding a pointer, gives 0.
SvgFixed lengthOf(SvgWalk* walk, SvgNode* node, std::uint8_t code, int axis) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    if (slot == nullptr || !svgNodeSlotIsSet(node, slot) || svgNodeSlotIsPointer(node, slot)) return 0;
    return svgLengthValue(&walk->style, static_cast<std::uint32_t>(*slot), axis);
}

// Puts back the links only; unlinking and freeing the entry is left to the caller.
void restore(SvgUseEntry* entry) {
    entry->target->parent = entry->parent;
    entry->target->nextSibling = entry->nextSibling;
    entry->use->firstChild = entry->firstChild;
    entry->use->lastChild = entry->lastChild;
}

}  // namespace

// Answers whether the target was grafted. A refusal leaves the links untouched and, except for a
// hidden animation or lack of memory, sets a flag telling why. The flags are cleared first so that
// each attempt reports afresh.
bool svgUseBegin(SvgWalk* walk, SvgNode* use) {
    constexpr std::uint16_t kMarks = kNodeUseUnresolved | kNodeUseCyclic | kNodeUseOverCap;
    use->flags &= static_cast<std::uint16_t>(~kMarks);
    const bool animation = use->kind == kSvgElementAnimation;
    // An animation shows its document only while it plays (or before, when asked to).
    if (animation && !svgAnimationShown(use)) return false;
    SvgNode* target = targetOf(use);
    const bool local = target != nullptr && target->document == use->document;
    // An animation must refer to another document, and an outside target must share the same
    // resource home as the referring element.
    if (target == nullptr || target->kind >= kSvgDocumentKind || (animation && local) ||
        (!local && svgResourceHome(target->document) != svgResourceHome(use->document))) {
        use->flags |= kNodeUseUnresolved;
        return false;
    }
    // A reference to the use element itself or to one of its ancestors (grafted ones included)
    // would draw for ever; so would a target that is already grafted further up.
    for (const SvgNode* node = use; node != nullptr; node = node->parent) {
        if (node == target) {
            use->flags |= kNodeUseCyclic;
            return false;
        }
    }
    for (const SvgUseEntry* entry = walk->instances; entry != nullptr; entry = entry->next) {
        if (entry->target == target || entry->use == use) {
            use->flags |= kNodeUseCyclic;
            return false;
        }
    }
    // svgUseEnd does not lower this count, so it bounds the grafts of a whole pass rather than
    // their depth. Ten uses of a group holding ten more come to 110.
    if (walk->instanceCount >= kUseMaxInstances) {
        use->flags |= kNodeUseOverCap;
        return false;
    }
    SvgArena* arena = walk->style.arena;
    auto* entry = static_cast<SvgUseEntry*>(svgArenaAlloc(arena, sizeof(SvgUseEntry)));
    // The entry is allocated and filled before any link changes, so running out of memory leaves
    // the tree as it was.
    if (entry == nullptr) return false;
    *entry = SvgUseEntry{walk->instances, use,           target, target->parent, target->nextSibling,
                         use->firstChild, use->lastChild};
    walk->instances = entry;
    ++walk->instanceCount;
    target->parent = use;
    // Without this, following siblings from the target would lead on to its neighbours in its
    // original place.
    target->nextSibling = nullptr;
    use->firstChild = use->lastChild = target;
    // x and y move the content within the use element's coordinates.
    const SvgFixed x = lengthOf(walk, use, kSvgAttrX, 0);
    const SvgFixed y = lengthOf(walk, use, kSvgAttrY, 1);
    if (x != 0 || y != 0) svgMatrixTranslate(&walk->style.renderer->transform, x, y);
    if (animation) {
        // The document's root is laid out in the element's width and height.
        const SvgFixed w = lengthOf(walk, use, kSvgAttrWidth, 0);
        const SvgFixed h = lengthOf(walk, use, kSvgAttrHeight, 1);
        // A missing or zero size keeps the current viewport for that axis.
        if (w > 0) walk->style.current.viewport[0] = w;
        if (h > 0) walk->style.current.viewport[1] = h;
    }
    return true;
}

// A use that svgUseBegin refused pushed no entry, so the newest one is checked before anything is
// popped.
void svgUseEnd(SvgWalk* walk, SvgNode* use) {
    SvgUseEntry* entry = walk->instances;
    if (entry == nullptr || entry->use != use) return;
    restore(entry);
    walk->instances = entry->next;
    svgArenaFree(walk->style.arena, entry);
}

// Also resets the instance count, giving the next pass its full allowance.
void svgUseEndAll(SvgWalk* walk) {
    while (SvgUseEntry* entry = walk->instances) {
        restore(entry);
        walk->instances = entry->next;
        svgArenaFree(walk->style.arena, entry);
    }
    walk->instanceCount = 0;
}

bool svgUseRegisterWalkHooks(SvgWalkHooks* hooks) {
    // Kept aside so that a failure here does not stop the other hooks from being tried.
    const bool complete = svgWalkAddEnter(hooks, kSvgElementUse, svgUseBegin, svgUseEnd);
    return svgWalkAddEnter(hooks, kSvgElementAnimation, svgUseBegin, svgUseEnd) &&
           svgWalkAddPassEnd(hooks, svgUseEndAll) && complete;
}

}  // namespace kel::svg
