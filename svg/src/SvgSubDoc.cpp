/*
 * Turns delivered bytes into a document attached to a resource record, takes it down again, and
 * keeps its clock in step with the animations that show it. A load works on an unattached document
 * and writes it to the record only after parsing and timeline activation both succeed. The slot
 * number ties the parts together: it is the document's id namespace, its index in the table's
 * slotUsed, and the key by which a sync pass remembers which documents it has set. The sync starts
 * from one document and follows the sub-documents shown in it, then passes the result on to the
 * media hooks.
 */
#include "SvgSubDoc.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgDocTiming.h"
#include "SvgDocumentDestroy.h"
#include "SvgHostHooks.h"
#include "SvgKeywords.h"
#include "SvgMediaHooks.h"
#include "SvgNode.h"
#include "SvgPaint.h"
#include "SvgParser.h"
#include "SvgResources.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

using TimelineHook = void (*)(void* user, std::uint8_t backwardAllowed);

// Serves both a failed load and a release. The parser pointer is read and its pending work dropped
// while the document still exists; the parser itself goes last.
void destroyDocument(SvgDocument* document) {
    // The main document may hold the element last under the pointer, drawn from this one.
    SvgDocument* main = document->mainDocument;
    // The test reads the hovered node's document, so it has to run before the nodes are freed;
    // otherwise hover would be left dangling.
    if (main != nullptr && main->hover != nullptr && main->hover->document == document) main->hover = nullptr;
    SvgParser* parser = document->parser;
    if (parser != nullptr) svgParserDiscardPending(parser);
    svgDocumentDestroy(document);
    svgParserDestroy(parser);
}

// The resource an element's xlink:href resolved to, or null. The kind is checked before the cast
// because `first` is taken as an SvgResource for kIriResource alone.
const SvgResource* resourceOf(SvgNode* element) {
    const SvgSlot* slot = svgNodeFindSlot(element, kSvgAttrXlinkHref, false);
    if (slot == nullptr || !svgNodeSlotIsSet(element, slot) || !svgNodeSlotIsPointer(element, slot) ||
        *slot == 0)
        return nullptr;
    const auto* value = reinterpret_cast<const SvgIriValue*>(*slot);
    return value->kind == kIriResource ? static_cast<const SvgResource*>(value->first) : nullptr;
}

// A frozen animation still counts after its end, so the sync goes on advancing its document.
bool playing(const SvgAnimation* animation) {
    const std::uint8_t state = animation->timed.state;
    return state == SVG_TIMED_ACTIVE || (state == SVG_TIMED_ENDED && animation->timed.freeze);
}

}  // namespace

// The slot is claimed and the record filled in at the very end, so a failure on the way leaves the
// record without a sub-document and the slot free. The earlier document is already gone by then.
SvgStatus svgSubDocumentLoad(SvgResources* resources, SvgResource* resource, const std::uint8_t* data,
                             std::uint32_t length) {
    // A document delivered again replaces the one before, with its identifiers, timeline and
    // listeners.
    if (resource->subDocument != nullptr) svgSubDocumentRelease(resources, resource);
    // Takes the lowest free slot: with 0 and 1 in use and 2 free, the loop stops at 2. Reaching
    // kSubDocumentSlots means the table is full.
    std::uint32_t slot = 0;
    while (slot < kSubDocumentSlots && resources->slotUsed[slot]) ++slot;
    if (slot == kSubDocumentSlots) return SVG_ERR_NO_MEMORY;
    SvgDocument* home = resources->document;
    SvgDocument* document = svgDocumentCreate(home->arena);
    if (document == nullptr) return SVG_ERR_NO_MEMORY;
    document->mainDocument = home;
    document->context = home->context;
    document->generation = home->generation;
    document->resolution = home->resolution;
    document->node.subDocument = document->node.idNamespace = static_cast<std::uint8_t>(slot);
    // The document gets its own terminated copy of the URI, one byte longer than the text; a
    // record without a URI gives an empty string.
    const std::size_t uriLength = resource->uri != nullptr ? std::strlen(resource->uri) : 0;
    document->baseUri =
        static_cast<char*>(svgArenaAlloc(document->arena, static_cast<std::int64_t>(uriLength) + 1));
    // The parser is not created when the URI copy failed, so the one null test below covers both
    // allocations.
    SvgParser* parser = document->baseUri != nullptr ? svgParserCreate(home->arena) : nullptr;
    if (parser == nullptr) {
        destroyDocument(document);
        return SVG_ERR_NO_MEMORY;
    }
    if (uriLength != 0) std::memcpy(document->baseUri, resource->uri, uriLength);
    document->baseUri[uriLength] = 0;
    document->parser = parser;
    parser->resolution = document->resolution;
    const std::uint32_t parsed = svgParseBuffer(parser, data, length, document);
    const SvgNode* root = svgDocumentRoot(document);
    SvgStatus status = SVG_OK;
    // Memory failure is tested first so that it is not reported as a parse error. Activation is a
    // step of this chain, not just a test: it runs only for a document that parsed and has an svg
    // root.
    if (parsed == SVG_PARSE_NO_MEMORY) {
        status = SVG_ERR_NO_MEMORY;
    } else if (parsed != SVG_PARSE_OK || root == nullptr || root->kind != kSvgElementSvg) {
        status = SVG_ERR_PARSE;
    } else if (!svgParserActivateTimed(parser)) {
        status = SVG_ERR_NO_MEMORY;
    }
    // The table has not been touched yet, so destroying the document is the whole cleanup.
    if (status != SVG_OK) {
        destroyDocument(document);
        return status;
    }
    resources->slotUsed[slot] = 1;
    ++resources->subDocuments;
    resource->slot = static_cast<std::uint8_t>(slot);
    resource->subDocument = document;
    SvgContext* context = home->context;
    if (document->timing != nullptr && context != nullptr && context->timelineHook.function != nullptr) {
        const SvgSlot* order = svgNodeFindSlot(const_cast<SvgNode*>(root), kSvgAttrPlaybackOrder, true);
        // Only a forward-only playbackOrder gives 0; a root without the attribute gives 1.
        const std::uint8_t backward = order != nullptr && *order == kSvgValueForwardOnly ? 0 : 1;
        reinterpret_cast<TimelineHook>(context->timelineHook.function)(context->timelineHook.user, backward);
    }
    return SVG_OK;
}

