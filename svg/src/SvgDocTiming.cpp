/*
 * Keeps a document's animated attributes in step with its clock. Activation turns the parser's
 * timed elements into animation records, puts them on a timeline and pairs them with shared target
 * entries that remember an attribute's base value. After the clock moves, queued discards are
 * carried out first. Then the samples are reset to their base values, the animations compose into
 * them in list order, and the results go into the node slots. Tree changes come in through
 * svgNodeMutated, which has to run before a subtree is unlinked and after one is linked in.
 */
#include "SvgDocTiming.h"

#include <algorithm>
#include <cstring>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEvents.h"
#include "SvgKeywords.h"
#include "SvgListeners.h"
#include "SvgParser.h"
#include "SvgPath.h"
#include "SvgResources.h"
#include "SvgValues.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

// Stands in targetOf for an animation that has no target entry. The place must still be filled,
// because targetOf is read with the same index as animations.
constexpr std::uint32_t kNoTarget = 0xFFFFFFFFu;

// The array holds pointers, not records, and the timeline's element list is given the same
// pointers. A record must therefore leave both lists before it is freed.
SvgAnimation* animationAt(const SvgDocTiming* timing, std::uint32_t index) {
    return *static_cast<SvgAnimation**>(svgArrayAt(&timing->animations, index));
}

// Gives a reference so that svgTimingSubtreeRemoved can overwrite the entry in place.
std::uint32_t& targetIndexAt(const SvgDocTiming* timing, std::uint32_t index) {
    return *static_cast<std::uint32_t*>(svgArrayAt(&timing->targetOf, index));
}

SvgAnimTarget* targetAt(const SvgDocTiming* timing, std::uint32_t index) {
    return static_cast<SvgAnimTarget*>(svgArrayAt(&timing->targets, index));
}

// Records in the node's bit mask whether a slot counts as given. The bit is the slot's position,
// so the third slot uses 1 << 2, which is 4. A slot outside the node's own array has no bit and is
// passed over; positions must stay below 32 for the shift to be valid.
void markSlot(SvgNode* node, const SvgSlot* slot, bool set) {
    if (slot < node->slots() || slot >= node->slots() + node->slotCount) return;
    const std::uint32_t bit = 1u << (slot - node->slots());
    node->setSlots = set ? node->setSlots | bit : node->setSlots & ~bit;
}

// Stores the word together with its two marks, whether it is a pointer and whether it is set, so
// that readers do not see one without the others. A node lacking the attribute is left as it is;
// findTarget adds the slot beforehand.
void writeSlot(SvgNode* node, std::uint8_t code, SvgSlot value, bool pointer, bool set) {
    SvgSlot* slot = svgNodeFindSlot(node, code, false);
    if (slot == nullptr) return;
    *slot = value;
    svgNodeSetSlotPointer(node, slot, pointer);
    markSlot(node, slot, set);
}

// The value an inherited property has at `node`: the nearest ancestor's given value.
SvgSlot inheritedWord(SvgNode* node, std::uint8_t code) {
    // The climb ends at the document node. Ancestors whose slot is unset, holds a pointer or
    // itself says inherit are passed over, so the search goes on to the next one up. If none
    // answers, the result is 0 for fill and the initial value for other properties.
    for (SvgNode* n = node->parent; n != nullptr && n->kind < kSvgDocumentKind; n = n->parent) {
        const SvgSlot* slot = svgNodeFindSlot(n, code, false);
        if (slot != nullptr && svgNodeSlotIsSet(n, slot) && !svgNodeSlotIsPointer(n, slot) &&
            static_cast<std::uint32_t>(*slot) != SVG_VALUE_INHERIT)
            return *slot;
    }
    return code == kSvgAttrFill ? 0 : svgInitialValue(code, node->kind);
}

