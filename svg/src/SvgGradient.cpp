/*
 * Turns gradient and solid-colour elements into paint that a renderer's fill or stroke slot can
 * use. svgPaintServersInstall starts from a shape's style and sends gradients to svgGradientApply,
 * which gathers attributes along the reference chain, builds the stop list and calls the linear or
 * radial setter. The setters invert the renderer's transform and sample the stops into a ramp,
 * both stored in an arena record that the slot then points to. The transform must therefore be
 * gradient space during a setter call, and svgGradientRelease must run while the arena still
 * exists.
 */
#include "SvgGradient.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "SvgArena.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgPaint.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgValues.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

// A reference chain longer than this is cut (and a cycle is cut where it closes).
constexpr int kChainMax = 16;
// The focus is kept inside 0.97 of the radius (63569 / 65536).
constexpr double kFocusLimit = 63569.0 / 65536.0;

// Exact division by 255, rounded down, for products up to 255 * 255: 65025 gives 255, 65024 gives
// 254. Blends whose two weights add up to 255 stay within that range.
std::uint32_t div255(std::uint32_t product) {
    return (product * 257 + 255) >> 16;
}

// Accepts null, so callers can pass the result of a lookup straight in.
bool isGradient(const SvgNode* node) {
    return node != nullptr &&
           (node->kind == kSvgElementLinearGradient || node->kind == kSvgElementRadialGradient);
}

// The slot of an attribute the element really sets, else null. The const_cast is there because the
// node lookups take a mutable node.
const SvgSlot* givenSlot(const SvgNode* node, std::uint8_t code) {
    auto* element = const_cast<SvgNode*>(node);
    const SvgSlot* slot = svgNodeFindSlot(element, code, false);
    return slot != nullptr && svgNodeSlotIsSet(element, slot) ? slot : nullptr;
}

// Narrows givenSlot to plain numbers. A pointer value or an explicit inherit counts as not given,
// so a search moves on to the next gradient or to the default.
const SvgSlot* givenNumber(const SvgNode* node, std::uint8_t code) {
    const SvgSlot* slot = givenSlot(node, code);
    if (slot == nullptr || svgNodeSlotIsPointer(node, slot)) return nullptr;
    return static_cast<std::uint32_t>(*slot) == SVG_VALUE_INHERIT ? nullptr : slot;
}

// The gradient that `node` refers to with xlink:href, or null.
const SvgNode* referenced(const SvgNode* node) {
    const SvgSlot* slot = givenSlot(node, kSvgAttrXlinkHref);
    if (slot == nullptr || !svgNodeSlotIsPointer(node, slot) || *slot == 0) return nullptr;
    // A reference to anything but a gradient ends the chain, as a missing reference does.
    const SvgNode* target = svgIriTarget(node->document, reinterpret_cast<const SvgIriValue*>(*slot));
    return isGradient(target) ? target : nullptr;
}

// The server and the gradients it refers to, nearest first, without repeats.
struct Chain {
    // Only the first count entries are set; nodes[0] is the server itself, whose kind decides
    // which geometry attributes apply.
    const SvgNode* nodes[kChainMax];
    int count = 0;

    explicit Chain(const SvgNode* server) {
        for (const SvgNode* node = server; node != nullptr && count < kChainMax; node = referenced(node)) {
            // Stops at the first repeat: A referring to B and B back to A gives the chain A, B.
            for (int i = 0; i < count; ++i)
                if (nodes[i] == node) return;
            nodes[count++] = node;
        }
    }

    // A common attribute from the nearest gradient that gives it; sameKind limits the search to
    // gradients of the server's own kind (the geometry attributes).
    const SvgSlot* find(std::uint8_t code, bool sameKind) const {
        for (int i = 0; i < count; ++i) {
            // Gradients of the other kind are skipped, not treated as the end: a linear server
            // that refers to a radial one, which refers to a linear one, can still take x1 from
            // the last.
            if (sameKind && nodes[i]->kind != nodes[0]->kind) continue;
            if (const SvgSlot* slot = givenNumber(nodes[i], code)) return slot;
        }
        return nullptr;
    }

