#pragma once
// Attribute values: the lexers of numbers, lengths, times and keywords, and the dispatcher
// through which every attribute value is parsed into its slot and released again.
//
// Numbers are 16.16 fixed point. A length keeps its unit in the low four bits: bit 0
// clear is user units; with bit 0 set the bits are 1 em, 3 ex, 5 pt, 7 pc, 9 cm, 11 mm,
// 13 in, 15 percent. Absolute units are converted to user units at the parser's
// resolution; em and ex keep their number. Times are milliseconds.

#include <cstddef>
#include <cstdint>

#include "SvgParser.h"

namespace kel::svg {

inline constexpr std::uint32_t kSvgUnitMask = 0xF;
inline constexpr std::uint32_t kSvgUnitPercent = 15;
// The stored value of `auto` and `normal` for the sizes and spacings.
inline constexpr std::uint32_t kSvgAutoLength = 0xFFF0000;
// preserveAspectRatio words: the alignment in bits 0-3 (x: 1 mid, 2 max; y: 4 mid, 8 max),
// 16 meet, 32 defer, 64 slice; 0 is "none".
inline constexpr std::uint32_t kSvgPreserveSlice = 64;

// Lexers: each leaves parser->scan at the first character it did not consume.
std::uint32_t svgLexInteger(const char* text, bool* negative, SvgParser* parser, std::uint32_t* error);
std::uint32_t svgLexNumber(SvgParser* parser, const char* text, SvgFixed* value, bool whole);
// The number lexer without a parser: reads one number at `text` (with its exponent, without a
// unit) and leaves *end after what it read. A time keeps only its fraction (see svgLexUnit).
std::uint32_t svgLexNumberAt(const char* text, bool time, SvgFixed* value, const char** end);
std::uint32_t svgLexClock(const char* text, SvgParser* parser, std::int32_t* milliseconds);
// The one clock value reader (h:mm:ss.fff, mm:ss.fff, ...) behind svgLexClock and the timing
// lists: the colon-separated groups, whether a fraction was given, and the value in ms
// (saturating). Reads up to `end`, or up to the terminating zero when `end` is null.
struct SvgClockFields {
    std::uint64_t groups[3];
    int count;
    bool fraction;
    std::uint32_t thousandths;
    std::uint32_t milliseconds;
    const char* stop;
};
bool svgLexClockFields(const char* text, const char* end, SvgClockFields* fields);
std::uint32_t svgLexUnit(SvgParser* parser, const char* start, SvgFixed* value);

// Helpers of the value parsers: whether `p` is at the value's end (its terminator), the
// value's end, the length of the run of keyword characters at `p`, and storing a pointer.
bool svgValueAtEnd(const SvgParser* parser, const char* p);
const char* svgValueEnd(const SvgParser* parser, const char* text);
std::size_t svgValueTokenLength(const SvgParser* parser, const char* p);
void svgValueSetPointer(SvgParser* parser, SvgSlot* slot, const void* pointer);
inline bool svgIsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Value parsers (parser, text, slot).
std::uint32_t svgParseNumberValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseKeywordValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseListValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseStringValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseForeignValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseTypeValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseIdValue(SvgParser* parser, const char* text, SvgSlot* slot);

// Text copies in the arena; null when memory runs out.
SvgChar* svgDupText16(SvgArena* arena, const SvgChar* text, std::size_t limit);
SvgChar* svgWidenText(SvgArena* arena, const char* text);
// `length` bytes of UTF-8 to a terminated UTF-16 text; null for memory or bad bytes.
SvgChar* svgDecodeValueText(SvgArena* arena, const char* bytes, std::size_t length);

// The kind word of an attribute on an element, with the per-element rules applied.
std::uint32_t svgAdjustValueKind(std::uint8_t code, std::uint8_t elementKind);
// The initial value of an attribute on an element.
std::uint32_t svgInitialValue(std::uint8_t code, std::uint8_t elementKind);

// The parse-value entry: parses `text` (up to the parser's terminator) for the parser's
// current attribute on its target element into `slot`.
std::uint32_t svgParseValue(SvgParser* parser, const char* text, SvgSlot* slot);
// Frees what a slot holds for attribute `code` on a node of `elementKind` and empties it.
void svgReleaseValue(SvgArena* arena, std::uint8_t elementKind, std::uint8_t code, SvgSlot* slot,
                     bool pointer);
void svgInstallValueParsers(SvgParser* parser);

// The value kinds that the features above the document builder parse and release (paints,
// transforms, paths, IRIs, timing, animation values, listeners), one entry per kind bit. Each
// feature adds its own at start-up; a parser created afterwards dispatches to them in the
// builder's fixed order of kinds, and svgReleaseValue frees what they stored.
using SvgValueRelease = void (*)(SvgArena* arena, std::uint32_t kind, void* held);
struct SvgValueKinds {
    SvgValueParser parse[32];
    SvgValueRelease release[32];
};
// False when `kind` is not one bit, is one of the builder's own kinds, or already has a parser.
bool svgValueKindAdd(SvgValueKinds* kinds, std::uint32_t kind, SvgValueParser parse, SvgValueRelease release);
// Makes `kinds` the engine's; done once at start-up, before any document is read.
void svgValueKindsInstall(const SvgValueKinds* kinds);

// Records behind pointer slots.
struct SvgForeignValue {
    SvgChar* value;
    char* name;           // with its prefix
    char* namespaceText;  // the URI the prefix is bound to, or null
};

}  // namespace kel::svg
