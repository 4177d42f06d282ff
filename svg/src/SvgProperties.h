#pragma once
// Presentation properties: the inherited state the render walk carries down the tree. Entering
// an element pushes its given attributes onto the current state, saving what they replace;
// leaving it puts the saved state back. `inherit` changes nothing and so inherits.

#include <cstdint>

#include "SvgFixed.h"
#include "SvgNode.h"
#include "SvgString.h"

namespace kel::svg {

struct SvgArena;
struct SvgContext;
struct SvgRenderer;

// Property kinds of a paint: 0 none, 2 solid colour, 3 solidColor element, 4 linear gradient,
// 5 radial gradient.
inline constexpr std::uint8_t kStylePaintNone = 0;
inline constexpr std::uint8_t kStylePaintSolid = 2;
inline constexpr std::uint8_t kStylePaintElement = 3;
inline constexpr std::uint8_t kStylePaintLinear = 4;
inline constexpr std::uint8_t kStylePaintRadial = 5;

inline constexpr std::size_t kStyleLanguageLength = 17;

struct SvgStyle {
    std::uint8_t fillKind, strokeKind;
    std::uint32_t fillColour, strokeColour;  // 0x00RRGGBB
    const SvgNode* fillServer;               // the element a kind 3 to 5 paint refers to
    const SvgNode* strokeServer;
    std::uint8_t fillCurrent, strokeCurrent;  // currentColor: follows color down the tree
    std::uint8_t fillOpacity, strokeOpacity;
    std::uint8_t evenOdd;
    SvgFixed strokeWidth;
    std::uint8_t lineCap, lineJoin;
    SvgFixed miterLimit;
    const SvgFixed* dashes;  // null: solid
    std::uint32_t dashCount;
    SvgFixed dashOffset;
    std::uint32_t currentColour;
    std::uint8_t visible;
    std::uint8_t groupOpacity;  // of the element alone, never inherited
    std::uint8_t pointerEvents;
    std::uint8_t clipRule;
    std::uint8_t vectorEffect;
    std::uint8_t xmlSpace;
    std::uint8_t shapeRendering;
    SvgFixed audioLevel;
    SvgFixed fontSize;
    std::int8_t fontStretch;
    std::uint8_t fontStyle, fontVariant, fontWeight;
    std::uint8_t textAnchor, writingMode;
    SvgFixed letterSpacing, wordSpacing;  // added after each glyph, and after a space
    SvgFixed kerning;                     // with kerningAuto 0: a fixed spacing in place of the font's
    std::uint8_t kerningAuto;
    std::uint16_t glyphHorizontal, glyphVertical;  // 0, 90, 180, 270; vertical 4095: automatic
    std::uint8_t displayAlign;                     // 0 auto or before, 1 center, 2 after
    SvgChar language[kStyleLanguageLength + 1];
    const char* baseUri;
    SvgFixed viewport[2];  // width and height that percentages refer to
};

// One pushed element: the state before it and what it allocated.
struct SvgStyleFrame {
    SvgStyleFrame* previous;
    const SvgNode* node;
    SvgStyle saved;
    SvgMatrix savedTransform;
    SvgFixed* ownedDashes;
    char* ownedBase;
};

// The walk's property state.
struct SvgStyleState {
    SvgStyle current;
    SvgStyleFrame* top;
    SvgArena* arena;
    SvgRenderer* renderer;
    SvgContext* context;
    SvgMatrix rootTransform;  // the root viewport's, for constrained transforms
    std::uint8_t fitToFrame;
    SvgFixed frame[2];  // the frame's size in 16.16
};

// The initial values (stroke-width 1, as in SVG).
void svgStyleReset(SvgStyleState* state, SvgContext* context, SvgRenderer* renderer, SvgArena* arena);
// 0; 5 when memory runs out, kSvgPushSingular when the element's transform flattens it (it
// and its subtree draw nothing). Nothing is left pushed for the element unless 0.
inline constexpr std::uint32_t kSvgPushSingular = 1;
std::uint32_t svgPushProperties(SvgStyleState* state, SvgNode* element);
void svgPopProperties(SvgStyleState* state);
// Pops every frame left (an abandoned walk).
void svgPopAll(SvgStyleState* state);
// A length as a plain 16.16 number: the unit bits cleared, a percentage taken of the viewport
// (axis 0 width, 1 height, 2 the normalised diagonal), em of the font size.
SvgFixed svgLengthValue(const SvgStyleState* state, std::uint32_t length, int axis);
// Puts the current paints and stroke settings into the renderer.
void svgStyleInstall(const SvgStyleState* state);
// The root or a nested svg's viewport transform onto the renderer's current transform.
void svgViewportSetup(SvgStyleState* state, SvgNode* element);

}  // namespace kel::svg
