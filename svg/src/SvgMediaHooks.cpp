/*
 * Keeps the host's media objects in step with the timed video, audio and animation elements.
 * svgMediaSync is the driver: it compares an element's interval with its entry in the shared media
 * list and starts, advances or ends the host's object through the hook table. The host answers
 * through svgMediaMessage, which finds the entry by element and stores a size or a decoded
 * picture, and svgMediaPicture hands that picture to painting. Entries stay until their element
 * leaves or is restarted, or the list is freed; svgMediaInit must run before the rest.
 */
#include "SvgMediaHooks.h"

#include "SvgArena.h"
#include "SvgDocTiming.h"
#include "SvgHostHooks.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgPaint.h"
#include "SvgPicture.h"
#include "SvgResources.h"
#include "SvgSurface.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

constexpr std::uint8_t kMediaRequested = 1;
constexpr std::uint8_t kMediaStarted = 2;
constexpr std::uint8_t kMediaEnded = 3;

SvgMediaEntry* entryAt(SvgResources* resources, std::uint32_t i) {
    return static_cast<SvgMediaEntry*>(svgArrayAt(&resources->media, i));
}

SvgMediaEntry* find(SvgResources* resources, const SvgNode* node) {
    for (std::uint32_t i = 0; i < resources->media.length; ++i)
        if (entryAt(resources, i)->node == node) return entryAt(resources, i);
    return nullptr;
}

// Does nothing unless the element is started, so a start is answered by at most one mediaEnd. The
// picture stays with the entry and is freed by dropEntries or svgMediaFree.
void end(SvgResources* resources, SvgMediaEntry* entry) {
    if (entry->state != kMediaStarted) return;
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(resources->document->context, &user);
    if (hooks != nullptr && hooks->mediaEnd != nullptr && entry->media != nullptr)
        hooks->mediaEnd(user, entry->media);
    entry->media = nullptr;
    entry->state = kMediaEnded;
}

bool isMedia(const SvgNode* node) {
    return node->kind == kSvgElementVideo || node->kind == kSvgElementAudio ||
           node->kind == kSvgElementAnimation;
}

// The element's audio level, 0 to 255: its audio-level times those of its ancestors, each taken
// within 0 to 1 (inherit and unset values leave the level as it is).
std::uint8_t audioLevel(SvgNode* element) {
    SvgFixed level = kFixOne;
    for (SvgNode* node = element; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent) {
        const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrAudioLevel, false);
        if (slot == nullptr || !svgNodeSlotIsSet(node, slot) || svgNodeSlotIsPointer(node, slot)) continue;
        const auto word = static_cast<std::uint32_t>(*slot);
        if (word == SVG_VALUE_INHERIT) continue;
        SvgFixed own = static_cast<SvgFixed>(word & ~kSvgUnitMask);
        own = own < 0 ? 0 : own > kFixOne ? kFixOne : own;
        level = svgFixMul(level, own);
    }
    // Adding half before the shift rounds to nearest: two levels of 0.5 multiply to 0.25, which is
    // 63.75 of 255 and gives 64.
    return static_cast<std::uint8_t>((std::int64_t{level} * 255 + kFixOne / 2) >> 16);
}

void markRedraw(SvgDocument* document) {
    document->flags |= kDocRedraw;
    if (document->context != nullptr && document->context->document == document)
        document->context->documentRedraw = 1;
}

// Ends and forgets the entries of the nodes `match` picks.
template <typename Match>
void dropEntries(SvgResources* resources, Match match) {
    // Counting down keeps the index of the entries still to visit valid after a removal.
    for (std::uint32_t i = resources->media.length; i-- > 0;) {
        SvgMediaEntry* entry = entryAt(resources, i);
        if (!match(entry->node)) continue;
        end(resources, entry);
        svgSurfaceDestroy(resources->document->arena, entry->picture);
        svgArrayRemove(&resources->media, i);
    }
}

}  // namespace

void svgMediaInit(SvgResources* resources) {
    svgArrayInit(resources->document->arena, &resources->media, sizeof(SvgMediaEntry));
}