// Called by the timeline for its timing events, with the document as user data. The host's hook
// hears of an event before the document's listeners do.
void timingHook(void* user, SvgTimed* timed, std::uint16_t code, std::int32_t time, std::uint16_t iteration) {
    auto* document = static_cast<SvgDocument*>(user);
    SvgDocTiming* timing = document->timing;
    // The record starts with its timing.
    auto* animation = reinterpret_cast<SvgAnimation*>(timed);
    // The target is only queued here. Removing it takes elements off the timeline, which is still
    // in the middle of its step when this runs; afterClock empties the queue once the step is
    // over.
    if (code == kSvgEventBeginInternal && animation->mode == SVG_ANIM_MODE_DISCARD &&
        animation->target != nullptr)
        svgArrayAppend(&timing->discards, &animation->target);
    if (timing->hook != nullptr) timing->hook(timing->user, animation->node, code, time, iteration);
    // Codes from 0x8004 up reach the host's hook but are not dispatched as document events: 0x8003
    // still is, 0x8004 is not.
    if (code < 0x8004) {
        SvgEvent event{};
        event.type = code;
        event.detail = iteration;
        event.time = time;
        svgDispatchEvent(document, animation->node, &event);
    }
}

// Gives the entry for a node and attribute pair, making it on first use. Animations of the same
// attribute share one entry, so they build on one base value and the slot is written once per
// pass. The base is copied when the entry is made, before this entry has written anything to the
// slot.
std::uint32_t findTarget(SvgDocTiming* timing, SvgNode* node, std::uint8_t code) {
    for (std::uint32_t i = 0; i < timing->targets.length; ++i) {
        const SvgAnimTarget* target = targetAt(timing, i);
        if (target->node == node && target->code == code) return i;
    }
    SvgSlot* slot = svgNodeFindSlot(node, code, false);
    SvgAnimTarget entry{};
    entry.node = node;
    entry.code = code;
    if (slot != nullptr) {
        entry.baseSet = svgNodeSlotIsSet(node, slot);
    } else {
        // An attribute the element never had gets a slot, so that there is somewhere to write. Its
        // base counts as unset, and restore will mark it unset again.
        slot = svgNodeAddAttr(node, code);
        if (slot == nullptr) return kNoTarget;
        entry.baseSet = 0;
    }
    entry.base = *slot;
    entry.basePointer = svgNodeSlotIsPointer(node, slot);
    return svgArrayAppend(&timing->targets, &entry);
}

// Puts the base value back. The applied flag makes a second call harmless and keeps activeEffects
// equal to the number of targets whose slot holds an animated value.
void restore(SvgDocTiming* timing, SvgAnimTarget* target) {
    if (!target->applied || target->node == nullptr) return;
    writeSlot(target->node, target->code, target->base, target->basePointer, target->baseSet);
    target->applied = 0;
    if (timing->activeEffects > 0) --timing->activeEffects;
    svgNodeInvalidate(target->node);
}

// Call restore first: while the target is applied, the node's slot may point at the matrix that is
// freed here.
void releaseTarget(SvgArena* arena, SvgAnimTarget* target) {
    svgMatrixFree(arena, target->matrix);
    target->matrix = nullptr;
    svgAnimSampleFree(arena, &target->sample);
}

// Adds one animation's effect to the shared sample. When the animation yields no simple time at
// the current clock, the sample stays untouched, and if that holds for all animations of the
// target, finishSample goes back to the base value.
void composeOne(SvgDocTiming* timing, SvgArena* arena, SvgAnimation* animation, SvgAnimTarget* target) {
    std::int32_t simple = 0;
    std::uint16_t iteration = 0;
    if (!svgTimedSimpleTime(&animation->timed, timing->timeline.time, &simple, &iteration)) return;
    svgAnimCompute(animation, arena, simple, iteration, &target->sample);
    target->sample.baseWord = 1;  // marks the sample as touched this frame
}

