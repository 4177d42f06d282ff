/*
 * Keeps a linked list of font entries under normalised family names and picks one for a
 * font-family list. Names pass through svgFontNormalise before they are stored or looked up, so a
 * plain comparison is enough. Entries are made by svgFontEntryCreate and belong to the registry
 * once svgFontRegister has added them. svgFontFind settles the family and svgFontBestFace the face
 * within it; both depend on registration order. svgFontRegistryInit must run first, on a registry
 * that is zeroed or was initialised before.
 */
#include "SvgFontRegistry.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgCondition.h"
#include "SvgContainers.h"
#include "SvgFontSvg.h"
#include "SvgKeywords.h"

namespace kel::svg {

namespace {

// The host fonts the generic families stand for.
constexpr const char16_t* kGenericNames[kFontGenericCount] = {u"Times New Roman", u"Arial",
                                                              u"Monotype Corsiva", u"Ransom", u"Courier New"};
constexpr std::uint8_t kStrokeGeneric = 4;

// Room for a family name as the registry compares it.
constexpr std::size_t kNameCapacity = 255;

bool sameName(const SvgChar* a, const SvgChar* b) {
    return a != nullptr && b != nullptr && svgWStrCompare(a, b) == 0;
}

}  // namespace

// Leaves out 5 so that normal has its place between the condensed and expanded keywords: the
// fourth keyword of the range gives 4 and the fifth gives 6.
std::uint8_t svgFontStretchIndex(std::uint32_t keyword) {
    if (keyword == 5) return 5;  // normal is stored as its index
    if (keyword < kSvgValueUltraCondensed || keyword > kSvgValueUltraExpanded) return 0;
    const std::uint32_t step = keyword - kSvgValueUltraCondensed + 1;
    return static_cast<std::uint8_t>(step >= 5 ? step + 1 : step);
}

// `out` needs room for capacity + 1 units. Overflow is noticed only when a further unit must be
// written, so trailing spaces or quotes never cause it; `out` then holds the first capacity units.
// "Times New Roman" becomes "timesnewroman", 13 units.
std::size_t svgFontNormalise(SvgChar* out, std::size_t capacity, const SvgChar* name, std::size_t length) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length && name[i] != 0; ++i) {
        SvgChar c = name[i];
        if (c == '\r' || c == ' ' || c == '"' || c == '\'') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<SvgChar>(c + 32);
        if (n == capacity) {
            out[n] = 0;
            return capacity + 1;
        }
        out[n++] = c;
    }
    out[n] = 0;
    return n;
}

bool svgFontRegistryInit(SvgFontRegistry* registry, SvgArena* arena) {
    // Old entries are given back to the arena they came from, so the new arena may be stored only
    // afterwards.
    svgFontRegistryFree(registry);
    registry->arena = arena;
    for (std::uint32_t i = 0; i < kFontGenericCount; ++i)
        svgFontSetGeneric(registry, i, reinterpret_cast<const SvgChar*>(kGenericNames[i]), 0);
    SvgFontEntry* stroke = svgFontEntryCreate(arena, reinterpret_cast<const SvgChar*>(u"Stroke"), 0,
                                              kFontTypeStroke, kStrokeGeneric, nullptr, "Stroke", nullptr);
    if (stroke == nullptr) return false;
    // Listed first, the built-in font heads the list, and the head is what svgFontRemove falls
    // back to when the default entry goes.
    svgFontRegister(registry, stroke);
    registry->defaultEntry = stroke;
    registry->current = stroke;
    return true;
}

void svgFontRegistryFree(SvgFontRegistry* registry) {
    while (registry->entries != nullptr) svgFontRemove(registry, registry->entries);
    registry->defaultEntry = nullptr;
    registry->current = nullptr;
    std::memset(registry->generic, 0, sizeof registry->generic);
}

bool svgFontSetGeneric(SvgFontRegistry* registry, std::uint32_t index, const SvgChar* name,
                       std::size_t length) {
    if (index >= kFontGenericCount) return false;
    SvgChar* slot = registry->generic[index];
    if (length == 0) length = svgWStrLen(name);
    if (svgFontNormalise(slot, kFontGenericMaxLength, name, length) > kFontGenericMaxLength) {
        // A truncated name would otherwise stay in the slot and could match an unrelated font.
        slot[0] = 0;
        return false;
    }
    return true;
}

SvgFontEntry* svgFontEntryCreate(SvgArena* arena, const SvgChar* name, std::size_t length, std::uint8_t type,
                                 std::uint8_t generic, const SvgFont* font, const char* given,
                                 const void* owner) {
    if (name == nullptr) return nullptr;
    if (length == 0) length = svgWStrLen(name);
    SvgChar normal[kNameCapacity + 1];
    const std::size_t n = svgFontNormalise(normal, kNameCapacity, name, length);
    if (n == 0 || n > kNameCapacity) return nullptr;
    const std::size_t givenBytes = given != nullptr ? std::strlen(given) + 1 : 0;
    // The struct comes first, then the 16-bit name, then the given bytes, which keeps each part
    // aligned and lets one free release the lot. "Stroke" takes 14 bytes for its name and 7 for
    // the given text after the struct.
    const std::size_t bytes = sizeof(SvgFontEntry) + (n + 1) * sizeof(SvgChar) + givenBytes;
    auto* entry = static_cast<SvgFontEntry*>(svgArenaCalloc(arena, static_cast<std::int64_t>(bytes)));
    if (entry == nullptr) return nullptr;
    auto* names = reinterpret_cast<SvgChar*>(entry + 1);
    std::memcpy(names, normal, (n + 1) * sizeof(SvgChar));
    entry->name = names;
    if (given != nullptr) {
        char* copy = reinterpret_cast<char*>(names + n + 1);
        std::memcpy(copy, given, givenBytes);
        entry->given = copy;
    }
    entry->type = type;
    entry->generic = generic;
    entry->font = font;
    entry->owner = owner;
    return entry;
}

