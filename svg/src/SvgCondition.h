#pragma once
// The conditional processing attributes (requiredFeatures, requiredExtensions,
// requiredFormats, systemLanguage): evaluated while the document is read; a false test marks
// the element, which rendering and switch honour.

#include <cstddef>
#include <cstdint>

#include "SvgNode.h"

namespace kel::svg {

struct SvgContext;
struct SvgParser;

// The feature-string prefix that SVG Tiny 1.2 publishes.
inline constexpr char kSvgFeaturePrefix[] = "http://www.w3.org/TR/SVG12/feature#";
static_assert(sizeof kSvgFeaturePrefix - 1 == 35);

bool svgFeatureSupported(const SvgContext* context, const char* text, std::size_t length);
bool svgFormatSupported(std::size_t length, const char* text);
// The slot gets 1 or 0; 0 also marks the parser's target element.
std::uint32_t svgParseConditionValue(SvgParser* parser, const char* text, SvgSlot* slot);

}  // namespace kel::svg
