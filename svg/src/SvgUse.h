#pragma once
// use elements: the referenced element is grafted under the use element for the time the render
// walk spends inside it, so that it is drawn there with the use element's properties and
// transform (translated by x and y), and put back where it was when the walk leaves.

#include <cstdint>

namespace kel::svg {

struct SvgWalkHooks;

struct SvgNode;
struct SvgWalk;

// Instances drawn in one pass at most; further ones are skipped and flagged.
inline constexpr std::uint32_t kUseMaxInstances = 10000;

// Entering a use element (its properties pushed): grafts its target; false when nothing is grafted.
bool svgUseBegin(SvgWalk* walk, SvgNode* use);
// Leaving a use element: puts its target back.
void svgUseEnd(SvgWalk* walk, SvgNode* use);
// Puts every grafted target back (an abandoned or finished walk) and starts a new pass's count.
void svgUseEndAll(SvgWalk* walk);

// Grafts use and animation instances into the walk as it enters those elements.
bool svgUseRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
