/*
 * Turns an element's attribute slots into the current drawing style and undoes that again when the
 * walk leaves the element. svgStyleReset fills in the initial style. Each svgPushProperties then
 * saves the style and the renderer's transform in an arena frame, sets up a viewport for svg
 * elements, takes the colour first, runs the other attributes through one switch and applies the
 * transform last. svgPopProperties restores from the top frame, so pushes that returned 0 must be
 * matched by pops in reverse order. svgStyleInstall copies the finished style to the renderer,
 * which the push itself touches only through its transform and overflow flag.
 */
#include "SvgProperties.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgContainers.h"
#include "SvgContext.h"
#include "SvgKeywords.h"
#include "SvgPaint.h"
#include "SvgRenderer.h"
#include "SvgUri.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

constexpr std::uint32_t kPreserveDefault = 21;  // xMidYMid meet
constexpr std::uint32_t kPreserveDefer = 32;

// Keeps the low 32 bits of a slot. For a slot that holds a pointer these are just part of an
// address, so callers must settle svgNodeSlotIsPointer before they trust the result.
std::uint32_t wordOf(SvgSlot slot) {
    return static_cast<std::uint32_t>(slot);
}

bool isInherit(SvgSlot slot) {
    return wordOf(slot) == SVG_VALUE_INHERIT;
}

// A length carries its unit in the lowest bits of a 16.16 number. Clearing them even on a unitless
// number loses only a tiny fraction.
SvgFixed plain(std::uint32_t value) {
    return static_cast<SvgFixed>(value & ~kSvgUnitMask);
}

// Bit 0 says whether a unit is present at all. With it clear, the other mask bits belong to the
// number's fraction and the result is 0, which svgLengthValue treats as a plain number.
std::uint32_t unitOf(std::uint32_t value) {
    return value & 1 ? value & kSvgUnitMask : 0;
}

// Null covers both an attribute the element has no slot for and a slot that exists but was not
// set, so callers need a single test.
const SvgSlot* givenSlot(SvgNode* node, std::uint8_t code) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    return slot != nullptr && svgNodeSlotIsSet(node, slot) ? slot : nullptr;
}

// A paint reference's element: gradients and solidColor serve paints; anything else, an
// unresolved name and an ancestor of the element do not.
std::uint8_t referenceKind(SvgNode* element, std::uint32_t value, const SvgNode** server) {
    *server = nullptr;
    // The top four bits tag the value as a reference and the id sits in the bits below, so the tag
    // must be checked before the id is looked up.
    if ((value & 0xF0000000u) != kPaintValueReference) return kStylePaintNone;
    SvgNode* target = svgIdLookup(element->document, SvgId{0, value & kPaintValueIdMask});
    if (target == nullptr || svgNodeIsDescendant(element, target)) return kStylePaintNone;
    *server = target;
    switch (target->kind) {
        case kSvgElementLinearGradient:
            return kStylePaintLinear;
        case kSvgElementRadialGradient:
            return kStylePaintRadial;
        case kSvgElementSolidColor:
            return kStylePaintElement;
        // The element exists but cannot paint. The server is cleared again so that a kind of none
        // goes with a null server.
        default:
            *server = nullptr;
            return kStylePaintNone;
    }
}

void applyPaint(SvgStyle& style, SvgNode* element, std::uint32_t value, bool fill) {
    std::uint8_t& kind = fill ? style.fillKind : style.strokeKind;
    std::uint32_t& colour = fill ? style.fillColour : style.strokeColour;
    const SvgNode*& server = fill ? style.fillServer : style.strokeServer;
    std::uint8_t& current = fill ? style.fillCurrent : style.strokeCurrent;
    // Returning before the next line keeps the inherited currentColor mark along with the kind,
    // colour and server. Any other value sets or clears that mark afresh.
    if (value == kPaintValueInherit) return;
    current = value == kPaintValueCurrent;
    if (value == kPaintValueNone || value == kPaintValueUnusable) {
        kind = kStylePaintNone;
        server = nullptr;
    } else if ((value & 0xF0000000u) == kPaintValueReference) {
        kind = referenceKind(element, value, &server);
    } else if (value == kPaintValueCurrent) {
        kind = kStylePaintSolid;
        // svgPushProperties has already stored the element's own color by now, so this copy is
        // right even when fill comes before color in the slots.
        colour = style.currentColour;
        server = nullptr;
    } else {
        kind = kStylePaintSolid;
        colour = value & 0xFFFFFF;
        server = nullptr;
    }
}

