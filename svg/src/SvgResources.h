#pragma once
// External resources of a document: the requests that image, use, animation and font-face-uri
// references make, handed to the host one by one (GET_PENDING_RESOURCE) and answered with the
// bytes (DELIVER_RESOURCE); pictures decoded at once or queued for DECODE_NEXT_RESOURCE, SVG
// documents parsed into sub-document slots, raw bytes kept. The decode bookkeeping counts the
// decodes in progress, folds failures into the document's load status and calls the host's
// resources-complete hook once nothing is pending. Also the waits of elements that require
// their external resources, and the initial view given with the parse request.
//
// Requests of a sub-document go to the main document's list, so that one URI is fetched once.

#include <cstddef>
#include <cstdint>

#include "SvgContainers.h"
#include "SvgContext.h"
#include "SvgFixed.h"
#include "SvgNode.h"

namespace kel::svg {

struct SvgWalkHooks;

struct SvgPictureSources;

struct SvgParserHooks;

struct SvgParser;
struct SvgSurface;
struct SvgIriValue;
struct SvgResources;

enum SvgResourceKind : std::uint8_t {
    kResourcePicture = 0,
    kResourceDocument = 1,
    kResourceBytes = 2,
};

enum SvgResourceState : std::uint8_t {
    kResourceRequested = 0,  // not yet handed to the host
    kResourceLoading = 1,    // handed out, or delivered and queued for decoding
    kResourceLoaded = 2,
    kResourceFailed = 3,
};

struct SvgResource {
    SvgResource* next;
    SvgResource* nextQueued;
    SvgResources* owner;
    std::uint32_t useCount;
    std::uint8_t kind;
    std::uint8_t state;
    std::uint8_t asked;
    std::uint8_t delivered;
    std::uint8_t queued;
    std::uint8_t slot;         // the sub-document's slot, kSvgMainDocument when none
    std::uint8_t internal;     // made by the engine for a data: picture; never handed to the host
    char* uri;                 // absolute; null for an internal record
    SvgSurface* picture;       // kind picture, once decoded
    SvgDocument* subDocument;  // kind document, once parsed
    std::uint8_t* bytes;       // delivered bytes waiting for their decode; kind bytes: the kept copy
    std::uint32_t length;
};

// A sub-document's slot: 255 slots (0 to 254); 255 means none.
inline constexpr std::uint32_t kSubDocumentSlots = 255;

// A wait of `waiter` (the element that requires its resources) on an external resource, or on
// an identifier of its document that names no element yet; `element` made the reference.
inline constexpr std::uint32_t kWaitNoId = 0xFFFFFFFFu;
struct SvgWait {
    SvgNode* waiter;
    SvgResource* resource;  // null for a wait on an identifier
    SvgNode* element;
    std::uint32_t id;  // the identifier's index in the element's document, or kWaitNoId
};

struct SvgResources {
    SvgDocument* document;
    SvgResource* first;
    SvgResource* last;
    SvgResource* nextUnasked;  // where the search for the next record to hand out starts
    SvgResource* queueFirst;
    SvgResource* queueLast;
    std::uint32_t count;
    std::uint32_t decodesInProgress;
    std::uint32_t decodeCount;    // decodes since the last resources-complete call
    const SvgResource* decoding;  // the key of the decode in progress
    std::uint8_t completeReported;
    std::uint8_t tearingDown;
    SvgArray waits;  // SvgWait
    std::uint8_t slotUsed[kSubDocumentSlots];
    std::uint32_t subDocuments;
    // The root's own transform, kept while an initial view stands in for it.
    std::uint8_t viewSaved;
    SvgMatrix* savedRootTransform;
    SvgArray media;    // SvgMediaEntry (SvgMediaHooks.h)
    SvgArray foreign;  // the host's foreignObject handles (SvgHostHooks.h)
};

// Message parameters.
struct SvgPendingResourceParam {
    std::uint8_t found;   // out
    const char* uri;      // out: valid until the document changes
    std::uint8_t queued;  // out: delivered resources wait for DECODE_NEXT_RESOURCE
};
struct SvgDeliverParam {
    const char* uri;
    const std::uint8_t* data;
    std::uint32_t length;
};

// Whether a URI may be handed to the host: not null, no NUL (it ends there) and no other control
// character (an escape in a reference may make one).
bool svgUriForHost(const char* uri);
// The element's xlink:href resolved against its bases (svgHrefUri), or null when it has none or
// it may not be handed to the host.
char* svgHrefUriForHost(SvgNode* element, SvgArena* arena);

// The document whose list holds the requests of `document` (the main one of a sub-document).
SvgDocument* svgResourceHome(SvgDocument* document);
// The resource table of the document's home, made on first use; null when memory runs out.
SvgResources* svgResourcesOf(SvgDocument* document);
// Frees every record, its result and the sub-documents; the document is going away.
void svgResourcesFree(SvgDocument* document);

// The record for `uri` and `kind`, shared with an earlier request of both, else new (the host's
// request hook is called). Null when memory runs out or the URI holds a control character.
SvgResource* svgResourceFind(SvgDocument* document, const char* uri, std::uint8_t kind);
void svgResourceRetain(SvgResource* resource);
// Drops one use; the last one unlinks the record and frees its result and queued bytes.
void svgResourceRelease(SvgResource* resource);
// An engine-made record of already delivered picture bytes (a data: URI), queued for decoding;
// takes the bytes (arena memory of the document). Null when memory runs out.
SvgResource* svgResourcePictureBytes(SvgDocument* document, std::uint8_t* bytes, std::uint32_t length);

// Turns an element's external xlink:href into a request (or a wait on one already loading), and
// a use element's reference to an element not read yet into a wait for it; for image, use,
// animation and font-face-uri once the element is complete.
void svgHrefResolve(SvgNode* element, SvgParser* parser);
// Resolves the references of image, use, animation and font-face-uri elements as the builder
// finishes them.
bool svgResourcesRegisterParserHooks(SvgParserHooks* hooks);
// The element's xlink:href has changed (an animation wrote or restored it, or the tree was
// edited): the waits it made go and the new reference is resolved as a fresh one; a media
// element started for the old reference ends, so that the new one starts afresh.
void svgHrefChanged(SvgNode* element);
// Creates or finds the resource for the reference and makes the element wait for it; false
// when memory runs out or the URI cannot be used.
bool svgResourceRequest(SvgNode* element, const char* reference, SvgIriValue* value);
// Registers a wait of the nearest ancestor (or the element) that requires its external
// resources, on the resource or else on the identifier `id` (kWaitNoId: none); with
// only-if-loading just when the resource or identifier is listed as waited for already.
// Without resource and identifier, whether a waiting ancestor exists.
bool svgWaitAdd(SvgNode* element, SvgResource* resource, std::uint32_t id, bool onlyIfLoading);
// Whether the element requires its external resources and one of them has not arrived, or an
// element it refers to has not been read while its document is being read.
bool svgNodeWaiting(const SvgNode* element);
// Forgets the waits and media records that name nodes of the subtree (it is going away).
void svgResourcesSubtreeRemoved(SvgDocument* document, SvgNode* root);

// The document an element's identifiers are looked up in: that of the external resource it was
// loaded from, else its sub-document, else its own document.
SvgDocument* svgIdTableOf(SvgNode* element);
// The element a reference record names: a local element, or the root or fragment element of an
// external document once it is loaded.
SvgNode* svgIriResolveTarget(SvgNode* element, const SvgIriValue* value);
// The decoded picture of an external or data: reference of an image element.
const SvgSurface* svgResourcePicture(const SvgIriValue* value);
// Gives picture paints the decode queue and its pictures.
bool svgResourcesRegisterPictureSources(SvgPictureSources* sources);

// The initial view: the root's transform becomes a copy of `view` (its own is kept); without a
// view the root's own transform is put back.
bool svgApplyInitialView(SvgNode* root, const SvgMatrix* view);
void svgRestoreRootTransform(SvgNode* root);

// After a chunk or the end of a parse: queued data: pictures are decoded unless decoding is
// deferred; at the end, the resources-complete check.
void svgResourcesAfterParse(SvgContext* context, bool end);
// Runs the resources-complete check: the hook when nothing is requested, queued or decoding.
void svgResourcesCheckComplete(SvgDocument* document);

// Handlers of GET_PENDING_RESOURCE, DELIVER_RESOURCE and DECODE_NEXT_RESOURCE.
SvgStatus svgResourceMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgResourcesRegisterHandlers(SvgHandlerTable* table);

// Keeps the walk out of content that waits for its external resources.
bool svgResourcesRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