    // The nearest transform replaces those further along; they are not multiplied together. The
    // result points at the matrix the node's slot refers to, not at a copy.
    const SvgMatrix* transform() const {
        for (int i = 0; i < count; ++i) {
            const SvgSlot* slot = givenSlot(nodes[i], kSvgAttrGradientTransform);
            if (slot != nullptr && svgNodeSlotIsPointer(nodes[i], slot) && *slot != 0)
                return reinterpret_cast<const SvgMatrix*>(*slot);
        }
        return nullptr;
    }

    // The nearest gradient with stop children.
    const SvgNode* stopHolder() const {
        // One stop child is enough to make a gradient the holder. Stop lists are taken whole from
        // one gradient and never merged.
        for (int i = 0; i < count; ++i)
            for (const SvgNode* child = nodes[i]->firstChild; child != nullptr; child = child->nextSibling)
                if (child->kind == kSvgElementStop) return nodes[i];
        return nullptr;
    }
};

// Searches gradients of both kinds, since units and spread method are common to linear and radial.
std::uint32_t keywordOf(const Chain& chain, std::uint8_t code, std::uint32_t otherwise) {
    const SvgSlot* slot = chain.find(code, false);
    return slot != nullptr ? static_cast<std::uint32_t>(*slot) : otherwise;
}

// The unit is kept in bits of the number itself, so the value has to be masked with ~kSvgUnitMask
// before it is used as a quantity.
bool isPercent(std::uint32_t value) {
    return (value & kSvgUnitMask) == kSvgUnitPercent;
}

double toDouble(SvgFixed value) {
    return static_cast<double>(value) / 65536.0;
}

// Doubles keep the precision that an inverse would lose in 16.16: the inverse of a scale by 1000
// is 0.001, which is only about 65 steps of 1/65536.
struct Affine {
    double a, b, c, d, e, f;  // x' = a x + c y + e, y' = b x + d y + f

    static Affine of(const SvgMatrix& m) {
        return {toDouble(m.a), toDouble(m.b), toDouble(m.c), toDouble(m.d), toDouble(m.e), toDouble(m.f)};
    }
    // this x o: o applies first.
    Affine times(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
    }
    // Returns false and leaves *out alone when the determinant is not finite or is nearly zero.
    // Example: a = d = 2, b = c = 0, e = 10 has determinant 4 and gives a = 0.5 and e = -20 / 4 =
    // -5, so x' = 10 maps back to 0.
    bool invert(Affine* out) const {
        const double det = a * d - b * c;
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
        *out = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
        return true;
    }
};

// Tries the stop, then the gradient that holds it, and ends with black. The result has 24 bits and
// no alpha; svgGradientStopsBuild adds the opaque top byte.
std::uint32_t stopColour(const SvgNode* stop, const SvgNode* holder, std::uint32_t currentColour) {
    for (const SvgNode* node : {stop, holder}) {
        const SvgSlot* slot = givenNumber(node, kSvgAttrStopColor);
        if (slot == nullptr) continue;
        const auto value = static_cast<std::uint32_t>(*slot);
        if (value == kPaintValueInherit) continue;
        if (value == kPaintValueCurrent) return currentColour & 0xFFFFFF;
        // A word with any of its top four bits set that is neither of the two keywords above is
        // not a colour, and gives black without asking the holder.
        if ((value & 0xF0000000u) != 0) return 0;
        return value & 0xFFFFFF;
    }
    return 0;
}

// Same search order as stopColour, on a scale of 0 to 255; a stop with no opacity given is opaque.
std::uint8_t stopOpacity(const SvgNode* stop, const SvgNode* holder) {
    for (const SvgNode* node : {stop, holder}) {
        const SvgSlot* slot = givenNumber(node, kSvgAttrStopOpacity);
        if (slot == nullptr) continue;
        const auto value = static_cast<std::uint32_t>(*slot);
        return static_cast<std::uint8_t>(value > 255 ? 255 : value);
    }
    return 255;
}

// A geometry attribute: under objectBoundingBox a fraction of the box (a percentage taken as
// its hundredth), under userSpaceOnUse a length of the viewport's axis.
double coordinate(const SvgStyleState* state, const Chain& chain, std::uint8_t code, bool boxUnits, int axis,
                  double otherwise, bool* given = nullptr) {
    // Geometry comes only from gradients of the server's kind, so a radial gradient in the chain
    // gives nothing to a linear one.
    const SvgSlot* slot = chain.find(code, true);
    if (given != nullptr) *given = slot != nullptr;
    if (slot == nullptr) return otherwise;
    const auto value = static_cast<std::uint32_t>(*slot);
    if (boxUnits) {
        // With box units both 50% and 0.5 give 0.5; the caller's matrix stretches that to the box.
        const double number = toDouble(static_cast<SvgFixed>(value & ~kSvgUnitMask));
        return isPercent(value) ? number / 100.0 : number;
    }
    return toDouble(svgLengthValue(state, value, axis));
}

}  // namespace