// The dash array with units resolved; none or an all-zero list gives no dashes.
bool applyDashes(SvgStyleState* state, SvgStyleFrame* frame, SvgNode* element, const SvgSlot* slot) {
    SvgStyle& style = state->current;
    // Clearing first stops the parent's dashes from carrying on when this element gives none or an
    // empty list. False is returned only when the allocation fails.
    style.dashes = nullptr;
    style.dashCount = 0;
    if (!svgNodeSlotIsPointer(element, slot) || *slot == 0) return true;
    const auto* list = reinterpret_cast<const SvgArray*>(*slot);
    if (list->length == 0) return true;
    auto* dashes = static_cast<SvgFixed*>(
        svgArenaAlloc(state->arena, static_cast<std::int64_t>(list->length) * sizeof(SvgFixed)));
    if (dashes == nullptr) return false;
    bool any = false;
    for (std::uint32_t i = 0; i < list->length; ++i) {
        std::uint32_t value;
        std::memcpy(&value, svgArrayAt(list, i), sizeof value);
        // Axis 2 measures percentages against the viewport's diagonal, as for stroke width.
        dashes[i] = svgLengthValue(state, value, 2);
        any = any || dashes[i] != 0;
    }
    // The frame takes the array before the all-zero test, so popping the element frees it even
    // when the style never points to it.
    frame->ownedDashes = dashes;
    if (!any) return true;
    style.dashes = dashes;
    style.dashCount = list->length;
    return true;
}

// transform="ref(svg, x, y)": the element keeps its place on the frame whatever the view does.
void applyConstrained(SvgStyleState* state, const SvgMatrix* ref) {
    SvgRenderer* renderer = state->renderer;
    SvgFixed fx = 0, fy = 0;
    // Here a and b hold the reference point and c tells whether one was given. The point has to go
    // through the element's transform before the next line replaces that with the root's.
    svgRendererMapPoint(renderer, ref->a, ref->b, &fx, &fy);
    renderer->transform = state->rootTransform;
    // Taking the frame position back through the root transform gives the offset to move by. With
    // an identity root and an element moved by (10, 5), the point (3, 4) lands on (13, 9) and the
    // final transform is a move by (13, 9). Without a point, or if the root cannot be inverted,
    // the root transform stands alone.
    if (ref->c != 0) {
        SvgFixed ux = 0, uy = 0;
        if (svgRendererUnmapPoint(renderer, fx, fy, &ux, &uy))
            svgMatrixTranslate(&renderer->transform, ux, uy);
    }
}

