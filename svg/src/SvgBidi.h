#pragma once
// Bidirectional reordering of a line of text (the Unicode Bidirectional Algorithm with explicit
// embeddings and overrides; no isolates or bracket pairs) and the range tables it and the
// Arabic shaper search. The tables are generated from the Unicode character database.

#include <cstdint>

#include "SvgString.h"

namespace kel::svg {

struct SvgArena;

// Class indices into svgBidiClassWords.
enum SvgBidiClass : std::uint8_t {
    kBidiL,
    kBidiR,
    kBidiAL,
    kBidiLRE,
    kBidiRLE,
    kBidiLRO,
    kBidiRLO,
    kBidiPDF,
    kBidiEN,
    kBidiES,
    kBidiET,
    kBidiAN,
    kBidiCS,
    kBidiNSM,
    kBidiBN,
    kBidiB,
    kBidiS,
    kBidiWS,
    kBidiON,
};

// Class words: bit 0 right-to-left, bit 1 Arabic letter, 0x10 strong or embedding, 0x20 weak,
// 0x40 neutral, 0x100 strong letter, 0x200 European number, 0x400 separator or terminator,
// 0x800 white space or boundary neutral, 0x1000 explicit code, 0x2000 segment or paragraph
// separator, 0x4000 override, 0x8000 terminator.
extern const std::uint16_t svgBidiClassWords[21];

// Generated tables: sorted, non-overlapping {first, last, value} ranges and form rows.
extern const std::uint16_t svgBidiRanges[][3];
extern const std::uint32_t svgBidiRangesCount;
extern const std::uint16_t svgArabicJoiningRanges[][3];
extern const std::uint32_t svgArabicJoiningRangesCount;
extern const std::uint16_t svgArabicFormRows[][5];  // letter, isolated, final, initial, medial
extern const std::uint32_t svgArabicFormRowsCount;
extern const std::uint16_t svgLamAlefRows[][4];  // alef, lam, isolated, final
extern const std::uint32_t svgLamAlefRowsCount;

// Binary search of a range table; null when no range holds the code.
const std::uint16_t* svgRangeFind(std::uint32_t count, const std::uint16_t (*table)[3], std::uint32_t code);
SvgBidiClass svgBidiClassIndexOf(std::uint32_t code);
std::uint16_t svgBidiClassOf(std::uint32_t code);

// The CJK and full-width class of a character: 1 ideographs, 2 full-width ASCII, 3 half-width
// punctuation, 4 half-width katakana, 5 half-width Hangul, 6 full-width symbols, 7 half-width
// symbols, 8 hiragana, 9 katakana, 10 CJK punctuation; 0 elsewhere.
std::uint8_t svgCjkClassOf(std::uint32_t code);

// Paragraph byte: bit 0 right-to-left, kBidiDirectionGiven when bit 0 is to be used; without
// it the first strong letter decides (left-to-right when there is none).
inline constexpr std::uint8_t kBidiDirectionGiven = 0x10;
inline constexpr std::uint8_t kBidiMaxLevel = 20;

// Resolves the embedding level of every character into `levels` (n bytes). Explicit codes,
// which the algorithm removes, take the level of the character before them. Answers false,
// with every level the paragraph's, when nothing needs reordering; false too when memory runs
// out. *maxLevel receives the largest level.
bool svgBidiResolve(SvgArena* arena, const SvgChar* text, std::uint32_t n, std::uint8_t paragraph,
                    std::uint8_t* levels, std::uint8_t* maxLevel);

// Reverses every maximal sequence at level k or above, for k from the largest level down to 1,
// in `text` and `indices` (either may be null).
void svgBidiReverseByLevels(const std::uint8_t* levels, std::uint32_t n, std::uint8_t maxLevel, SvgChar* text,
                            std::uint32_t* indices);

// Resolves and reorders: outText (n units, may be null) receives the text in visual order and
// outIndices (may be null) the logical index of each visual position. False when memory runs
// out (the outputs are then the logical order).
bool svgBidiReorder(SvgArena* arena, const SvgChar* text, std::uint32_t n, std::uint8_t paragraph,
                    SvgChar* outText, std::uint32_t* outIndices);

}  // namespace kel::svg
