#pragma once
// The document check behind GET_FEATURES: what a document uses that this engine cannot show
// as written (unknown elements, missing required attributes, unusable animations, pictures
// taken from the document itself), counted per diagnostics bit.

#include <cstdint>

#include "SvgContext.h"

namespace kel::svg {

struct SvgWalk;
struct SvgNode;

// Diagnostics bits, in the order of GET_FEATURES' six bytes.
inline constexpr std::uint8_t kDiagUnknownElement = 0x02;
inline constexpr std::uint8_t kDiagMissingRequired = 0x04;
inline constexpr std::uint8_t kDiagSelfImage = 0x40;
inline constexpr std::uint8_t kDiagUnusableAnimation = 0x20;
inline constexpr std::uint8_t kDiagFeatureBits[6] = {0x02, 0x04, 0x08, 0x40, 0x10, 0x20};

// Check walk: counts the element's missing required attributes and self-referring image.
void svgCheckNode(SvgWalk* walk, SvgNode* element);
// Elements counted per bit of kDiagFeatureBits.
void svgDiagnostics(SvgContext* context, std::uint32_t counts[6]);

// GET_FEATURES: six bytes, each 1 when its bit's count is not 0.
SvgStatus svgFeaturesMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgFeaturesRegisterHandlers(SvgHandlerTable* table);

}  // namespace kel::svg