void applyAttribute(SvgStyleState* state, SvgStyleFrame* frame, SvgNode* element, std::uint8_t code,
                    const SvgSlot* slot, bool* failed) {
    SvgStyle& style = state->current;
    const std::uint32_t value = wordOf(*slot);
    const bool pointer = svgNodeSlotIsPointer(element, slot);
    // The pointer test comes first because the low half of an address could happen to equal the
    // inherit keyword. Returning leaves the parent's value in the style.
    if (!pointer && isInherit(*slot)) return;
    switch (code) {
        case kSvgAttrAudioLevel: {
            SvgFixed level = plain(value);
            // The level is held between 0 and 1 and then multiplied into the inherited one, so 0.5
            // inside 0.5 plays at 0.25 and a child cannot be louder than its parent.
            level = level < 0 ? 0 : level > kFixOne ? kFixOne : level;
            style.audioLevel = svgFixMul(style.audioLevel, level);
            break;
        }
        case kSvgAttrClipRule:
            // The sense is the reverse of evenOdd: here 0 means evenodd and 1, the initial value,
            // the nonzero rule.
            style.clipRule = value == kSvgValueEvenodd ? 0 : 1;
            break;
        case kSvgAttrFill:
            if (element->kind >= 14 && element->kind <= 22) break;  // timed elements: a timing keyword
            applyPaint(style, element, value, true);
            break;
        case kSvgAttrStroke:
            applyPaint(style, element, value, false);
            break;
        case kSvgAttrFillOpacity:
            // Opacities run from 0 to 255. Larger words are capped before the cast, which would
            // otherwise wrap 256 to 0.
            style.fillOpacity = static_cast<std::uint8_t>(value > 255 ? 255 : value);
            break;
        case kSvgAttrStrokeOpacity:
            style.strokeOpacity = static_cast<std::uint8_t>(value > 255 ? 255 : value);
            break;
        case kSvgAttrFillRule:
            style.evenOdd = value == kSvgValueEvenodd;
            break;
        case kSvgAttrFontSize:
            // A percentage is taken of the inherited font size, whereas svgLengthValue would take
            // it of the viewport: 150% under 16 gives 24. The auto length leaves the inherited
            // size alone.
            if (unitOf(value) == kSvgUnitPercent) {
                style.fontSize =
                    static_cast<SvgFixed>(std::int64_t{style.fontSize} * plain(value) / (100 * kFixOne));
            } else if (value != kSvgAutoLength) {
                // The style still holds the parent's size while this is evaluated, so 2em under 16
                // gives 32.
                style.fontSize = svgLengthValue(state, value, 1);
            }
            break;
        case kSvgAttrFontStretch:
            // Wider and narrower move one step from the inherited stretch and stop at 9 and 1.
            if (value == kSvgValueWider) {
                if (style.fontStretch < 9) ++style.fontStretch;
            } else if (value == kSvgValueNarrower) {
                if (style.fontStretch > 1) --style.fontStretch;
            } else {
                // An index of 0 for a nonzero word falls back to 5, the initial stretch. A zero
                // word keeps the index it was given.
                const std::uint8_t index = svgFontStretchIndex(value);
                style.fontStretch = static_cast<std::int8_t>(index != 0 || value == 0 ? index : 5);
            }
            break;
        case kSvgAttrFontStyle:
            style.fontStyle = value == kSvgValueItalic    ? 1
                              : value == kSvgValueOblique ? 2
                              : value == 3                ? 3
                                                          : 0;
            break;
        case kSvgAttrFontVariant:
            style.fontVariant = value == kSvgValueSmallCaps ? 1 : 0;
            break;
        case kSvgAttrFontWeight:
            // Two words are mapped, 10 to 7 and 255 to 4, the latter being the initial weight.
            // Other words are stored as they are.
            style.fontWeight = static_cast<std::uint8_t>(value == 10 ? 7 : value == 255 ? 4 : value);
            break;
        case kSvgAttrOpacity:
            // The range test relies on the order of the element kinds. Kinds that match neither
            // test, image among them, keep the 255 that svgPushProperties has just set, so opacity
            // has no effect on them.
            if (element->kind >= kSvgElementCircle && element->kind <= kSvgElementRect &&
                element->kind != kSvgElementImage)
                style.groupOpacity = static_cast<std::uint8_t>(value > 255 ? 255 : value);
            else if (element->kind == kSvgElementTspan || element->kind == kSvgElementVideo)
                style.groupOpacity = static_cast<std::uint8_t>(value > 255 ? 255 : value);
            break;
        case kSvgAttrPointerEvents:
            style.pointerEvents = static_cast<std::uint8_t>(value == SVG_VALUE_NONE ? 0 : value);
            break;
        case kSvgAttrShapeRendering:
            style.shapeRendering = static_cast<std::uint8_t>(value);
            break;
        case kSvgAttrStrokeDasharray:
            if (!applyDashes(state, frame, element, slot)) *failed = true;
            break;
        case kSvgAttrStrokeDashoffset:
            style.dashOffset = svgLengthValue(state, value, 2);
            break;
        case kSvgAttrStrokeLinecap:
            style.lineCap = value == kSvgValueRound    ? kCapRound
                            : value == kSvgValueSquare ? kCapSquare
                                                       : kCapButt;
            break;
        case kSvgAttrStrokeLinejoin:
            style.lineJoin = value == kSvgValueRound   ? kJoinRound
                             : value == kSvgValueMiter ? kJoinMiter
                                                       : kJoinBevel;
            break;
        case kSvgAttrStrokeMiterlimit:
            // A limit below 1 is ignored and the inherited one stays. A negative stroke width is
            // treated the same way below.
            if (plain(value) >= kFixOne) style.miterLimit = plain(value);
            break;
        case kSvgAttrStrokeWidth: {
            const SvgFixed width = svgLengthValue(state, value, 2);
            if (width >= 0) style.strokeWidth = width;
            break;
        }
        case kSvgAttrLetterSpacing:
        case kSvgAttrWordSpacing:
        case kSvgAttrKerning: {
            // The auto length stands for the keyword normal. Both it and a written 0 give a length
            // of 0, so for kerning the separate flag tells the font's own kerning from a fixed
            // spacing of 0.
            const bool normal = value == kSvgAutoLength;
            const SvgFixed length = normal ? 0 : svgLengthValue(state, value, 0);
            if (code == kSvgAttrLetterSpacing) style.letterSpacing = length;
            if (code == kSvgAttrWordSpacing) style.wordSpacing = length;
            if (code == kSvgAttrKerning) {
                style.kerning = length;
                style.kerningAuto = normal;
            }
            break;
        }
        case kSvgAttrGlyphOrientationHorizontal:
            style.glyphHorizontal =
                static_cast<std::uint16_t>(value == 90 || value == 180 || value == 270 ? value : 0);
            break;
        case kSvgAttrGlyphOrientationVertical:
            style.glyphVertical = static_cast<std::uint16_t>(
                value == 90 || value == 180 || value == 270 || value == 4095 ? value : 0);
            break;
        case kSvgAttrDisplayAlign:
            style.displayAlign = value == kSvgValueCenter ? 1 : value == kSvgValueAfter ? 2 : 0;
            break;
        case kSvgAttrTextAnchor:
            style.textAnchor = value == kSvgValueMiddle ? 1 : value == kSvgValueEnd ? 2 : 0;
            break;
        case kSvgAttrVectorEffect:
            style.vectorEffect = value == kSvgValueNonScalingStroke;
            break;
        case kSvgAttrVisibility:
            style.visible = value == kSvgValueVisible;
            break;
        case kSvgAttrWritingMode:
            // The stored mode is the distance from the first keyword, so these keywords must stay
            // consecutive. A word outside the range keeps the inherited mode.
            if (value >= kSvgValueLrTb && value <= kSvgValueTb)
                style.writingMode = static_cast<std::uint8_t>(value - kSvgValueLrTb);
            break;
        case kSvgAttrXmlSpace:
            style.xmlSpace = value == kSvgValuePreserve;
            break;
        case kSvgAttrXmlLang:
            if (pointer && *slot != 0) {
                const auto* text = reinterpret_cast<const SvgChar*>(*slot);
                std::size_t n = 0;
                // At most 17 characters are copied and a longer tag is cut off, which leaves room
                // for the terminator in the array of 18.
                while (n < kStyleLanguageLength && text[n] != 0) {
                    style.language[n] = text[n];
                    ++n;
                }
                style.language[n] = 0;
            }
            break;
        case kSvgAttrXmlBase:
            if (pointer && *slot != 0) {
                const char* text = svgIriText(reinterpret_cast<const SvgIriValue*>(*slot));
                if (text == nullptr) break;
                // The text is resolved against the base inherited so far, so nested xml:base
                // values build on one another.
                char* resolved = svgUriResolve(style.baseUri, text, state->arena);
                if (resolved == nullptr) {
                    // A null result is an error only when the arena ran out. Otherwise the
                    // inherited base stays in force.
                    if (svgArenaFailed(state->arena)) *failed = true;
                    break;
                }
                frame->ownedBase = resolved;
                style.baseUri = resolved;
            }
            break;
        default:
            break;
    }
}

