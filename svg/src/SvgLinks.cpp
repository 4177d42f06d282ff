/*
 * Decides what a hit on a link does, by the kind its parsed href carries. svgLinkActivate is the
 * listener callback: it begins an animation or changes the context's view at once, or fills the
 * event with an address and view through svgLinkLookup for the host. Setting linkElement in the
 * event marks it as taken, which makes links further up decline.
 */
#include "SvgLinks.h"

#include "SvgAnimate.h"
#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgDocTiming.h"
#include "SvgKeywords.h"
#include "SvgPaint.h"
#include "SvgResources.h"
#include "SvgTiming.h"
#include "SvgUri.h"
#include "SvgView.h"

namespace kel::svg {

namespace {

const SvgIriValue* hrefOf(SvgNode* link) {
    return static_cast<const SvgIriValue*>(svgNodeAttrPointer(link, kSvgAttrXlinkHref));
}

// Relies on the element codes from animate to video being one unbroken run; a code placed between
// them would count as timed.
bool timedKind(std::uint8_t kind) {
    return kind >= kSvgElementAnimate && kind <= kSvgElementVideo;
}

// The view of a link into this document becomes the context's view, as SET_VIEW does.
bool applyView(SvgDocument* document, const SvgMatrix* view) {
    SvgContext* context = document->context;
    // The view changes only for the document its context currently holds, and only once that has a
    // root.
    if (context == nullptr || context->document != document || svgDocumentRoot(document) == nullptr)
        return false;
    svgViewChange(context, view);
    return true;
}

}  // namespace

// The result tells only whether *view was filled: false may still come with an address in *uri. On
// false *view is left untouched, so a caller that copies it regardless must initialise it first.
bool svgLinkLookup(SvgNode* link, SvgArena* arena, char** uri, SvgMatrix* view) {
    *uri = nullptr;
    const SvgIriValue* href = hrefOf(link);
    if (href == nullptr) return false;
    if (href->kind == kIriView) {
        if (href->first != nullptr) {
            const char* base = link->document != nullptr ? link->document->baseUri : nullptr;
            *uri = svgUriResolve(base, static_cast<const char*>(href->first), arena);
            // A navigation request never holds a control character (an escape may make one).
            if (*uri != nullptr && !svgUriForHost(*uri)) {
                svgArenaFree(arena, *uri);
                *uri = nullptr;
            }
        }
        if (href->view == nullptr) return false;
        *view = *href->view;
        return true;
    }
    if (href->kind == kIriOther || href->kind == kIriResource) *uri = svgHrefUriForHost(link, arena);
    return false;
}

const char* svgLinkTarget(SvgNode* link) {
    const auto* target = static_cast<const SvgIriValue*>(svgNodeAttrPointer(link, kSvgAttrTarget));
    return target != nullptr ? svgIriText(target) : nullptr;
}

bool svgLinkActivate(SvgEvent* event, void* user, bool release) {
    auto* link = static_cast<SvgNode*>(user);
    // An inner link took the event already.
    if (release || event == nullptr || event->linkElement != nullptr || link->kind != kSvgElementA)
        return false;
    SvgDocument* document = link->document;
    const SvgIriValue* href = hrefOf(link);
    if (href == nullptr || document == nullptr) return false;
    switch (href->kind) {
        case kIriLocal: {
            SvgNode* target = svgIriTarget(document, href);
            // A local target that cannot be begun leaves the event unclaimed, so an enclosing link
            // can still take it.
            if (target == nullptr || !timedKind(target->kind) || document->timing == nullptr) return false;
            SvgAnimation* animation = svgDocTimingFind(document, target);
            if (animation == nullptr) return false;
            svgTimedBeginNow(&document->timing->timeline, &animation->timed);
            event->linkElement = link;
            return true;
        }
        case kIriView:
            // With no address part the view is meant for this document and applies now; with one,
            // the link is a navigation and the view travels in the event.
            if (href->first == nullptr) {
                if (href->view == nullptr || !applyView(document, href->view)) return false;
                event->linkElement = link;
                return true;
            }
            [[fallthrough]];
        case kIriOther:
        case kIriResource: {
            SvgArena* arena = document->context != nullptr ? document->context->arena : document->arena;
            char* uri = nullptr;
            SvgMatrix view{};
            event->hasView = svgLinkLookup(link, arena, &uri, &view) ? 1 : 0;
            event->view = view;
            if (uri == nullptr) return false;
            event->link = uri;
            event->navigate = 1;
            event->linkElement = link;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kel::svg