void svgMediaFree(SvgResources* resources) {
    for (std::uint32_t i = 0; i < resources->media.length; ++i) {
        SvgMediaEntry* entry = entryAt(resources, i);
        end(resources, entry);
        svgSurfaceDestroy(resources->document->arena, entry->picture);
    }
    svgArenaFree(resources->media.arena, resources->media.data);
}

// Membership is found by climbing parent links, so this has to run while the subtree's nodes and
// links are intact.
void svgMediaSubtreeRemoved(SvgResources* resources, SvgNode* root) {
    dropEntries(resources,
                [root](const SvgNode* node) { return node == root || svgNodeIsDescendant(node, root); });
}

// Only drops the entry; the next svgMediaSync with the interval active makes a fresh one and calls
// mediaStart with the element's current reference.
void svgMediaRestart(SvgResources* resources, SvgNode* element) {
    dropEntries(resources, [element](const SvgNode* node) { return node == element; });
}

// The hooks come from the resources' own document, while the time and the animations come from the
// document passed in, which may be a sub-document sharing the same list.
void svgMediaSync(SvgResources* resources, SvgDocument* document, bool shown) {
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(resources->document->context, &user);
    if (hooks == nullptr || hooks->mediaStart == nullptr || document->timing == nullptr) return;
    SvgDocTiming* timing = document->timing;
    for (std::uint32_t i = 0; i < timing->animations.length; ++i) {
        SvgAnimation* animation = *static_cast<SvgAnimation**>(svgArrayAt(&timing->animations, i));
        if (animation->node == nullptr || !isMedia(animation->node)) continue;
        const bool active = shown && animation->timed.state == SVG_TIMED_ACTIVE;
        SvgMediaEntry* entry = find(resources, animation->node);
        // The difference is taken in 64 bits so that it cannot wrap, then held within 0 to
        // 0x7FFFFFFF for the host.
        const std::int64_t local = std::int64_t{document->time} - animation->timed.beginTime;
        const std::int32_t time = local < 0            ? 0
                                  : local > 0x7FFFFFFF ? 0x7FFFFFFF
                                                       : static_cast<std::int32_t>(local);
        if (!active) {
            // The ended entry stays listed and is started again if the element becomes active
            // later.
            if (entry != nullptr) end(resources, entry);
            continue;
        }
        if (entry == nullptr) {
            const SvgMediaEntry fresh{animation->node, nullptr, 0, 0, 0, 0, nullptr, kMediaNoVolume};
            // Appending may move the list, so the entry is fetched by index afterwards. When
            // memory runs out the element is left for the next sync.
            const std::uint32_t at = svgArrayAppend(&resources->media, &fresh);
            if (at == SVG_NO_INDEX) continue;
            entry = entryAt(resources, at);
        }
        if (entry->state != kMediaStarted) {
            entry->state = kMediaRequested;
            // The URI the host is given is resolved and free of control characters, or null.
            char* uri = svgHrefUriForHost(animation->node, resources->document->arena);
            // The state is still requested while the hook runs, so picture data sent from inside
            // it is refused. A null result still counts as started, and end then skips mediaEnd.
            entry->media = hooks->mediaStart(user, animation->node, uri, nullptr);
            svgArenaFree(resources->document->arena, uri);
            entry->state = kMediaStarted;
            entry->lastProgress = time;
        } else if (hooks->mediaProgress != nullptr &&
                   (time < entry->lastProgress ||
                    std::int64_t{time} - entry->lastProgress > kMediaProgressStep)) {
            // With lastProgress at 200, a time of 300 is silent while 301 and 199 are reported.
            hooks->mediaProgress(user, entry->media, time);
            entry->lastProgress = time;
        }
        const std::uint8_t level = audioLevel(animation->node);
        // A fresh entry holds kMediaNoVolume, outside 0 to 255, so its first level always differs
        // and is reported.
        if (hooks->volume != nullptr && entry->media != nullptr && entry->volume != level) {
            entry->volume = level;
            hooks->volume(user, entry->media, level);
        }
    }
}

