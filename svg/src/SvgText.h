#pragma once
// Text layout and drawing: the characters of a `text` or `textArea` and of its `tspan`, `a`
// and `tbreak` descendants, with white-space handling, per-character positions, bidirectional
// reordering and Arabic shaping per chunk, letter and word spacing, `textLength`,
// `text-anchor`, vertical writing modes and glyph orientation, line breaking and
// `display-align` inside a `textArea`, and decorations, drawn with the document's SVG fonts or
// the stroke font (the document's, else the built-in one).

#include <cstdint>

#include "SvgFixed.h"
#include "SvgString.h"

namespace kel::svg {

struct SvgWalkHooks;

struct SvgNode;
struct SvgWalk;

// Lays out and draws the element with the walk's current properties (pushed for the element
// itself); the renderer's shape box becomes the union of the glyphs' boxes. False when memory
// runs out (what was laid out is drawn).
bool svgTextRender(SvgWalk* walk, SvgNode* element);

// Draws text and textArea elements in the walk.
bool svgTextRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
