#pragma once
// The document's timing: the timeline of its timed elements, the attributes they animate
// with the values those had before, the clock entry points of SET_TIME and ADVANCE, the
// removal of discarded subtrees and the teardown of timed nodes.

#include <cstdint>

#include "SvgAnimate.h"
#include "SvgContainers.h"
#include "SvgNode.h"
#include "SvgTiming.h"

namespace kel::svg {

struct SvgParserHooks;

struct SvgParser;

// One animated attribute of one element: its value before any animation, and what the
// animations of the current frame made of it.
struct SvgAnimTarget {
    SvgNode* node;  // null once the element is gone
    std::uint8_t code;
    std::uint8_t applied;  // the slot holds an animated value
    std::uint8_t baseSet;
    std::uint8_t basePointer;
    SvgSlot base;
    SvgSlot written;
    SvgMatrix* matrix;  // the composed transform written to the slot
    SvgAnimSample sample;
};

// Called for every timing event: the element, the event code (internal and DOM codes), the
// document time and the repeat iteration.
using SvgDocEventHook = void (*)(void* user, SvgNode* node, std::uint16_t code, std::int32_t time,
                                 std::uint16_t iteration);

struct SvgDocTiming {
    SvgTimeline timeline;
    SvgArray animations;  // SvgAnimation*, in document order
    SvgArray targetOf;    // std::uint32_t per animation: its index in targets, or ~0
    SvgArray targets;     // SvgAnimTarget
    SvgArray discards;    // SvgNode* waiting to be removed
    SvgDocEventHook hook;
    void* user;
    std::int32_t activeEffects;
};

// The clock entry points: ADVANCE moves the document's time on by `amount` ms, SET_TIME seeks to
// `time`.
void svgDocumentAdvance(SvgDocument* document, std::int32_t amount, std::uint8_t* redraw);
void svgDocumentSeek(SvgDocument* document, std::int32_t time);
// The duration that advancing the document `step` ms at a time would measure (the elapsed time
// at the first step where its timeline is done, -1 when it is open first or the elapsed time
// passes `limit`), worked out from the timing of its elements without moving its clock. False
// for documents whose steps do more than move the timeline (discards, handlers of timing
// events, shown documents, elements whose timing refers to others), which are to be stepped.
bool svgDocumentMeasure(SvgDocument* document, std::int32_t step, std::int32_t limit, std::int32_t* duration);

// Takes the parser's waiting timed elements onto the document's timeline; false when
// memory ran out.
bool svgDocTimingActivate(SvgParser* parser, SvgDocument* document);
// Puts a finished document's timed elements on its timeline.
bool svgDocTimingRegisterParserHooks(SvgParserHooks* hooks);
void svgDocTimingFree(SvgDocument* document);
void svgDocTimingSetHook(SvgDocument* document, SvgDocEventHook hook, void* user);
// The animation record of a timed node, or null.
SvgAnimation* svgDocTimingFind(SvgDocument* document, const SvgNode* node);

// Writes the values of the animations in force into their targets and puts back the values
// of those no longer in force.
void svgTreeApplyAnimations(SvgDocument* document);
// The same for the animations of one element.
void svgNodeApplyAnimations(SvgNode* node);

// Before a subtree goes: its timed elements leave the timeline, the animations of its
// elements put their values back and are dropped, and nothing keeps pointing into it.
void svgTimingSubtreeRemoved(SvgDocument* document, SvgNode* root);
// Unlinks `node` from its parent and destroys it with its descendants, without recursion.
void svgDiscardNode(SvgNode* node);

enum SvgMutation : std::uint8_t {
    SVG_MUTATION_ATTRIBUTE = 1,
    SVG_MUTATION_INSERTED = 2,
    SVG_MUTATION_REMOVED = 4,
};
// Told after a change of the tree (a removal before the subtree is unlinked); marks the
// document for redraw. A removed subtree leaves the timeline, the listeners and the walk; an
// inserted subtree that is attached to the document brings its timed elements onto the
// timeline and its handlers to their observers; a changed xlink:href of a timed element
// retargets it. Answers 18 when the document's arena has failed, else 0.
std::uint32_t svgNodeMutated(SvgNode* element, std::uint8_t kind, std::uint8_t attribute);

}  // namespace kel::svg
