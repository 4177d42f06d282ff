#pragma once
// Gradient and solidColor paint servers: a linearGradient or radialGradient element turned into
// a device-space paint record that the gradient sweeps read, and the stop table it is built from.

#include <cstdint>

#include "SvgFixed.h"

namespace kel::svg {

struct SvgNode;
struct SvgRenderer;
struct SvgStyleState;

inline constexpr std::uint32_t kGradientMaxStops = 127;
// Colours per gradient record: the parameter 0..1 is looked up at this resolution.
inline constexpr std::uint32_t kGradientRampSize = 1024;
// The ramp entries of the first and of the last stop.
inline constexpr std::uint32_t kGradientRampBefore = kGradientRampSize;
inline constexpr std::uint32_t kGradientRampAfter = kGradientRampSize + 1;

inline constexpr std::uint8_t kSpreadPad = 0;
inline constexpr std::uint8_t kSpreadReflect = 1;
inline constexpr std::uint8_t kSpreadRepeat = 2;

// The stops of a gradient after normalising: offsets in 0..1.0 and non-decreasing, a copy of the
// first stop at 0 and of the last at 1.0 where they stop short. Colours 0xFFRRGGBB.
struct SvgGradientStops {
    std::uint32_t count;
    std::uint32_t colours[kGradientMaxStops + 2];
    std::uint8_t opacities[kGradientMaxStops + 2];
    SvgFixed offsets[kGradientMaxStops + 2];
};

// One stop as given: offset (16.16, the percentage marker allowed), colour 0x00RRGGBB, opacity.
struct SvgGradientStop {
    std::uint32_t offset;
    std::uint32_t colour;
    std::uint8_t opacity;
};

// Normalises count given stops into the table; false for no stops or more than the limit.
bool svgGradientStopsBuild(const SvgGradientStop* given, std::uint32_t count, SvgGradientStops* stops);

// The device-space quadratic form of a radial gradient's ellipse of radii (rx, ry): a device
// offset (x, y) from the centre lies on it where A x^2 + B y^2 + C x y + D E^2 = 0; F and G
// give the vertical extent.
struct SvgRadialForm {
    SvgFixed A, B, C, D, E, F, G;
};

// The paint record of paint kinds 4 (linear) and 5 (radial), in device space. The gradient
// parameter of a device point (x, y) is found in gradient space (u, v) = inverse (x, y).
struct SvgGradientPaint {
    std::uint8_t kind;  // kPaintLinear or kPaintRadial
    std::uint8_t spread;
    std::uint8_t translucent;  // a stop opacity below 255
    // Device to gradient space: u = ia x + ic y + ie, v = ib x + id y + if_.
    double ia, ib, ic, id, ie, if_;
    // Linear: t = lu u + lv v + l0. Radial: the focus (fx, fy), the centre minus the focus (cx, cy)
    // and the radius.
    double lu, lv, l0;
    double fx, fy, cx, cy, r;
    SvgRadialForm form;  // radial: of the circle of radius r
    // 0xFFRRGGBB per parameter step, then the first and the last stop as they are: what pad
    // spreads before the start and past the end (stops that share an offset there differ from
    // the ramp's ends).
    std::uint32_t ramp[kGradientRampSize + 2];
    std::uint8_t rampOpacity[kGradientRampSize + 2];
};

// Fills a record's ramp from a stop table.
void svgGradientRampFill(SvgGradientPaint* paint, const SvgGradientStops* stops);

// Install a gradient paint in the fill or stroke slot: points in the current user space, which
// the renderer's transform maps to the device; spread kSpreadPad, kSpreadReflect or
// kSpreadRepeat. False when the record cannot be had or the transform has no inverse: the
// slot's paint is then none.
bool svgRendererSetLinearGradient(SvgRenderer* renderer, double x1, double y1, double x2, double y2,
                                  std::uint8_t spread, const SvgGradientStops* stops, bool forStroke);
// The focus (fx, fy) is taken as given (the caller keeps it inside the circle).
bool svgRendererSetRadialGradient(SvgRenderer* renderer, double cx, double cy, double fx, double fy, double r,
                                  std::uint8_t spread, const SvgGradientStops* stops, bool forStroke);
// The quadratic form of the ellipse of radii (rx, ry) under the renderer's transform; false when
// the transform or the radii are degenerate.
bool svgRadialFormCompute(const SvgRenderer* renderer, SvgFixed rx, SvgFixed ry, SvgRadialForm* form);

// Installs the gradient `server` as the fill or stroke paint of the renderer for an element whose
// user-space geometry box (x0, y0, x1, y1) is `box` (null when it has none). False when nothing is
// installed: the slot's paint is then none. The renderer's transform is left as it was.
bool svgGradientApply(SvgStyleState* state, const SvgNode* server, const SvgFixed* box, bool forStroke);
// Frees the gradient records installed in the renderer's slots and forgets them.
void svgGradientRelease(SvgRenderer* renderer);

// Installs the gradient and solidColor paints of the current fill and stroke for a shape element
// (after svgStyleInstall); svgGradientRelease undoes it once the element is drawn.
void svgPaintServersInstall(SvgStyleState* state, SvgNode* element);

// The paint of a solidColor element: 0xAARRGGBB with the solid-opacity as alpha.
std::uint32_t svgSolidColorOf(const SvgNode* server, std::uint32_t currentColour);

}  // namespace kel::svg