// The record is detached before anything is torn down, so calls made on the way find no
// sub-document on it, and a second release returns at once.
void svgSubDocumentRelease(SvgResources* resources, SvgResource* resource) {
    SvgDocument* document = resource->subDocument;
    if (document == nullptr) return;
    resource->subDocument = nullptr;
    if (resource->slot < kSubDocumentSlots) {
        resources->slotUsed[resource->slot] = 0;
        --resources->subDocuments;
    }
    resource->slot = kSvgMainDocument;
    // The removal notice walks from the root, so it must come before the document is destroyed. It
    // is left out while the whole table is being torn down.
    if (!resources->tearingDown) {
        SvgNode* root = svgDocumentRoot(document);
        if (root != nullptr) svgResourcesSubtreeRemoved(resources->document, root);
    }
    destroyDocument(document);
    SvgDocument* home = resources->document;
    home->flags |= kDocRedraw;
    if (home->context != nullptr && home->context->document == home) home->context->documentRedraw = 1;
}

void svgSubDocumentsSync(SvgDocument* document) {
    if (document == nullptr) return;
    SvgResources* resources = document->resources;
    // Media elements need the table only when the host installed hooks.
    if (resources == nullptr && svgHostHooks(document->context, nullptr) != nullptr)
        resources = svgResourcesOf(document);
    if (resources == nullptr) return;
    if (resources->subDocuments != 0) {
        // Each document is set once per pass, from the first element found showing it; an
        // animation that shows its own document is thereby not followed again.
        bool synced[kSubDocumentSlots] = {};
        // Room for the starting document and one entry per slot, which is enough because `synced`
        // lets each slot join once.
        SvgDocument* work[kSubDocumentSlots + 1];
        std::uint32_t count = 0;
        work[count++] = document;
        bool redraw = false;
        // The list grows while it is walked. A nested document is reached after its parent was
        // set, so its own animations are measured against the parent's new time.
        for (std::uint32_t w = 0; w < count; ++w) {
            SvgDocument* current = work[w];
            SvgDocTiming* timing = current->timing;
            if (timing == nullptr) continue;
            for (std::uint32_t i = 0; i < timing->animations.length; ++i) {
                SvgAnimation* animation = *static_cast<SvgAnimation**>(svgArrayAt(&timing->animations, i));
                if (animation->node == nullptr || animation->node->kind != kSvgElementAnimation) continue;
                const SvgResource* resource = resourceOf(animation->node);
                if (resource == nullptr || resource->subDocument == nullptr ||
                    resource->slot >= kSubDocumentSlots)
                    continue;
                // It may have appeared or gone: its area is drawn again.
                svgNodeInvalidate(animation->node);
                // Comes after the invalidation, so a second element showing the same document, or
                // one that has stopped, is still redrawn.
                if (synced[resource->slot] || !playing(animation)) continue;
                synced[resource->slot] = true;
                SvgDocument* sub = resource->subDocument;
                // Time since the element began: a parent at 5000 with a begin of 2000 puts the
                // sub-document at 3000. A begin still ahead is held at 0.
                std::int64_t local = std::int64_t{current->time} - animation->timed.beginTime;
                if (local < 0) local = 0;
                // At its begin the document is set to 0 as well, so that what starts there applies.
                if (local != sub->time || local == 0) {
                    svgDocumentSeek(sub, static_cast<std::int32_t>(local));
                    redraw = true;
                }
                // Queued even when its time did not change, so that animations inside it are
                // followed and their media stay in step.
                if (count < kSubDocumentSlots + 1) work[count++] = sub;
            }
        }
        if (redraw) {
            document->flags |= kDocRedraw;
            if (document->context != nullptr && document->context->document == document)
                document->context->documentRedraw = 1;
        }
        // Media of a sub-document play by its clock while an element shows it, and end when none
        // does.
        for (SvgResource* resource = resources->first; resource != nullptr; resource = resource->next)
            if (resource->subDocument != nullptr && resource->slot < kSubDocumentSlots)
                svgMediaSync(resources, resource->subDocument, synced[resource->slot]);
    }
    // Outside the block above, so the document's own media are synced even when there are no
    // sub-documents.
    svgMediaSync(resources, document, true);
}

// Playing wins, then having begun: an animation that ran and ended without freeze is hidden even
// if initialVisibility is "always". The attribute decides only before the first begin, or when no
// timing entry exists.
bool svgAnimationShown(SvgNode* animation) {
    SvgAnimation* timed = svgDocTimingFind(animation->document, animation);
    if (timed != nullptr && playing(timed)) return true;
    if (timed != nullptr && timed->timed.begun) return false;
    const SvgSlot* slot = svgNodeFindSlot(animation, kSvgAttrInitialVisibility, false);
    return slot != nullptr && svgNodeSlotIsSet(animation, slot) &&
           static_cast<std::uint32_t>(*slot) == kSvgValueMap[kSvgValueAlways];
}

}  // namespace kel::svg
