#pragma once
// The conditional processing attributes (requiredFeatures, requiredExtensions,
// requiredFormats, systemLanguage): evaluated while the document is read; a false test marks
// the element, which rendering and switch honour. Also font-family lists, read into generic
// and named family entries for font selection.

#include <cstddef>
#include <cstdint>

#include "SvgNode.h"

namespace kel::svg {

struct SvgArray;
struct SvgContext;
struct SvgParser;

// The feature-string prefix that SVG Tiny 1.2 publishes.
inline constexpr char kSvgFeaturePrefix[] = "http://www.w3.org/TR/SVG12/feature#";
static_assert(sizeof kSvgFeaturePrefix - 1 == 35);

bool svgFeatureSupported(const SvgContext* context, const char* text, std::size_t length);
bool svgFormatSupported(std::size_t length, const char* text);
// The slot gets 1 or 0; 0 also marks the parser's target element.
std::uint32_t svgParseConditionValue(SvgParser* parser, const char* text, SvgSlot* slot);

// Font family entries: a generic family is 0xFFFF0000 or-ed with its code (serif 0, sans-serif
// 1, cursive 2, fantasy 3, monospace 4), a named one its handle in the document's name table
// shifted left 16, plus 6.
inline constexpr std::uint32_t kFontFamilyGeneric = 0xFFFF0000u;
inline constexpr std::uint32_t kFontFamilyNamed = 6;
// The slot gets an SvgArray of entries.
std::uint32_t svgParseFontFamilyValue(SvgParser* parser, const char* text, SvgSlot* slot);
// Appends the entry of one family name; an attribute result.
std::uint32_t svgAddFontFamily(SvgParser* parser, const char* text, std::size_t length, SvgArray* array);

}  // namespace kel::svg