// Resets the sample to the base value, not to what the last pass wrote. Otherwise effects that add
// to the value would pile up from one pass to the next.
void startSample(SvgAnimTarget* target) {
    SvgAnimSample& sample = target->sample;
    sample.word = target->base;
    sample.pointer = target->basePointer;
    sample.hasMotion = 0;
    sample.baseWord = 0;
    svgMatrixIdentity(&sample.matrix);
    svgMatrixIdentity(&sample.motion);
    // A transform is composed in the sample's own matrix, so the base matrix is copied and stays
    // intact for restore. A null base leaves the identity.
    if (target->basePointer && target->base != 0 &&
        (target->code == kSvgAttrTransform || target->code == kSvgAttrGradientTransform))
        sample.matrix = *reinterpret_cast<const SvgMatrix*>(target->base);
    // A base that is unset or says inherit is no value to build on, so the ancestor's or the
    // initial value takes its place.
    const std::uint32_t word = static_cast<std::uint32_t>(target->base);
    if (!target->basePointer && (!target->baseSet || word == SVG_VALUE_INHERIT))
        sample.word = inheritedWord(target->node, target->code);
}

// The slot's word now, to tell whether a write changes a reference.
SvgSlot slotWord(SvgNode* node, std::uint8_t code) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    return slot != nullptr ? *slot : 0;
}

// Ends in one of three ways: an untouched sample restores the base, an unchanged result leaves the
// node alone, and a new result is written and the node invalidated. Skipping unchanged results
// avoids needless redraws while an animation holds its value.
void finishSample(SvgDocTiming* timing, SvgArena* arena, SvgAnimTarget* target) {
    SvgAnimSample& sample = target->sample;
    // For references the old word is read before anything is written, so that svgHrefChanged runs
    // only when the reference differs from it.
    const bool reference = target->code == kSvgAttrXlinkHref;
    const SvgSlot before = reference ? slotWord(target->node, target->code) : 0;
    if (!sample.baseWord) {
        restore(timing, target);
        if (reference && slotWord(target->node, target->code) != before) svgHrefChanged(target->node);
        return;
    }
    SvgSlot value = sample.word;
    bool pointer = sample.pointer != 0;
    if (target->code == kSvgAttrTransform || target->code == kSvgAttrGradientTransform) {
        // The entry owns one matrix and reuses it on later passes, so the slot's pointer stays the
        // same while the contents change. If it cannot be allocated, the slot keeps what it had.
        if (target->matrix == nullptr) target->matrix = svgMatrixNew(arena);
        if (target->matrix == nullptr) return;
        SvgMatrix composed = sample.matrix;
        if (sample.hasMotion) {
            // The product starts from the motion matrix and the transform is multiplied in after
            // it. The order matters, because matrix products do not commute.
            composed = sample.motion;
            svgMatrixMultiply(&composed, &sample.matrix, false);
        }
        // Compare before the next line overwrites the old matrix. A match counts only while the
        // target is applied, since otherwise the slot holds the base and still has to be written.
        const bool same = target->applied && svgMatrixSame(target->matrix, &composed);
        *target->matrix = composed;
        value = reinterpret_cast<SvgSlot>(target->matrix);
        pointer = true;
        if (same) return;
    } else if (target->applied && target->written == value && !pointer) {
        // Values that are pointers do not take this shortcut: an equal address does not prove
        // equal contents.
        return;
    }
    // Counted on the change from base to animated only, so this must come before applied is set
    // below.
    if (!target->applied) ++timing->activeEffects;
    writeSlot(target->node, target->code, value, pointer, true);
    target->written = value;
    target->applied = 1;
    svgNodeInvalidate(target->node);
    if (reference && value != before) svgHrefChanged(target->node);
}

// The root counts as part of its subtree. Null gives false, so entries whose node was already
// cleared can be passed in.
bool inSubtree(const SvgNode* node, const SvgNode* root) {
    return node != nullptr && (node == root || svgNodeIsDescendant(node, root));
}

void removeDiscarded(SvgDocument* document) {
    SvgDocTiming* timing = document->timing;
    // The entry is taken out before the node is destroyed, because that removal prunes this same
    // list. With A and B queued and B inside A, discarding A drops B as well, and the loop ends
    // after one round instead of reaching a freed node.
    while (timing->discards.length > 0) {
        SvgNode* node = *static_cast<SvgNode**>(svgArrayAt(&timing->discards, 0));
        svgArrayRemove(&timing->discards, 0);
        svgDiscardNode(node);
    }
}