bool viewBoxOf(SvgNode* element, SvgFixed box[4]) {
    const SvgSlot* slot = givenSlot(element, kSvgAttrViewBox);
    if (slot == nullptr || !svgNodeSlotIsPointer(element, slot) || *slot == 0) return false;
    const auto* list = reinterpret_cast<const SvgArray*>(*slot);
    // Anything but exactly four numbers counts as no viewBox, and so does a width or height that
    // is not positive. The box may be partly or fully written even when the result is false.
    if (list->length != 4) return false;
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t v;
        std::memcpy(&v, svgArrayAt(list, i), sizeof v);
        box[i] = plain(v);
    }
    return box[2] > 0 && box[3] > 0;
}

}  // namespace

void svgStyleReset(SvgStyleState* state, SvgContext* context, SvgRenderer* renderer, SvgArena* arena) {
    // Leftover frames must go before the arena and renderer are replaced, since popping frees into
    // the old arena and writes the old renderer's transform. The state's top must therefore be
    // null or a valid frame even on the first call.
    svgPopAll(state);
    state->arena = arena;
    state->renderer = renderer;
    state->context = context;
    SvgStyle& style = state->current;
    style = SvgStyle{};
    style.fillKind = kStylePaintSolid;
    style.fillColour = 0x000000;
    style.strokeKind = kStylePaintNone;
    style.strokeColour = 0xFFFFFF;
    style.fillOpacity = style.strokeOpacity = 255;
    style.strokeWidth = kFixOne;
    style.lineCap = kCapButt;
    style.lineJoin = kJoinMiter;
    style.miterLimit = 4 * kFixOne;
    style.currentColour = 0x000000;
    style.visible = 1;
    style.groupOpacity = 255;
    style.pointerEvents = 72;  // visiblePainted
    style.clipRule = 1;
    style.audioLevel = kFixOne;
    style.fontSize = 16 * kFixOne;
    style.fontStretch = 5;
    style.fontWeight = 4;
    style.kerningAuto = 1;
    style.glyphVertical = 4095;
    // Without a context, the frame size and fit flag keep their earlier values and the renderer's
    // transform is left as it stands.
    if (context != nullptr) {
        std::size_t n = 0;
        // Up to 8 characters are copied with no terminator written; the zeroed style supplies it.
        while (n < 8 && context->language[n] != 0) {
            style.language[n] = context->language[n];
            ++n;
        }
        state->frame[0] = SvgFixed{context->viewportWidth} << 16;
        state->frame[1] = SvgFixed{context->viewportHeight} << 16;
        state->fitToFrame = context->fitToFrame;
        renderer->transform = context->view;
        style.baseUri = context->document != nullptr ? context->document->baseUri : nullptr;
    }
    style.viewport[0] = state->frame[0];
    style.viewport[1] = state->frame[1];
    // A provisional value, replaced by svgViewportSetup once the root svg is pushed.
    state->rootTransform = renderer->transform;
}

