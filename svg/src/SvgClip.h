#pragma once
// clip-path: the element and its content are drawn inside the device bounding box of the clip
// path's content (clipping is rectangular), intersected with the clip in force.

#include <cstdint>

#include "SvgFixed.h"

namespace kel::svg {

struct SvgWalkHooks;

struct SvgNode;
struct SvgWalk;

// Entering an element (its properties pushed): narrows the renderer's clip when the element has
// a clip-path naming a clipPath element. False when nothing was pushed.
bool svgClipBegin(SvgWalk* walk, SvgNode* element);
// Leaving an element: restores the clip its svgClipBegin narrowed.
void svgClipEnd(SvgWalk* walk, SvgNode* element);
void svgClipEndAll(SvgWalk* walk);

// The device box (left, top, right, bottom, 16.16) of a clipPath's content for an element drawn
// under the current transform whose geometry box is `box` (for objectBoundingBox units; may be null).
// False when the content has no area.
bool svgClipBox(SvgWalk* walk, const SvgNode* clipPath, const SvgFixed* box, SvgFixed out[4]);

// Narrows the walk's clip at every element it enters.
bool svgClipRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
