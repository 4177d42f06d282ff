/*
 * Maps element, attribute and value names to their codes by scanning one bucket of the generated
 * name store. svgVocabulary hands out a single constant record that points at the tables, so
 * callers share it.
 */
#include "SvgKeywords.h"

#include "SvgString.h"

namespace kel::svg {

namespace {

constexpr SvgVocabulary kVocabulary{kSvgNameStore,      kSvgNameBuckets,      kSvgElementSlotStart,
                                    kSvgElementSlots,   kSvgElementRequired,  kSvgElementDisplaySlot,
                                    kSvgAttributeKinds, kSvgAttributeInitial, kSvgValueMap,
                                    kSvgElementCount,   kSvgAttributeCount};

std::uint32_t bucketOf(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c == '_') return 26;
    if (c == ':') return 27;
    return 28;
}

}  // namespace

const SvgVocabulary* svgVocabulary() {
    return &kVocabulary;
}

std::uint8_t svgKeywordLookup(const SvgVocabulary* vocabulary, const char* name, std::size_t length,
                              SvgKeywordKind kind) {
    if (vocabulary == nullptr || name == nullptr || length == 0) return SVG_NO_KEYWORD;
    const std::uint32_t word = vocabulary->buckets[bucketOf(name[0])];
    std::uint32_t count = word & 0xFF;
    const std::uint8_t* entry = vocabulary->names + (word >> 8);
    const auto wanted = static_cast<std::uint8_t>(kind);
    for (; count > 0; --count) {
        // Kind and length share the first byte: an attribute entry for fill starts with 0x43, kind
        // 1 and length 4, and the next entry is 5 bytes on, past that byte, the code and three
        // letters.
        const std::size_t entryLength = (entry[0] & 0x3F) + 1u;
        if ((entry[0] >> 6) == wanted) {
            // Entries run shortest first, so a longer one of this kind ends the search.
            if (entryLength > length) return SVG_NO_KEYWORD;
            if (entryLength == length && svgMemCompare(entry + 2, name + 1, length - 1) == 0) return entry[1];
        }
        entry += entryLength + 1;
    }
    return SVG_NO_KEYWORD;
}

}  // namespace kel::svg
