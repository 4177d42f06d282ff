/*
 * Keeps one list of external resources per main document and takes each record from request
 * through delivery to a decoded picture, a sub-document or a kept stroke font. Reading or changing
 * an href finds or creates a counted record; the host is given its URI by message and answers with
 * bytes, which load at once or, for pictures, pass through a decode queue. Sub-documents share the
 * main document's list. Elements that require their resources stand in a wait list checked against
 * the record states. Once all records are delivered and the queue is empty, the host gets a
 * completion call with load status and decode count.
 */
#include "SvgResources.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgHostHooks.h"
#include "SvgKeywords.h"
#include "SvgMediaHooks.h"
#include "SvgPaint.h"
#include "SvgParser.h"
#include "SvgPicture.h"
#include "SvgPixels.h"
#include "SvgStrokeFont.h"
#include "SvgSubDoc.h"
#include "SvgSurface.h"
#include "SvgUri.h"
#include "SvgValues.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

using RequestHook = void (*)(void* user);
using CompleteHook = void (*)(void* user, std::uint16_t status, std::uint32_t decodes);

// The caller owns the copy, which is null when the arena has no room. The extra byte is for the
// terminator: "abc" takes four bytes.
char* copyText(SvgArena* arena, const char* text) {
    const std::size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(length) + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

SvgContext* contextOf(const SvgResources* resources) {
    return resources->document != nullptr ? resources->document->context : nullptr;
}

// A loaded picture or document shows in places the elements' boxes do not know yet.
void markRedraw(SvgResources* resources) {
    SvgDocument* document = resources->document;
    document->flags |= kDocRedraw;
    // The context's own flag is raised only while this document is the one it holds, so work on
    // another document leaves the context alone.
    if (document->context != nullptr && document->context->document == document)
        document->context->documentRedraw = 1;
}

// Stores the failure where svgResourcesCheckComplete will read it for the completion hook. A later
// failure overwrites an earlier one.
void failWith(SvgResources* resources, SvgStatus status) {
    resources->document->loadStatus = status;
    markRedraw(resources);
}

// Works through the address of the link that leads to the record, so the head needs no case of its
// own. The previous record is tracked just to repair the tail: taking C out of A, B, C makes B the
// tail, and taking out a sole record leaves both ends null.
void unqueue(SvgResources* resources, SvgResource* resource) {
    if (!resource->queued) return;
    SvgResource** link = &resources->queueFirst;
    SvgResource* previous = nullptr;
    while (*link != nullptr && *link != resource) {
        previous = *link;
        link = &(*link)->nextQueued;
    }
    if (*link == resource) {
        *link = resource->nextQueued;
        if (resources->queueLast == resource) resources->queueLast = previous;
    }
    resource->nextQueued = nullptr;
    resource->queued = 0;
}

// A record has a single nextQueued link, so it can stand in the queue once. A picture delivered
// twice before it is decoded is therefore decoded once, from the newer bytes that keepBytes put in
// place.
void enqueue(SvgResources* resources, SvgResource* resource) {
    if (resource->queued) return;
    resource->queued = 1;
    resource->nextQueued = nullptr;
    if (resources->queueLast != nullptr)
        resources->queueLast->nextQueued = resource;
    else
        resources->queueFirst = resource;
    resources->queueLast = resource;
}

// Frees what loading produced but not the record or its URI, which the two callers free themselves
// afterwards.
void dropResult(SvgResources* resources, SvgResource* resource) {
    SvgArena* arena = resources->document->arena;
    svgSurfaceDestroy(arena, resource->picture);
    resource->picture = nullptr;
    if (resource->subDocument != nullptr) svgSubDocumentRelease(resources, resource);
    svgArenaFree(arena, resource->bytes);
    resource->bytes = nullptr;
    resource->length = 0;
}

// The three decode callbacks: started, picture ready and finished.
void decodeStarted(SvgResources* resources, const SvgResource* resource) {
    // Paired with decodeFinished. While the count is above zero, svgResourcesCheckComplete reports
    // nothing, even if it is reached from inside a decode.
    ++resources->decodesInProgress;
    resources->decoding = resource;
}

// Takes ownership of the picture and destroys the one shown before, so a picture delivered again
// replaces the old one only when the new one is ready. A null picture leaves the old one in place.
void pictureReady(void* user, SvgNode*, void* request, SvgSurface* picture) {
    auto* resources = static_cast<SvgResources*>(user);
    auto* resource = static_cast<SvgResource*>(request);
    if (picture == nullptr) return;
    svgSurfaceDestroy(resources->document->arena, resource->picture);
    resource->picture = picture;
    markRedraw(resources);
}

SvgStatus decodeFinished(SvgResources* resources, SvgResource* resource, std::uint32_t result) {
    // The test keeps the counter from dropping below zero.
    if (resources->decodesInProgress > 0) --resources->decodesInProgress;
    // Failed decodes are counted too, so the number given to the completion hook is that of
    // attempts, not of successes.
    ++resources->decodeCount;
    resources->decoding = nullptr;
    // Whatever the outcome, elements waiting for the picture draw again.
    markRedraw(resources);
    if (result == kPictureOk) {
        resource->state = kResourceLoaded;
        return SVG_OK;
    }
    resource->state = kResourceFailed;
    const SvgStatus status = result == kPictureNoMemory ? SVG_ERR_NO_MEMORY : SVG_ERR_RESOURCE;
    failWith(resources, status);
    return status;
}

// Decodes one queued picture; every exit reports the decode finished.
SvgStatus decodeOne(SvgResources* resources, SvgResource* resource) {
    // Taken off the queue before anything can fail; drainQueue loops on the queue head and ends
    // only because each call removes it.
    unqueue(resources, resource);
    decodeStarted(resources, resource);
    SvgPixelFormat format;
    svgPixelFormatInit(&format);
    const SvgContext* context = resources->document->context;
    const SvgImageLoader loader{resources->document->arena, &format, pictureReady, resources,
                                context != nullptr ? context->maxPicturePixels : 0};
    // The signature decides the type, whatever the name or the MIME type said.
    const std::uint32_t type = svgImageTypeOfBytes(resource->bytes, resource->length);
    const std::uint32_t result = type == SVG_IMAGE_NONE ? kPictureUnsupported
                                                        : svgImageDecode(type, &loader, nullptr, resource,
                                                                         resource->bytes, resource->length);
    // The encoded bytes are freed after success and failure alike, so decoding the same record
    // again needs a new delivery.
    svgArenaFree(resources->document->arena, resource->bytes);
    resource->bytes = nullptr;
    resource->length = 0;
    return decodeFinished(resources, resource, result);
}

// Goes on after a failure so that one bad picture does not hold up the rest, and returns the first
// failure met: results of OK, unsupported, OK give the resource error.
SvgStatus drainQueue(SvgResources* resources) {
    SvgStatus status = SVG_OK;
    while (SvgResource* resource = resources->queueFirst) {
        const SvgStatus one = decodeOne(resources, resource);
        if (status == SVG_OK) status = one;
    }
    return status;
}

// Copies the delivered bytes into the record, replacing what it held, so that what a host hands
// over counts against the instance's memory like everything else; false when memory runs out.
bool keepBytes(SvgResource* resource, SvgArena* arena, const std::uint8_t* data, std::uint32_t length) {
    // The new copy exists before the old bytes are freed, so running out of memory leaves the
    // record as it was. A length of zero succeeds and leaves null bytes, which load then treats as
    // a failure for a font.
    auto* copy = length != 0 ? static_cast<std::uint8_t*>(svgArenaAlloc(arena, length)) : nullptr;
    if (length != 0 && copy == nullptr) return false;
    if (length != 0) std::memcpy(copy, data, length);
    svgArenaFree(arena, resource->bytes);
    resource->bytes = copy;
    resource->length = length;
    return true;
}

// Marks the record and the document's load status together, and hands the status back so that
// callers can return it in one step.
SvgStatus fail(SvgResources* resources, SvgResource* resource, SvgStatus status) {
    resource->state = kResourceFailed;
    failWith(resources, status);
    return status;
}

// The delivered bytes of one record, by kind.
SvgStatus load(SvgResources* resources, SvgResource* resource, const std::uint8_t* data,
               std::uint32_t length) {
    SvgArena* arena = resources->document->arena;
    // Set before loading is tried, so a delivery that fails still counts as delivered and cannot
    // block completion for the rest.
    resource->asked = resource->delivered = 1;
    // Opens a new round: a resource delivered again after completion was reported leads to another
    // report.
    resources->completeReported = 0;
    if (resource->kind == kResourceDocument) {
        // The data goes straight to the sub-document loader; unlike the other kinds, no copy is
        // kept in the record here.
        const SvgStatus status = svgSubDocumentLoad(resources, resource, data, length);
        if (status != SVG_OK) return fail(resources, resource, status);
        resource->state = kResourceLoaded;
        markRedraw(resources);
        return SVG_OK;
    }
    if (!keepBytes(resource, arena, data, length)) return fail(resources, resource, SVG_ERR_NO_MEMORY);
    if (resource->kind == kResourcePicture) {
        // OK means here that the picture was accepted. Whether it can be decoded shows later, in
        // decodeOne, and reaches the load status from there.
        resource->state = kResourceLoading;
        enqueue(resources, resource);
        return SVG_OK;
    }
    // Raw bytes stay with their length; those of a font-face-uri are a stroke font.
    if (resource->bytes == nullptr || !svgStrokeFontKeep(resources->document, resource->bytes, length))
        return fail(resources, resource, svgArenaFailed(arena) ? SVG_ERR_NO_MEMORY : SVG_ERR_RESOURCE);
    resource->state = kResourceLoaded;
    markRedraw(resources);
    return SVG_OK;
}

// A new record at the end of the list, used once.
void append(SvgResources* resources, SvgResource* resource, std::uint8_t kind) {
    // Expects a zeroed record, since its next link must already be null to end the list. The
    // single use counted here belongs to whoever asked for the record and is given back with
    // svgResourceRelease.
    resource->owner = resources;
    resource->useCount = 1;
    resource->kind = kind;
    resource->slot = kSvgMainDocument;
    if (resources->last != nullptr)
        resources->last->next = resource;
    else
        resources->first = resource;
    resources->last = resource;
    ++resources->count;
    resources->completeReported = 0;
}

// The node flag is a quick way out for most calls; it is not enough alone, because the attribute
// must also be set and hold the keyword for true.
bool requiresResources(const SvgNode* node) {
    if (!(node->flags & kNodeResourcesRequired)) return false;
    const SvgSlot* slot =
        svgNodeFindSlot(const_cast<SvgNode*>(node), kSvgAttrExternalResourcesRequired, false);
    return slot != nullptr && svgNodeSlotIsSet(node, slot) &&
           static_cast<std::uint32_t>(*slot) == kSvgValueMap[kSvgValueTrue];
}

// Returns null unless the href slot is set, marked as a pointer and not zero, so callers may use
// the result without looking at the slot again.
SvgIriValue* resourceHrefOf(SvgNode* element) {
    SvgSlot* slot = svgNodeFindSlot(element, kSvgAttrXlinkHref, false);
    if (slot == nullptr || !svgNodeSlotIsSet(element, slot) || !svgNodeSlotIsPointer(element, slot) ||
        *slot == 0)
        return nullptr;
    return reinterpret_cast<SvgIriValue*>(*slot);
}

}  // namespace