// The clock stops at each repeat of an element only when something awaits every one of them
// (the timing hook, a repeat listener); accumulation and the repeat iteration are worked out
// from the time, and repeat items make the clock stop until their iteration has come.
void markRepeatSteps(SvgDocTiming* timing) {
    // Worked out anew before each move of the clock, as the hook or the listeners may have changed
    // since the last one.
    for (std::uint32_t i = 0; i < timing->animations.length; ++i) {
        SvgAnimation* animation = animationAt(timing, i);
        animation->timed.skipRepeatSteps =
            timing->hook == nullptr && !svgListenerHas(animation->node, kSvgEventRepeat);
    }
}

// Discards come before the animations are applied, so no values are composed for nodes about to
// go. The redraw flag is read last, to include what both steps changed.
void afterClock(SvgDocument* document, std::uint8_t* redraw) {
    SvgDocTiming* timing = document->timing;
    document->time = timing->timeline.time;
    document->timelineState = timing->timeline.state;
    removeDiscarded(document);
    svgTreeApplyAnimations(document);
    if (redraw != nullptr) *redraw = (document->flags & kDocRedraw) != 0;
}

}  // namespace

// Runs as a parser hook and again from joinTimeline for elements that arrive later, so the timing
// record is made once and then extended. A failure stops the loop but does not undo it: elements
// already joined stay, and the clock is still brought up to date.
bool svgDocTimingActivate(SvgParser* parser, SvgDocument* document) {
    if (parser->timed.length == 0) return true;
    SvgArena* arena = document->arena;
    if (document->timing == nullptr) {
        auto* timing = static_cast<SvgDocTiming*>(svgArenaCalloc(arena, sizeof(SvgDocTiming)));
        if (timing == nullptr) return false;
        svgTimelineInit(arena, &timing->timeline);
        svgArrayInit(arena, &timing->animations, sizeof(SvgAnimation*));
        svgArrayInit(arena, &timing->targetOf, sizeof(std::uint32_t));
        svgArrayInit(arena, &timing->targets, sizeof(SvgAnimTarget));
        svgArrayInit(arena, &timing->discards, sizeof(SvgNode*));
        timing->timeline.hook = timingHook;
        timing->timeline.user = document;
        document->timing = timing;
    }
    SvgDocTiming* timing = document->timing;
    bool ok = true;
    for (std::uint32_t i = 0; i < parser->timed.length && ok; ++i) {
        SvgNode* node = *static_cast<SvgNode**>(svgArrayAt(&parser->timed, i));
        auto* animation = static_cast<SvgAnimation*>(svgArenaCalloc(arena, sizeof(SvgAnimation)));
        if (animation == nullptr || !svgAnimPrepare(parser, animation, node)) {
            // Preparation may have failed halfway, so the parts are released before the record
            // itself.
            if (animation != nullptr) svgAnimFree(arena, animation);
            svgArenaFree(arena, animation);
            ok = false;
            break;
        }
        const SvgContext* context = document->context;
        // A wall clock time of 0 in the context means none was given, and nothing is resolved. A
        // failure here frees the record, which no list holds yet.
        if (context != nullptr && context->wallClockMs != 0 &&
            !svgTimedResolveWallClocks(arena, &animation->timed, context->wallClockMs,
                                       context->wallClockZoneMinutes)) {
            svgAnimFree(arena, animation);
            svgArenaFree(arena, animation);
            ok = false;
            break;
        }
        std::uint32_t target = kNoTarget;
        // Discards act on the whole element and the none mode on nothing, so neither takes a
        // target entry.
        if (animation->usable && animation->target != nullptr && animation->mode != SVG_ANIM_MODE_DISCARD &&
            animation->mode != SVG_ANIM_MODE_NONE)
            target = findTarget(timing, animation->target, animation->attribute);
        // An animation that needs a target entry but got none stays in the lists with usable
        // cleared. It keeps its place on the timeline while the composing passes skip it.
        if (animation->usable && animation->target != nullptr && animation->mode >= SVG_ANIM_MODE_VALUES &&
            target == kNoTarget)
            animation->usable = 0;
        if (svgArrayAppend(&timing->animations, &animation) == SVG_NO_INDEX ||
            svgArrayAppend(&timing->targetOf, &target) == SVG_NO_INDEX) {
            // Both arrays must keep the same length. If the first append worked and the second
            // failed, they stand at, say, 5 and 4, and the first goes back to 4.
            if (timing->animations.length > timing->targetOf.length) --timing->animations.length;
            svgAnimFree(arena, animation);
            svgArenaFree(arena, animation);
            ok = false;
            break;
        }
        // The record is not freed on failure here, because the animations array already owns it
        // and svgDocTimingFree will release it.
        if (svgArrayAppend(&timing->timeline.elements, &animation) == SVG_NO_INDEX) ok = false;
    }
    // Emptied so that a later activation does not make second records for the same elements.
    parser->timed.length = 0;
    // Connecting waits for the end of the loop so that it sees the whole batch. The seek that
    // follows takes new elements to the document's present time, which matters for those inserted
    // into a running document.
    svgTimelineConnect(&timing->timeline);
    markRepeatSteps(timing);
    svgTimelineSeek(&timing->timeline, document->time);
    afterClock(document, nullptr);
    return ok;
}