// Appends at the tail because lookups favour earlier entries. The entry must come from
// registry->arena, since svgFontRemove frees it there, and must not be listed already.
void svgFontRegister(SvgFontRegistry* registry, SvgFontEntry* entry) {
    SvgFontEntry** tail = &registry->entries;
    while (*tail != nullptr) tail = &(*tail)->next;
    entry->next = nullptr;
    *tail = entry;
}

void svgFontRemove(SvgFontRegistry* registry, SvgFontEntry* entry) {
    for (SvgFontEntry** link = &registry->entries; *link != nullptr; link = &(*link)->next) {
        if (*link != entry) continue;
        *link = entry->next;
        // The entry is already unlinked, so the head taken here is never the one about to be
        // freed.
        if (registry->defaultEntry == entry) registry->defaultEntry = registry->entries;
        if (registry->current == entry) registry->current = registry->entries;
        svgArenaFree(registry->arena, entry);
        return;
    }
}

void svgFontRemoveOwner(SvgFontRegistry* registry, const void* owner) {
    // The built-in font has a null owner, so a null owner must not remove anything.
    if (owner == nullptr) return;
    for (SvgFontEntry* entry = registry->entries; entry != nullptr;) {
        SvgFontEntry* next = entry->next;
        if (entry->owner == owner) svgFontRemove(registry, entry);
        entry = next;
    }
}

const SvgFontEntry* svgFontBestFace(const SvgFontRegistry* registry, const SvgFontEntry* entry,
                                    const SvgFontWanted& wanted) {
    if (entry == nullptr || entry->type != kFontTypeSvg) return entry;
    const SvgFontEntry* best = entry;
    int bestScore = -1;
    for (const SvgFontEntry* e = registry->entries; e != nullptr; e = e->next) {
        if (e->type != kFontTypeSvg || e->owner != entry->owner || !sameName(e->name, entry->name)) continue;
        const SvgFont* face = e->font;
        // Each part outweighs those after it together (8 > 4 + 2 + 1), so a style match wins over
        // any mix of the others. With variant and stretch matching and italic of weight 7 wanted,
        // an italic face of weight 4 gets 8 + 4 + 0 + 1 = 13 and an upright one of weight 7 gets 0
        // + 4 + 2 + 1 = 7.
        const int score = ((face->style == 3 || face->style == wanted.style) ? 8 : 0) +
                          (face->variant == wanted.variant ? 4 : 0) +
                          ((face->weight == 0 || face->weight == wanted.weight) ? 2 : 0) +
                          ((face->stretch == 0 || face->stretch == wanted.stretch) ? 1 : 0);
        if (score > bestScore) {
            best = e;
            bestScore = score;
        }
    }
    return best;
}

const SvgFontEntry* svgFontFind(const SvgFontRegistry* registry, SvgStringTable* names,
                                const SvgArray* families, const void* owner, const SvgFontWanted& wanted) {
    auto usable = [owner](const SvgFontEntry* e) { return e->type != kFontTypeSvg || e->owner == owner; };
    const std::uint32_t count = families != nullptr ? families->length : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t family;
        std::memcpy(&family, svgArrayAt(families, i), sizeof family);
        const SvgFontEntry* found = nullptr;
        if ((family & 0xFFFF0000u) == kFontFamilyGeneric) {
            const std::uint32_t index = family & 0xFFFF;
            if (index >= kFontGenericCount) continue;
            const SvgChar* slot = registry->generic[index];
            // The slot's name is tried over the whole list before the kind. At the initial
            // settings monospace looks for "couriernew" first and, with no such font listed, finds
            // the built-in font by its kind 4.
            for (const SvgFontEntry* e = registry->entries; e != nullptr && found == nullptr; e = e->next)
                if (usable(e) && slot[0] != 0 && sameName(e->name, slot)) found = e;
            for (const SvgFontEntry* e = registry->entries; e != nullptr && found == nullptr; e = e->next)
                if (usable(e) && e->generic == index) found = e;
        } else if ((family & 0xFFFF) == kFontFamilyNamed && names != nullptr) {
            const SvgStringEntry* named = svgStringTableEntry(names, family >> 16);
            if (named == nullptr || named->text == nullptr) continue;
            SvgChar wide[kNameCapacity + 1];
            const std::int64_t units =
                svgUtf8ToWide(wide, named->text, std::strlen(named->text), kNameCapacity);
            if (units <= 0) continue;
            wide[units] = 0;
            SvgChar normal[kNameCapacity + 1];
            if (svgFontNormalise(normal, kNameCapacity, wide, static_cast<std::size_t>(units)) >
                kNameCapacity)
                continue;
            for (const SvgFontEntry* e = registry->entries; e != nullptr && found == nullptr; e = e->next)
                if (usable(e) && sameName(e->name, normal)) found = e;
        }
        // The first family with an entry ends the search, however poorly its faces fit `wanted`;
        // later families are not compared.
        if (found != nullptr) return svgFontBestFace(registry, found, wanted);
    }
    return registry->defaultEntry;
}

}  // namespace kel::svg
