/*
 * Turns the host's view messages into matrices in 16.16 frame space and composes them onto the
 * context's view. svgViewMessage picks the handler, which builds its change; changeView then runs
 * svgViewCompose on a copy and, when that succeeds, svgViewChange installs the result. Nothing of
 * the document is drawn here: a new view marks it for a full redraw, and pan may move pixels
 * already in the surface.
 */
#include "SvgView.h"

#include <algorithm>

#include "SvgFocus.h"
#include "SvgNode.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"

namespace kel::svg {

namespace {

constexpr std::uint32_t kMayZoom = 0x1;
constexpr std::uint32_t kMayPan = 0x2 | 0x4;

// The range is symmetric, so a value that passes can also be negated and still fit; zoom checks px
// and uses -px.
bool fits(std::int64_t v) {
    return v >= -std::int64_t{kFixLargest} && v <= kFixLargest;
}

SvgMatrix translation(std::int64_t x, std::int64_t y) {
    SvgMatrix m;
    svgMatrixIdentity(&m);
    m.e = static_cast<SvgFixed>(x);
    m.f = static_cast<SvgFixed>(y);
    svgMatrixUpdate(&m);
    return m;
}

// The visible part of the document in frame pixels: its size through the view, inside the frame.
void visibleDocument(const SvgContext* context, std::int64_t box[4]) {
    const std::int32_t frameW = context->surface->width, frameH = context->surface->height;
    std::int32_t w = frameW, h = frameH;
    svgDocumentSize(context->document, frameW, frameH, context->fitToFrame != 0, &w, &h);
    const SvgMatrix& v = context->view;
    const std::int64_t xs[2] = {0, std::int64_t{w} << 16}, ys[2] = {0, std::int64_t{h} << 16};
    // A rotated view can send a corner to either side, so all four are mapped and the smallest and
    // largest coordinates kept. The inverted start values let the first corner set the whole box.
    box[0] = box[1] = INT64_MAX;
    box[2] = box[3] = INT64_MIN;
    for (std::int64_t x : xs)
        for (std::int64_t y : ys) {
            const std::int64_t fx = (std::int64_t{v.a} * x + std::int64_t{v.c} * y) / kFixOne + v.e;
            const std::int64_t fy = (std::int64_t{v.b} * x + std::int64_t{v.d} * y) / kFixOne + v.f;
            box[0] = std::min(box[0], fx);
            box[1] = std::min(box[1], fy);
            box[2] = std::max(box[2], fx);
            box[3] = std::max(box[3], fy);
        }
    box[0] = std::max<std::int64_t>(box[0], 0);
    box[1] = std::max<std::int64_t>(box[1], 0);
    box[2] = std::min<std::int64_t>(box[2], std::int64_t{frameW} << 16);
    box[3] = std::min<std::int64_t>(box[3], std::int64_t{frameH} << 16);
    // Nothing of the document lies inside the frame. The whole frame is used instead, so the
    // centre that zoom and rotate take from the box is still a point in the frame.
    if (box[0] > box[2] || box[1] > box[3]) {
        box[0] = box[1] = 0;
        box[2] = std::int64_t{frameW} << 16;
        box[3] = std::int64_t{frameH} << 16;
    }
}

// Applies a change, or answers `failure` with the view as it was.
SvgStatus changeView(SvgContext* context, const SvgMatrix& change, SvgStatus failure) {
    SvgMatrix view = context->view;
    if (!svgViewCompose(&view, &change)) return failure;
    svgViewChange(context, &view);
    return SVG_OK;
}

// Moves the view by whole pixels and reports in `box`, when given, the area to draw again, right
// and bottom exclusive. `forced` passes over the zoomAndPan permission, as revealFocus needs; a
// pan that is not permitted answers SVG_OK with a box of zeros.
SvgStatus pan(SvgContext* context, std::int32_t dx, std::int32_t dy, bool forced, bool scroll,
              std::int32_t box[4]) {
    const std::int32_t w = context->surface->width, h = context->surface->height;
    if (box != nullptr) {
        box[0] = box[1] = box[2] = box[3] = 0;
    }
    if (!forced && !(context->zoomAndPan & kMayPan)) return SVG_OK;
    const SvgStatus status =
        changeView(context, translation(std::int64_t{dx} << 16, std::int64_t{dy} << 16), SVG_ERR_RENDER);
    if (status != SVG_OK || box == nullptr) return status;
    // Pixels are moved for a shift along one axis that keeps part of the frame in view. A diagonal
    // shift would uncover an L shape, which one box cannot describe.
    const bool oneAxis = (dx == 0) != (dy == 0);
    if (scroll && oneAxis && context->surface->pixels != nullptr && std::abs(dx) < w && std::abs(dy) < h) {
        svgSurfaceScroll(context->surface, dx, dy, w, h);
        // The strip the move uncovered.
        box[0] = dx < 0 ? w + dx : 0;
        // With w 240, a dx of -10 gives the strip 230 to 240 and a dx of 10 gives 0 to 10. The
        // axis that did not move keeps its full extent.
        box[2] = dx > 0 ? dx : w;
        box[1] = dy < 0 ? h + dy : 0;
        box[3] = dy > 0 ? dy : h;
    } else {
        box[2] = w;
        box[3] = h;
    }
    return SVG_OK;
}

SvgStatus zoom(SvgContext* context, const SvgZoomParam* p) {
    if (!(context->zoomAndPan & kMayZoom) || p->scale <= 0) return SVG_ERR_VIEW;
    // The reciprocal in 16.16: a scale of 2.0 (0x20000) gives 0x8000, so the document is shown at
    // half its size.
    const std::int64_t inverse = (std::int64_t{1} << 32) / p->scale;
    if (!fits(inverse) || inverse == 0) return SVG_ERR_VIEW;
    std::int64_t box[4];
    visibleDocument(context, box);
    std::int64_t px = std::int64_t{p->x} << 16, py = std::int64_t{p->y} << 16;
    // -1 asks for the middle of the visible document, on each axis separately.
    if (p->x == -1) px = (box[0] + box[2]) / 2;
    if (p->y == -1) py = (box[1] + box[3]) / 2;
    std::int64_t qx = px, qy = py;
    // A shift by 15 is half the size in 16.16: the point moves to the middle of the frame.
    // Otherwise q equals p and the point stays where it is.
    if (p->centre) {
        qx = std::int64_t{context->surface->width} << 15;
        qy = std::int64_t{context->surface->height} << 15;
    }
    SvgMatrix change = translation(qx, qy);
    svgMatrixScale(&change, static_cast<SvgFixed>(inverse), static_cast<SvgFixed>(inverse));
    // The composed change moves p to the origin, scales, then moves the origin to q. With p and q
    // at 100 and a scale of 2.0, a point at 300 goes to 200, then 100, and ends at 200.
    SvgMatrix back = translation(-px, -py);
    if (!fits(px) || !fits(py) || !svgViewCompose(&back, &change)) return SVG_ERR_VIEW;
    return changeView(context, back, SVG_ERR_VIEW);
}

SvgStatus rotate(SvgContext* context, const SvgRotateParam* p) {
    std::int64_t px = std::int64_t{p->x} << 16, py = std::int64_t{p->y} << 16;
    if (p->useCentre) {
        std::int64_t box[4];
        visibleDocument(context, box);
        px = (box[0] + box[2]) / 2;
        py = (box[1] + box[3]) / 2;
    }
    // The linear part from the table of whole degrees; the translation that keeps the point in
    // place, checked here, since a far point moves it beyond what a matrix holds.
    SvgMatrix change;
    svgMatrixIdentity(&change);
    // The remainder bounds the angle before the multiplication and keeps its sign: -450 becomes
    // -90.
    svgMatrixRotate(&change, (p->angle % 360) * kFixOne);
    // For a half turn about (100, 50) a and d are -1, so e is 200 and f is 100, and the point maps
    // to itself.
    const std::int64_t e = px - (std::int64_t{change.a} * px + std::int64_t{change.c} * py) / kFixOne;
    const std::int64_t f = py - (std::int64_t{change.b} * px + std::int64_t{change.d} * py) / kFixOne;
    if (!fits(e) || !fits(f)) return SVG_ERR_RENDER;
    change.e = static_cast<SvgFixed>(e);
    change.f = static_cast<SvgFixed>(f);
    svgMatrixUpdate(&change);
    return changeView(context, change, SVG_ERR_RENDER);
}

SvgStatus revealFocus(SvgContext* context, std::uint8_t* moved) {
    if (moved != nullptr) *moved = 0;
    SvgDocument* document = context->document;
    // Without a focus the initial one is taken first, so one message can both set the focus and
    // pan to it.
    if (document->focus == nullptr) {
        if (SvgNode* initial = svgFocusInitial(context)) svgFocusSet(context, initial, nullptr);
    }
    const SvgNode* focus = document->focus;
    // An empty box gives no place to pan to. That is not an error: the answer is SVG_OK with
    // *moved at 0.
    if (focus == nullptr || focus->box[0] > focus->box[2] || focus->box[1] > focus->box[3]) return SVG_OK;
    const std::int32_t w = context->surface->width, h = context->surface->height;
    const std::int32_t left = focus->box[0] >> 16, top = focus->box[1] >> 16;
    const std::int32_t right = focus->box[2] >> 16, bottom = focus->box[3] >> 16;
    // Right and bottom are tested first, so they decide when the box sticks out on both sides.
    // With w 240, a right edge at 260 gives a dx of -20.
    const std::int32_t dx = right > w ? w - right : left < 0 ? -left : 0;
    const std::int32_t dy = bottom > h ? h - bottom : top < 0 ? -top : 0;
    if (dx == 0 && dy == 0) return SVG_OK;
    const SvgStatus status = pan(context, dx, dy, true, false, nullptr);
    if (status == SVG_OK && moved != nullptr) *moved = 1;
    return status;
}

}  // namespace

bool svgViewCompose(SvgMatrix* view, const SvgMatrix* change) {
    const SvgMatrix& c = *change;
    const SvgMatrix& v = *view;
    // Each product is brought back to 16.16 before the sums, so two products of full range cannot
    // overflow 64 bits when added.
    auto mul = [](SvgFixed x, SvgFixed y) { return std::int64_t{x} * y / kFixOne; };
    const std::int64_t values[6] = {mul(c.a, v.a) + mul(c.c, v.b),       mul(c.b, v.a) + mul(c.d, v.b),
                                    mul(c.a, v.c) + mul(c.c, v.d),       mul(c.b, v.c) + mul(c.d, v.d),
                                    mul(c.a, v.e) + mul(c.c, v.f) + c.e, mul(c.b, v.e) + mul(c.d, v.f) + c.f};
    for (std::int64_t value : values)
        if (!fits(value)) return false;
    // The copy carries over the matrix's other fields, and *view is written after the last test,
    // so a refusal leaves it alone.
    SvgMatrix result = v;
    result.a = static_cast<SvgFixed>(values[0]);
    result.b = static_cast<SvgFixed>(values[1]);
    result.c = static_cast<SvgFixed>(values[2]);
    result.d = static_cast<SvgFixed>(values[3]);
    result.e = static_cast<SvgFixed>(values[4]);
    result.f = static_cast<SvgFixed>(values[5]);
    svgMatrixUpdate(&result);
    if (svgMatrixIsNearSingular(&result)) return false;
    *view = result;
    return true;
}

void svgViewChange(SvgContext* context, const SvgMatrix* view) {
    context->view = *view;
    svgMatrixUpdate(&context->view);
    // The identity flag is dropped even when the matrix is the identity, as SVG_MSG_SET_VIEW does
    // too.
    context->view.flags &= static_cast<std::uint8_t>(~kMatrixIdentity);
    svgRendererSetTransform(context->renderer, context);
    // Lets svgRenderRun fall back to the initial view if coordinates overflow under this one.
    context->flags |= kContextViewChanged;
    context->documentRedraw = 1;
}

// `param` is cast according to `code` and may be null for REVEAL_FOCUS alone. PAN writes the area
// to redraw back through it.
SvgStatus svgViewMessage(SvgContext* context, std::uint32_t code, void* param) {
    switch (code) {
        case SVG_MSG_ZOOM:
            return zoom(context, static_cast<const SvgZoomParam*>(param));
        case SVG_MSG_PAN: {
            auto* p = static_cast<SvgPanParam*>(param);
            return pan(context, p->dx, p->dy, false, p->scroll != 0, p->box);
        }
        case SVG_MSG_ROTATE:
            return rotate(context, static_cast<const SvgRotateParam*>(param));
        case SVG_MSG_REVEAL_FOCUS:
            return revealFocus(context, static_cast<std::uint8_t*>(param));
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
}

// The messages share one function, so a new one needs an entry here and a case in svgViewMessage.
bool svgViewRegisterHandlers(SvgHandlerTable* table) {
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_ZOOM, svgViewMessage},
        {SVG_MSG_PAN, svgViewMessage},
        {SVG_MSG_ROTATE, svgViewMessage},
        {SVG_MSG_REVEAL_FOCUS, svgViewMessage},
    };
    return svgHandlersAdd(table, kHandlers);
}

}  // namespace kel::svg