// Makes a list whose offsets never decrease and run from 0 to 1. Up to two entries are added, so
// the arrays in *stops need room for kGradientMaxStops + 2. A successful result has at least two
// entries: a single stop at 0.5 becomes 0, 0.5 and 1, all of one colour. On failure the count is
// 0.
bool svgGradientStopsBuild(const SvgGradientStop* given, std::uint32_t count, SvgGradientStops* stops) {
    stops->count = 0;
    if (count == 0 || count > kGradientMaxStops) return false;
    SvgFixed previous = 0;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t raw = given[i].offset;
        auto offset = static_cast<SvgFixed>(raw & ~kSvgUnitMask);
        // A percentage is stored as its number, so 50% is 50 * 65536 and becomes 32768, the same
        // as 0.5.
        if (isPercent(raw)) offset /= 100;
        if (offset < 0) offset = 0;
        if (offset > kFixOne) offset = kFixOne;
        // A stop placed before its predecessor is moved up to it: 0.6 followed by 0.3 becomes 0.6
        // twice, which makes a sharp edge in the ramp.
        if (offset < previous) offset = previous;
        previous = offset;
        // Repeats the first stop at 0, so that the ramp has a colour ahead of the first given
        // offset.
        if (i == 0 && offset > 0) {
            stops->colours[n] = 0xFF000000u | given[0].colour;
            stops->opacities[n] = given[0].opacity;
            stops->offsets[n++] = 0;
        }
        stops->colours[n] = 0xFF000000u | given[i].colour;
        stops->opacities[n] = given[i].opacity;
        stops->offsets[n++] = offset;
    }
    if (stops->offsets[n - 1] < kFixOne) {
        stops->colours[n] = stops->colours[n - 1];
        stops->opacities[n] = stops->opacities[n - 1];
        stops->offsets[n++] = kFixOne;
    }
    stops->count = n;
    return true;
}

// Needs at least one stop, as the last lines index count - 1. The offsets must be in the order
// that svgGradientStopsBuild leaves them in.
void svgGradientRampFill(SvgGradientPaint* paint, const SvgGradientStops* stops) {
    paint->translucent = 0;
    for (std::uint32_t i = 0; i < stops->count; ++i)
        if (stops->opacities[i] != 255) paint->translucent = 1;
    // Carried over from one ramp entry to the next, because t only grows. The search steps past
    // equal offsets: with 0, 0.5, 0.5, 1 and t = 0.6 it goes from interval 0 to 2, so the second
    // colour at 0.5 takes over at once.
    std::uint32_t interval = 0;
    for (std::uint32_t k = 0; k < kGradientRampSize; ++k) {
        // The middle of entry k, (k + 0.5) / kGradientRampSize in 16.16. It is always below 1, and
        // the 64-bit product keeps the multiplication from overflowing.
        const auto t = static_cast<SvgFixed>((std::int64_t{k} * 2 + 1) * kFixOne / (2 * kGradientRampSize));
        if (stops->count == 1) {
            paint->ramp[k] = stops->colours[0];
            paint->rampOpacity[k] = stops->opacities[0];
            continue;
        }
        while (interval + 2 < stops->count && stops->offsets[interval + 1] <= t) ++interval;
        const SvgFixed low = stops->offsets[interval];
        const SvgFixed high = stops->offsets[interval + 1];
        // Weight of the later stop, 0 to 255. It stays 255 when the interval has no width, which
        // also avoids a division by zero.
        std::uint32_t q = 255;
        if (high > low && t < high) {
            const std::int64_t f = (std::int64_t{t - low} << 16) / (high - low);
            // Rounded to nearest: halfway, f = 32768 gives q = 128 and r = 127, so a channel going
            // from 0 to 255 becomes 128.
            q = static_cast<std::uint32_t>((f * 255 + 32768) >> 16);
        }
        const std::uint32_t r = 255 - q;
        const std::uint32_t a = stops->colours[interval];
        const std::uint32_t b = stops->colours[interval + 1];
        std::uint32_t colour = 0;
        // The alpha byte goes through the same blend and stays 255, since both ends are 255 and
        // the weights add up to 255.
        for (int shift = 0; shift < 32; shift += 8)
            colour |= div255(((a >> shift) & 0xFF) * r + ((b >> shift) & 0xFF) * q) << shift;
        paint->ramp[k] = colour;
        const std::uint32_t oa = stops->opacities[interval];
        const std::uint32_t ob = stops->opacities[interval + 1];
        paint->rampOpacity[k] =
            static_cast<std::uint8_t>(oa == 255 && ob == 255 ? 255 : div255(oa * r + ob * q));
    }
    // The two extra entries hold the exact end stops, which samples taken at entry middles may
    // miss.
    paint->ramp[kGradientRampBefore] = stops->colours[0];
    paint->rampOpacity[kGradientRampBefore] = stops->opacities[0];
    paint->ramp[kGradientRampAfter] = stops->colours[stops->count - 1];
    paint->rampOpacity[kGradientRampAfter] = stops->opacities[stops->count - 1];
}