SvgFixed svgLengthValue(const SvgStyleState* state, std::uint32_t length, int axis) {
    const SvgFixed number = plain(length);
    switch (unitOf(length)) {
        case kSvgUnitPercent: {
            const SvgStyle& style = state->current;
            std::int64_t reference;
            // Axes 0 and 1 pick the viewport's width or height. For the diagonal, 46341 / 65536 is
            // about 0.7071, so a 300 by 400 viewport has a hypotenuse of 500 and a reference of
            // about 353.6.
            if (axis < 2) {
                reference = style.viewport[axis];
            } else {
                // sqrt((w^2 + h^2) / 2): the hypotenuse over the square root of two.
                reference = std::int64_t{svgFixHypot(style.viewport[0], style.viewport[1])} * 46341 >> 16;
            }
            // Both factors are 16.16, so dividing by 100 in 16.16 leaves a 16.16 result: 50% of
            // 200 is 100. The product needs 64 bits, and the quotient is clamped before it is
            // narrowed.
            const std::int64_t v = reference * number / (100 * std::int64_t{kFixOne});
            return v > kFixLargest ? kFixLargest : v < -kFixLargest ? -kFixLargest : static_cast<SvgFixed>(v);
        }
        case 1:  // em
            return svgFixMul(number, state->current.fontSize);
        // An ex counts as half the font size, so 2ex at size 16 is 16.
        case 3:  // ex
            return svgFixMul(number, state->current.fontSize / 2);
        default:
            return number;
    }
}

