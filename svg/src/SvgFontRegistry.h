#pragma once
// The fonts text can use: the built-in stroke font and the documents' SVG fonts, each listed
// under a family name. Five generic family slots hold the names of the host fonts `serif`,
// `sans-serif`, `cursive`, `fantasy` and `monospace` stand for; the engine never loads those,
// it only matches the names against the listed fonts. Chooses the font for a font-family list
// and the best face of a family with several faces.

#include <cstddef>
#include <cstdint>

#include "SvgString.h"

namespace kel::svg {

struct SvgArena;
struct SvgArray;
struct SvgFont;
struct SvgStringTable;

inline constexpr std::uint32_t kFontGenericCount = 5;
inline constexpr std::size_t kFontGenericMaxLength = 29;
inline constexpr std::uint8_t kFontNoGeneric = 0xFF;
inline constexpr std::uint8_t kFontTypeStroke = 1;
inline constexpr std::uint8_t kFontTypeSvg = 2;

struct SvgFontEntry {
    SvgFontEntry* next;
    std::uint8_t type;
    std::uint8_t generic;  // 0 to 4, or kFontNoGeneric
    const SvgChar* name;   // normalised
    const char* given;     // the name as given
    const SvgFont* font;   // an SVG font's face; null for the stroke font
    const void* owner;     // the document that listed it; null for the built-in font
};

struct SvgFontRegistry {
    SvgArena* arena;
    SvgFontEntry* entries;  // in registration order
    SvgFontEntry* defaultEntry;
    SvgFontEntry* current;
    SvgChar generic[kFontGenericCount][kFontGenericMaxLength + 1];  // normalised; empty: unset
};

// What a face is chosen by: font-style (0 normal, 1 italic, 2 oblique), font-variant (0
// normal, 1 small-caps), font-weight 1 to 9, font-stretch 1 to 9.
struct SvgFontWanted {
    std::uint8_t style, variant, weight, stretch;
};

// The index 1 to 9 of an absolute font-stretch value as stored (normal 5); 0 for any other.
std::uint8_t svgFontStretchIndex(std::uint32_t keyword);

// Carriage returns, spaces and quotes removed, A to Z lowered; at most `capacity` units and a
// terminator. Answers the units written, or capacity + 1 when the name does not fit.
std::size_t svgFontNormalise(SvgChar* out, std::size_t capacity, const SvgChar* name, std::size_t length);

// Forgets every entry, sets the generic names and lists the built-in font ("Stroke", the
// monospace kind), which becomes the default and current entry. False when memory runs out.
bool svgFontRegistryInit(SvgFontRegistry* registry, SvgArena* arena);
void svgFontRegistryFree(SvgFontRegistry* registry);

// False, leaving the slot empty, when the index is above 4 or the normalised name has more
// than 29 characters. `length` 0: up to the terminator.
bool svgFontSetGeneric(SvgFontRegistry* registry, std::uint32_t index, const SvgChar* name,
                       std::size_t length);

// A new entry in one arena block (the names after it); null when memory runs out or the name
// normalises to nothing.
SvgFontEntry* svgFontEntryCreate(SvgArena* arena, const SvgChar* name, std::size_t length, std::uint8_t type,
                                 std::uint8_t generic, const SvgFont* font, const char* given,
                                 const void* owner);
void svgFontRegister(SvgFontRegistry* registry, SvgFontEntry* entry);
// Unlinks and frees the entry; the default and current entries that were it move to the
// list's head (or to none).
void svgFontRemove(SvgFontRegistry* registry, SvgFontEntry* entry);
// Removes every entry the owner listed.
void svgFontRemoveOwner(SvgFontRegistry* registry, const void* owner);

// The first family of the list (font-family entries; named ones are handles in `names`) that
// finds an entry: a name matches an entry's normalised name, a generic family the slot's name
// or else the first entry of that generic kind. An SVG font counts only for its own document
// (`owner`); a family with several faces gives its best face for `wanted`. None: the default.
const SvgFontEntry* svgFontFind(const SvgFontRegistry* registry, SvgStringTable* names,
                                const SvgArray* families, const void* owner, const SvgFontWanted& wanted);

// Among the SVG-font entries of the entry's family and owner: style (or `all`) 8, variant 4,
// weight (or unspecified) 2, stretch (or unspecified) 1; the earliest listed on ties.
const SvgFontEntry* svgFontBestFace(const SvgFontRegistry* registry, const SvgFontEntry* entry,
                                    const SvgFontWanted& wanted);

}  // namespace kel::svg