// Has to run while the nodes still exist, because restoring writes the base values back into their
// slots. Calling it without a timeline does nothing.
void svgDocTimingFree(SvgDocument* document) {
    SvgDocTiming* timing = document->timing;
    if (timing == nullptr) return;
    SvgArena* arena = document->arena;
    for (std::uint32_t i = 0; i < timing->targets.length; ++i) {
        SvgAnimTarget* target = targetAt(timing, i);
        restore(timing, target);
        releaseTarget(arena, target);
    }
    for (std::uint32_t i = 0; i < timing->animations.length; ++i) {
        SvgAnimation* animation = animationAt(timing, i);
        svgAnimFree(arena, animation);
        svgArenaFree(arena, animation);
    }
    svgTimelineFree(&timing->timeline);
    svgArenaFree(arena, timing->animations.data);
    svgArenaFree(arena, timing->targetOf.data);
    svgArenaFree(arena, timing->targets.data);
    svgArenaFree(arena, timing->discards.data);
    svgArenaFree(arena, timing);
    document->timing = nullptr;
}

// There is one hook; a new call replaces it and null removes it. Before a timeline exists the call
// has no effect, so it must come after activation. A set hook also makes svgDocumentMeasure
// refuse.
void svgDocTimingSetHook(SvgDocument* document, SvgDocEventHook hook, void* user) {
    if (document == nullptr || document->timing == nullptr) return;
    document->timing->hook = hook;
    document->timing->user = user;
}

// The result belongs to the document and is freed once its element is removed, so do not keep it
// across changes to the tree.
SvgAnimation* svgDocTimingFind(SvgDocument* document, const SvgNode* node) {
    if (document == nullptr || document->timing == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < document->timing->animations.length; ++i)
        if (animationAt(document->timing, i)->node == node) return animationAt(document->timing, i);
    return nullptr;
}

// The three passes must stay apart. Two animations of one attribute compose into the same sample,
// the later on top of the earlier, and only the finished result reaches the slot.
void svgTreeApplyAnimations(SvgDocument* document) {
    SvgDocTiming* timing = document != nullptr ? document->timing : nullptr;
    if (timing == nullptr) return;
    SvgArena* arena = document->arena;
    for (std::uint32_t i = 0; i < timing->targets.length; ++i)
        if (targetAt(timing, i)->node != nullptr) startSample(targetAt(timing, i));
    for (std::uint32_t i = 0; i < timing->animations.length; ++i) {
        SvgAnimation* animation = animationAt(timing, i);
        const std::uint32_t index = targetIndexAt(timing, i);
        if (!animation->usable || index == kNoTarget || targetAt(timing, index)->node == nullptr) continue;
        composeOne(timing, arena, animation, targetAt(timing, index));
    }
    for (std::uint32_t i = 0; i < timing->targets.length; ++i)
        if (targetAt(timing, i)->node != nullptr) finishSample(timing, arena, targetAt(timing, i));
}