void svgViewportSetup(SvgStyleState* state, SvgNode* element) {
    SvgRenderer* renderer = state->renderer;
    SvgStyle& style = state->current;
    // The outermost svg is the one directly under the document node. Its x and y are ignored and
    // its size comes from the frame where a nested svg would use the enclosing viewport.
    const bool root = element->parent != nullptr && element->parent->kind == kSvgDocumentKind;
    SvgFixed x = 0, y = 0;
    if (!root) {
        if (const SvgSlot* slot = givenSlot(element, kSvgAttrX)) x = svgLengthValue(state, wordOf(*slot), 0);
        if (const SvgSlot* slot = givenSlot(element, kSvgAttrY)) y = svgLengthValue(state, wordOf(*slot), 1);
        if (x != 0 || y != 0) svgMatrixTranslate(&renderer->transform, x, y);
    }
    // A nested svg that gives no width or height fills the viewport around it.
    SvgFixed size[2] = {style.viewport[0], style.viewport[1]};
    const std::uint8_t codes[2] = {kSvgAttrWidth, kSvgAttrHeight};
    bool sized = false;
    for (int i = 0; i < 2; ++i) {
        // When the root is fitted to the frame its width and height are skipped here, so the size
        // is the frame's. They may still serve as a viewBox further down.
        const SvgSlot* slot = root && state->fitToFrame ? nullptr : givenSlot(element, codes[i]);
        if (slot == nullptr || wordOf(*slot) == kSvgAutoLength) {
            if (root) size[i] = state->frame[i];
            continue;
        }
        size[i] = svgLengthValue(state, wordOf(*slot), i);
        // For the root, a percentage is recomputed against the frame: 50% of a frame 240 wide is
        // 120.
        if (root && unitOf(wordOf(*slot)) == kSvgUnitPercent)
            size[i] =
                static_cast<SvgFixed>(std::int64_t{state->frame[i]} * plain(wordOf(*slot)) / (100 * kFixOne));
        sized = true;
    }
    SvgFixed box[4];
    bool hasBox = viewBoxOf(element, box);
    if (!hasBox && root && state->fitToFrame) {
        // Fitted to the frame without a viewBox: the document's own size plays its part.
        SvgFixed own[2] = {0, 0};
        bool both = true;
        for (int i = 0; i < 2; ++i) {
            // Both sides must be given as something other than a percentage or auto, since those
            // say nothing about the document's own extent.
            const SvgSlot* slot = givenSlot(element, codes[i]);
            if (slot == nullptr || unitOf(wordOf(*slot)) == kSvgUnitPercent ||
                wordOf(*slot) == kSvgAutoLength) {
                both = false;
                break;
            }
            own[i] = plain(wordOf(*slot));
        }
        if (both && own[0] > 0 && own[1] > 0) {
            // A document of 100 by 200 acts as if it had the viewBox 0 0 100 200. In a 240 by 320
            // frame the default alignment then scales it by 1.6, the smaller of 2.4 and 1.6, and
            // centres it.
            box[0] = box[1] = 0;
            box[2] = own[0];
            box[3] = own[1];
            hasBox = true;
        }
    }
    (void)sized;
    if (hasBox && size[0] > 0 && size[1] > 0) {
        std::uint32_t align = kPreserveDefault;
        if (const SvgSlot* slot = givenSlot(element, kSvgAttrPreserveAspectRatio)) align = wordOf(*slot);
        // "defer" only means something on image and animation; elsewhere the default holds.
        if ((align & kPreserveDefer) && element->kind != kSvgElementImage &&
            element->kind != kSvgElementAnimation)
            align = kPreserveDefault;
        svgRendererApplyViewBox(renderer, 0, 0, size[0], size[1], box[0], box[1], box[2], box[3], align);
        // Percentages inside the element are now measured in viewBox units: with the box 0 0 100
        // 50, a width of 50% is 50 whatever the size on the frame. The style holds this, so
        // popping the element brings back the outer viewport.
        style.viewport[0] = box[2];
        style.viewport[1] = box[3];
    } else {
        style.viewport[0] = size[0];
        style.viewport[1] = size[1];
    }
    // Taken after the viewBox is applied, so constrained elements keep the root's scaling. Pops do
    // not undo it.
    if (root) state->rootTransform = renderer->transform;
}