// Returns true only when a gradient was installed. The slot's paint is set to 0 before any check,
// so each early return leaves it without the earlier paint. The box is left, top, right, bottom,
// and may be null when the gradient uses user space units.
bool svgGradientApply(SvgStyleState* state, const SvgNode* server, const SvgFixed* box, bool forStroke) {
    SvgRenderer* renderer = state->renderer;
    if (forStroke) {
        svgRendererSetStrokePaint(renderer, 0);
    } else {
        svgRendererSetFillPaint(renderer, 0);
    }
    if (!isGradient(server)) return false;
    const Chain chain(server);
    const SvgNode* holder = chain.stopHolder();
    if (holder == nullptr) return false;

    // Stops.
    SvgGradientStop given[kGradientMaxStops];
    std::uint32_t count = 0;
    for (const SvgNode* child = holder->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind != kSvgElementStop) continue;
        // Too many stops reject the whole gradient; the list is not cut short.
        if (count == kGradientMaxStops) return false;
        const SvgSlot* offset = givenNumber(child, kSvgAttrOffset);
        given[count++] = SvgGradientStop{offset != nullptr ? static_cast<std::uint32_t>(*offset) : 0,
                                         stopColour(child, holder, state->current.currentColour),
                                         stopOpacity(child, holder)};
    }
    SvgGradientStops stops;
    if (!svgGradientStopsBuild(given, count, &stops)) return false;

    // Gradient space to device space.
    const bool boxUnits =
        keywordOf(chain, kSvgAttrGradientUnits, kSvgValueObjectBoundingBox) != kSvgValueUserSpaceOnUse;
    SvgMatrix gradientSpace = renderer->transform;
    if (boxUnits) {
        // A box without width or height would give a scale that has no inverse.
        if (box == nullptr || box[2] <= box[0] || box[3] <= box[1]) return false;
        // Maps the unit square onto the box: for the box 10, 20, 110, 70 the point (0.5, 0.5)
        // lands on (60, 45) in user space.
        svgMatrixTranslate(&gradientSpace, box[0], box[1]);
        svgMatrixScale(&gradientSpace, box[2] - box[0], box[3] - box[1]);
    }
    if (const SvgMatrix* transform = chain.transform()) svgMatrixMultiply(&gradientSpace, transform, false);

    const std::uint32_t spreadWord = keywordOf(chain, kSvgAttrSpreadMethod, kSvgValuePad);
    const std::uint8_t spread = spreadWord == kSvgValueReflect  ? kSpreadReflect
                                : spreadWord == kSvgValueRepeat ? kSpreadRepeat
                                                                : kSpreadPad;
    // The setters map through the renderer's transform: gradient space for the call.
    const SvgMatrix saved = renderer->transform;
    // There must be no return between here and the line that restores the saved transform, or
    // later drawing would use gradient space.
    renderer->transform = gradientSpace;
    bool installed = false;
    // The server's own kind decides, even when its stops come from a gradient of the other kind.
    if (server->kind == kSvgElementLinearGradient) {
        const double x1 = coordinate(state, chain, kSvgAttrX1, boxUnits, 0, 0.0);
        const double y1 = coordinate(state, chain, kSvgAttrY1, boxUnits, 1, 0.0);
        const double x2 = coordinate(state, chain, kSvgAttrX2, boxUnits, 0, 1.0);
        const double y2 = coordinate(state, chain, kSvgAttrY2, boxUnits, 1, 0.0);
        installed = svgRendererSetLinearGradient(renderer, x1, y1, x2, y2, spread, &stops, forStroke);
    } else {
        const double cx = coordinate(state, chain, kSvgAttrCx, boxUnits, 0, 0.5);
        const double cy = coordinate(state, chain, kSvgAttrCy, boxUnits, 1, 0.5);
        const double r = coordinate(state, chain, kSvgAttrR, boxUnits, 2, 0.5);
        bool hasFx = false, hasFy = false;
        // A focus coordinate that no gradient in the chain gives falls back to the resolved
        // centre, each axis on its own.
        double fx = coordinate(state, chain, kSvgAttrFx, boxUnits, 0, cx, &hasFx);
        double fy = coordinate(state, chain, kSvgAttrFy, boxUnits, 1, cy, &hasFy);
        if (!hasFx) fx = cx;
        if (!hasFy) fy = cy;
        if (r >= 0) {
            const double distance = std::hypot(fx - cx, fy - cy);
            const double limit = r * kFocusLimit;
            // Pulls the focus back along its line to the centre. With cx = 0.5, r = 0.5 and fx = 1
            // the distance is 0.5 and the limit about 0.485, so fx becomes about 0.985. With r = 0
            // the focus lands on the centre, and a distance of 0 never reaches the division.
            if (distance > limit) {
                fx = cx + limit * (fx - cx) / distance;
                fy = cy + limit * (fy - cy) / distance;
            }
            installed = svgRendererSetRadialGradient(renderer, cx, cy, fx, fy, r, spread, &stops, forStroke);
        }
    }
    renderer->transform = saved;
    return installed;
}

