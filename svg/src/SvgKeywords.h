#pragma once
// The engine's vocabulary: every element, attribute and value keyword name maps to a small
// code, and per-code tables say how elements store attributes and how attributes parse.
// The tables are generated at build time from svg/data/keywords.txt.
//
// Name store: 29 buckets by first character (a-z, '_', ':', other). A directory word holds
// the bucket's entry count in its low 8 bits and its first entry's offset above them. An
// entry is a byte of kind (bits 6-7) and length - 1 (bits 0-5), the code, then the name
// without its first character. Within a bucket entries run shortest first.

#include <cstddef>
#include <cstdint>

#include "SvgKeywordKinds.h"

namespace kel::svg {

enum class SvgKeywordKind : std::uint8_t { Element = 0, Attribute = 1, Value = 2 };

inline constexpr std::uint8_t SVG_NO_KEYWORD = 255;
inline constexpr std::uint32_t kSvgNameBucketCount = 29;
// Stored values of the keywords none and inherit.
inline constexpr std::uint32_t SVG_VALUE_NONE = 0x80000000u;
inline constexpr std::uint32_t SVG_VALUE_INHERIT = 0x40000000u;
// Display slot entries that are not a slot index.
inline constexpr std::uint8_t kSvgDisplayNever = 0xFF;
inline constexpr std::uint8_t kSvgDisplayHidden = 0xFE;  // a hidden-state field set at creation
// Value map entries: 254 the attribute's own rule decides, 255 the keyword is refused.
inline constexpr std::uint8_t kSvgValueByAttribute = 254;
inline constexpr std::uint8_t kSvgValueRefused = 255;

extern const std::uint8_t kSvgNameStore[kSvgNameStoreSize];
extern const std::uint32_t kSvgNameBuckets[kSvgNameBucketCount];
// Element e's fixed slots are kSvgElementSlots[start[e]] up to kSvgElementSlots[start[e + 1]].
extern const std::uint16_t kSvgElementSlotStart[kSvgElementCount + 1];
extern const std::uint8_t kSvgElementSlots[kSvgElementSlotCount];
extern const std::uint8_t kSvgElementRequired[kSvgElementCount];
extern const std::uint8_t kSvgElementDisplaySlot[kSvgElementCount];
extern const std::uint32_t kSvgAttributeKinds[kSvgAttributeCount];
extern const std::uint32_t kSvgAttributeInitial[kSvgAttributeCount];
extern const std::uint8_t kSvgValueMap[kSvgValueCount];

// The tables as the parser record holds them.
struct SvgVocabulary {
    const std::uint8_t* names;
    const std::uint32_t* buckets;
    const std::uint16_t* slotStart;
    const std::uint8_t* slots;
    const std::uint8_t* required;
    const std::uint8_t* displaySlot;
    const std::uint32_t* kinds;
    const std::uint32_t* initial;
    const std::uint8_t* valueMap;
    std::uint32_t elementCount;
    std::uint32_t attributeCount;
};

const SvgVocabulary* svgVocabulary();

// The code of the entry of that kind named exactly by the `length` characters at `name`
// (no terminator needed), or SVG_NO_KEYWORD.
std::uint8_t svgKeywordLookup(const SvgVocabulary* vocabulary, const char* name, std::size_t length,
                              SvgKeywordKind kind);

}  // namespace kel::svg