// Does the same three steps for one node, target by target, and leaves other nodes as they are. It
// finds a target's animations by comparing their targetOf entry with the target's index.
void svgNodeApplyAnimations(SvgNode* node) {
    SvgDocument* document = node != nullptr ? node->document : nullptr;
    SvgDocTiming* timing = document != nullptr ? document->timing : nullptr;
    if (timing == nullptr) return;
    SvgArena* arena = document->arena;
    for (std::uint32_t t = 0; t < timing->targets.length; ++t) {
        SvgAnimTarget* target = targetAt(timing, t);
        if (target->node != node) continue;
        startSample(target);
        for (std::uint32_t i = 0; i < timing->animations.length; ++i)
            if (targetIndexAt(timing, i) == t && animationAt(timing, i)->usable)
                composeOne(timing, arena, animationAt(timing, i), target);
        finishSample(timing, arena, target);
    }
}

// Cuts the ties between the timeline and a subtree while its nodes still exist. It serves real
// removals as well as an animation element that changes its reference.
void svgTimingSubtreeRemoved(SvgDocument* document, SvgNode* root) {
    SvgDocTiming* timing = document->timing;
    if (timing == nullptr) return;
    SvgArena* arena = document->arena;
    for (std::uint32_t i = 0; i < timing->targets.length; ++i) {
        SvgAnimTarget* target = targetAt(timing, i);
        if (!inSubtree(target->node, root)) continue;
        restore(timing, target);
        releaseTarget(arena, target);
        // The entry stays with a null node instead of being removed. targetOf holds indices, and
        // taking out entry 1 would make every index of 2 or more point at the wrong target.
        target->node = nullptr;
    }
    // Goes from the end, because removing an item moves the later ones down; going forward would
    // skip the neighbour of each removed item.
    for (std::uint32_t i = timing->animations.length; i > 0; --i) {
        SvgAnimation* animation = animationAt(timing, i - 1);
        const bool gone = inSubtree(animation->node, root);
        if (!gone && !inSubtree(animation->target, root)) continue;
        // Off the timeline before the record is freed, or the timeline would be left with a
        // dangling pointer.
        svgTimelineRemove(&timing->timeline, &animation->timed);
        if (!gone) {
            // The element stays, with nothing left to animate.
            animation->usable = 0;
            animation->target = nullptr;
            animation->timed.state = SVG_TIMED_BAD_TARGET;
            targetIndexAt(timing, i - 1) = kNoTarget;
            continue;
        }
        svgAnimFree(arena, animation);
        svgArenaFree(arena, animation);
        svgArrayRemove(&timing->animations, i - 1);
        svgArrayRemove(&timing->targetOf, i - 1);
    }
    for (std::uint32_t i = timing->discards.length; i > 0; --i)
        if (inSubtree(*static_cast<SvgNode**>(svgArrayAt(&timing->discards, i - 1)), root))
            svgArrayRemove(&timing->discards, i - 1);
}

// Removes the node and its subtree for good, so pointers into it are invalid afterwards. The
// document node, a node without a parent and a subtree that is no longer in the document are
// ignored.
void svgDiscardNode(SvgNode* node) {
    if (node == nullptr || node->kind >= kSvgDocumentKind || node->parent == nullptr) return;
    SvgDocument* document = node->document;
    // A node that already left the tree is not removed twice.
    const SvgNode* up = node;
    while (up->parent != nullptr) up = up->parent;
    if (up != &document->node) return;
    // Must come before the unlinking and destroying below, so that timing, listeners and resources
    // can let go while the nodes are intact.
    svgNodeMutated(node, SVG_MUTATION_REMOVED, 0);
    // Identifiers that name an element of the subtree name nothing from now on.
    for (std::uint32_t s = 0; s < document->spaces.length; ++s) {
        auto* space = static_cast<SvgIdSpace*>(svgArrayAt(&document->spaces, s));
        for (std::uint32_t i = 0; i < space->entries.length; ++i) {
            auto* entry = static_cast<SvgIdEntry*>(svgArrayAt(&space->entries, i));
            if (inSubtree(entry->node, node)) entry->node = nullptr;
        }
    }
    SvgNode* parent = node->parent;
    SvgNode* before = nullptr;
    // Siblings are linked forward only, so the one before the node has to be searched for. It
    // stays null when the node is the first child; for an only child, both ends of the parent's
    // list become null.
    for (SvgNode* c = parent->firstChild; c != nullptr && c != node; c = c->nextSibling) before = c;
    if (before == nullptr)
        parent->firstChild = node->nextSibling;
    else
        before->nextSibling = node->nextSibling;
    if (parent->lastChild == node) parent->lastChild = before;
    if (parent->childCount > 0) --parent->childCount;
    node->nextSibling = nullptr;
    node->parent = nullptr;
    svgNodeInvalidate(parent);
    // Depth first without recursion: descend to a leaf, destroy it, climb.
    SvgNode* current = node;
    while (current != nullptr) {
        if (current->firstChild != nullptr) {
            SvgNode* child = current->firstChild;
            // The child is unhooked before it is visited, so the climb back finds the next one.
            // With children a and b, a is destroyed, then b becomes the first child and is
            // destroyed, then the node itself.
            current->firstChild = child->nextSibling;
            child->parent = current;
            current = child;
            continue;
        }
        // The parent is read before the node is destroyed. At the top node the walk ends instead
        // of climbing into the living tree.
        SvgNode* up2 = current == node ? nullptr : current->parent;
        svgNodeDestroy(current);
        svgPoolRelease(document->pool, current);
        current = up2;
    }
}