namespace {

// A record for the slot: the device-to-gradient mapping from the renderer's transform and the
// ramp from the stops; null when the transform has no inverse or memory ran out.
SvgGradientPaint* newRecord(SvgRenderer* renderer, std::uint8_t kind, std::uint8_t spread,
                            const SvgGradientStops* stops) {
    Affine inverse{};
    if (stops == nullptr || stops->count == 0 || !Affine::of(renderer->transform).invert(&inverse))
        return nullptr;
    // The memory is zeroed, and callers rely on it: fields they leave unset count as 0.
    auto* paint = static_cast<SvgGradientPaint*>(svgArenaCalloc(renderer->arena, sizeof(SvgGradientPaint)));
    if (paint == nullptr) return nullptr;
    paint->kind = kind;
    paint->spread = spread <= kSpreadRepeat ? spread : kSpreadPad;
    // The inverse is fixed here, so the caller can restore the renderer's transform afterwards
    // without changing the paint.
    paint->ia = inverse.a;
    paint->ib = inverse.b;
    paint->ic = inverse.c;
    paint->id = inverse.d;
    paint->ie = inverse.e;
    paint->if_ = inverse.f;
    svgGradientRampFill(paint, stops);
    return paint;
}

// Hands the record to the slot, which keeps it until svgGradientRelease frees it.
void install(SvgRenderer* renderer, SvgGradientPaint* paint, bool forStroke) {
    if (forStroke) {
        svgRendererSetStrokePaint(renderer, paint->kind);
        renderer->strokePaint = paint;
    } else {
        svgRendererSetFillPaint(renderer, paint->kind);
        renderer->fillPaint = paint;
    }
}

void clearSlot(SvgRenderer* renderer, bool forStroke) {
    if (forStroke)
        svgRendererSetStrokePaint(renderer, 0);
    else
        svgRendererSetFillPaint(renderer, 0);
}

// Limits the value before the cast, because converting an out-of-range double to an integer is
// undefined: 40000 does not fit in 16.16 and becomes the largest value.
SvgFixed fixedOf(double value) {
    return static_cast<SvgFixed>(std::clamp(value * 65536.0, -2147483647.0, 2147483647.0));
}

}  // namespace