bool svgUriForHost(const char* uri) {
    if (uri == nullptr) return false;
    for (const char* p = uri; *p != 0; ++p) {
        // Without the unsigned cast, a byte such as 0xC3 could read as -61, fall below 0x20 and
        // reject UTF-8 text. As 195 it passes.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The caller frees the result from the same arena. Null stands both for no URI and for one refused
// by svgUriForHost, whose memory is freed here.
char* svgHrefUriForHost(SvgNode* element, SvgArena* arena) {
    char* uri = svgHrefUri(element, arena);
    if (uri != nullptr && !svgUriForHost(uri)) {
        svgArenaFree(arena, uri);
        return nullptr;
    }
    return uri;
}

// Follows a single link, so mainDocument has to name the main document directly, not a document in
// between.
SvgDocument* svgResourceHome(SvgDocument* document) {
    if (document == nullptr) return nullptr;
    return document->mainDocument != nullptr ? document->mainDocument : document;
}

// Creates the list on first use and returns null when memory runs out. Code that merely looks,
// such as svgNodeWaiting, reads the home document's resources field instead and so creates
// nothing.
SvgResources* svgResourcesOf(SvgDocument* document) {
    SvgDocument* home = svgResourceHome(document);
    if (home == nullptr) return nullptr;
    if (home->resources == nullptr) {
        auto* resources = static_cast<SvgResources*>(svgArenaCalloc(home->arena, sizeof(SvgResources)));
        if (resources == nullptr) return nullptr;
        resources->document = home;
        svgArrayInit(home->arena, &resources->waits, sizeof(SvgWait));
        svgMediaInit(resources);
        svgArrayInit(home->arena, &resources->foreign, sizeof(void*) * 2);
        home->resources = resources;
    }
    return home->resources;
}

void svgResourcesFree(SvgDocument* document) {
    SvgResources* resources = document->resources;
    // svgResourcesOf puts the list on the main document, so a sub-document that comes through here
    // has none to free.
    if (resources == nullptr || resources->document != document) return;
    // Sub-documents going away release the records their elements hold: those releases are
    // moot now.
    resources->tearingDown = 1;
    SvgArena* arena = document->arena;
    svgForeignRelease(document);
    svgMediaFree(resources);
    for (SvgResource* resource = resources->first; resource != nullptr;) {
        // Read before the record is freed, as the link lives inside it.
        SvgResource* next = resource->next;
        dropResult(resources, resource);
        svgArenaFree(arena, resource->uri);
        svgArenaFree(arena, resource);
        resource = next;
    }
    svgArenaFree(resources->waits.arena, resources->waits.data);
    svgMatrixFree(arena, resources->savedRootTransform);
    svgArenaFree(arena, resources);
    document->resources = nullptr;
}

// Returns a record that carries one use for the caller, whether it was found or made. Records are
// told apart by kind as well as URI, so an image and a use naming the same file get two records,
// and one delivery later fills both.
SvgResource* svgResourceFind(SvgDocument* document, const char* uri, std::uint8_t kind) {
    // The engine never hands a host a URI with a control character (an escape may make one).
    if (!svgUriForHost(uri)) return nullptr;
    SvgResources* resources = svgResourcesOf(document);
    if (resources == nullptr) return nullptr;
    for (SvgResource* resource = resources->first; resource != nullptr; resource = resource->next) {
        // The internal test has to come first: records made by svgResourcePictureBytes have no
        // URI, and strcmp must not be given null.
        if (resource->internal || resource->kind != kind || std::strcmp(resource->uri, uri) != 0) continue;
        svgResourceRetain(resource);
        return resource;
    }
    SvgArena* arena = resources->document->arena;
    auto* resource = static_cast<SvgResource*>(svgArenaCalloc(arena, sizeof(SvgResource)));
    if (resource == nullptr) return nullptr;
    resource->uri = copyText(arena, uri);
    if (resource->uri == nullptr) {
        svgArenaFree(arena, resource);
        return nullptr;
    }
    append(resources, resource, kind);
    // A null cursor means that the earlier records have all been looked through, so the search for
    // the next request can start at this one.
    if (resources->nextUnasked == nullptr) resources->nextUnasked = resource;
    SvgContext* context = contextOf(resources);
    // Called last, when the record is complete and linked, so a host that asks for the pending
    // resource from within the hook can find it.
    if (context != nullptr && context->requestHook.function != nullptr)
        reinterpret_cast<RequestHook>(context->requestHook.function)(context->requestHook.user);
    return resource;
}

// Takes over the bytes without copying them. They must come from the main document's arena,
// because decodeOne frees them there. When null is returned they still belong to the caller.
SvgResource* svgResourcePictureBytes(SvgDocument* document, std::uint8_t* bytes, std::uint32_t length) {
    SvgResources* resources = svgResourcesOf(document);
    if (resources == nullptr) return nullptr;
    SvgArena* arena = resources->document->arena;
    auto* resource = static_cast<SvgResource*>(svgArenaCalloc(arena, sizeof(SvgResource)));
    if (resource == nullptr) return nullptr;
    append(resources, resource, kResourcePicture);
    resource->internal = 1;
    // Nothing has to be fetched, so the record starts as asked and delivered; otherwise completion
    // would wait for a delivery that never comes.
    resource->asked = resource->delivered = 1;
    resource->state = kResourceLoading;
    resource->bytes = bytes;
    resource->length = length;
    enqueue(resources, resource);
    return resource;
}

void svgResourceRetain(SvgResource* resource) {
    if (resource != nullptr) ++resource->useCount;
}

// The last release unlinks the record, its queue entry and its waits, then frees it. The pointer
// must not be used afterwards unless the caller holds another use.
void svgResourceRelease(SvgResource* resource) {
    if (resource == nullptr) return;
    SvgResources* resources = resource->owner;
    // During teardown svgResourcesFree walks the list and frees the records itself, so a release
    // coming from a dying sub-document must not change that list.
    if (resources->tearingDown || resource->useCount == 0) return;
    if (--resource->useCount != 0) return;
    // Unlinked first: freeing a sub-document may release further records.
    SvgResource* previous = nullptr;
    for (SvgResource* r = resources->first; r != nullptr && r != resource; r = r->next) previous = r;
    if (previous != nullptr)
        previous->next = resource->next;
    else
        resources->first = resource->next;
    if (resources->last == resource) resources->last = previous;
    // Moves the request cursor on, as it would otherwise point to freed memory at the next
    // pending-resource message.
    if (resources->nextUnasked == resource) resources->nextUnasked = resource->next;
    --resources->count;
    unqueue(resources, resource);
    // Runs from the end because removing an entry shifts the later ones down; going upward would
    // skip the entry after each removal.
    for (std::uint32_t i = resources->waits.length; i-- > 0;)
        if (static_cast<SvgWait*>(svgArrayAt(&resources->waits, i))->resource == resource)
            svgArrayRemove(&resources->waits, i);
    dropResult(resources, resource);
    SvgArena* arena = resources->document->arena;
    svgArenaFree(arena, resource->uri);
    svgArenaFree(arena, resource);
}

// Registered as the parser's element-end hook and also called by svgHrefChanged. It either makes
// the element wait for a target not read yet or sees that an external reference has a record.
void svgHrefResolve(SvgNode* element, SvgParser*) {
    SvgIriValue* value = resourceHrefOf(element);
    if (value == nullptr) return;
    // The meaning of first depends on the kind: a local reference keeps an identifier index in it,
    // an external one a record pointer. The kind must be tested before either cast.
    if (value->kind == kIriLocal) {
        // A use naming an element further on waits for it while the document is being read.
        const auto index = reinterpret_cast<std::uintptr_t>(value->first);
        if (element->kind == kSvgElementUse && index != kIriNoId &&
            (element->document->flags & kDocParsing) && svgIriTarget(svgIdTableOf(element), value) == nullptr)
            svgWaitAdd(element, nullptr, static_cast<std::uint32_t>(index), false);
        return;
    }
    if (value->kind != kIriResource) return;
    auto* resource = static_cast<SvgResource*>(value->first);
    if (resource != nullptr) {
        // Requested already: the element waits only while it is still on its way.
        if (resource->state < kResourceLoaded) svgWaitAdd(element, resource, kWaitNoId, true);
        return;
    }
    svgResourceRequest(element, svgIriText(value), value);
}

// Call it after the href slot has its new value. It drops the element's old waits and then works
// from the new reference; elements other than the four kinds tested here are ignored.
void svgHrefChanged(SvgNode* element) {
    if (element == nullptr || element->document == nullptr) return;
    if (element->kind != kSvgElementImage && element->kind != kSvgElementUse &&
        element->kind != kSvgElementAnimation && element->kind != kSvgElementFontFaceUri)
        return;
    SvgResources* resources = svgResourceHome(element->document)->resources;
    if (resources != nullptr) {
        if (resources->tearingDown) return;
        // What the old reference made the element wait for is no longer waited for.
        for (std::uint32_t i = resources->waits.length; i-- > 0;)
            if (static_cast<SvgWait*>(svgArrayAt(&resources->waits, i))->element == element)
                svgArrayRemove(&resources->waits, i);
        svgMediaRestart(resources, element);
    }
    SvgIriValue* value = resourceHrefOf(element);
    auto* resource =
        value != nullptr && value->kind == kIriResource ? static_cast<SvgResource*>(value->first) : nullptr;
    // A value that requested its resource before (an animation's value shown again) waits like a
    // fresh reference to a resource requested by another element.
    if (resource != nullptr) {
        if (resource->state < kResourceLoaded) svgWaitAdd(element, resource, kWaitNoId, false);
    } else {
        svgHrefResolve(element, nullptr);
    }
    SvgDocument* home = svgResourceHome(element->document);
    // Sets the same flags as markRedraw, which cannot be used because there may be no resources
    // object yet.
    home->flags |= kDocRedraw;
    if (home->context != nullptr && home->context->document == home) home->context->documentRedraw = 1;
}

// True means that a record is attached to the value, not that it has loaded or that anything waits
// for it. The result of svgWaitAdd is ignored, since most references have no element above them
// that requires resources.
bool svgResourceRequest(SvgNode* element, const char* reference, SvgIriValue* value) {
    if (element == nullptr || reference == nullptr || value == nullptr) return false;
    SvgDocument* home = svgResourceHome(element->document);
    SvgArena* arena = home->arena;
    // The reference against the document's base and the xml:base of the element and its ancestors.
    char* uri = svgHrefUri(element, arena);
    if (uri == nullptr) return false;
    std::uint8_t kind = kResourcePicture;
    // Cutting the fragment lets references share a record: uses of "map.svg#a" and "map.svg#b"
    // both ask for "map.svg", and svgIriResolveTarget later picks the element from the full text.
    // An image keeps its fragment as part of the URI.
    if (element->kind != kSvgElementImage) {
        // Documents are fetched whole; the fragment stays with the reference.
        if (char* hash = std::strchr(uri, '#')) *hash = 0;
        kind = element->kind == kSvgElementFontFaceUri ? kResourceBytes : kResourceDocument;
    }
    // A reference that was nothing but a fragment is empty by now and requests nothing.
    SvgResource* resource = uri[0] != 0 ? svgResourceFind(element->document, uri, kind) : nullptr;
    svgArenaFree(arena, uri);
    if (resource == nullptr) return false;
    // The value now holds the use that svgResourceFind counted for it.
    value->first = resource;
    svgWaitAdd(element, resource, kWaitNoId, false);
    return true;
}

// Lists a wait for a resource or, when resource is null, for an identifier. The waiter is the
// element itself or its nearest ancestor that requires external resources; with none below the
// document node, nothing is listed and the result is false.
bool svgWaitAdd(SvgNode* element, SvgResource* resource, std::uint32_t id, bool onlyIfLoading) {
    SvgNode* waiter = element;
    while (waiter != nullptr && waiter->kind < kSvgDocumentKind && !requiresResources(waiter))
        waiter = waiter->parent;
    if (waiter == nullptr || waiter->kind >= kSvgDocumentKind) return false;
    // With neither a resource nor an identifier the call is a plain question: is there an element
    // here that would have to wait?
    if (resource == nullptr && id == kWaitNoId) return true;
    if (resource != nullptr && resource->state >= kResourceLoaded) return false;
    SvgResources* resources = resource != nullptr ? resource->owner : svgResourcesOf(element->document);
    if (resources == nullptr) return false;
    if (resource != nullptr) id = kWaitNoId;
    // In this mode an entry is added just when another element already waits for the same thing.
    // Identifiers are compared together with the document, since the same index in two documents
    // names different elements.
    if (onlyIfLoading) {
        bool listed = false;
        for (std::uint32_t i = 0; i < resources->waits.length && !listed; ++i) {
            const auto* wait = static_cast<const SvgWait*>(svgArrayAt(&resources->waits, i));
            listed = resource != nullptr ? wait->resource == resource
                                         : wait->resource == nullptr && wait->id == id &&
                                               wait->element->document == element->document;
        }
        if (!listed) return false;
    }
    // Both nodes are stored: svgNodeWaiting looks for the waiter, while svgHrefChanged removes
    // entries by the element that holds the reference.
    const SvgWait wait{waiter, resource, element, id};
    return svgArrayAppend(&resources->waits, &wait) != SVG_NO_INDEX;
}

// Entries are not removed when a resource arrives. Each call checks the record's present state
// instead, so an entry for a loaded resource simply stops counting.
bool svgNodeWaiting(const SvgNode* element) {
    if (!(element->flags & kNodeResourcesRequired) || element->document == nullptr) return false;
    const SvgResources* resources = svgResourceHome(element->document)->resources;
    if (resources == nullptr) return false;
    for (std::uint32_t i = 0; i < resources->waits.length; ++i) {
        const auto* wait = static_cast<const SvgWait*>(svgArrayAt(&resources->waits, i));
        if (wait->waiter != element) continue;
        if (wait->resource != nullptr) {
            if (wait->resource->state < kResourceLoaded) return true;
            continue;
        }
        // An element not read yet may still come while the document is being read.
        SvgDocument* document = svgIdTableOf(wait->element);
        // An identifier wait ends with parsing even if the element never appeared, so a reference
        // to a missing target does not hide its waiter for good.
        if ((document->flags & kDocParsing) && svgIdLookup(document, SvgId{0, wait->id}) == nullptr)
            return true;
    }
    return false;
}

// Call this while the nodes still exist: the wait entries hold plain node pointers, and the
// descendant test follows them.
void svgResourcesSubtreeRemoved(SvgDocument* document, SvgNode* root) {
    SvgResources* resources = svgResourceHome(document)->resources;
    if (resources == nullptr) return;
    for (std::uint32_t i = resources->waits.length; i-- > 0;) {
        const auto* wait = static_cast<const SvgWait*>(svgArrayAt(&resources->waits, i));
        // Both ends are checked because the element with the reference may be removed while its
        // waiter, an ancestor, stays in the tree.
        const bool gone = wait->waiter == root || svgNodeIsDescendant(wait->waiter, root) ||
                          wait->element == root || svgNodeIsDescendant(wait->element, root);
        if (gone) svgArrayRemove(&resources->waits, i);
    }
    svgMediaSubtreeRemoved(resources, root);
}

SvgDocument* svgIdTableOf(SvgNode* element) {
    // Every external and sub-document is a document of its own, with its own identifiers.
    return element != nullptr ? element->document : nullptr;
}

// Null means that there is nothing to show yet or that the target is missing. A result may belong
// to a sub-document, so its own identifiers must be looked up there.
SvgNode* svgIriResolveTarget(SvgNode* element, const SvgIriValue* value) {
    if (value == nullptr) return nullptr;
    if (value->kind == kIriLocal) return svgIriTarget(svgIdTableOf(element), value);
    if (value->kind != kIriResource) return nullptr;
    const auto* resource = static_cast<const SvgResource*>(value->first);
    if (resource == nullptr || resource->kind != kResourceDocument || resource->subDocument == nullptr)
        return nullptr;
    SvgDocument* document = resource->subDocument;
    const char* text = svgIriText(value);
    const char* hash = text != nullptr ? std::strchr(text, '#') : nullptr;
    // "map.svg" and "map.svg#" give the root and "map.svg#roads" the element named roads. An
    // animation takes the root whatever its fragment says.
    if (hash == nullptr || hash[1] == 0 || element->kind == kSvgElementAnimation)
        return svgDocumentRoot(document);
    return svgIdFind(document, 0, hash + 1, std::strlen(hash + 1));
}

// The record keeps ownership of the picture. A later decode of that record destroys it, so the
// pointer should not be held across deliveries or decodes.
const SvgSurface* svgResourcePicture(const SvgIriValue* value) {
    if (value == nullptr || value->kind != kIriResource || value->first == nullptr) return nullptr;
    const auto* resource = static_cast<const SvgResource*>(value->first);
    return resource->kind == kResourcePicture ? resource->picture : nullptr;
}

// Replaces the root's transform with the host's matrix, or puts the root's own one back when view
// is null. The caller keeps the matrix passed in, as a copy is stored.
bool svgApplyInitialView(SvgNode* root, const SvgMatrix* view) {
    if (root == nullptr || root->kind != kSvgElementSvg) return false;
    SvgDocument* document = root->document;
    SvgResources* resources = svgResourcesOf(document);
    if (resources == nullptr) return false;
    SvgArena* arena = document->arena;
    SvgSlot* slot = svgNodeFindSlot(root, kSvgAttrTransform, false);
    if (!resources->viewSaved) {
        // The first view keeps the root's own transform for later.
        if (slot != nullptr && svgNodeSlotIsSet(root, slot) && svgNodeSlotIsPointer(root, slot) &&
            *slot != 0) {
            resources->savedRootTransform = svgMatrixNew(arena);
            if (resources->savedRootTransform == nullptr) return false;
            *resources->savedRootTransform = *reinterpret_cast<const SvgMatrix*>(*slot);
        }
        // Set even if there was no transform to save. A set flag with a null saved matrix tells
        // svgRestoreRootTransform that the root had none of its own.
        resources->viewSaved = 1;
    }
    if (view == nullptr) {
        svgRestoreRootTransform(root);
    } else {
        SvgMatrix* copy = svgMatrixNew(arena);
        if (copy == nullptr) return false;
        *copy = *view;
        // The host gives six values; the flags are worked out here.
        svgMatrixUpdate(copy);
        slot = svgNodeAddAttr(root, kSvgAttrTransform);
        if (slot == nullptr) {
            svgMatrixFree(arena, copy);
            return false;
        }
        // Frees the previous matrix before the slot is overwritten. From the second view on that
        // is the earlier view; the root's own transform is a separate copy and is not touched.
        svgReleaseValue(arena, root->kind, kSvgAttrTransform, slot, svgNodeSlotIsPointer(root, slot));
        *slot = reinterpret_cast<SvgSlot>(copy);
        svgNodeSetSlotPointer(root, slot, true);
        svgNodeMarkSet(root, slot);
    }
    markRedraw(resources);
    return true;
}

// Does nothing unless a view was applied. Clearing viewSaved at the end makes the next view save
// the root's transform afresh.
void svgRestoreRootTransform(SvgNode* root) {
    if (root == nullptr) return;
    SvgResources* resources = svgResourceHome(root->document)->resources;
    if (resources == nullptr || !resources->viewSaved) return;
    SvgArena* arena = root->document->arena;
    SvgSlot* slot = svgNodeFindSlot(root, kSvgAttrTransform, false);
    if (slot != nullptr)
        svgReleaseValue(arena, root->kind, kSvgAttrTransform, slot, svgNodeSlotIsPointer(root, slot));
    if (resources->savedRootTransform != nullptr) {
        slot = svgNodeAddAttr(root, kSvgAttrTransform);
        if (slot == nullptr) return;
        *slot = reinterpret_cast<SvgSlot>(resources->savedRootTransform);
        svgNodeSetSlotPointer(root, slot, true);
        svgNodeMarkSet(root, slot);
        // The slot has taken over the matrix, so the saved pointer is cleared to keep
        // svgResourcesFree from freeing it a second time.
        resources->savedRootTransform = nullptr;
    } else if (slot != nullptr) {
        *slot = 0;
        // The old matrix is already released; without the pointer mark the empty slot is no longer
        // taken for one.
        svgNodeSetSlotPointer(root, slot, false);
    }
    resources->viewSaved = 0;
    markRedraw(resources);
}

// Reports once per round, when all records are delivered and nothing is queued or decoding.
// Suppose pictures a and b are the only records and are decoded on delivery: after a, b is still
// missing and nothing happens; if b then fails to decode, the hook gets the resource error and a
// count of 2. A document without a resources object reports a count of 0.
void svgResourcesCheckComplete(SvgDocument* document) {
    if (document == nullptr) return;
    SvgResources* resources = svgResourceHome(document)->resources;
    SvgDocument* home = svgResourceHome(document);
    if (resources != nullptr) {
        if (resources->completeReported || resources->decodesInProgress != 0 ||
            resources->queueFirst != nullptr)
            return;
        for (const SvgResource* resource = resources->first; resource != nullptr; resource = resource->next)
            if (!resource->delivered) return;
    }
    const std::uint16_t status = home->loadStatus;
    const std::uint32_t decodes = resources != nullptr ? resources->decodeCount : 0;
    // The values are copied out and reset before the hook runs, so a hook that delivers or
    // requests more starts a new round and its results are not wiped on return.
    home->loadStatus = 1;
    if (resources != nullptr) {
        resources->decodeCount = 0;
        resources->completeReported = 1;
    }
    SvgContext* context = home->context;
    if (context != nullptr && context->resourcesHook.function != nullptr)
        reinterpret_cast<CompleteHook>(context->resourcesHook.function)(context->resourcesHook.user, status,
                                                                        decodes);
}

void svgResourcesAfterParse(SvgContext* context, bool end) {
    SvgDocument* document = context->document;
    if (document == nullptr) return;
    // data: pictures wait in the queue like delivered ones; their failures reach the load status
    // and the resources-complete hook, not the parse.
    if (document->resources != nullptr && !context->deferDecoding) drainQueue(document->resources);
    // If decoding is deferred and pictures are still queued, this reports nothing; the message
    // that decodes the last one does.
    if (end) svgResourcesCheckComplete(document);
}

// Handles the three resource messages. What param points to depends on the code: a structure to
// fill in for a pending request, the delivered data for a delivery, and nothing that is read for a
// decode step.
SvgStatus svgResourceMessage(SvgContext* context, std::uint32_t code, void* param) {
    SvgDocument* document = context->document;
    SvgResources* resources = document->resources;
    switch (code) {
        case SVG_MSG_GET_PENDING_RESOURCE: {
            auto* pending = static_cast<SvgPendingResourceParam*>(param);
            // Having nothing to request is not an error: the host sees found at 0 with an OK
            // status. The queued field tells it whether pictures wait to be decoded.
            pending->found = 0;
            pending->uri = nullptr;
            pending->queued = resources != nullptr && resources->queueFirst != nullptr ? 1 : 0;
            if (resources == nullptr) return SVG_OK;
            SvgResource* resource = resources->nextUnasked;
            while (resource != nullptr && (resource->asked || resource->internal)) resource = resource->next;
            // The cursor moves past the record just found, so a host asking repeatedly walks the
            // list once instead of starting over each time.
            resources->nextUnasked = resource != nullptr ? resource->next : nullptr;
            if (resource == nullptr) return SVG_OK;
            // Records of other kinds with the same URI are marked as asked along with it, so the
            // host is given that URI once.
            for (SvgResource* r = resource; r != nullptr; r = r->next)
                if (!r->internal && std::strcmp(r->uri, resource->uri) == 0) {
                    r->asked = 1;
                    if (r->state == kResourceRequested) r->state = kResourceLoading;
                }
            pending->found = 1;
            // Points into the record, which stays the owner; the host must not free it and should
            // copy it if the record may go away.
            pending->uri = resource->uri;
            return SVG_OK;
        }
        case SVG_MSG_DELIVER_RESOURCE: {
            const auto* deliver = static_cast<const SvgDeliverParam*>(param);
            if (deliver->uri == nullptr || resources == nullptr ||
                (deliver->data == nullptr && deliver->length != 0))
                return SVG_ERR_NOT_ALLOWED;
            // The records of that URI are collected first and held while they load: parsing a
            // document may add requests, and replacing one may release others.
            SvgArray matches;
            svgArrayInit(document->arena, &matches, sizeof(SvgResource*));
            for (SvgResource* r = resources->first; r != nullptr; r = r->next) {
                if (r->internal || std::strcmp(r->uri, deliver->uri) != 0) continue;
                if (svgArrayAppend(&matches, &r) == SVG_NO_INDEX) break;
                // Retained only after it was appended, so the uses taken match the array and the
                // release loop below gives back exactly those.
                svgResourceRetain(r);
            }
            if (matches.length == 0) {
                svgArenaFree(matches.arena, matches.data);
                // No match means either that no record has this URI or that the first append ran
                // out of memory; the arena's failure mark tells the two apart.
                return svgArenaFailed(document->arena) ? SVG_ERR_NO_MEMORY : SVG_ERR_NOT_ALLOWED;
            }
            SvgStatus status = SVG_OK;
            // A failing record does not keep the others of the same URI from loading.
            for (std::uint32_t i = 0; i < matches.length; ++i) {
                SvgResource* r = *static_cast<SvgResource**>(svgArrayAt(&matches, i));
                const SvgStatus one = load(resources, r, deliver->data, deliver->length);
                // The first failure is kept, and a decoding failure below counts only if all
                // records loaded.
                if (status == SVG_OK) status = one;
            }
            for (std::uint32_t i = 0; i < matches.length; ++i)
                svgResourceRelease(*static_cast<SvgResource**>(svgArrayAt(&matches, i)));
            svgArenaFree(matches.arena, matches.data);
            // With deferred decoding the pictures stay queued, and the host decodes them one at a
            // time with the decode message.
            if (!context->deferDecoding) {
                const SvgStatus decoded = drainQueue(resources);
                if (status == SVG_OK) status = decoded;
            }
            svgResourcesCheckComplete(document);
            return status;
        }
        case SVG_MSG_DECODE_NEXT_RESOURCE: {
            // An empty queue is refused, which tells a host that decodes in a loop when to stop.
            if (resources == nullptr || resources->queueFirst == nullptr) return SVG_ERR_NOT_ALLOWED;
            const SvgStatus status = decodeOne(resources, resources->queueFirst);
            svgResourcesCheckComplete(document);
            return status;
        }
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
}

bool svgResourcesRegisterHandlers(SvgHandlerTable* table) {
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_GET_PENDING_RESOURCE, svgResourceMessage},
        {SVG_MSG_DELIVER_RESOURCE, svgResourceMessage},
        {SVG_MSG_DECODE_NEXT_RESOURCE, svgResourceMessage},
    };
    return svgHandlersAdd(table, kHandlers);
}

bool svgResourcesRegisterParserHooks(SvgParserHooks* hooks) {
    const auto resolve = [](SvgParser* parser, SvgNode* element) { svgHrefResolve(element, parser); };
    const std::uint8_t kinds[] = {kSvgElementImage, kSvgElementUse, kSvgElementAnimation,
                                  kSvgElementFontFaceUri};
    bool complete = true;
    // The hook is added before complete is tested, so a failure for one kind does not keep the
    // remaining kinds from being registered.
    for (const std::uint8_t kind : kinds) complete = svgParserAddElementEnd(hooks, kind, resolve) && complete;
    return complete;
}

// Refuses a table that already has a source, leaving it unchanged; otherwise two owners of records
// could be mixed in one table.
bool svgResourcesRegisterPictureSources(SvgPictureSources* sources) {
    if (sources->home != nullptr) return false;
    sources->home = svgResourceHome;
    sources->queueBytes = svgResourcePictureBytes;
    sources->retain = svgResourceRetain;
    sources->release = svgResourceRelease;
    sources->resourcePicture = svgResourcePicture;
    return true;
}

// There is room for one waiting test, so a hook that is already set is kept and the call returns
// false.
bool svgResourcesRegisterWalkHooks(SvgWalkHooks* hooks) {
    if (hooks->waiting != nullptr) return false;
    hooks->waiting = svgNodeWaiting;
    return true;
}

}  // namespace kel::svg
