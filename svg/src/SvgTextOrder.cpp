/*
 * Paints a document as a list of its texts. svgTextOrderRender clears the clipped area and walks
 * the index pairs of the root's list, and drawText draws each chosen element on a fresh walk, so
 * the properties of its ancestors apply although the ancestors themselves are not drawn.
 * svgTextOrderMessage turns the mode on or off for the context, and a root without a usable list
 * can neither switch it on nor render anything here.
 */
#include "SvgTextOrder.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgContainers.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

// Deepest ancestry a text element is drawn with.
constexpr int kMaxDepth = 256;

// One text element with the properties of its ancestors, pushed from the root down.
void drawText(SvgContext* context, SvgNode* text) {
    SvgNode* chain[kMaxDepth];
    int depth = 0;
    for (SvgNode* node = text; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent) {
        // A text below an undrawable ancestor, or one nested deeper than the array holds, is left
        // out altogether.
        if (depth == kMaxDepth || !svgNodeDrawable(node)) return;
        chain[depth++] = node;
    }
    SvgWalk walk{};
    svgStyleReset(&walk.style, context, context->renderer, context->arena);
    walk.root = text;
    bool pushed = true;
    // The chain was filled from the text upwards, so it is read backwards to let inner properties
    // override outer ones.
    for (int i = depth - 1; i >= 0 && pushed; --i) pushed = svgPushProperties(&walk.style, chain[i]) == 0;
    if (pushed) svgDrawNode(&walk, text);
    // Runs after a failed push too, since the properties pushed before the failure still have to
    // come off.
    svgPopAll(&walk.style);
}

// The list holds 16.16 fixed-point numbers and the shift drops the fraction: 0x00028000, which is
// 2.5, gives index 2.
std::int32_t indexAt(const SvgArray* list, std::uint32_t i) {
    std::uint32_t v = 0;
    std::memcpy(&v, svgArrayAt(list, i), sizeof v);
    return static_cast<std::int32_t>(v) >> 16;
}

}  // namespace

const SvgArray* svgTextOrderList(SvgNode* root) {
    if (root == nullptr) return nullptr;
    const auto* list = static_cast<const SvgArray*>(svgNodeAttrPointer(root, kSvgAttrZofTextOrder));
    // An empty list counts as no list, so callers need only the null test.
    return list != nullptr && list->length != 0 ? list : nullptr;
}

SvgChar svgTextPlaceholder(const SvgNode* element, bool area, bool textOrder) {
    switch (element->kind) {
        case kSvgElementTbreak:
            return area ? kTextBreak : 0;
        case kSvgElementZofP:
            return textOrder ? kTextParagraph : 0;
        case kSvgElementZofBr:
            return textOrder ? kTextLineBreak : 0;
        case kSvgElementZofS:
            return textOrder ? kTextSpace : 0;
        default:
            return 0;
    }
}

SvgStatus svgTextOrderRender(SvgContext* context, const SvgRenderRect* rectangle) {
    SvgDocument* document = context->document;
    SvgNode* root = svgDocumentRoot(document);
    const SvgArray* list = svgTextOrderList(root);
    SvgSurface* surface = context->surface;
    if (list == nullptr || surface->pixels == nullptr) return SVG_OK;
    // The box names its last pixel, not the one after it: a width of 240 gives a right edge of
    // 239.
    SvgFixed clip[4] = {0, 0, (SvgFixed{surface->width} - 1) << 16, (SvgFixed{surface->height} - 1) << 16};
    if (rectangle != nullptr) {
        const SvgFixed asked[4] = {rectangle->left << 16, rectangle->top << 16, rectangle->right << 16,
                                   rectangle->bottom << 16};
        svgBoxIntersect(clip, asked);
        if (clip[0] > clip[2] || clip[1] > clip[3]) return SVG_OK;
    }
    // The text elements in document order: the list's indices count them.
    auto isText = [](const SvgNode* node) {
        return node->kind == kSvgElementText || node->kind == kSvgElementTextArea;
    };
    std::uint32_t count = 0;
    for (SvgNode* node = root; node != nullptr; node = svgNodeNext(node, &document->node))
        if (isText(node)) ++count;
    auto* texts =
        static_cast<SvgNode**>(svgArenaAlloc(context->arena, std::int64_t{count} * sizeof(SvgNode*)));
    // With no text elements a null result is acceptable, because the array is then not read.
    if (texts == nullptr && count != 0) return SVG_ERR_NO_MEMORY;
    std::uint32_t n = 0;
    for (SvgNode* node = root; node != nullptr; node = svgNodeNext(node, &document->node))
        if (isText(node)) texts[n++] = node;

    svgRendererSetClip(context->renderer, clip);
    surface->fillColour = (context->alpha ? 0u : 0xFF000000u) | context->background;
    svgSurfaceFillRect(surface, clip[0] >> 16, clip[1] >> 16, clip[2] >> 16, clip[3] >> 16);
    for (std::uint32_t i = 0; i < list->length; i += 2) {
        const std::int32_t first = indexAt(list, i);
        // An odd last entry has no partner and stands for a single element.
        const std::int32_t last = i + 1 < list->length ? indexAt(list, i + 1) : first;
        // A pair in descending order draws nothing, and a range stops at the first index outside
        // the array.
        for (std::int32_t k = first; k <= last && k >= 0 && static_cast<std::uint32_t>(k) < count; ++k)
            drawText(context, texts[k]);
    }
    svgArenaFree(context->arena, texts);
    svgViewClip(context);
    context->documentRedraw = 0;
    document->flags &= ~kDocRedraw;
    return SVG_OK;
}

SvgStatus svgTextOrderMessage(SvgContext* context, std::uint32_t, void* param) {
    const std::uint8_t on = *static_cast<const std::uint8_t*>(param) == 1 ? 1 : 0;
    // Only switching on needs a list; switching off is accepted without one.
    if (on && svgTextOrderList(svgDocumentRoot(context->document)) == nullptr) return SVG_ERR_NOT_ALLOWED;
    context->textOrderMode = on;
    svgViewRepaint(context);
    return SVG_OK;
}

bool svgTextOrderRegisterHandlers(SvgHandlerTable* table) {
    return svgHandlerAdd(table, SVG_MSG_SET_TEXT_ORDER_MODE, svgTextOrderMessage);
}

bool svgTextOrderRegisterWalkHooks(SvgWalkHooks* hooks) {
    // There is one slot for this hook, so a second registration is refused and the first stays.
    if (hooks->textOrderRender != nullptr) return false;
    hooks->textOrderRender = svgTextOrderRender;
    return true;
}

}  // namespace kel::svg