std::uint32_t svgPushProperties(SvgStyleState* state, SvgNode* element) {
    auto* frame = static_cast<SvgStyleFrame*>(svgArenaAlloc(state->arena, sizeof(SvgStyleFrame)));
    if (frame == nullptr) return 5;
    frame->previous = state->top;
    frame->node = element;
    // Everything is saved and the frame linked in before the first change, so the failure paths
    // below can undo a half-applied element with an ordinary pop.
    frame->saved = state->current;
    frame->savedTransform = state->renderer->transform;
    frame->ownedDashes = nullptr;
    frame->ownedBase = nullptr;
    state->top = frame;
    SvgStyle& style = state->current;
    style.groupOpacity = 255;
    bool failed = false;

    // This runs before the attribute pass, so percentages in the svg's x, y, width and height
    // refer to the outer viewport, while one in its own stroke width refers to the new one.
    if (element->kind == kSvgElementSvg) svgViewportSetup(state, element);
    // currentColor refers to the element's own color, whatever the attribute order.
    if (const SvgSlot* slot = givenSlot(element, kSvgAttrColor)) {
        const std::uint32_t value = wordOf(*slot);
        // The keywords inherit and currentColor both keep the parent's colour here, and values
        // with any of the top four bits set are ignored.
        if (value != kPaintValueInherit && value != kPaintValueCurrent && (value & 0xF0000000u) == 0) {
            style.currentColour = value & 0xFFFFFF;
            // An inherited currentColor is the keyword, not the colour it once meant.
            if (style.fillCurrent) style.fillColour = style.currentColour;
            if (style.strokeCurrent) style.strokeColour = style.currentColour;
        }
    }
    // The transform is only noted during the pass and applied after it. If several are given, the
    // last one visited wins.
    const SvgMatrix* transform = nullptr;
    auto visit = [&](std::uint8_t code, const SvgSlot* slot) {
        if (code == kSvgAttrTransform) {
            if (svgNodeSlotIsPointer(element, slot) && *slot != 0)
                transform = reinterpret_cast<const SvgMatrix*>(*slot);
            return;
        }
        if (code == kSvgAttrColor) return;
        applyAttribute(state, frame, element, code, slot, &failed);
    };
    // The slots of a kind are a run in one shared table, ending where the next kind's begins. With
    // a start of 10 and an end of 14, slots 0 to 3 have the codes at 10 to 13. The node's own slot
    // count also bounds the loop, and kinds beyond the table have only extras.
    if (element->kind < kSvgElementCount) {
        const std::uint16_t start = kSvgElementSlotStart[element->kind];
        const std::uint16_t end = kSvgElementSlotStart[element->kind + 1];
        for (std::uint16_t i = start; i < end && i - start < element->slotCount; ++i) {
            const SvgSlot* slot = &element->slots()[i - start];
            if (svgNodeSlotIsSet(element, slot)) visit(kSvgElementSlots[i], slot);
        }
    }
    const std::uint32_t extras = svgNodeExtraCount(element);
    const std::uint8_t* codes = svgNodeExtraCodes(element);
    // Codes and extra values are parallel arrays. They are visited after the fixed slots, so where
    // both set a property the extra is applied last.
    for (std::uint32_t i = 0; i < extras; ++i) visit(codes[i], &element->extra[i]);
    bool singular = false;
    if (transform != nullptr) {
        // On a constrained node the matrix holds a reference point and not a real transform, so
        // multiplying by it would be meaningless.
        if (element->flags & kNodeConstrained) {
            applyConstrained(state, transform);
        } else {
            SvgMatrix& current = state->renderer->transform;
            svgMatrixMultiply(&current, transform, true);
            // A transform that flattens the element (matrix(0 0 0 0 0 0), scale(0)) leaves
            // nothing of it to draw; only a coordinate overflow stops the frame.
            singular = svgMatrixIsNearSingular(&current);
            if (!singular && (current.flags & kMatrixOverflow)) state->renderer->flags |= kRendererOverflow;
        }
    }
    // Lack of memory is reported ahead of a flattening transform. Both ways out pop the frame
    // themselves, so the caller must not pop after a nonzero result.
    if (failed) {
        svgPopProperties(state);
        return 5;
    }
    if (singular) {
        svgPopProperties(state);
        return kSvgPushSingular;
    }
    return 0;
}

