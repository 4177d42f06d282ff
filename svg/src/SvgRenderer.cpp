/*
 * Keeps the graphics state that shapes are painted with and the scanline tables sized for the
 * surface. Paint setters record a fill and a stroke separately; selecting one copies it into the
 * paint fields the rasteriser finishes with. The clip is held both in 16.16 and as inclusive pixel
 * columns and rows, and it is cut to the surface and to the tables, so the tables must exist
 * before a clip is set. Mapping goes through a private copy of the context's view, and saturation
 * is gathered in one overflow flag. Two message handlers at the end attach the host's frame and
 * set the alpha mode.
 */
#include "SvgRenderer.h"

#include "SvgArena.h"
#include "SvgContainers.h"
#include "SvgContext.h"
#include "SvgMatrixMap.h"

namespace kel::svg {

namespace {

// Setter type (and property kind) to the rasteriser's paint kind.
constexpr std::uint8_t kKindOfType[6] = {kPaintNone,         kPaintXor,    kPaintSolid,
                                         kPaintSolidElement, kPaintLinear, kPaintRadial};
constexpr std::uint32_t kSecondTableBytes = 12800;
constexpr std::uint32_t kBlockBytes = 8192;

// Also runs on a new renderer whose three pointers are still null. Clearing the pointers and sizes
// allows a second call, and a table size of 0 makes svgRendererSetClip produce an empty clip.
void freeTables(SvgRenderer* r) {
    svgArenaFree(r->arena, r->rows);
    svgArenaFree(r->arena, r->slots);
    svgArenaFree(r->arena, r->columnBits);
    r->rows = nullptr;
    r->slots = nullptr;
    r->columnBits = nullptr;
    r->tableWidth = r->tableHeight = 0;
}

// The old tables go before the new size is checked, so a failure leaves no tables at all rather
// than the previous ones. Slots number width + 1, one past the last column.
bool allocTables(SvgRenderer* r, std::int32_t width, std::int32_t height) {
    freeTables(r);
    if (width <= 0 || height <= 0) return false;
    // Enough 64-bit words for width + 1 bits: a width of 100 needs 101 bits and gets 101 / 64 + 1
    // = 2 words. When the bits fill their words exactly, as with width 63, one word is spare.
    std::int64_t words = (std::int64_t{width} + 1) / 64 + 1;
    r->rows = static_cast<SvgRasterRow*>(
        svgArenaCalloc(r->arena, std::int64_t{height} * static_cast<std::int64_t>(sizeof(SvgRasterRow))));
    r->slots = static_cast<SvgRasterSlot*>(svgArenaCalloc(
        r->arena, (std::int64_t{width} + 1) * static_cast<std::int64_t>(sizeof(SvgRasterSlot))));
    r->columnBits = static_cast<std::uint64_t*>(svgArenaCalloc(r->arena, words * 8));
    // The three tables are kept or dropped together, so non-null rows imply that slots and
    // columnBits exist too.
    if (r->rows == nullptr || r->slots == nullptr || r->columnBits == nullptr) {
        freeTables(r);
        return false;
    }
    r->tableWidth = width;
    r->tableHeight = height;
    return true;
}

// Kinds painted from one colour. For these the setters point the paint record at the renderer's
// own colour field; gradients and images need a record from elsewhere.
bool isSolid(std::uint8_t kind) {
    return kind == kPaintSolid || kind == kPaintSolidElement || kind == kPaintXor;
}

// Starts from the empty box so that the first corner replaces all four limits. All corners are
// compared because a rotation or mirroring can make any of them the extreme one. The flags of the
// box are left as they were.
void boxOfCorners(const SvgFixed corners[8], SvgBox* box) {
    box->x0 = box->y0 = kBoxEmptyLow;
    box->x1 = box->y1 = kBoxEmptyHigh;
    for (int i = 0; i < 4; ++i) {
        if (corners[2 * i] < box->x0) box->x0 = corners[2 * i];
        if (corners[2 * i] > box->x1) box->x1 = corners[2 * i];
        if (corners[2 * i + 1] < box->y0) box->y0 = corners[2 * i + 1];
        if (corners[2 * i + 1] > box->y1) box->y1 = corners[2 * i + 1];
    }
}

// Clip edges name the last pixel, not the one after it: a 100 x 50 surface gives right 99 and
// bottom 49 in 16.16. The surface must already have its new size.
void wholeSurfaceClip(SvgRenderer* r) {
    SvgFixed box[4] = {0, 0, (r->surface->width - 1) * kFixOne, (r->surface->height - 1) * kFixOne};
    svgRendererSetClip(r, box);
}

}  // namespace

std::uint8_t svgPaintKindOfType(std::int32_t type) {
    return type >= 0 && type < 6 ? kKindOfType[type] : kPaintNone;
}

// The kinds in the table are all different, so the reverse lookup has one answer. A kind no setter
// type produces, such as kPaintImage, gives -1.
std::int32_t svgPaintTypeOfKind(std::uint8_t kind) {
    for (std::int32_t type = 0; type < 6; ++type)
        if (kKindOfType[type] == kind) return type;
    return -1;
}

// Returns null when the surface is null or empty or when an allocation fails. Without a second
// arena the first one serves for both.
SvgRenderer* svgRendererCreate(SvgArena* arena, SvgArena* secondArena, SvgSurface* surface) {
    if (surface == nullptr) return nullptr;
    auto* r = static_cast<SvgRenderer*>(svgArenaCalloc(arena, sizeof(SvgRenderer)));
    if (r == nullptr) return nullptr;
    r->arena = arena;
    r->secondArena = secondArena != nullptr ? secondArena : arena;
    r->surface = surface;
    r->table = static_cast<std::uint8_t*>(svgArenaCalloc(r->secondArena, kSecondTableBytes));
    r->blocks = svgPoolCreate(arena, kBlockBytes);
    if (r->table == nullptr || r->blocks == nullptr || !allocTables(r, surface->width, surface->height)) {
        // Destroy copes with a half-built renderer, so whatever was allocated before the failure
        // is released here.
        svgRendererDestroy(r);
        return nullptr;
    }
    r->options[0] = r->options[1] = r->options[2] = 255;
    r->fillOpacity = r->strokeOpacity = r->paintOpacity = 255;
    r->miterLimit = 4 * kFixOne;
    r->lineCap = kCapButt;
    r->lineJoin = kJoinMiter;
    // The fill kind is still none here, so this only stores the colour; the next call selects
    // solid colour and points the fill record at it. The stroke gets a colour but no paint, and
    // stays off until a width or a stroke paint is set.
    svgRendererSetFillColour(r, 0xFF000000u);
    svgRendererSetFillPaint(r, 2);
    svgRendererSetStrokeColour(r, 0xFFFFFFFFu);
    svgMatrixIdentity(&r->transform);
    // measuredBox is ordered min x, max x, min y, max y, unlike the clip, so the two minimums sit
    // at 0 and 2.
    r->measuredBox[0] = r->measuredBox[2] = kBoxEmptyLow;
    r->measuredBox[1] = r->measuredBox[3] = kBoxEmptyHigh;
    wholeSurfaceClip(r);
    return r;
}

// Takes the table size from the arguments but the clip from the surface as well, so the surface
// has to be resized first. Any narrower clip set earlier is replaced by the whole surface.
bool svgRendererResize(SvgRenderer* renderer, std::int32_t width, std::int32_t height) {
    if (!allocTables(renderer, width, height)) return false;
    wholeSurfaceClip(renderer);
    return true;
}

void svgRendererDestroy(SvgRenderer* renderer) {
    if (renderer == nullptr) return;
    freeTables(renderer);
    // The table came from secondArena and must go back there, while the renderer itself is freed
    // last because the other pointers are read from it.
    if (renderer->table != nullptr) svgArenaFree(renderer->secondArena, renderer->table);
    if (renderer->blocks != nullptr) svgPoolDestroy(renderer->blocks);
    svgArenaFree(renderer->arena, renderer);
}

void svgRendererSetClip(SvgRenderer* renderer, const SvgFixed box[4]) {
    SvgRenderer* r = renderer;
    // The pixel clip never reaches past the scanline tables.
    std::int32_t width = r->surface->width < r->tableWidth ? r->surface->width : r->tableWidth;
    std::int32_t height = r->surface->height < r->tableHeight ? r->surface->height : r->tableHeight;
    SvgFixed maxX = static_cast<SvgFixed>((std::int64_t{width} - 1) * kFixOne);
    SvgFixed maxY = static_cast<SvgFixed>((std::int64_t{height} - 1) * kFixOne);
    // Inverted boxes and boxes wholly outside the surface are both treated as empty. A box whose
    // left equals its right still covers one column, since the edges are inclusive.
    if (width <= 0 || height <= 0 || box[2] < box[0] || box[3] < box[1] || box[0] > maxX || box[1] > maxY ||
        box[2] < 0 || box[3] < 0) {
        r->clip[0] = r->clip[1] = kBoxEmptyLow;
        r->clip[2] = r->clip[3] = kBoxEmptyHigh;
        r->clipValid = 0;
        // A maximum of -1 below a minimum of 0 makes a loop over the inclusive column or row range
        // run zero times.
        r->clipColumnMin = r->clipRowMin = 0;
        r->clipColumnMax = r->clipRowMax = -1;
        return;
    }
    r->clip[0] = box[0] < 0 ? 0 : box[0];
    r->clip[1] = box[1] < 0 ? 0 : box[1];
    r->clip[2] = box[2] > maxX ? maxX : box[2];
    r->clip[3] = box[3] > maxY ? maxY : box[3];
    r->clipValid = 1;
    // The shift drops the fraction: a right edge of 10.5 gives column 10, which is still inside
    // the clip.
    r->clipColumnMin = r->clip[0] >> 16;
    r->clipRowMin = r->clip[1] >> 16;
    r->clipColumnMax = r->clip[2] >> 16;
    r->clipRowMax = r->clip[3] >> 16;
}

void svgRendererGetClip(const SvgRenderer* renderer, std::int32_t out[4]) {
    if (!renderer->clipValid) {
        out[0] = out[1] = 0x7FFF;
        out[2] = out[3] = -1;
        return;
    }
    for (int i = 0; i < 4; ++i) out[i] = renderer->clip[i] >> 16;
}

// Ignored while paintLock is set. For a solid kind the record points into the renderer, so it
// follows later colour changes; for a gradient it becomes null and must be supplied afterwards.
void svgRendererSetFillPaint(SvgRenderer* renderer, std::int32_t type) {
    if (renderer->paintLock) return;
    renderer->fillKind = svgPaintKindOfType(type);
    renderer->fillPaint = isSolid(renderer->fillKind) ? &renderer->fillColour : nullptr;
}

void svgRendererSetStrokePaint(SvgRenderer* renderer, std::int32_t type) {
    if (renderer->paintLock) return;
    renderer->strokeKind = svgPaintKindOfType(type);
    renderer->strokePaint = isSolid(renderer->strokeKind) ? &renderer->strokeColour : nullptr;
}

std::int32_t svgRendererGetFillPaint(const SvgRenderer* renderer) {
    return svgPaintTypeOfKind(renderer->fillKind);
}

std::int32_t svgRendererGetStrokePaint(const SvgRenderer* renderer) {
    return svgPaintTypeOfKind(renderer->strokeKind);
}

void svgRendererSetFillColour(SvgRenderer* renderer, std::uint32_t colour) {
    if (renderer->paintLock) return;
    // The colour is converted when it is set, using the surface format in force at that moment.
    renderer->fillColour = svgColourForFormat(&renderer->surface->format, colour);
    if (isSolid(renderer->fillKind)) renderer->fillPaint = &renderer->fillColour;
}

void svgRendererSetStrokeColour(SvgRenderer* renderer, std::uint32_t colour) {
    if (renderer->paintLock) return;
    renderer->strokeColour = svgColourForFormat(&renderer->surface->format, colour);
    if (isSolid(renderer->strokeKind)) renderer->strokePaint = &renderer->strokeColour;
}

// The width is stored even under paintLock; only the switch of paint is held back. A non-zero
// width turns a missing stroke into solid colour but keeps an existing gradient. Width 0 discards
// the stroke kind, so going from a gradient to 0 and then to 2 ends with solid colour.
void svgRendererSetStrokeWidth(SvgRenderer* renderer, SvgFixed width) {
    renderer->strokeWidth = width;
    if (renderer->paintLock) return;
    if (width != 0) {
        if (renderer->strokeKind == kPaintNone) svgRendererSetStrokePaint(renderer, 2);
    } else {
        svgRendererSetStrokePaint(renderer, 0);
    }
}

// Copies the fill state, so later changes of kind, colour or opacity need another select. With a
// solid fill paintRecord still points at fillColour itself and does see a new colour.
void svgRendererSelectFill(SvgRenderer* renderer) {
    renderer->paintKind = renderer->fillKind;
    renderer->paintColour = renderer->fillColour;
    renderer->paintRecord = renderer->fillPaint;
    renderer->paintOpacity = renderer->fillOpacity;
}

void svgRendererSelectStroke(SvgRenderer* renderer) {
    renderer->paintKind = renderer->strokeKind;
    renderer->paintColour = renderer->strokeColour;
    renderer->paintRecord = renderer->strokePaint;
    renderer->paintOpacity = renderer->strokeOpacity;
}

// Takes a copy: changing, saving or restoring the context's view has no effect on mapping until
// this is called again.
void svgRendererSetTransform(SvgRenderer* renderer, const SvgContext* context) {
    renderer->transform = context->view;
}

// Fills the saved view too, so a restore without an earlier save yields the identity.
void svgViewReset(SvgContext* context) {
    svgMatrixIdentity(&context->view);
    context->savedView = context->view;
}

// There is a single saved view, so a second save overwrites the first and pairs cannot be nested.
void svgViewSave(SvgContext* context) {
    context->savedView = context->view;
}

void svgViewRestore(SvgContext* context) {
    context->view = context->savedView;
}

void svgBoxUnion(SvgBox* accumulator, const SvgBox* element) {
    // Flags are merged before the empty test, so an element with no extent can still pass on its
    // mark. Either bit 0x8000 or bit 0x20 of the element becomes 0x80 in the accumulator.
    if (element->flags & 0x8020) accumulator->flags |= 0x80;
    if (element->x0 == kBoxEmptyLow) return;
    if (element->x0 < accumulator->x0) accumulator->x0 = element->x0;
    if (element->y0 < accumulator->y0) accumulator->y0 = element->y0;
    if (element->x1 > accumulator->x1) accumulator->x1 = element->x1;
    if (element->y1 > accumulator->y1) accumulator->y1 = element->y1;
}

bool svgRendererMapPoint(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed* outX, SvgFixed* outY) {
    *outX = x;
    *outY = y;
    // True means saturated, not success, the reverse of svgRendererUnmapPoint. The overflow flag
    // is only raised here, so a later good point does not clear it.
    bool saturated = svgMatrixMapPoint(&renderer->transform, outX, outY);
    if (saturated) renderer->flags |= kRendererOverflow;
    return saturated;
}

void svgRendererMapPoints(SvgRenderer* renderer, const SvgFixed* in, SvgFixed* out, std::uint32_t n) {
    if (svgMatrixMapPoints(&renderer->transform, in, out, n)) renderer->flags |= kRendererOverflow;
}

void svgRendererMapPointToDevice(SvgRenderer* renderer, SvgFixed x, SvgFixed y, std::int32_t* outX,
                                 std::int32_t* outY) {
    if (svgMatrixMapPointToDevice(&renderer->transform, x, y, outX, outY))
        renderer->flags |= kRendererOverflow;
}

SvgFixed svgRendererMapLengthX(const SvgRenderer* renderer, SvgFixed length) {
    return svgMatrixMapLengthX(&renderer->transform, length);
}

SvgFixed svgRendererMapLengthY(const SvgRenderer* renderer, SvgFixed length) {
    return svgMatrixMapLengthY(&renderer->transform, length);
}

// On false the transform has no inverse and the outputs hold the input point unchanged. The
// inversion works on a copy, leaving the current transform intact.
bool svgRendererUnmapPoint(const SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed* outX,
                           SvgFixed* outY) {
    *outX = x;
    *outY = y;
    if (renderer->transform.flags & kMatrixIdentity) return true;
    SvgMatrix inverse = renderer->transform;
    if (!svgMatrixInvert(&inverse)) return false;
    svgMatrixMapPoint(&inverse, outX, outY);
    return true;
}

void svgRendererBBoxMatrix(const SvgRenderer* renderer, const SvgBox* box, SvgMatrix* out) {
    *out = renderer->transform;
    // Lets coordinates given as fractions of the box be mapped to the device: a box from x 10 to
    // 30 contributes an offset of 10 and a scale of 20. The result goes to out and the renderer's
    // transform stays as it is.
    SvgMatrix unit;
    svgMatrixIdentity(&unit);
    svgMatrixTranslate(&unit, box->x0, box->y0);
    svgMatrixScale(&unit, box->x1 - box->x0, box->y1 - box->y0);
    svgMatrixUpdate(&unit);
    svgMatrixMultiply(out, &unit, false);
}

// Fits the user rectangle bx, by, bw, bh into the viewport vx, vy, vw, vh and multiplies the
// result into the current transform, so calling it twice applies it twice. With align 0 each axis
// is stretched on its own.
void svgRendererApplyViewBox(SvgRenderer* renderer, SvgFixed vx, SvgFixed vy, SvgFixed vw, SvgFixed vh,
                             SvgFixed bx, SvgFixed by, SvgFixed bw, SvgFixed bh, std::uint32_t align) {
    SvgFixed sx = svgFixDiv(vw, bw);
    SvgFixed sy = svgFixDiv(vh, bh);
    SvgFixed tx = 0, ty = 0;
    if (align != 0) {
        // Bits 4 and 5 equal to 1 choose the smaller scale, so the whole box shows; other values
        // choose the larger, so the viewport is covered. A 50 x 50 box in a 200 x 100 viewport has
        // scales 4 and 2, and takes 2 or 4 accordingly.
        bool meet = ((align >> 4) & 3) == 1;
        SvgFixed s = meet ? (sx < sy ? sx : sy) : (sx > sy ? sx : sy);
        sx = sy = s;
        SvgFixed w = svgFixMul(bw, s);
        SvgFixed h = svgFixMul(bh, s);
        // Spare width goes left of the box for bit 2, half of it for bit 1, none otherwise. In the
        // same example at scale 2 the box is 100 wide, so tx is 100, 50 or 0. At scale 4 the
        // height is 200 and a centred ty is -50, cutting both ends equally.
        if (align & 2) {
            tx = vw - w;
        } else if (align & 1) {
            tx = (vw - w) / 2;
        }
        if (align & 8) {
            ty = vh - h;
        } else if (align & 4) {
            ty = (vh - h) / 2;
        }
    }
    // Three steps: m2 moves the box's origin to zero, m1 scales and aligns it, m3 moves it to the
    // viewport's origin. Each svgMatrixUpdate follows direct writes to the fields, before the
    // matrix is multiplied.
    SvgMatrix m1, m2, m3;
    svgMatrixIdentity(&m1);
    m1.a = sx;
    m1.d = sy;
    m1.e = tx;
    m1.f = ty;
    svgMatrixUpdate(&m1);
    svgMatrixIdentity(&m2);
    m2.e = -bx;
    m2.f = -by;
    svgMatrixUpdate(&m2);
    svgMatrixMultiply(&m1, &m2, true);
    svgMatrixIdentity(&m3);
    m3.e = vx;
    m3.f = vy;
    svgMatrixUpdate(&m3);
    svgMatrixMultiply(&m3, &m1, true);
    svgMatrixMultiply(&renderer->transform, &m3, true);
    if (renderer->transform.flags & kMatrixOverflow) renderer->flags |= kRendererOverflow;
    // The mapped corners are thrown away; mapping them serves to raise kRendererOverflow when
    // either end of the box saturates.
    SvgFixed x = bx, y = by;
    svgRendererMapPoint(renderer, x, y, &x, &y);
    x = bx + bw;
    y = by + bh;
    svgRendererMapPoint(renderer, x, y, &x, &y);
}

void svgRendererMapRect(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed w, SvgFixed h, SvgBox* box,
                        SvgFixed corners[8]) {
    // The far edge is summed in 64 bits and clamped, so a rectangle reaching past the 16.16 range
    // ends at its limit instead of wrapping to the other side.
    auto far = [](SvgFixed v, SvgFixed d) {
        std::int64_t r = std::int64_t{v} + d;
        return r > kFixLargest ? kFixLargest : (r < INT32_MIN ? INT32_MIN : static_cast<SvgFixed>(r));
    };
    const SvgFixed in[8] = {x, y, far(x, w), y, far(x, w), far(y, h), x, far(y, h)};
    svgRendererMapPoints(renderer, in, corners, 4);
    boxOfCorners(corners, box);
}

void svgRendererDeviceBox(SvgRenderer* renderer, SvgFixed x0, SvgFixed y0, SvgFixed x1, SvgFixed y1,
                          SvgBox* box, bool miter) {
    // An empty box is passed through untouched, since growing or mapping its marker values would
    // turn it into a real area.
    if (x0 == kBoxEmptyLow) {
        box->x0 = x0;
        box->y0 = y0;
        box->x1 = x1;
        box->y1 = y1;
        return;
    }
    if (renderer->strokeKind != kPaintNone && renderer->strokeWidth > 0) {
        // A stroke reaches half its width beyond the outline, and a miter up to that half times
        // the limit: width 2 with limit 4 grows the box by 4 instead of 1. This happens in user
        // space, before the transform.
        SvgFixed g = renderer->strokeWidth / 2;
        if (miter && renderer->lineJoin == kJoinMiter && g > 0) {
            SvgFixed grown = svgFixMul(g, renderer->miterLimit);
            // With a limit above 1, a product no larger than g is taken as an overflow, and the
            // box then grows as far as it can.
            g = (renderer->miterLimit > kFixOne && grown <= g) ? kFixLargest : grown;
        }
        auto lower = [](SvgFixed v, SvgFixed d) {
            std::int64_t r = std::int64_t{v} - d;
            return r < INT32_MIN ? INT32_MIN : static_cast<SvgFixed>(r);
        };
        auto upper = [](SvgFixed v, SvgFixed d) {
            std::int64_t r = std::int64_t{v} + d;
            return r > kFixLargest ? kFixLargest : static_cast<SvgFixed>(r);
        };
        x0 = lower(x0, g);
        y0 = lower(y0, g);
        x1 = upper(x1, g);
        y1 = upper(y1, g);
    }
    SvgFixed corners[8];
    const SvgFixed in[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    svgRendererMapPoints(renderer, in, corners, 4);
    boxOfCorners(corners, box);
}

namespace {

// The host's pixels for a frame of width x height; a buffer smaller than that is refused.
SvgStatus setFrameBuffer(SvgContext* context, std::uint32_t, void* param) {
    const auto* frame = static_cast<const SvgFrameBufferParam*>(param);
    // An empty frame is accepted but changes nothing: the previous buffer, size and tables stay in
    // use.
    if (frame->width == 0 || frame->height == 0) return SVG_OK;
    // Four bytes a pixel, widened before multiplying: 40000 x 40000 needs 6,400,000,000 bytes,
    // which would not fit in 32 bits.
    std::uint64_t needed = std::uint64_t{frame->width} * frame->height * 4;
    if (frame->pixels == nullptr || frame->bytes < needed) return SVG_ERR_NOT_ALLOWED;
    SvgSurface* surface = context->surface;
    svgSurfaceFormat(surface, frame->width, frame->height, 4, true);
    surface->fillHook = reinterpret_cast<SvgFillHook>(frame->fillHook);
    surface->fillUser = frame->fillUser;
    context->viewportWidth = frame->width;
    context->viewportHeight = frame->height;
    // Must follow svgSurfaceFormat, because the new clip is computed from the surface's size.
    if (!svgRendererResize(context->renderer, frame->width, frame->height)) return SVG_ERR_NO_MEMORY;
    // The surface keeps the host's pointer without copying, so the buffer has to stay alive while
    // frames are drawn into it.
    surface->pixels = static_cast<std::uint32_t*>(frame->pixels);
    context->documentRedraw = 1;
    return SVG_OK;
}

SvgStatus setAlphaMode(SvgContext* context, std::uint32_t, void* param) {
    if (param == nullptr) return SVG_ERR_NO_PARAM;
    // Only the byte value 1 keeps alpha; 0 and any other value turn it off. Context and surface
    // are set together so that they agree.
    std::uint8_t keep = *static_cast<const std::uint8_t*>(param) == 1 ? 1 : 0;
    context->alpha = keep;
    svgSurfaceSetKeepAlpha(context->surface, keep);
    return SVG_OK;
}

}  // namespace

bool svgRendererRegisterHandlers(SvgHandlerTable* table) {
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_SET_FRAME_BUFFER, setFrameBuffer},
        {SVG_MSG_SET_ALPHA_MODE, setAlphaMode},
    };
    return svgHandlersAdd(table, kHandlers);
}

}  // namespace kel::svg
