/*
 * Gathers the document's problems from three sources: a check walk that calls svgCheckNode per
 * element, a separate pass over the tree for animations, and a flag on the document.
 * svgDiagnostics merges them into six counts in the order of kDiagFeatureBits, and the message
 * handler reduces those to six yes-or-no bytes.
 */
#include "SvgFeatures.h"

#include "SvgAnimate.h"
#include "SvgDocTiming.h"
#include "SvgHit.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgPaint.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

bool missingRequired(SvgNode* element) {
    // The required attributes must come first in the element's run of kSvgElementSlots, since only
    // the first `required` entries are checked.
    const std::uint8_t required = kSvgElementRequired[element->kind];
    const std::uint16_t start = kSvgElementSlotStart[element->kind];
    for (std::uint8_t i = 0; i < required; ++i) {
        const SvgSlot* slot = svgNodeFindSlot(element, kSvgElementSlots[start + i], false);
        if (slot == nullptr || !svgNodeSlotIsSet(element, slot)) return true;
    }
    return false;
}

bool selfImage(SvgNode* element) {
    if (element->kind != kSvgElementImage) return false;
    const auto* href = static_cast<const SvgIriValue*>(svgNodeAttrPointer(element, kSvgAttrXlinkHref));
    return href != nullptr && href->kind == kIriLocal;
}

bool unusableAnimation(SvgDocument* document, SvgNode* node) {
    // Relies on the animation element kinds being numbered without a gap from kSvgElementAnimate
    // to kSvgElementSet.
    if (node->kind < kSvgElementAnimate || node->kind > kSvgElementSet) return false;
    const SvgAnimation* animation = svgDocTimingFind(document, node);
    return animation == nullptr || !animation->usable;
}

}  // namespace

void svgCheckNode(SvgWalk* walk, SvgNode* element) {
    // Such a kind has no row in the per-element tables read by missingRequired.
    if (element->kind >= kSvgElementCount) return;
    // Adds one per element, however many of its attributes are missing.
    if (missingRequired(element)) ++walk->query->missingRequired;
    if (selfImage(element)) ++walk->query->selfImages;
}

void svgDiagnostics(SvgContext* context, std::uint32_t counts[6]) {
    // Cleared before the document test, so a context without a document reports six zeros.
    for (int i = 0; i < 6; ++i) counts[i] = 0;
    SvgDocument* document = context->document;
    if (document == nullptr) return;
    SvgWalkQuery query{};
    svgQueryWalkRun(context, kWalkCheck, &query);
    std::uint32_t unusable = 0;
    for (SvgNode* node = document->node.firstChild; node != nullptr;
         node = svgNodeNext(node, &document->node))
        if (unusableAnimation(document, node)) ++unusable;
    for (int i = 0; i < 6; ++i) {
        switch (kDiagFeatureBits[i]) {
            case kDiagUnknownElement:
                // A flag rather than a tally: 1 stands for one or more unknown elements.
                counts[i] = (document->flags & kDocUnknownElement) ? 1 : 0;
                break;
            case kDiagMissingRequired:
                counts[i] = query.missingRequired;
                break;
            case kDiagSelfImage:
                counts[i] = query.selfImages;
                break;
            case kDiagUnusableAnimation:
                counts[i] = unusable;
                break;
            default:
                // Bits 0x08 and 0x10 end here, so counts[2] and counts[4] stay 0.
                break;
        }
    }
}

SvgStatus svgFeaturesMessage(SvgContext* context, std::uint32_t, void* param) {
    std::uint32_t counts[6];
    svgDiagnostics(context, counts);
    // param must have room for six bytes.
    auto* bytes = static_cast<std::uint8_t*>(param);
    for (int i = 0; i < 6; ++i) bytes[i] = counts[i] != 0 ? 1 : 0;
    return SVG_OK;
}

bool svgFeaturesRegisterHandlers(SvgHandlerTable* table) {
    return svgHandlerAdd(table, SVG_MSG_GET_FEATURES, svgFeaturesMessage);
}

}  // namespace kel::svg
