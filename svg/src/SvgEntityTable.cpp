/*
 * Keeps entities in a singly linked list, each in one arena block that holds the header, the name
 * and the replacement. A created table is empty until svgEntityTableReset puts the predefined
 * entities at its head and marks the last of them in lastBuiltIn. Later definitions are appended
 * behind that mark, so another reset only has to cut the list there.
 */
#include "SvgEntityTable.h"

#include "SvgArena.h"
#include "SvgScanStatus.h"
#include "SvgString.h"

namespace kel::svg {

namespace {

// The name starts right after the struct and has no terminator, so nameLength must go with it.
const char* nameOf(const SvgEntity* entity) {
    return reinterpret_cast<const char*>(entity + 1);
}

// Frees what follows keep and makes keep the tail; a null keep empties the list. lastBuiltIn is
// not touched here.
void freeAfter(SvgEntityTable* table, SvgEntity* keep) {
    SvgEntity* entity = keep != nullptr ? keep->next : table->first;
    while (entity != nullptr) {
        SvgEntity* next = entity->next;
        svgArenaFree(table->arena, entity);
        entity = next;
    }
    if (keep != nullptr) {
        keep->next = nullptr;
    } else {
        table->first = nullptr;
    }
    table->last = keep;
}

}  // namespace

SvgEntityTable* svgEntityTableCreate(SvgArena* arena) {
    auto* table = static_cast<SvgEntityTable*>(svgArenaCalloc(arena, sizeof(SvgEntityTable)));
    if (table != nullptr) table->arena = arena;
    return table;
}

void svgEntityTableDestroy(SvgEntityTable* table) {
    if (table == nullptr) return;
    freeAfter(table, nullptr);
    svgArenaFree(table->arena, table);
}

const SvgEntity* svgEntityLookup(const SvgEntityTable* table, const char* name, std::uint32_t length,
                                 const char** replacement, std::uint32_t* replacementLength) {
    if (table == nullptr) return nullptr;
    for (const SvgEntity* entity = table->first; entity != nullptr; entity = entity->next) {
        if (entity->nameLength != length || svgMemCompare(nameOf(entity), name, length) != 0) continue;
        // Points into the entity's own block, so it is valid only until a reset or destroy frees
        // that entity.
        if (replacement != nullptr) *replacement = nameOf(entity) + length;
        if (replacementLength != nullptr) *replacementLength = entity->replacementLength;
        return entity;
    }
    return nullptr;
}

std::uint32_t svgEntityDefine(SvgEntityTable* table, const char* name, std::uint32_t nameLength,
                              const char* replacement, std::uint32_t replacementLength) {
    if (table == nullptr) return SVG_SCAN_INVALID_ARGS;
    if (svgEntityLookup(table, name, nameLength, nullptr, nullptr) != nullptr) return SVG_SCAN_OK;
    // Both lengths are stored in 16 bits; a longer one would be cut and no longer match the bytes
    // copied.
    if (nameLength > 0xFFFF || replacementLength > 0xFFFF) return SVG_SCAN_NO_MEMORY;
    auto* entity = static_cast<SvgEntity*>(svgArenaAlloc(
        table->arena, static_cast<std::int64_t>(sizeof(SvgEntity) + nameLength + replacementLength)));
    if (entity == nullptr) return SVG_SCAN_NO_MEMORY;
    entity->next = nullptr;
    entity->nameLength = static_cast<std::uint16_t>(nameLength);
    entity->replacementLength = static_cast<std::uint16_t>(replacementLength);
    auto* bytes = reinterpret_cast<char*>(entity + 1);
    svgMemCopy(bytes, name, nameLength);
    svgMemCopy(bytes + nameLength, replacement, replacementLength);
    if (table->last != nullptr) {
        table->last->next = entity;
    } else {
        table->first = entity;
    }
    table->last = entity;
    return SVG_SCAN_OK;
}

std::uint32_t svgEntityTableReset(SvgEntityTable* table) {
    if (table == nullptr) return SVG_SCAN_INVALID_ARGS;
    // The predefined entities are already in place, so they are kept and no allocation can fail.
    if (table->lastBuiltIn != nullptr) {
        freeAfter(table, table->lastBuiltIn);
        return SVG_SCAN_OK;
    }
    // Clears entries left by a reset that failed halfway or defined before the first one; as the
    // first definition wins, an earlier "lt" would otherwise block the predefined one.
    freeAfter(table, nullptr);
    // amp and lt expand to character references so that their replacement is never taken
    // for markup.
    static const char* const kBuiltIns[][2] = {
        {"amp", "&#38;"}, {"apos", "'"}, {"gt", ">"}, {"lt", "&#60;"}, {"quot", "\""}};
    for (const auto& builtIn : kBuiltIns) {
        const std::uint32_t status =
            svgEntityDefine(table, builtIn[0], static_cast<std::uint32_t>(svgStrLen(builtIn[0])), builtIn[1],
                            static_cast<std::uint32_t>(svgStrLen(builtIn[1])));
        if (status != SVG_SCAN_OK) return status;
    }
    // Set only once all five are in, so after a failure the next reset starts over.
    table->lastBuiltIn = table->last;
    return SVG_SCAN_OK;
}

}  // namespace kel::svg