namespace {

bool attached(const SvgNode* node) {
    const SvgNode* up = node;
    while (up->parent != nullptr) up = up->parent;
    return up == &node->document->node;
}

// Takes the timed elements of a subtree (`root` included) onto the timeline.
bool joinTimeline(SvgDocument* document, SvgNode* root) {
    SvgParser* parser = document->parser;
    // While the document is read, its timed elements join when it has been read.
    if (parser == nullptr || parser->document != document || (document->flags & kDocParsing)) return true;
    // Kinds 14 to 22 are handled as timed elements here, and svgNodeMutated tests the same range;
    // the two must change together.
    for (SvgNode* node = root; node != nullptr; node = svgNodeNext(node, root))
        if (node->kind >= 14 && node->kind <= 22 && svgArrayAppend(&parser->timed, &node) == SVG_NO_INDEX)
            return false;
    return svgDocTimingActivate(parser, document);
}

}  // namespace

// Tells the other parts of the document about a change to the tree or to an attribute. Gives 0
// when all went well and 18 when elements could not be joined or the arena reports a failure.
// Insertions into a detached subtree wait until that subtree itself is attached.
std::uint32_t svgNodeMutated(SvgNode* element, std::uint8_t kind, std::uint8_t attribute) {
    if (element == nullptr || element->kind >= kSvgDocumentKind) return 0;
    SvgDocument* document = element->document;
    document->flags |= kDocRedraw;
    if (kind == SVG_MUTATION_REMOVED) {
        svgTimingSubtreeRemoved(document, element);
        svgListenersSubtreeRemoved(document, element);
        // Waits and media of the subtree go; its references release their resources (pending
        // decodes included) as its nodes are destroyed.
        svgResourcesSubtreeRemoved(document, element);
        if (document->context != nullptr) svgWalkForget(document->context);
    } else if (kind == SVG_MUTATION_INSERTED) {
        if (attached(element)) {
            svgNodeInvalidate(element);
            const bool listeners = svgListenersActivateSubtree(document, element);
            // The timeline is joined even when activating the listeners failed; either failure
            // gives the same result.
            if (!joinTimeline(document, element) || !listeners) return 18;
        }
    } else {
        svgNodeInvalidate(element);
        if (attribute == kSvgAttrXlinkHref && attached(element)) svgHrefChanged(element);
        // Only an element that already has an animation record needs to rejoin, since its target
        // was settled when the record was prepared.
        if (attribute == kSvgAttrXlinkHref && element->kind >= 14 && element->kind <= 22 &&
            attached(element) && svgDocTimingFind(document, element) != nullptr) {
            // The element leaves the timeline and joins it again with its new target.
            svgTimingSubtreeRemoved(document, element);
            if (!joinTimeline(document, element)) return 18;
        }
    }
    return svgArenaFailed(document->arena) ? 18 : 0;
}

}  // namespace kel::svg

