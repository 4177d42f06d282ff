#pragma once
// The XML scanner's general entities: a list of name and replacement pairs in the arena,
// starting with the five predefined ones. Lookups are exact and case-sensitive; the first
// definition of a name wins.

#include <cstdint>

namespace kel::svg {

struct SvgArena;

struct SvgEntity {
    SvgEntity* next;
    std::uint16_t nameLength;
    std::uint16_t replacementLength;
    // followed by the name bytes, then the replacement bytes
};

struct SvgEntityTable {
    SvgArena* arena;
    SvgEntity* first;
    SvgEntity* last;
    SvgEntity* lastBuiltIn;
};

SvgEntityTable* svgEntityTableCreate(SvgArena* arena);
void svgEntityTableDestroy(SvgEntityTable* table);
// The entry named by `length` bytes at `name`, with its replacement; null when undefined.
const SvgEntity* svgEntityLookup(const SvgEntityTable* table, const char* name, std::uint32_t length,
                                 const char** replacement, std::uint32_t* replacementLength);
// 0, or 18 when the entry cannot be allocated (or a length does not fit 16 bits). A name
// already defined keeps its first replacement.
std::uint32_t svgEntityDefine(SvgEntityTable* table, const char* name, std::uint32_t nameLength,
                              const char* replacement, std::uint32_t replacementLength);
// Back to the predefined entities only: 0, 1 for a missing table, or a definition's error.
std::uint32_t svgEntityTableReset(SvgEntityTable* table);

}  // namespace kel::svg