// Stores the position along the vector as lu * x + lv * y + l0, which is 0 at the first point and
// 1 at the second. From (10, 0) to (30, 0), lu is 20 / 400 = 0.05 and l0 is -200 / 400 = -0.5, so
// x = 20 gives 0.5.
bool svgRendererSetLinearGradient(SvgRenderer* renderer, double x1, double y1, double x2, double y2,
                                  std::uint8_t spread, const SvgGradientStops* stops, bool forStroke) {
    clearSlot(renderer, forStroke);
    SvgGradientPaint* paint = newRecord(renderer, kPaintLinear, spread, stops);
    if (paint == nullptr) return false;
    const double dx = x2 - x1, dy = y2 - y1;
    const double squared = dx * dx + dy * dy;
    if (squared > 1e-18) {
        paint->lu = dx / squared;
        paint->lv = dy / squared;
        paint->l0 = -(x1 * dx + y1 * dy) / squared;
    } else {
        // A vector of no length: the area takes the last stop.
        paint->l0 = 1.0;
        // lu and lv are still zero from the allocation, so the position is 1 everywhere.
        paint->spread = kSpreadPad;
    }
    install(renderer, paint, forStroke);
    return true;
}

bool svgRendererSetRadialGradient(SvgRenderer* renderer, double cx, double cy, double fx, double fy, double r,
                                  std::uint8_t spread, const SvgGradientStops* stops, bool forStroke) {
    clearSlot(renderer, forStroke);
    // Written this way round so that NaN is refused along with negative radii; a radius of 0
    // passes.
    if (!(r >= 0)) return false;
    SvgGradientPaint* paint = newRecord(renderer, kPaintRadial, spread, stops);
    if (paint == nullptr) return false;
    paint->fx = fx;
    paint->fy = fy;
    // The centre is stored relative to the focus.
    paint->cx = cx - fx;
    paint->cy = cy - fy;
    paint->r = r;
    // The result is not checked: when the form can't be computed, as with a radius of 0, it stays
    // all zero and the gradient is still installed.
    svgRadialFormCompute(renderer, fixedOf(r), fixedOf(r), &paint->form);
    install(renderer, paint, forStroke);
    return true;
}

// Describes the ellipse with radii rx and ry after the renderer's transform, relative to its
// centre, as A x² + C x y + B y² + D E² = 0. A circle of radius 10 under a scale of 2 gives A = B
// = 0.5, C = 0, D = -0.25 and E about 28.28, so x² + y² = 400, a radius of 20. Each false return
// comes before any field is set and leaves the form zeroed.
bool svgRadialFormCompute(const SvgRenderer* renderer, SvgFixed rx, SvgFixed ry, SvgRadialForm* form) {
    *form = SvgRadialForm{};
    const SvgFixed c = svgFixHypot(rx, ry);
    if (c <= 0) return false;
    const SvgFixed u = svgFixDiv(rx, c), v = svgFixDiv(ry, c);
    SvgMatrix inverse = renderer->transform;
    if (!svgMatrixInvert(&inverse)) return false;
    // Normalised so that the four coefficients have the norm of the identity (sqrt 2).
    const SvgFixed s =
        svgFixDiv(svgFixHypot(svgFixHypot(inverse.a, inverse.c), svgFixHypot(inverse.b, inverse.d)), 92682);
    if (s <= 0) return false;
    const SvgFixed a = svgFixDiv(inverse.a, s), b = svgFixDiv(inverse.b, s);
    const SvgFixed c2 = svgFixDiv(inverse.c, s), d = svgFixDiv(inverse.d, s);
    form->E = svgFixDiv(c, s);
    const SvgFixed uv = svgFixMul(u, v);
    form->D = -svgFixMul(uv, uv);
    // u² and v² scaled up by 2^13, to keep low bits through the products below. u and v are at
    // most about 1, so the shifted factor fits in 32 bits.
    const SvgFixed p = svgFixMul(u, u * 8192), q = svgFixMul(v, v * 8192);
    auto product = [](SvgFixed x, SvgFixed y, SvgFixed z) {
        return std::int64_t{svgFixMul(svgFixMul(x, y), z)};
    };
    auto narrow = [](std::int64_t value) {
        return static_cast<SvgFixed>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    };
    form->A = narrow((product(p, b, b) + product(q, a, a)) >> 13);
    form->B = narrow((product(p, d, d) + product(q, c2, c2)) >> 13);
    // Shifted by 12 where A and B use 13, which supplies the factor 2 of the mixed term.
    form->C = narrow((product(p, b, d) + product(q, a, c2)) >> 12);
    // G is the ellipse's half height in device space, and F below is the x at which it reaches
    // that height. F stays 0 when A is 0.
    form->G =
        svgFixMul(c, svgFixHypot(svgFixMul(v, renderer->transform.d), svgFixMul(u, renderer->transform.b)));
    if (form->A != 0) form->F = -svgFixDiv(svgFixMul(form->C, form->G), 2 * form->A);
    return true;
}

