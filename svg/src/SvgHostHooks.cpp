#include "SvgHostHooks.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgParser.h"
#include "SvgResources.h"
#include "SvgUri.h"

namespace kel::svg {

namespace {

struct ForeignHandle {
    SvgNode* node;
    void* handle;
};

}  // namespace

const SvgHostHooks* svgHostHooks(const SvgContext* context, void** user) {
    if (context == nullptr) return nullptr;
    SvgHostHookSettings settings;
    std::memcpy(&settings, &context->settingsC, sizeof settings);
    if (user != nullptr) *user = settings.user;
    return settings.hooks;
}

void svgForeignObjectEnd(SvgParser*, SvgNode* node) {
    SvgDocument* document = node->document;
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &user);
    if (hooks == nullptr || hooks->foreignObject == nullptr) return;
    SvgResources* resources = svgResourcesOf(document);
    if (resources == nullptr) return;
    // The reference is resolved against the document's base; one holding a control character
    // is not handed over.
    char* reference = svgHrefUri(node, document->arena);
    for (const char* p = reference; p != nullptr && *p != 0; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) {
            svgArenaFree(document->arena, reference);
            reference = nullptr;
            break;
        }
    }
    void* handle = hooks->foreignObject(user, reference, node);
    svgArenaFree(document->arena, reference);
    if (handle == nullptr) return;
    const ForeignHandle entry{node, handle};
    if (svgArrayAppend(&resources->foreign, &entry) == SVG_NO_INDEX && hooks->foreignRelease != nullptr)
        hooks->foreignRelease(user, handle);
}

void svgScriptEnd(SvgParser*, SvgNode* node) {
    SvgDocument* document = node->document;
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &user);
    if (hooks == nullptr || hooks->script == nullptr) return;
    SvgChar* text = svgNodeGetText(node);
    if (text == nullptr) return;
    const std::size_t length = svgWStrLen(text);
    if (length != 0) {
        hooks->script(user, node, text, static_cast<std::uint32_t>(length), 0);
        document->flags |= kDocRanScript;
    }
    svgArenaFree(document->arena, text);
}

void svgForeignRelease(SvgDocument* document) {
    SvgResources* resources = document->resources;
    if (resources == nullptr) return;
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &user);
    for (std::uint32_t i = 0; i < resources->foreign.length; ++i) {
        const auto* entry = static_cast<const ForeignHandle*>(svgArrayAt(&resources->foreign, i));
        if (hooks != nullptr && hooks->foreignRelease != nullptr) hooks->foreignRelease(user, entry->handle);
    }
    svgArenaFree(resources->foreign.arena, resources->foreign.data);
    resources->foreign = SvgArray{};
}

}  // namespace kel::svg