// The clock entry points of the document messages.
namespace kel::svg {

void svgDocumentAdvance(SvgDocument* document, std::int32_t amount, std::uint8_t* redraw) {
    if (document->timing == nullptr) {
        // The sum is taken in 64 bits and then clamped: 0x7FFFFFF0 plus 0x20 gives 0x7FFFFFFF
        // instead of overflowing. Without a timeline a negative amount moves the time back, down
        // to 0; with one it counts as 0.
        const std::int64_t time = std::int64_t{document->time} + amount;
        document->time = time > 0x7FFFFFFF ? 0x7FFFFFFF : time < 0 ? 0 : static_cast<std::int32_t>(time);
        if (redraw != nullptr) *redraw = (document->flags & kDocRedraw) != 0;
        return;
    }
    // While the document is still being read its clock stands.
    if (document->flags & kDocParsing) amount = 0;
    markRepeatSteps(document->timing);
    // Even an amount of 0 goes through, so that animations are applied again and the redraw flag
    // is reported.
    svgTimelineAdvance(&document->timing->timeline, amount < 0 ? 0 : amount, true);
    afterClock(document, redraw);
}

// Asks the timeline for its duration, and gives false as soon as stepping through it could have
// effects outside it or be influenced from there. The checks all come before the timeline is
// touched.
bool svgDocumentMeasure(SvgDocument* document, std::int32_t step, std::int32_t limit,
                        std::int32_t* duration) {
    SvgDocTiming* timing = document->timing;
    // Without a timeline the first step ends it; while the document is read its clock stands.
    if (timing == nullptr || (document->flags & kDocParsing) || timing->hook != nullptr ||
        timing->discards.length > 0)
        return false;
    // What the clock's steps do beside the timeline must not reach back into it: nodes that
    // discards remove, handlers of timing events, animated references, documents shown inside.
    for (std::uint32_t i = 0; i < timing->animations.length; ++i) {
        const SvgAnimation* animation = animationAt(timing, i);
        if (animation->mode == SVG_ANIM_MODE_DISCARD || animation->attribute == kSvgAttrXlinkHref)
            return false;
    }
    if (document->resources != nullptr && document->resources->subDocuments != 0) return false;
    SvgNode* top = &document->node;
    for (SvgNode* node = top->firstChild; node != nullptr; node = svgNodeNext(node, top)) {
        if (node->listeners == nullptr) continue;
        for (std::uint16_t type : {kSvgEventBegin, kSvgEventEnd, kSvgEventRepeat, kSvgEventBeginInternal,
                                   kSvgEventEndInternal, kSvgEventRepeatInternal})
            if (svgListenerHas(node, type)) return false;
    }
    markRepeatSteps(timing);
    return svgTimelineMeasure(&timing->timeline, step, limit, duration);
}

void svgDocumentSeek(SvgDocument* document, std::int32_t time) {
    const SvgNode* root = svgDocumentRoot(document);
    // A root marked forward only ignores seeks to an earlier time. A seek to the present time
    // passes.
    if (root != nullptr && root->kind == kSvgElementSvg && time < document->time) {
        const SvgSlot* order = svgNodeFindSlot(const_cast<SvgNode*>(root), kSvgAttrPlaybackOrder, true);
        if (order != nullptr && *order == kSvgValueForwardOnly) return;
    }
    if (time < 0) time = 0;
    if (document->timing == nullptr) {
        document->time = time;
        return;
    }
    // A later time is reached by advancing, not by jumping: from 1000 to 4000 is an advance of
    // 3000. The clock therefore also stands here while the document is being read.
    if (time > document->time) {
        svgDocumentAdvance(document, time - document->time, nullptr);
        return;
    }
    markRepeatSteps(document->timing);
    svgTimelineSeek(&document->timing->timeline, time);
    afterClock(document, nullptr);
}

// Lets the parser start the first activation; later ones come from joinTimeline.
bool svgDocTimingRegisterParserHooks(SvgParserHooks* hooks) {
    return svgParserAddActivate(hooks, svgDocTimingActivate);
}

}  // namespace kel::svg