// Frees the gradient records of both slots. Records of other paint kinds are left alone.
void svgGradientRelease(SvgRenderer* renderer) {
    auto release = [renderer](std::uint8_t& kind, const void*& record) {
        if ((kind == kPaintLinear || kind == kPaintRadial) && record != nullptr) {
            svgArenaFree(renderer->arena, const_cast<void*>(record));
            record = nullptr;
            kind = kPaintNone;
        }
    };
    release(renderer->fillKind, renderer->fillPaint);
    release(renderer->strokeKind, renderer->strokePaint);
    // The current paint is only cleared, not freed: if it pointed to a record of either slot, that
    // memory is already gone.
    if (renderer->paintKind == kPaintLinear || renderer->paintKind == kPaintRadial) {
        renderer->paintKind = kPaintNone;
        renderer->paintRecord = nullptr;
    }
}

// Slots whose style names no paint server are left untouched, and a stroke without width is
// skipped.
void svgPaintServersInstall(SvgStyleState* state, SvgNode* element) {
    const SvgStyle& style = state->current;
    if (!style.visible) return;
    const bool fillServer = style.fillKind >= kStylePaintElement && style.fillServer != nullptr;
    const bool strokeServer =
        style.strokeKind >= kStylePaintElement && style.strokeServer != nullptr && style.strokeWidth > 0;
    if (!fillServer && !strokeServer) return;
    SvgRenderer* renderer = state->renderer;
    SvgFixed box[4];
    // Computed once for both slots. Without bounds the gradient gets a null box, which fails box
    // units but still works for user space units.
    const bool hasBox = svgShapeBounds(state, element, box);
    const std::uint32_t group = style.groupOpacity;
    auto install = [&](const SvgNode* server, bool forStroke) {
        if (server->kind != kSvgElementSolidColor) {
            svgGradientApply(state, server, hasBox ? box : nullptr, forStroke);
            return;
        }
        const std::uint32_t colour = svgSolidColorOf(server, style.currentColour);
        // Opacities multiply on a scale of 255: 128 with a group opacity of 128 gives 64, which
        // the solid colour's own alpha then scales again.
        const std::uint32_t opacity = (forStroke ? style.strokeOpacity : style.fillOpacity) * group / 255;
        const auto combined = static_cast<std::uint8_t>((colour >> 24) * opacity / 255);
        if (forStroke) {
            svgRendererSetStrokeColour(renderer, 0xFF000000u | colour);
            svgRendererSetStrokePaint(renderer, 2);
            renderer->strokeOpacity = combined;
        } else {
            svgRendererSetFillColour(renderer, 0xFF000000u | colour);
            svgRendererSetFillPaint(renderer, 2);
            renderer->fillOpacity = combined;
        }
    };
    if (fillServer) install(style.fillServer, false);
    if (strokeServer) install(style.strokeServer, true);
}

// Packs the opacity into the top byte above a 24-bit colour, which the caller takes apart again.
// Without attributes the result is opaque black.
std::uint32_t svgSolidColorOf(const SvgNode* server, std::uint32_t currentColour) {
    std::uint32_t colour = 0;
    if (const SvgSlot* slot = givenNumber(server, kSvgAttrSolidColor)) {
        const auto value = static_cast<std::uint32_t>(*slot);
        if (value == kPaintValueCurrent)
            colour = currentColour & 0xFFFFFF;
        else if ((value & 0xF0000000u) == 0)
            colour = value & 0xFFFFFF;
    }
    std::uint32_t opacity = 255;
    if (const SvgSlot* slot = givenNumber(server, kSvgAttrSolidOpacity)) {
        const auto value = static_cast<std::uint32_t>(*slot);
        opacity = value > 255 ? 255 : value;
    }
    return opacity << 24 | colour;
}

}  // namespace kel::svg