const SvgSurface* svgMediaPicture(SvgNode* element) {
    if (element == nullptr || element->document == nullptr) return nullptr;
    SvgResources* resources = svgResourceHome(element->document)->resources;
    if (resources == nullptr) return nullptr;
    const SvgMediaEntry* entry = find(resources, element);
    return entry != nullptr && entry->state == kMediaStarted ? entry->picture : nullptr;
}

// Any code other than SVG_MSG_MEDIA_SIZE is treated as picture data, which is why both image codes
// can share this handler.
SvgStatus svgMediaMessage(SvgContext* context, std::uint32_t code, void* param) {
    SvgResources* resources = context->document->resources;
    if (resources == nullptr) return SVG_ERR_NOT_ALLOWED;
    SvgDocument* document = resources->document;
    if (code == SVG_MSG_MEDIA_SIZE) {
        const auto* size = static_cast<const SvgMediaSizeParam*>(param);
        // The element is known only as one the engine handed out: it is compared, never followed
        // before it is found.
        SvgMediaEntry* entry = find(resources, size->element);
        // The 0x7FFF limit keeps each side within the range that survives the shift to 16.16
        // below.
        if (entry == nullptr || size->width < 0 || size->height < 0 || size->width > 0x7FFF ||
            size->height > 0x7FFF)
            return SVG_ERR_NOT_ALLOWED;
        entry->width = size->width;
        entry->height = size->height;
        SvgNode* node = entry->node;
        const SvgSlot* behaviour = svgNodeFindSlot(node, kSvgAttrTransformBehavior, false);
        const bool geometric = behaviour != nullptr && svgNodeSlotIsSet(node, behaviour) &&
                               static_cast<std::uint32_t>(*behaviour) == kSvgValueMap[kSvgValueGeometric];
        if (!geometric) {
            const std::uint8_t codes[2] = {kSvgAttrWidth, kSvgAttrHeight};
            const std::int32_t sides[2] = {size->width, size->height};
            for (int i = 0; i < 2; ++i) {
                // Adding an attribute can replace the node's extra block, so a slot found earlier
                // must not be used after this call.
                SvgSlot* slot = svgNodeAddAttr(node, codes[i]);
                if (slot == nullptr) return SVG_ERR_NO_MEMORY;
                if (svgNodeSlotIsPointer(node, slot)) continue;
                *slot = static_cast<std::uint32_t>(sides[i]) << 16;
                svgNodeMarkSet(node, slot);
            }
        }
        markRedraw(document);
        return SVG_OK;
    }
    const auto* image = static_cast<const SvgImageDataParam*>(param);
    SvgMediaEntry* entry = find(resources, image->element);
    if (entry == nullptr || entry->state != kMediaStarted) return SVG_ERR_NOT_ALLOWED;
    if (image->data == nullptr || image->length == 0) return SVG_ERR_RESOURCE;
    // The new picture is decoded before the old one is destroyed, so bad data leaves the current
    // picture in place.
    SvgSurface* picture =
        svgPictureFromData(document->arena, image->data, image->length, context->maxPicturePixels);
    if (picture == nullptr) return svgArenaFailed(document->arena) ? SVG_ERR_NO_MEMORY : SVG_ERR_RESOURCE;
    svgSurfaceDestroy(document->arena, entry->picture);
    entry->picture = picture;
    markRedraw(document);
    return SVG_OK;
}

bool svgMediaRegisterHandlers(SvgHandlerTable* table) {
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_IMAGE_DATA, svgMediaMessage},
        {SVG_MSG_IMAGE_DATA_2, svgMediaMessage},
        {SVG_MSG_MEDIA_SIZE, svgMediaMessage},
    };
    return svgHandlersAdd(table, kHandlers);
}

// Refuses when another source is already installed instead of replacing it.
bool svgMediaRegisterPictureSources(SvgPictureSources* sources) {
    if (sources->mediaPicture != nullptr) return false;
    sources->mediaPicture = svgMediaPicture;
    return true;
}

}  // namespace kel::svg