void svgPopProperties(SvgStyleState* state) {
    SvgStyleFrame* frame = state->top;
    if (frame == nullptr) return;
    // Restoring comes before freeing, so the style goes back to the ancestors' dashes and base
    // before this element's own are released. With no frame left the call does nothing.
    state->current = frame->saved;
    state->renderer->transform = frame->savedTransform;
    state->top = frame->previous;
    svgArenaFree(state->arena, frame->ownedDashes);
    svgArenaFree(state->arena, frame->ownedBase);
    svgArenaFree(state->arena, frame);
}

void svgPopAll(SvgStyleState* state) {
    while (state->top != nullptr) svgPopProperties(state);
}

void svgStyleInstall(const SvgStyleState* state) {
    SvgRenderer* r = state->renderer;
    const SvgStyle& style = state->current;
    // Group opacity is folded into the fill and the stroke separately: a fill opacity of 128 in a
    // group of 128 becomes 128 * 128 / 255, which is 64.
    const std::uint32_t group = style.groupOpacity;
    // Gradient and solidColor paints are drawn by their servers; until those exist they paint
    // nothing.
    const bool fill = style.visible && style.fillKind == kStylePaintSolid;
    const bool stroke = style.visible && style.strokeKind == kStylePaintSolid && style.strokeWidth > 0;
    r->paintLock = 0;
    // The colour is sent with full alpha because opacity travels in its own fields below.
    svgRendererSetFillColour(r, 0xFF000000u | style.fillColour);
    svgRendererSetFillPaint(r, fill ? 2 : 0);
    svgRendererSetStrokeColour(r, 0xFF000000u | style.strokeColour);
    svgRendererSetStrokeWidth(r, style.strokeWidth);
    svgRendererSetStrokePaint(r, stroke ? 2 : 0);
    r->fillOpacity = static_cast<std::uint8_t>(style.fillOpacity * group / 255);
    r->strokeOpacity = static_cast<std::uint8_t>(style.strokeOpacity * group / 255);
    r->evenOdd = style.evenOdd;
    r->lineCap = style.lineCap;
    r->lineJoin = style.lineJoin;
    r->miterLimit = style.miterLimit;
    // The renderer borrows the array from the frame that owns it. Once that frame is popped the
    // pointer is stale, so the style must be installed again before the next drawing.
    r->dashes = style.dashes;
    r->dashCount = style.dashCount;
    r->dashOffset = style.dashOffset;
    r->nonScaling = style.vectorEffect;
    r->shapeMode = style.shapeRendering == 2 ? 2 : 0;
}

}  // namespace kel::svg
