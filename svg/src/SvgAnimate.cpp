/*
 * Turns parsed animation elements into values for a given moment of their simple duration. While
 * attributes are read, the value parsers store timing lists, key lists and attribute codes, and
 * keep from, to, by and values as raw text, because their type depends on a target not yet known.
 * svgAnimPrepare then resolves target and type, parses that text and checks the key lists; it must
 * run before svgAnimCompute, which places a time between two values and writes the result to a
 * sample. The sample is both input and output: it comes in holding the underlying value, so
 * additive animations build on what earlier ones left. The animation owns its values and key
 * arrays until svgAnimFree, the sample owns its scratch path and list until svgAnimSampleFree.
 */
#include "SvgAnimate.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "SvgArena.h"
#include "SvgKeywords.h"
#include "SvgPaint.h"
#include "SvgParser.h"
#include "SvgPath.h"
#include "SvgRenderer.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

// Given by readTiming to media elements without a positive dur, so that they still have a simple
// duration. As milliseconds it is 251,658,240, close to 70 hours.
constexpr std::int32_t kMediaDuration = 0xF000000;

bool isTimedKind(std::uint8_t kind) {
    // A range test: it holds only while the timed elements stay contiguous in the kind numbering,
    // from animate to video. A new timed kind must be placed inside that range.
    return kind >= kSvgElementAnimate && kind <= kSvgElementVideo;
}

bool isMedia(std::uint8_t kind) {
    return kind == kSvgElementAudio || kind == kSvgElementVideo || kind == kSvgElementAnimation;
}

bool isOpacity(std::uint8_t code) {
    // These attributes store whole steps from 0 to 255, not 16.16 numbers with a unit in the low
    // bits. Code that does arithmetic on words asks this first, since masking the low four bits
    // would turn an opacity of 15 into 0.
    return code == kSvgAttrFillOpacity || code == kSvgAttrOpacity || code == kSvgAttrSolidOpacity ||
           code == kSvgAttrStopOpacity || code == kSvgAttrStrokeOpacity ||
           code == kSvgAttrViewportFillOpacity;
}

const SvgSlot* animateGivenSlot(SvgNode* node, std::uint8_t code) {
    // A slot that exists but was not set counts as absent, so callers can tell an attribute that
    // was given from a default.
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    return slot != nullptr && svgNodeSlotIsSet(node, slot) ? slot : nullptr;
}

const void* givenPointer(SvgNode* node, std::uint8_t code) {
    // The pointer still belongs to the node. Null covers both an attribute that is not given and
    // one that holds a plain word, such as a keyword.
    const SvgSlot* slot = animateGivenSlot(node, code);
    return slot != nullptr && svgNodeSlotIsPointer(node, slot) ? reinterpret_cast<const void*>(*slot)
                                                               : nullptr;
}

bool givenWord(SvgNode* node, std::uint8_t code, std::uint32_t* word) {
    // On failure the word is left as it was. Callers reuse one variable for several attributes, so
    // they must test the result before they read it.
    const SvgSlot* slot = animateGivenSlot(node, code);
    if (slot == nullptr || svgNodeSlotIsPointer(node, slot)) return false;
    *word = static_cast<std::uint32_t>(*slot);
    return true;
}

SvgFixed* copyFixed(SvgArena* arena, const SvgArray* list, std::uint32_t* count) {
    *count = 0;
    // Null with a count of 0 stands for a missing list, an empty list and a failed allocation
    // alike. A caller that must recognise an empty list has to look at the node's own list, as
    // svgAnimPrepare does.
    if (list == nullptr || list->length == 0) return nullptr;
    auto* out = static_cast<SvgFixed*>(svgArenaAlloc(arena, std::int64_t{list->length} * 4));
    if (out == nullptr) return nullptr;
    std::memcpy(out, list->data, std::size_t{list->length} * 4);
    *count = list->length;
    return out;
}

SvgFixed clampFraction(std::int64_t v) {
    // Takes 64 bits so that a quotient outside the 32-bit range is clamped before it is narrowed.
    return static_cast<SvgFixed>(std::clamp<std::int64_t>(v, 0, kFixOne));
}

// A temporary renderer for the geometry helpers: identity transform, the arena to measure in.
const SvgArray* animListOf(SvgSlot word, std::uint8_t pointer) {
    // The word is read as a list only when the pointer flag says so. A code such as inherit gives
    // null, which callers treat as having no list.
    return pointer && word != 0 ? reinterpret_cast<const SvgArray*>(word) : nullptr;
}

std::uint32_t animListWord(const SvgArray* list, std::uint32_t index) {
    std::uint32_t word;
    // Copied out byte by byte, so the entry needs no particular alignment or declared type. The
    // list must have 4-byte entries and the index must be below its length.
    std::memcpy(&word, svgArrayAt(list, index), sizeof word);
    return word;
}

// A list entry without its unit marker.
SvgFixed animListPlain(const SvgArray* list, std::uint32_t index) {
    // The low four bits hold the marker and the rest the amount: 0x00050003 gives 0x00050000.
    return static_cast<SvgFixed>(animListWord(list, index) & ~0xFu);
}

bool isMarkerWord(std::uint32_t word) {
    // These words are codes and not amounts. Adding to them would yield an unrelated number, so
    // addFromToBy leaves a pair alone when either side is one.
    return word == SVG_VALUE_INHERIT || word == SVG_VALUE_NONE;
}

// A renderer that only measures paths: flattening reads its transform and scratch comes from
// its arena. It never rasterises, so its cell pool, most of its size, is left unset.
struct MeasuringRenderer {
    SvgRenderer renderer;
    explicit MeasuringRenderer(SvgArena* arena) {
        // The pool lies between other fields, so the structure is cleared in two pieces, before
        // and after it. Fields added on either side are still zeroed, because both sizes are
        // derived from the layout.
        constexpr std::size_t kPoolStart = offsetof(SvgRenderer, pool);
        constexpr std::size_t kPoolEnd = kPoolStart + sizeof(SvgRenderer::pool);
        auto* bytes = reinterpret_cast<unsigned char*>(&renderer);
        std::memset(bytes, 0, kPoolStart);
        std::memset(bytes + kPoolEnd, 0, sizeof(SvgRenderer) - kPoolEnd);
        // Set after the clearing, which would wipe them. The arena is borrowed and must outlive
        // this object.
        renderer.arena = arena;
        svgMatrixIdentity(&renderer.transform);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Value parsers.

std::uint32_t svgParseTimingValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    // On an element that is not timed the attribute is skipped without an error: the scan moves
    // past the value and the slot stays untouched.
    if (parser->target == nullptr || !isTimedKind(parser->target->kind)) {
        parser->scan = svgValueEnd(parser, text);
        return SVG_ATTR_OK;
    }
    const char* end = svgValueEnd(parser, text);
    // Zeroed memory gives the list parser an empty list to fill. Until svgValueSetPointer below,
    // this function owns the list and has to free it on each way out.
    auto* list = static_cast<SvgTimingList*>(svgArenaCalloc(parser->documentArena, sizeof(SvgTimingList)));
    if (list == nullptr) return SVG_ATTR_NO_MEMORY;
    const std::uint32_t result =
        svgParseTimingList(parser->documentArena, text, static_cast<std::size_t>(end - text),
                           parser->code == kSvgAttrBegin, list);
    // A list that ended on an entry it could not read keeps what it read with an indefinite
    // item in its place: the element waits instead of starting with its container.
    const bool kept = result == SVG_ATTR_OK || (result == SVG_ATTR_BAD_VALUE && list->items.length > 0);
    // The entries are freed before the structure that holds them. The scan position is not moved
    // here, as the value was not accepted.
    if (!kept) {
        svgTimingListFree(parser->documentArena, list);
        svgArenaFree(parser->documentArena, list);
        return result;
    }
    // From here the slot owns the list, which is later released through svgAnimReleaseValue under
    // the timing kind.
    svgValueSetPointer(parser, slot, list);
    parser->scan = end;
    return SVG_ATTR_OK;
}

// Keeps the text unparsed: whether "10" is a length, an opacity or part of a transform depends on
// the target attribute, which svgAnimPrepare finds later. The copy gets its own terminator because
// the source value may end at a quote or another delimiter. It is a single block, so releasing it
// is one plain free.
std::uint32_t svgAnimCaptureValueText(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* end = svgValueEnd(parser, text);
    const auto length = static_cast<std::size_t>(end - text);
    auto* copy =
        static_cast<char*>(svgArenaAlloc(parser->documentArena, static_cast<std::int64_t>(length) + 1));
    if (copy == nullptr) return SVG_ATTR_NO_MEMORY;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    svgValueSetPointer(parser, slot, copy);
    parser->scan = end;
    return SVG_ATTR_OK;
}

// Each key must lie in 0 to 1 and none may be smaller than the one before. Equal neighbours pass,
// so 0;0.5;0.5;1 is a valid jump while 0;0.6;0.4 is refused. Whether the list starts at 0 and ends
// at 1 is left to svgAnimPrepare, since the end depends on the calculation mode.
std::uint32_t svgAnimCheckKeyTimes(const SvgFixed* keys, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (keys[i] < 0 || keys[i] > kFixOne) return SVG_ATTR_BAD_VALUE;
        if (i > 0 && keys[i] < keys[i - 1]) return SVG_ATTR_BAD_VALUE;
    }
    return SVG_ATTR_OK;
}

// Four numbers, two control points, describe one interval, and each must lie in 0 to 1. Eight
// numbers serve two intervals; six are refused.
std::uint32_t svgAnimCheckKeySplines(const SvgFixed* values, std::uint32_t count) {
    if (count % 4 != 0) return SVG_ATTR_BAD_VALUE;
    for (std::uint32_t i = 0; i < count; ++i)
        if (values[i] < 0 || values[i] > kFixOne) return SVG_ATTR_BAD_VALUE;
    return SVG_ATTR_OK;
}

// Shared by keyTimes, keySplines and keyPoints; the attribute code in the parser decides on commas
// and on the range checks. Bad text is still reported as OK but leaves an empty list, which
// svgAnimPrepare takes as the sign to refuse the animation. Only running out of memory is returned
// as an error.
std::uint32_t svgAnimParseKeyList(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* end = svgValueEnd(parser, text);
    SvgArray* list = svgArrayCreate(parser->documentArena, sizeof(SvgFixed), 0);
    if (list == nullptr) return SVG_ATTR_NO_MEMORY;
    const bool splines = parser->code == kSvgAttrKeySplines;
    std::uint32_t result = SVG_ATTR_OK;
    bool expectValue = true;
    for (const char* p = text; p < end;) {
        if (svgIsBlank(*p) || (splines && *p == ',')) {
            ++p;
            continue;
        }
        if (*p == ';') {
            // A semicolon needs a value before it, so "0;;1" and ";0" fail. The flag is not tested
            // after the loop, so one trailing semicolon, as in "0;1;", is accepted.
            if (expectValue) result = SVG_ATTR_BAD_VALUE;
            expectValue = true;
            ++p;
            continue;
        }
        SvgFixed value = 0;
        const char* stop = p;
        // The third test refuses a number whose digits run past the end of this value. The second
        // catches a read that consumed nothing, which would otherwise leave the loop in place.
        if (svgLexNumberAt(p, false, &value, &stop) != SVG_ATTR_OK || stop == p || stop > end) {
            result = SVG_ATTR_BAD_VALUE;
            break;
        }
        if (svgArrayAppend(list, &value) == SVG_NO_INDEX) {
            result = SVG_ATTR_NO_MEMORY;
            break;
        }
        expectValue = false;
        p = stop;
    }
    if (result == SVG_ATTR_OK && list->length == 0) result = SVG_ATTR_BAD_VALUE;
    // Read only after the loop, because appending may move the list's storage.
    const auto* values = reinterpret_cast<const SvgFixed*>(list->data);
    if (result == SVG_ATTR_OK && splines) result = svgAnimCheckKeySplines(values, list->length);
    if (result == SVG_ATTR_OK && parser->code == kSvgAttrKeyTimes)
        result = svgAnimCheckKeyTimes(values, list->length);
    if (result == SVG_ATTR_OK && parser->code == kSvgAttrKeyPoints)
        for (std::uint32_t i = 0; i < list->length; ++i)
            if (values[i] < 0 || values[i] > kFixOne) result = SVG_ATTR_BAD_VALUE;
    // Here the list is destroyed and the slot stays unset. In the other cases below the slot takes
    // the list over, even an empty one.
    if (result == SVG_ATTR_NO_MEMORY) {
        svgArrayDestroy(list);
        return result;
    }
    // A list that does not read stays as an empty one: the animation that has it is refused
    // rather than run without it.
    if (result != SVG_ATTR_OK) list->length = 0;
    svgValueSetPointer(parser, slot, list);
    parser->scan = end;
    return SVG_ATTR_OK;
}

// Stores the code of the named attribute as a plain word, with blanks around the name ignored.
// Names that are unknown or marked as not animatable are refused, so the slot does not change for
// them.
std::uint32_t svgAnimParseAttributeName(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* p = text;
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    const char* start = p;
    const char* end = svgValueEnd(parser, p);
    while (end > start && svgIsBlank(end[-1])) --end;
    const std::uint8_t code = svgKeywordLookup(
        parser->vocabulary, start, static_cast<std::size_t>(end - start), SvgKeywordKind::Attribute);
    // The first test must stay first: the "no keyword" code is not an index into the table of
    // kinds.
    if (code == SVG_NO_KEYWORD || (kSvgAttributeKinds[code] & SVG_ATTR_NOT_ANIMATABLE))
        return SVG_ATTR_BAD_VALUE;
    *slot = code;
    parser->scan = svgValueEnd(parser, p);
    return SVG_ATTR_OK;
}

// Frees a held value according to its kind and says whether it was one of the two handled here. A
// timing list has contents of its own that go first, while captured text is one block.
bool svgAnimReleaseValue(SvgArena* arena, std::uint32_t kind, void* held) {
    if (kind & SVG_VALUE_TIMING) {
        svgTimingListFree(arena, static_cast<SvgTimingList*>(held));
        svgArenaFree(arena, held);
        return true;
    }
    if (kind & SVG_VALUE_ANIMATION) {
        svgArenaFree(arena, held);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Target and value type.

std::uint32_t svgAnimValueTypeOf(std::uint8_t animationKind, const SvgNode* target, std::uint8_t attribute) {
    // The first match wins, so the order matters. Motion and transform are decided by the
    // animation element alone, then come attributes that need special handling, then the value
    // kind's flags, with paint ahead of path, lists, numbers and keywords.
    if (animationKind == kSvgElementAnimateMotion) return SVG_ANIM_MOTION;
    if (animationKind == kSvgElementAnimateTransform) return SVG_ANIM_TRANSFORM;
    if (attribute >= kSvgAttributeCount) return SVG_ANIM_STRING;
    const std::uint32_t kind = svgAdjustValueKind(attribute, target != nullptr ? target->kind : 0);
    // On a timed element, fill is the keyword that tells whether the end value is frozen (see
    // readTiming) and not a paint, so it must be caught before the paint flag is tested.
    if (attribute == kSvgAttrFill && target != nullptr && isTimedKind(target->kind)) return SVG_ANIM_KEYWORD;
    // Interpolated as numbers whatever flags their value kind carries; the same holds for the dash
    // array as a list.
    if (attribute == kSvgAttrFontWeight || attribute == kSvgAttrStrokeDashoffset) return SVG_ANIM_NUMBER;
    if (attribute == kSvgAttrStrokeDasharray) return SVG_ANIM_LIST;
    if (kind & SVG_VALUE_PAINT) return SVG_ANIM_COLOUR;
    if (kind & SVG_VALUE_PATH) return SVG_ANIM_PATH;
    // A transform attribute reached by an element other than animateTransform has no numbers to
    // interpolate, so it steps from one value to the next.
    if (kind & SVG_VALUE_TRANSFORM) return SVG_ANIM_DISCRETE;
    if (kind & SVG_VALUE_NUMBER_LIST) return SVG_ANIM_LIST;
    if (kind & SVG_VALUE_NUMBER) return SVG_ANIM_NUMBER;
    if (kind & (SVG_VALUE_KEYWORD | SVG_VALUE_KEYWORD_SET)) return SVG_ANIM_KEYWORD;
    if (kind & (SVG_VALUE_STRING | SVG_VALUE_IRI)) return SVG_ANIM_STRING;
    return SVG_ANIM_DISCRETE;
}

namespace {

void releaseValue(SvgArena* arena, const SvgAnimation* animation, SvgAnimValue* value) {
    // The way to free a slot follows from the target's kind and the attribute, so both must still
    // be what they were when the value was parsed. Both fields are cleared afterwards, which makes
    // a second release of the same value do nothing.
    if (value->pointer)
        svgReleaseValue(arena, animation->target != nullptr ? animation->target->kind : 0,
                        animation->attribute, &value->slot, true);
    value->pointer = 0;
    value->slot = 0;
}

// Numbers of a transform or motion value: up to `most`, separated by blanks or commas.
bool readNumbers(const char* text, SvgFixed* out, std::uint8_t* count, int most) {
    *count = 0;
    // Separators may repeat or be mixed: "10, 20" and "10 20" both give two numbers. A number
    // beyond the limit fails the whole text, and so does a text without numbers.
    const char* p = text;
    for (;;) {
        while (*p != 0 && (svgIsBlank(*p) || *p == ',')) ++p;
        if (*p == 0) break;
        if (*count == most) return false;
        const char* stop = p;
        if (svgLexNumberAt(p, false, &out[*count], &stop) != SVG_ATTR_OK || stop == p) return false;
        ++*count;
        p = stop;
    }
    return *count > 0;
}

// One value of the animation from a terminated text; false when it does not read (or memory).
bool parseOne(SvgParser* parser, SvgAnimation* animation, const char* text, SvgAnimValue* value,
              bool* noMemory) {
    *value = SvgAnimValue{};
    if (animation->valueType == SVG_ANIM_MOTION) {
        // A motion value is a point, so a lone coordinate is refused and not completed with 0.
        if (!readNumbers(text, value->numbers, &value->count, 2) || value->count != 2) return false;
        return true;
    }
    if (animation->valueType == SVG_ANIM_TRANSFORM) {
        if (!readNumbers(text, value->numbers, &value->count, 3)) return false;
        // A scale of one number scales y alike: the value holds both.
        if (animation->transformType == kSvgValueScale && value->count == 1) {
            // "2" is stored as 2, 2. Without this svgAnimCompute would read the missing y factor
            // as 0 and flatten the target.
            value->numbers[1] = value->numbers[0];
            value->count = 2;
        }
        return true;
    }
    // inherit stands for the value the target inherits.
    const char* word = text;
    while (svgIsBlank(*word)) ++word;
    // Only blanks may follow the word. "inherited" falls through to the attribute's own parser,
    // which decides about it.
    if (std::strncmp(word, "inherit", 7) == 0) {
        const char* rest = word + 7;
        while (svgIsBlank(*rest)) ++rest;
        if (*rest == 0) {
            value->slot = SVG_VALUE_INHERIT;
            return true;
        }
    }
    // The target attribute's own parser, as if the attribute were being set on the target.
    SvgNode* savedTarget = parser->target;
    // The parser is in use by the caller, so its target, code and terminator are borrowed and put
    // back below, also when the parse fails. The terminator is 0 because the text handed in ends
    // with a NUL and not with a quote.
    const std::uint8_t savedCode = parser->code;
    const char savedTerminator = parser->terminator;
    parser->target = animation->target;
    parser->code = animation->attribute;
    parser->terminator = 0;
    parser->pointer = 0;
    SvgSlot slot = 0;
    const std::uint32_t result = svgParseValue(parser, text, &slot);
    // Stored before the result is looked at, so that svgAnimPrepare can release whatever a failed
    // from, to or by left behind. The flag was cleared before the call, so it tells about this
    // value alone.
    value->slot = slot;
    value->pointer = parser->pointer;
    parser->pointer = 0;
    parser->target = savedTarget;
    parser->code = savedCode;
    parser->terminator = savedTerminator;
    // Kept apart from a plain failure: text that does not read makes the animation unusable, while
    // lack of memory makes svgAnimPrepare itself fail.
    if (result == SVG_ATTR_NO_MEMORY) *noMemory = true;
    return result == SVG_ATTR_OK;
}

// Entries of a values text: split at ";" (a last empty entry after a final ";" is dropped).
bool parseValueList(SvgParser* parser, SvgArena* arena, SvgAnimation* animation, const char* text,
                    bool* noMemory) {
    // One more than the number of semicolons, less one when the text ends in a semicolon after
    // trimming: "a;b" and "a;b; " both give 2.
    std::uint32_t entries = 1;
    for (const char* p = text; *p != 0; ++p) entries += *p == ';';
    const std::size_t length = std::strlen(text);
    std::size_t trimmed = length;
    while (trimmed > 0 && svgIsBlank(text[trimmed - 1])) --trimmed;
    if (trimmed > 0 && text[trimmed - 1] == ';') --entries;
    if (entries == 0) return false;
    // A single value is taken twice.
    const std::uint32_t count = entries == 1 ? 2 : entries;
    // The buffer is as long as the whole text, which is enough for the longest entry, and is
    // reused for each of them.
    auto* values =
        static_cast<SvgAnimValue*>(svgArenaCalloc(arena, std::int64_t{count} * sizeof(SvgAnimValue)));
    auto* buffer = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(length) + 1));
    if (values == nullptr || buffer == nullptr) {
        svgArenaFree(arena, values);
        svgArenaFree(arena, buffer);
        *noMemory = true;
        return false;
    }
    // Handed to the animation before parsing starts, so svgAnimFree finds the array even if an
    // entry fails. The count grows only after an entry has been read, which keeps the rest of the
    // array out of the release loop.
    animation->values = values;
    animation->count = 0;
    const char* p = text;
    bool ok = true;
    for (std::uint32_t i = 0; i < entries && ok; ++i) {
        const char* stop = std::strchr(p, ';');
        if (stop == nullptr) stop = text + length;
        std::size_t n = static_cast<std::size_t>(stop - p);
        std::memcpy(buffer, p, n);
        buffer[n] = 0;
        ok = parseOne(parser, animation, buffer, &values[i], noMemory);
        if (ok) animation->count = i + 1;
        // Steps over a semicolon but stays on the terminating NUL.
        p = *stop == ';' ? stop + 1 : stop;
    }
    svgArenaFree(arena, buffer);
    if (ok && entries == 1) {
        // Parsed a second time and not copied from the first entry: a value may own a list or
        // path, and svgAnimFree releases each entry on its own. With two entries the animation has
        // an interval and simply holds its value.
        ok = parseOne(parser, animation, text, &values[1], noMemory);
        if (ok) animation->count = 2;
    }
    return ok;
}

const char* rawText(SvgNode* node, std::uint8_t code) {
    // Valid for from, to, by and values, which svgAnimCaptureValueText stored as text. The text
    // remains the node's.
    return static_cast<const char*>(givenPointer(node, code));
}

// The zero of the value type: what a by-animation starts from and a missing from or to is.
bool zeroValue(SvgParser* parser, SvgAnimation* animation, SvgAnimValue* value, bool* noMemory) {
    switch (animation->valueType) {
        case SVG_ANIM_MOTION:
            // Goes through the parser so that the value has the same form as one written in the
            // document, count included; the path case does the same.
            return parseOne(parser, animation, "0,0", value, noMemory);
        case SVG_ANIM_TRANSFORM:
            *value = SvgAnimValue{};
            value->count = 1;
            if (animation->transformType == kSvgValueScale) value->count = 2;
            return true;
        case SVG_ANIM_NUMBER:
        case SVG_ANIM_COLOUR:
            *value = SvgAnimValue{};
            return true;
        case SVG_ANIM_PATH:
            return parseOne(parser, animation, "M0 0", value, noMemory);
        case SVG_ANIM_LIST: {
            // An empty list: as many zeros as the list it is paired with.
            *value = SvgAnimValue{};
            // The length of the partner is not known here. listValue recognises the empty list and
            // takes zeros for as many entries as the other list has.
            SvgArray* list = svgArrayCreate(parser->documentArena, 4, 0);
            if (list == nullptr) {
                *noMemory = true;
                return false;
            }
            value->slot = reinterpret_cast<SvgSlot>(list);
            value->pointer = 1;
            return true;
        }
        default:
            // Keywords, strings and discrete kinds have no zero. This is no memory failure, and
            // svgAnimPrepare accepts it for a to-animation, whose first entry is not shown.
            return false;
    }
}

std::int32_t msOf(SvgNode* node, std::uint8_t code, std::int32_t unset) {
    std::uint32_t word = 0;
    // The fallback covers only an attribute that was not given. A stored 0 comes back as 0, and
    // each caller decides what it means.
    if (!givenWord(node, code, &word)) return unset;
    return static_cast<std::int32_t>(word);
}

void readTiming(SvgAnimation* animation, SvgNode* node) {
    // Fills the schedule from the node's attributes. svgTimedInit runs first, so whatever is not
    // given keeps its default.
    SvgTimed* timed = &animation->timed;
    svgTimedInit(timed);
    const SvgSlot* idSlot = animateGivenSlot(node, kSvgAttrId);
    // The plain id wins, and xml:id is read only without one.
    if (idSlot == nullptr) idSlot = animateGivenSlot(node, kSvgAttrXmlId);
    timed->id = idSlot != nullptr ? svgIdText(node->document, svgIdFromSlot(*idSlot)) : nullptr;
    if (const auto* list = static_cast<const SvgTimingList*>(givenPointer(node, kSvgAttrBegin)))
        timed->begin = *list;
    if (const auto* list = static_cast<const SvgTimingList*>(givenPointer(node, kSvgAttrEnd)))
        timed->end = *list;
    // Set after the lists, since the assignments above overwrite the whole structure, this flag
    // included.
    timed->begin.isBegin = 1;
    timed->end.isBegin = 0;
    // dur: a time; indefinite (stored 0) or no value leaves no simple duration.
    const std::int32_t dur = msOf(node, kSvgAttrDur, 0);
    timed->dur = dur > 0 ? dur : kSvgTimeUnset;
    if (timed->dur == kSvgTimeUnset && isMedia(node->kind)) timed->dur = kMediaDuration;
    std::uint32_t word = 0;
    // A stored 0 means indefinite, a negative word becomes 0 and a positive one is kept. The sign
    // has to be tested on the signed value, as the word itself is unsigned.
    if (givenWord(node, kSvgAttrRepeatCount, &word))
        timed->repeatCount = word == 0                             ? kSvgRepeatIndefinite
                             : static_cast<std::int32_t>(word) > 0 ? word
                                                                   : 0;
    // A stored 0 means indefinite here as well. The word 0x7FFF leaves the default in place, as if
    // the attribute were absent.
    if (givenWord(node, kSvgAttrRepeatDur, &word) && word != 0x7FFF)
        timed->repeatDur = word == 0 ? kSvgTimeIndefinite : static_cast<std::int32_t>(word);
    timed->min = std::max(0, msOf(node, kSvgAttrMin, 0));
    const std::int32_t max = msOf(node, kSvgAttrMax, kSvgTimeUnset);
    // A maximum of 0 or less sets no limit, so it cannot cut the active time down to nothing.
    timed->max = max > 0 ? max : kSvgTimeUnset;
    if (givenWord(node, kSvgAttrRestart, &word))
        timed->restart = word == kSvgValueNever           ? SVG_RESTART_NEVER
                         : word == kSvgValueWhenNotActive ? SVG_RESTART_WHEN_NOT_ACTIVE
                                                          : SVG_RESTART_ALWAYS;
    timed->freeze = givenWord(node, kSvgAttrFill, &word) && word == kSvgValueFreeze;
}

SvgNode* targetOf(SvgNode* node) {
    // A given reference decides alone: if it leads nowhere the result is null, with no fallback to
    // the parent. Without one the parent is taken, unless its kind shows that it is not an
    // ordinary element.
    if (const auto* iri = static_cast<const SvgIriValue*>(givenPointer(node, kSvgAttrXlinkHref)))
        return svgIriTarget(node->document, iri);
    return node->parent != nullptr && node->parent->kind < kSvgDocumentKind ? node->parent : nullptr;
}

bool motionTargetAllowed(const SvgNode* target) {
    // The middle test is a range and relies on the shapes from circle to rect being numbered
    // without gaps.
    const std::uint8_t k = target->kind;
    return k == kSvgElementA || k == kSvgElementForeignObject || k == kSvgElementText ||
           k == kSvgElementTextArea || (k >= kSvgElementCircle && k <= kSvgElementRect) ||
           k == kSvgElementDefs || k == kSvgElementG || k == kSvgElementSwitch || k == kSvgElementUse;
}

// The motion path: the first mpath child's path, the path attribute, or a polyline through
// the values.
bool buildMotionPath(SvgArena* arena, SvgAnimation* animation) {
    // An mpath child outranks the path attribute, which outranks the values. False stands for a
    // failed allocation or copy. A missing source still returns true with an empty path, which
    // svgAnimPrepare then refuses for having no segments.
    SvgNode* node = animation->node;
    const SvgPath* source = nullptr;
    bool viaMpath = false;
    for (SvgNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind != kSvgElementMpath) continue;
        viaMpath = true;
        const auto* iri = static_cast<const SvgIriValue*>(givenPointer(child, kSvgAttrXlinkHref));
        SvgNode* path = iri != nullptr ? svgIriTarget(node->document, iri) : nullptr;
        if (path != nullptr && path->kind == kSvgElementPath)
            source = static_cast<const SvgPath*>(givenPointer(path, kSvgAttrD));
        // Only the first mpath counts, even when its reference does not lead to a path.
        break;
    }
    if (!viaMpath) source = static_cast<const SvgPath*>(givenPointer(node, kSvgAttrPath));
    auto* path = static_cast<SvgPath*>(svgArenaCalloc(arena, sizeof(SvgPath)));
    if (path == nullptr) return false;
    svgArrayInit(arena, &path->segments, sizeof(SvgPathSegment));
    // Attached while still empty, so svgAnimFree also finds a path whose filling fails halfway.
    animation->motionPath = path;
    if (source != nullptr) {
        // A copy result of 0 is a failure only when the source had segments, so an empty source is
        // told apart here.
        return svgPathCopy(arena, path, source) != 0 || svgPathSegmentCount(source) == 0;
    }
    if (viaMpath || animation->count < 2) return true;
    // One move to the first value, then a single line segment that holds the other points. The
    // values (0,0), (10,0), (10,5) give a move to 0,0 and a line with the coordinates 10, 0, 10,
    // 5.
    SvgFixed* first = svgPathAddSegment(arena, path, kSegmentMove, 1);
    SvgFixed* rest =
        first != nullptr ? svgPathAddSegment(arena, path, kSegmentLine, animation->count - 1) : nullptr;
    if (rest == nullptr) return false;
    first[0] = animation->values[0].numbers[0];
    first[1] = animation->values[0].numbers[1];
    for (std::uint32_t i = 1; i < animation->count; ++i) {
        rest[2 * (i - 1)] = animation->values[i].numbers[0];
        rest[2 * (i - 1) + 1] = animation->values[i].numbers[1];
    }
    return true;
}

bool addValue(SvgArena* arena, SvgAnimation* animation, const SvgAnimValue& value) {
    // If growing fails the old array is still attached and the count unchanged. The entry is
    // copied as it is, so a pointer inside it now belongs to the animation.
    auto* grown = static_cast<SvgAnimValue*>(
        svgArenaRealloc(arena, animation->values, std::int64_t{animation->count + 1} * sizeof(SvgAnimValue)));
    if (grown == nullptr) return false;
    animation->values = grown;
    animation->values[animation->count++] = value;
    return true;
}

std::uint32_t addNumberWords(std::uint32_t a, std::uint32_t b, bool opacity) {
    // Opacities are whole steps without a unit: 200 + 100 is held at 255.
    if (opacity)
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(
            std::int64_t{static_cast<std::int32_t>(a)} + static_cast<std::int32_t>(b), 0, 255));
    // Bit 0 tells that the low four bits name a unit. The unit of b wins over that of a, and the
    // amounts are added without conversion: 0x000A0000 and 0x00050003 give 0x000F0003.
    const std::uint32_t unit = (b & 1) ? b & 0xF : (a & 1) ? a & 0xF : 0;
    const std::int64_t sum =
        std::int64_t{static_cast<std::int32_t>(a & ~0xFu)} + static_cast<std::int32_t>(b & ~0xFu);
    // The margin of 16 at both ends keeps the amount in range when the low four bits are replaced.
    // Without a unit bit 0 is cleared, so that the sum is not mistaken for one that has a unit.
    const auto out = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN + 16, INT32_MAX - 16)));
    return unit != 0 ? (out & ~0xFu) | unit : out & ~1u;
}

// A from-by animation runs from `from` to from + by: the by value becomes that end.
void addFromToBy(const SvgAnimation* animation, const SvgAnimValue& from, SvgAnimValue* by) {
    // from 10 by 5 becomes the pair 10, 15. What cannot be added, such as inherit or lists of
    // unequal length, leaves the by value as it was.
    switch (animation->valueType) {
        case SVG_ANIM_NUMBER: {
            const auto a = static_cast<std::uint32_t>(from.slot), b = static_cast<std::uint32_t>(by->slot);
            if (!isMarkerWord(a) && !isMarkerWord(b))
                by->slot = addNumberWords(a, b, isOpacity(animation->attribute));
            break;
        }
        case SVG_ANIM_COLOUR: {
            const auto a = static_cast<std::uint32_t>(from.slot), b = static_cast<std::uint32_t>(by->slot);
            // The top four bits mark colours that are codes and not red, green and blue. Plain
            // ones are added per channel and held at 255: 0x80 + 0xC0 gives 0xFF without a carry
            // into the next channel.
            if ((a & 0xF0000000u) == 0 && (b & 0xF0000000u) == 0) {
                std::uint32_t out = 0;
                for (int shift = 16; shift >= 0; shift -= 8)
                    out |= std::min<std::uint32_t>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF), 255)
                           << shift;
                by->slot = out;
            }
            break;
        }
        case SVG_ANIM_LIST: {
            const SvgArray* x = animListOf(from.slot, from.pointer);
            const SvgArray* y = animListOf(by->slot, by->pointer);
            if (x == nullptr || y == nullptr || x->length != y->length) break;
            for (std::uint32_t i = 0; i < y->length; ++i) {
                const std::uint32_t word = addNumberWords(animListWord(x, i), animListWord(y, i), false);
                // Written into the by value's own list, which the animation owns; the from list is
                // only read.
                std::memcpy(svgArrayAt(y, i), &word, sizeof word);
            }
            break;
        }
        case SVG_ANIM_TRANSFORM:
        case SVG_ANIM_MOTION:
            // Numbers missing in the from value count as 0, and the result takes the larger count
            // so that none of the sum is dropped.
            for (int k = 0; k < 3; ++k)
                by->numbers[k] = static_cast<SvgFixed>(std::clamp<std::int64_t>(
                    std::int64_t{by->numbers[k]} + (k < from.count ? from.numbers[k] : 0), INT32_MIN,
                    INT32_MAX));
            by->count = std::max(by->count, from.count);
            break;
        default:
            break;
    }
}

}  // namespace

// True does not mean that the animation can run: a bad one also returns true, with usable at 0 and
// the reason in its state. False reports a failed allocation or path copy. The order of steps is
// fixed by what they read: target before attribute and value type, both of these and the transform
// type before the texts, values before the motion path and the checks on key counts.
bool svgAnimPrepare(SvgParser* parser, SvgAnimation* animation, SvgNode* node) {
    SvgArena* arena = node->document->arena;
    *animation = SvgAnimation{};
    animation->node = node;
    // No duration has keys yet. svgAnimCompute works with durations of 0 or more, so -1 makes its
    // first call build them.
    animation->keysFor = -1;
    readTiming(animation, node);
    SvgTimed* timed = &animation->timed;
    // Ends preparation early without an error. What was allocated so far stays attached to the
    // animation for svgAnimFree.
    auto unusable = [&](std::uint8_t state) {
        timed->state = state;
        animation->usable = 0;
        return true;
    };
    const std::uint8_t kind = node->kind;
    // Media elements need only their schedule, so neither a target nor values are looked for.
    if (isMedia(kind)) {
        animation->usable = 1;
        return true;
    }
    animation->target = targetOf(node);
    if (animation->target == nullptr) return unusable(SVG_TIMED_BAD_TARGET);
    // A discard acts on its target as a whole and has no attribute or values to read.
    if (kind == kSvgElementDiscard) {
        animation->mode = SVG_ANIM_MODE_DISCARD;
        animation->usable = 1;
        return true;
    }
    std::uint32_t word = 0;
    if (kind == kSvgElementAnimateMotion || kind == kSvgElementAnimateTransform) {
        // These two need no attributeName: anything other than gradientTransform falls back to
        // transform.
        animation->attribute =
            givenWord(node, kSvgAttrAttributeName, &word) && word == kSvgAttrGradientTransform
                ? kSvgAttrGradientTransform
                : kSvgAttrTransform;
    } else {
        // For the other elements the name is required. A name that was refused while parsing has
        // left no word, so it ends here too.
        if (!givenWord(node, kSvgAttrAttributeName, &word) || word >= kSvgAttributeCount)
            return unusable(SVG_TIMED_UNUSABLE);
        animation->attribute = static_cast<std::uint8_t>(word);
    }
    animation->valueType = svgAnimValueTypeOf(kind, animation->target, animation->attribute);
    if (kind == kSvgElementAnimateColor && animation->valueType != SVG_ANIM_COLOUR)
        return unusable(SVG_TIMED_BAD_TARGET);
    animation->calcMode = kind == kSvgElementAnimateMotion ? kSvgValuePaced : kSvgValueLinear;
    // Relies on the keywords from discrete to spline being numbered side by side. Other words
    // leave the default: paced for motion, linear otherwise.
    if (givenWord(node, kSvgAttrCalcMode, &word) && word >= kSvgValueDiscrete && word <= kSvgValueSpline)
        animation->calcMode = static_cast<std::uint8_t>(word);
    animation->additive = givenWord(node, kSvgAttrAdditive, &word) && word == kSvgValueSum;
    animation->accumulate = givenWord(node, kSvgAttrAccumulate, &word) && word == kSvgValueSum;
    // Has to be settled before the values are parsed, because parseOne doubles a single number
    // only for a scale.
    animation->transformType = kSvgValueTranslate;
    if (givenWord(node, kSvgAttrType, &word) && word >= kSvgValueTranslate && word <= kSvgValueSkewY)
        animation->transformType = static_cast<std::uint8_t>(word);
    if (kind == kSvgElementAnimateMotion) {
        if (!motionTargetAllowed(animation->target)) return unusable(SVG_TIMED_UNUSABLE);
        // 1 makes the target follow the direction of the path and 2 turns it by a further 180
        // degrees, as svgAnimCompute applies them. Any other word is taken as a fixed angle.
        if (givenWord(node, kSvgAttrRotate, &word)) {
            if (word == 1 || word == 254)
                animation->rotate = 1;
            else if (word == 2)
                animation->rotate = 2;
            else
                animation->rotateAngle = static_cast<SvgFixed>(word);
        }
    }
    // Values: the list, or from, to and by.
    bool noMemory = false;
    const char* values = rawText(node, kSvgAttrValues);
    const char* from = rawText(node, kSvgAttrFrom);
    const char* to = rawText(node, kSvgAttrTo);
    const char* by = rawText(node, kSvgAttrBy);
    // A set has only its to value. Clearing the others here lets it share the selection below.
    if (kind == kSvgElementSet) {
        values = nullptr;
        from = by = nullptr;
    }
    if (values != nullptr) {
        animation->mode = SVG_ANIM_MODE_VALUES;
        // A values list outranks from, to and by, which are then not read at all.
        if (!parseValueList(parser, arena, animation, values, &noMemory)) {
            if (noMemory) return false;
            return unusable(SVG_TIMED_BAD_TARGET);
        }
    } else {
        // to outranks by when both are given with from. from alone gives no mode: other animations
        // are refused for that further down, whereas motion may still have a path to follow.
        animation->mode = from != nullptr ? (to != nullptr   ? SVG_ANIM_MODE_FROM_TO
                                             : by != nullptr ? SVG_ANIM_MODE_FROM_BY
                                                             : SVG_ANIM_MODE_NONE)
                          : to != nullptr ? SVG_ANIM_MODE_TO
                          : by != nullptr ? SVG_ANIM_MODE_BY
                                          : SVG_ANIM_MODE_NONE;
        if (animation->mode != SVG_ANIM_MODE_NONE) {
            // Both are owned here until addValue moves them into the animation, and they start
            // empty so that releasing an unused one does nothing.
            SvgAnimValue first{}, second{};
            const char* firstText =
                animation->mode == SVG_ANIM_MODE_TO || animation->mode == SVG_ANIM_MODE_BY ? nullptr : from;
            const char* secondText =
                animation->mode == SVG_ANIM_MODE_FROM_BY || animation->mode == SVG_ANIM_MODE_BY ? by : to;
            // A to-animation starts from the current value: its first entry is only a placeholder.
            bool ok = firstText != nullptr ? parseOne(parser, animation, firstText, &first, &noMemory)
                                           : zeroValue(parser, animation, &first, &noMemory) ||
                                                 (animation->mode == SVG_ANIM_MODE_TO && !noMemory);
            ok = ok && parseOne(parser, animation, secondText, &second, &noMemory);
            // The sum is formed once, here, so later code can treat from-by like from-to.
            if (ok && animation->mode == SVG_ANIM_MODE_FROM_BY) addFromToBy(animation, first, &second);
            if (ok) ok = addValue(arena, animation, first) && addValue(arena, animation, second);
            if (!ok) {
                releaseValue(arena, animation, &first);
                releaseValue(arena, animation, &second);
                if (noMemory) return false;
                return unusable(SVG_TIMED_BAD_TARGET);
            }
        }
    }
    if (kind == kSvgElementSet && animation->mode != SVG_ANIM_MODE_TO) return unusable(SVG_TIMED_UNUSABLE);
    // by forms add to the value they start from.
    if (animation->mode == SVG_ANIM_MODE_BY) animation->additive = 1;
    // Keywords, strings, paths and discrete kinds cannot be summed, so a by form makes no sense
    // for them.
    if ((animation->mode == SVG_ANIM_MODE_BY || animation->mode == SVG_ANIM_MODE_FROM_BY) &&
        (animation->valueType != SVG_ANIM_NUMBER && animation->valueType != SVG_ANIM_COLOUR &&
         animation->valueType != SVG_ANIM_TRANSFORM && animation->valueType != SVG_ANIM_MOTION &&
         animation->valueType != SVG_ANIM_LIST))
        return unusable(SVG_TIMED_UNUSABLE);
    // Types that cannot interpolate step; a to-animation that would add a colour, a path or
    // a transform replaces instead.
    const bool steps = animation->valueType == SVG_ANIM_KEYWORD ||
                       animation->valueType == SVG_ANIM_DISCRETE || animation->valueType == SVG_ANIM_STRING;
    // Overrides whatever calcMode the element asked for.
    if (steps) animation->calcMode = kSvgValueDiscrete;
    if (animation->mode == SVG_ANIM_MODE_TO && animation->additive &&
        (animation->valueType == SVG_ANIM_COLOUR || animation->valueType == SVG_ANIM_PATH ||
         animation->valueType == SVG_ANIM_TRANSFORM)) {
        animation->calcMode = kSvgValueDiscrete;
        animation->additive = 0;
    }
    // A set shows its value unchanged for the whole interval, so whatever it gave for these three
    // attributes has no effect.
    if (kind == kSvgElementSet) {
        animation->calcMode = kSvgValueDiscrete;
        animation->additive = 0;
        animation->accumulate = 0;
    }
    // Key lists.
    animation->keyTimes = copyFixed(arena, static_cast<const SvgArray*>(givenPointer(node, kSvgAttrKeyTimes)),
                                    &animation->keyTimesCount);
    // The key lists are copies, so the branches below can drop them without touching the lists of
    // the node.
    animation->splines = copyFixed(
        arena, static_cast<const SvgArray*>(givenPointer(node, kSvgAttrKeySplines)), &animation->splineCount);
    animation->keyPoints =
        copyFixed(arena, static_cast<const SvgArray*>(givenPointer(node, kSvgAttrKeyPoints)),
                  &animation->keyPointsCount);
    // An empty list is what svgAnimParseKeyList leaves for text it could not read. copyFixed has
    // turned it into null, the same as an absent one, so the node's own list must be asked.
    for (std::uint8_t code : {kSvgAttrKeyTimes, kSvgAttrKeySplines, kSvgAttrKeyPoints}) {
        const auto* list = static_cast<const SvgArray*>(givenPointer(node, code));
        if (list != nullptr && list->length == 0) return unusable(SVG_TIMED_UNUSABLE);
    }
    if (kind == kSvgElementAnimateMotion) {
        if (!buildMotionPath(arena, animation)) return false;
        MeasuringRenderer measuring(arena);
        SvgRenderer& renderer = measuring.renderer;
        SvgFixed point[2];
        SvgFixed angle = 0;
        // Asked with a negative distance for its return value alone, which is kept as the length
        // of the path. The point and the angle are not used.
        animation->motionLength =
            svgPathPointAtLength(&renderer, animation->motionPath, -kFixOne, point, &angle, nullptr, nullptr);
        if (svgPathSegmentCount(animation->motionPath) == 0 || animation->motionLength < 0)
            return unusable(SVG_TIMED_UNUSABLE);
        // From here the motion runs along its path. A leftover "to" mode would make svgAnimCompute
        // take the last value for both ends of a discrete animation.
        animation->mode = SVG_ANIM_MODE_VALUES;
        // Paced motion covers the path at constant speed, so key times and key points are dropped
        // before the counts are compared.
        if (animation->calcMode == kSvgValuePaced) {
            svgArenaFree(arena, animation->keyTimes);
            animation->keyTimes = nullptr;
            animation->keyTimesCount = 0;
            svgArenaFree(arena, animation->keyPoints);
            animation->keyPoints = nullptr;
            animation->keyPointsCount = 0;
        }
        // Key times belong to the key points when there are any, otherwise to the values. Two key
        // points with three key times are refused.
        const std::uint32_t match =
            animation->keyPointsCount > 0 ? animation->keyPointsCount : animation->count;
        if (animation->keyTimesCount > 0 && animation->keyTimesCount != match)
            return unusable(SVG_TIMED_UNUSABLE);
        if (animation->keyPointsCount > 0 && animation->keyTimesCount == 0)
            return unusable(SVG_TIMED_UNUSABLE);
    } else {
        if (animation->mode == SVG_ANIM_MODE_NONE || animation->count == 0)
            return unusable(SVG_TIMED_UNUSABLE);
        if (animation->calcMode == kSvgValuePaced) {
            svgArenaFree(arena, animation->keyTimes);
            animation->keyTimes = nullptr;
            animation->keyTimesCount = 0;
        }
        if (animation->keyTimesCount > 0 && kind != kSvgElementSet) {
            // Each value needs its own time and the first must be 0. The last must be 1 except in
            // discrete mode, where the last value may start earlier and hold to the end: three
            // values take 0;0.5;1, and discrete ones also 0;0.3;0.6.
            const SvgFixed last = animation->keyTimes[animation->keyTimesCount - 1];
            if (animation->keyTimesCount != animation->count || animation->keyTimes[0] != 0 ||
                (animation->calcMode != kSvgValueDiscrete && last != kFixOne))
                return unusable(SVG_TIMED_UNUSABLE);
        }
    }
    if (animation->calcMode == kSvgValueSpline) {
        // One curve of four numbers for each gap between neighbours: three values have 2 gaps and
        // need 8 numbers. An animation without a gap cannot use splines.
        const std::uint32_t intervals =
            animation->keyPointsCount > 0 ? animation->keyPointsCount - 1 : animation->count - 1;
        if (animation->splineCount != 4 * intervals || intervals == 0) return unusable(SVG_TIMED_UNUSABLE);
    }
    animation->usable = 1;
    return true;
}

void svgAnimFree(SvgArena* arena, SvgAnimation* animation) {
    // The values go first because their release reads the target and the attribute. Each value
    // releases what it points to before the array that holds them is freed.
    svgTimedFreeOwned(arena, &animation->timed);
    for (std::uint32_t i = 0; i < animation->count; ++i)
        releaseValue(arena, animation, &animation->values[i]);
    svgArenaFree(arena, animation->values);
    svgArenaFree(arena, animation->keys);
    svgArenaFree(arena, animation->keyTimes);
    svgArenaFree(arena, animation->splines);
    svgArenaFree(arena, animation->keyPoints);
    if (animation->motionPath != nullptr) {
        // Three layers in order: what the segments hold, the segment array, then the path itself.
        svgPathClear(arena, animation->motionPath);
        svgArenaFree(arena, animation->motionPath->segments.data);
        svgArenaFree(arena, animation->motionPath);
    }
    animation->values = nullptr;
    animation->count = 0;
    animation->motionPath = nullptr;
}

// ---------------------------------------------------------------------------------------
// Key times, intervals and distances.

SvgFixed svgAnimValueDistance(const SvgAnimation* animation, const SvgAnimValue* a, const SvgAnimValue* b) {
    // Works in 64 bits and caps the result, so two far ends of the number range give the largest
    // distance and not a negative one.
    auto absolute = [](std::int64_t v) {
        return static_cast<SvgFixed>(std::min<std::int64_t>(v < 0 ? -v : v, 0x7FFFFFFF));
    };
    switch (animation->valueType) {
        case SVG_ANIM_NUMBER: {
            const auto x = static_cast<std::int32_t>(a->slot), y = static_cast<std::int32_t>(b->slot);
            // Whole opacity steps are lifted to 16.16 like the other distances: 0 to 255 gives 255
            // x 65536.
            if (isOpacity(animation->attribute)) return absolute((std::int64_t{y} - x) << 16);
            // The low four bits hold the unit and would disturb the difference. Amounts in
            // different units are compared without conversion.
            return absolute(std::int64_t{y & ~0xF} - (x & ~0xF));
        }
        case SVG_ANIM_COLOUR: {
            const auto x = static_cast<std::uint32_t>(a->slot), y = static_cast<std::uint32_t>(b->slot);
            std::uint32_t sum = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int d = static_cast<int>((y >> shift) & 0xFF) - static_cast<int>((x >> shift) & 0xFF);
                sum += static_cast<std::uint32_t>(d * d);
            }
            // The straight distance in red, green and blue: from 0x000000 to 0x030400 the channels
            // differ by 3, 4 and 0, the squares add up to 25, and the result is 5 in 16.16.
            return static_cast<SvgFixed>(svgIntSqrt(sum)) << 16;
        }
        case SVG_ANIM_MOTION:
            return svgFixHypot(b->numbers[0] - a->numbers[0], b->numbers[1] - a->numbers[1]);
        case SVG_ANIM_TRANSFORM:
            if (animation->transformType == kSvgValueTranslate || animation->transformType == kSvgValueScale)
                return svgFixHypot(b->numbers[0] - a->numbers[0], b->numbers[1] - a->numbers[1]);
            // Rotations and skews are measured by their angle alone, so a moving centre of
            // rotation adds nothing.
            return absolute(std::int64_t{b->numbers[0]} - a->numbers[0]);
        case SVG_ANIM_LIST: {
            // The largest move of a point (points) or of an entry (other lists).
            const SvgArray* x = animListOf(a->slot, a->pointer);
            const SvgArray* y = animListOf(b->slot, b->pointer);
            if (x == nullptr || y == nullptr) return 0;
            const std::uint32_t n = std::min(x->length, y->length);
            std::int64_t largest = 0;
            if (animation->attribute == kSvgAttrPoints) {
                // Entries are taken in pairs, and an odd one at the end is left out. Moving 0,0 to
                // 3,4 while the other points rest gives 5.
                for (std::uint32_t i = 0; i + 1 < n; i += 2) {
                    const std::int64_t dx = std::int64_t{animListPlain(y, i)} - animListPlain(x, i);
                    const std::int64_t dy = std::int64_t{animListPlain(y, i + 1)} - animListPlain(x, i + 1);
                    const SvgFixed h = svgFixHypot(
                        static_cast<SvgFixed>(std::clamp<std::int64_t>(dx, -0x7FFFFFFF, 0x7FFFFFFF)),
                        static_cast<SvgFixed>(std::clamp<std::int64_t>(dy, -0x7FFFFFFF, 0x7FFFFFFF)));
                    largest = std::max<std::int64_t>(largest, h);
                }
            } else {
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::int64_t d = std::int64_t{animListPlain(y, i)} - animListPlain(x, i);
                    largest = std::max(largest, d < 0 ? -d : d);
                }
            }
            return absolute(largest);
        }
        default:
            // Kinds without a measure give 0, which makes the total in svgAnimKeyTimes 0 and
            // leaves a paced animation without keys.
            return 0;
    }
}

bool svgAnimKeyTimes(SvgAnimation* animation, std::int32_t duration) {
    // Computes, for a simple duration in ms, the time at which each value or key point is reached.
    // On false there are no keys, and svgAnimInterval then answers with the end of the first
    // interval.
    SvgArena* arena = animation->node->document->arena;
    const std::uint32_t count = animation->keyPointsCount > 0 ? animation->keyPointsCount : animation->count;
    // Recorded before anything can fail, so svgAnimCompute does not repeat a failed attempt for
    // the same duration at each sample.
    animation->keysFor = duration;
    svgArenaFree(arena, animation->keys);
    animation->keys = nullptr;
    if (count == 0) return false;
    auto* keys = static_cast<std::int32_t*>(svgArenaAlloc(arena, std::int64_t{count} * 4));
    if (keys == nullptr) return false;
    animation->keys = keys;
    const std::int64_t d = duration;
    if (animation->keyTimesCount == count) {
        // Rounded to the nearest ms: half of 1001 is 500.5 and becomes 501.
        for (std::uint32_t i = 0; i < count; ++i)
            keys[i] = static_cast<std::int32_t>((d * animation->keyTimes[i] + 0x8000) >> 16);
        return true;
    }
    if (animation->calcMode == kSvgValuePaced && animation->valueType != SVG_ANIM_MOTION && count > 1) {
        std::int64_t total = 0;
        keys[0] = 0;
        for (std::uint32_t i = 1; i < count; ++i)
            total += svgAnimValueDistance(animation, &animation->values[i - 1], &animation->values[i]);
        // All values are alike, so there is no way to share out and the division below would be by
        // zero.
        if (total == 0) {
            animation->keys = nullptr;
            svgArenaFree(arena, keys);
            return false;
        }
        // The fraction of the way is 16.16; the duration is scaled down by tens while the
        // product would not fit, and the key truncates.
        std::int64_t walked = 0;
        for (std::uint32_t i = 1; i < count; ++i) {
            walked += svgAnimValueDistance(animation, &animation->values[i - 1], &animation->values[i]);
            // The share of the way walked so far. The values 0, 10, 40 over 1000 ms have a total
            // of 40; the second is reached after 10 of it, a fraction of 16384, which gives the
            // key 250.
            const std::int64_t fraction = (walked << 16) / total;
            std::int64_t scaled = d, scale = 1;
            // With 600000 ms and the fraction 16384 the product is too large, so the duration
            // becomes 60000 and the scale 10: the key is 15000 x 10 = 150000. Adding 5 before the
            // division rounds, which can overshoot, hence the limit to the full duration below.
            while (fraction * scaled >= 0x7FFF0000 && scaled > 1) {
                scaled = (scaled + 5) / 10;
                scale *= 10;
            }
            keys[i] =
                static_cast<std::int32_t>(std::min<std::int64_t>(((fraction * scaled) >> 16) * scale, d));
        }
        // Set outright, because the truncation above could leave the last key short of the end.
        keys[count - 1] = duration;
        return true;
    }
    const bool discrete = animation->calcMode == kSvgValueDiscrete;
    // Discrete values each get an equal share of the time, the last one included: four over 1000
    // ms start at 0, 250, 500 and 750. Otherwise the last value is the end point: 0, 333, 666 and
    // 1000.
    const std::uint32_t intervals = discrete ? count : count - 1;
    for (std::uint32_t i = 0; i < count; ++i)
        keys[i] = intervals == 0 ? 0 : static_cast<std::int32_t>(d * i / intervals);
    if (!discrete) keys[count - 1] = duration;
    return true;
}

SvgFixed svgAnimInterval(const SvgAnimation* animation, std::int32_t time, std::uint32_t* index,
                         bool* quarter) {
    // Finds the interval that holds the time and returns how far into it the time lies, from 0 to
    // kFixOne. The quarter flag tells whether at least a quarter of the interval has passed;
    // values that cannot be mixed switch over at that point. The index counts key points when
    // there are any and values otherwise.
    const std::uint32_t count = animation->keyPointsCount > 0 ? animation->keyPointsCount : animation->count;
    const std::int32_t* keys = animation->keys;
    *quarter = true;
    if (count < 2 || keys == nullptr) {
        *index = 0;
        return kFixOne;
    }
    // Picks the last key not later than the time. The fraction stays 0, as the value holds until
    // the next key.
    if (animation->calcMode == kSvgValueDiscrete) {
        std::uint32_t i = 0;
        while (i + 1 < count && keys[i + 1] <= time) ++i;
        *index = i;
        return 0;
    }
    // From the last key on, the answer is the end of the last interval and not an interval beyond
    // the array.
    if (time >= keys[count - 1]) {
        *index = count - 2;
        return kFixOne;
    }
    std::uint32_t i = 0;
    while (i + 2 < count && keys[i + 1] <= time) ++i;
    *index = i;
    // With the keys 0, 400, 1000 and the time 550 the index is 1, the span 600 and the way into it
    // 150: the fraction is 16384 and the quarter has just been reached.
    const std::int64_t span = std::int64_t{keys[i + 1]} - keys[i];
    // Equal neighbouring keys leave no time in between and would divide by zero, so the interval
    // counts as finished. With 0, 500, 500, 1000 the search at 500 has already moved on to the
    // third key.
    if (span <= 0) return kFixOne;
    const std::int64_t into = std::max<std::int64_t>(0, std::int64_t{time} - keys[i]);
    *quarter = into * 4 >= span;
    SvgFixed t = clampFraction((into << 16) / span);
    if (animation->calcMode == kSvgValueSpline && animation->splineCount >= 4 * (i + 1)) {
        // The interval's cubic from (0, 0) through its control points to (1024, 1024).
        const SvgFixed* c = animation->splines + 4 * i;
        SvgArena* arena = animation->node->document->arena;
        SvgPath path{};
        svgArrayInit(arena, &path.segments, sizeof(SvgPathSegment));
        // If the small path cannot be built, the linear fraction computed above is kept.
        SvgFixed* move = svgPathAddSegment(arena, &path, kSegmentMove, 1);
        SvgFixed* curve = move != nullptr ? svgPathAddSegment(arena, &path, kSegmentCubic, 1) : nullptr;
        if (curve != nullptr) {
            move[0] = move[1] = 0;
            // The control points lie in 0 to 1 in 16.16, so 1024 times as much still fits in 32
            // bits. The fraction goes in at the same scale and the result is divided back.
            for (int k = 0; k < 4; ++k) curve[k] = c[k] * 1024;
            curve[4] = curve[5] = 1024 * kFixOne;
            MeasuringRenderer measuring(arena);
            SvgRenderer& renderer = measuring.renderer;
            const SvgFixed y = svgSplineValueAt(&renderer, &path, t * 1024);
            // A negative answer counts as the end of the curve. The clamp keeps a rounding error
            // from leaving the range.
            t = y < 0 ? kFixOne : clampFraction(y / 1024);
        }
        svgPathClear(arena, &path);
        // The path lives on the stack but its segments come from the arena, so they must be
        // returned at each call.
        svgArenaFree(arena, path.segments.data);
    }
    return t;
}

// ---------------------------------------------------------------------------------------
// Interpolation.

SvgFixed svgAnimLerp(SvgFixed from, SvgFixed to, SvgFixed t) {
    // The difference and the product are 64-bit, as two ends of opposite sign can lie further
    // apart than 32 bits hold. At kFixOne the result is exactly the end value: 10 to 20 at a
    // quarter gives 12.5.
    const std::int64_t v = from + ((static_cast<std::int64_t>(to) - from) * t >> 16);
    return static_cast<SvgFixed>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Mixes each channel on its own: 0x00 to 0xFF at one half gives 127. Bits above the three channels
// are lost, so colours that are codes must be sorted out before the call.
std::uint32_t svgAnimLerpColour(std::uint32_t from, std::uint32_t to, SvgFixed t) {
    std::uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const std::int64_t a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        const std::int64_t v = std::clamp<std::int64_t>(a + ((b - a) * t >> 16), 0, 255);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

namespace {

bool colourMarker(std::uint32_t word) {
    // The same bits that addFromToBy tests: a colour with one of them set is a code, and mixing
    // its channels would destroy it.
    return (word & 0xF0000000u) != 0;
}

// Adds b the given number of times and holds each channel at 255. A repeat count of 3 with a last
// value of 0x10 turns 0x20 into 0x50.
std::uint32_t addColours(std::uint32_t a, std::uint32_t b, std::int64_t times) {
    std::uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const std::int64_t v =
            std::clamp<std::int64_t>(((a >> shift) & 0xFF) + times * ((b >> shift) & 0xFF), 0, 255);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

bool isMarker(std::uint32_t word) {
    return word == SVG_VALUE_INHERIT || word == SVG_VALUE_NONE;
}

std::uint32_t number(const SvgAnimation* animation, std::uint32_t from, std::uint32_t to, SvgFixed t,
                     std::uint32_t base, std::uint32_t last, std::uint16_t iteration, bool toForm) {
    // Interpolates, then adds the underlying value, then the last value once for each finished
    // iteration, and clamps only at the end, so that intermediate sums are not cut. From 0 to 10
    // at one half in iteration 2 over a base of 100 gives 5 + 100 + 20 = 125.
    const bool opacity = isOpacity(animation->attribute);
    const auto plain = [opacity](std::uint32_t v) -> std::int64_t {
        return opacity ? static_cast<std::int64_t>(static_cast<std::int32_t>(v))
                       : static_cast<std::int64_t>(static_cast<std::int32_t>(v & ~0xFu));
    };
    // The unit of the start value wins over that of the end value. Opacities have none, as their
    // low bits are part of the number.
    const std::uint32_t unit = !opacity && (from & 1) ? from & 0xF : !opacity && (to & 1) ? to & 0xF : 0;
    std::int64_t a = plain(from), b = plain(to);
    // An additive to-animation starts from the underlying value, so the base must not be added
    // again below.
    if (toForm && animation->additive) a = plain(base);
    std::int64_t v = a + ((b - a) * t >> 16);
    if (animation->additive && !toForm) v += plain(base);
    if (animation->accumulate && iteration > 0) v += std::int64_t{iteration} * plain(last);
    if (opacity) return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
    // Leaves room for the unit in the low four bits, as in addNumberWords.
    v = std::clamp<std::int64_t>(v, INT32_MIN + 16, INT32_MAX - 16);
    const auto out = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    return unit != 0 ? (out & ~0xFu) | unit : out & ~1u;
}

void transformOf(const SvgAnimation* animation, const SvgFixed* n, SvgMatrix* m) {
    // Expects three numbers, with 0 for those not given. For a rotation they are the angle and the
    // centre, so an angle alone turns about the origin.
    svgMatrixIdentity(m);
    switch (animation->transformType) {
        case kSvgValueTranslate:
            svgMatrixTranslate(m, n[0], n[1]);
            break;
        case kSvgValueScale:
            svgMatrixScale(m, n[0], n[1]);
            break;
        case kSvgValueRotate:
            svgMatrixRotateAbout(m, n[0], n[1], n[2]);
            break;
        case kSvgValueSkewX:
            svgMatrixSkewX(m, n[0]);
            break;
        case kSvgValueSkewY:
            svgMatrixSkewY(m, n[0]);
            break;
        default:
            break;
    }
    svgMatrixUpdate(m);
}

// The sample's own list, emptied and sized for `count` entries; null when memory ran out.
SvgArray* sampleList(SvgArena* arena, SvgAnimSample* sample, std::uint32_t count) {
    // The list is kept between calls to save allocations. The entries are not cleared, so the
    // caller has to write each one.
    if (sample->list == nullptr) {
        sample->list = svgArrayCreate(arena, 4, 0);
        if (sample->list == nullptr) return nullptr;
    }
    sample->list->length = 0;
    if (count > 0 && !svgArrayReserve(sample->list, count)) return nullptr;
    sample->list->length = count;
    return sample->list;
}

// Lists interpolate entry by entry as lengths; lists of different lengths step from one to
// the other when the interval ends. An empty list (the start of a by-animation) stands for
// zeros.
void listValue(const SvgAnimation* animation, SvgArena* arena, const SvgArray* from, const SvgArray* to,
               SvgFixed t, const SvgArray* base, const SvgArray* last, std::uint16_t iteration, bool toForm,
               SvgAnimSample* sample) {
    const bool zeros = from->length == 0;
    const bool interpolates = zeros || from->length == to->length;
    // Decides how long the result is and what is copied when nothing can be mixed: the start list
    // until the fraction reaches kFixOne, then the end list.
    const SvgArray* source = interpolates || t < kFixOne ? from : to;
    if (zeros) source = to;
    // An earlier animation of the frame may have left its result in the sample's list: it is
    // read here, so the result goes to a new one.
    SvgArray* earlier = nullptr;
    // Without this step sampleList would empty the very list that the loop below still reads.
    if (sample->list != nullptr && (sample->list == from || sample->list == base)) {
        earlier = sample->list;
        sample->list = nullptr;
    }
    SvgArray* out = sampleList(arena, sample, source->length);
    // The unfinished list is dropped and the earlier one put back, so the sample keeps the value
    // it came with.
    if (out == nullptr) {
        svgArrayDestroy(sample->list);
        sample->list = earlier;
        return;
    }
    for (std::uint32_t i = 0; i < source->length; ++i) {
        std::uint32_t word = animListWord(source, i);
        if (interpolates) {
            const std::uint32_t a = zeros ? 0 : animListWord(from, i);
            const std::uint32_t b = animListWord(to, i);
            // Entries that the base or the last list does not have count as 0, so a shorter one
            // still adds what it has.
            const std::uint32_t under = base != nullptr && i < base->length ? animListWord(base, i) : 0;
            const std::uint32_t end = last != nullptr && i < last->length ? animListWord(last, i) : 0;
            word = number(animation, toForm ? under : a, b, t, under, end, iteration, toForm);
        }
        std::memcpy(svgArrayAt(out, i), &word, sizeof word);
    }
    // Destroyed only now that its last entry has been read. The word below points into the
    // sample's own list and holds until that list is reused or freed.
    svgArrayDestroy(earlier);
    sample->word = reinterpret_cast<SvgSlot>(out);
    sample->pointer = 1;
}

// A list step: the sample gets its own copy of the picked list (the animation keeps its values).
void pickList(SvgArena* arena, const SvgAnimValue* pick, SvgAnimSample* sample) {
    const SvgArray* list = animListOf(pick->slot, pick->pointer);
    // A code such as none or inherit is passed on as a plain word.
    if (list == nullptr) {
        sample->word = pick->slot;
        sample->pointer = 0;
        return;
    }
    SvgArray* out = sampleList(arena, sample, list->length);
    if (out == nullptr) return;
    if (list->length > 0) std::memcpy(out->data, list->data, std::size_t{list->length} * 4);
    sample->word = reinterpret_cast<SvgSlot>(out);
    sample->pointer = 1;
}

void pathValue(SvgArena* arena, const SvgPath* from, const SvgPath* to, SvgFixed t, SvgAnimSample* sample) {
    // Created once and reused by later calls. The path must be cleared before each copy so that
    // the previous result does not pile up.
    if (sample->path == nullptr) {
        sample->path = static_cast<SvgPath*>(svgArenaCalloc(arena, sizeof(SvgPath)));
        if (sample->path == nullptr) return;
        svgArrayInit(arena, &sample->path->segments, sizeof(SvgPathSegment));
    }
    svgPathClear(arena, sample->path);
    // Paths mix only when their segments correspond. Otherwise the start path is shown until the
    // fraction reaches kFixOne, then the end path.
    const bool same = from != nullptr && to != nullptr && svgPathSameShape(from, to);
    const SvgPath* source = same || t < kFixOne ? from : to;
    if (source == nullptr || svgPathCopy(arena, sample->path, source) == 0) return;
    if (!same) return;
    // The copy of the start path is moved towards the end path in place. Equal shape is what
    // allows one index to serve both paths.
    for (std::uint32_t i = 0; i < svgPathSegmentCount(sample->path); ++i) {
        const SvgPathSegment* out = svgPathSegmentAt(sample->path, i);
        const SvgPathSegment* end = svgPathSegmentAt(to, i);
        const std::uint32_t values = svgPathSegmentValues(out);
        for (std::uint32_t k = 0; k < values; ++k)
            out->points[k] = svgAnimLerp(out->points[k], end->points[k], t);
    }
}

}  // namespace

void svgAnimCompute(SvgAnimation* animation, SvgArena* arena, std::int32_t simple, std::uint16_t iteration,
                    SvgAnimSample* sample) {
    // Motion may have a path without values; for the other types there is nothing to show and the
    // sample keeps its underlying value.
    if (animation->count == 0 && animation->valueType != SVG_ANIM_MOTION) return;
    const std::int32_t dur = animation->timed.dur > 0 ? animation->timed.dur : 0;
    // Keys depend only on the duration, so they are rebuilt when it differs from the one they were
    // made for.
    if (animation->keysFor != dur) svgAnimKeyTimes(animation, dur);
    std::uint32_t index = 0;
    bool quarter = true;
    SvgFixed t = dur > 0 ? svgAnimInterval(animation, simple, &index, &quarter) : kFixOne;
    // Without a duration the end value is shown at once: with three values the index is 1, the
    // fraction kFixOne and the end of the interval the third value. A discrete animation has no
    // end to move to, so its index must be the last value itself.
    if (dur == 0) index = animation->count >= 2 ? animation->count - 2 : 0;
    if (animation->calcMode == kSvgValueDiscrete && dur == 0)
        index = animation->count > 0 ? animation->count - 1 : 0;
    const bool toForm = animation->mode == SVG_ANIM_MODE_TO;
    const bool discrete = animation->calcMode == kSvgValueDiscrete;
    const SvgAnimValue* values = animation->values;
    // Limited to the array because the index can count key points, of which there may be more than
    // values.
    const SvgAnimValue* from =
        animation->count > 0 ? &values[std::min(index, animation->count - 1)] : nullptr;
    const SvgAnimValue* to = animation->count > 0
                                 ? &values[std::min(discrete ? index : index + 1, animation->count - 1)]
                                 : nullptr;
    const SvgAnimValue* last = animation->count > 0 ? &values[animation->count - 1] : nullptr;
    // A discrete to-animation (every `set`) shows its value for the whole interval: its first
    // entry is only the placeholder of the value it starts from.
    if (discrete && toForm && last != nullptr) from = to = last;
    switch (animation->valueType) {
        case SVG_ANIM_NUMBER: {
            const auto f = static_cast<std::uint32_t>(from->slot), g = static_cast<std::uint32_t>(to->slot);
            const auto base = static_cast<std::uint32_t>(sample->word);
            // These values cannot be mixed, so one of them is picked, the end value once a quarter
            // of the interval has passed. Calling number with the same value twice still adds the
            // base of an additive animation; the iteration is passed as 0, so nothing accumulates
            // here.
            if (discrete || isMarker(f) || isMarker(g) ||
                (toForm && isMarker(base) && !animation->additive)) {
                const bool late = discrete ? true : quarter;
                const std::uint32_t pick = discrete ? f : late ? g : f;
                sample->word = isMarker(pick) ? pick : number(animation, pick, pick, 0, base, 0, 0, false);
            } else {
                sample->word = number(animation, toForm ? (isMarker(base) ? 0 : base) : f, g, t, base,
                                      static_cast<std::uint32_t>(last->slot), iteration, toForm);
            }
            sample->pointer = 0;
            break;
        }
        case SVG_ANIM_COLOUR: {
            // A to-animation starts from the underlying colour in the sample and not from its
            // placeholder entry.
            const auto f = static_cast<std::uint32_t>(toForm ? sample->word : from->slot);
            const auto g = static_cast<std::uint32_t>(to->slot);
            const auto base = static_cast<std::uint32_t>(sample->word);
            std::uint32_t out;
            if (discrete || colourMarker(f) || colourMarker(g)) {
                // A discrete animation shows the entry of its interval. The others change to the
                // end colour after a quarter of the interval, since a code cannot be mixed.
                out = discrete || quarter ? (discrete ? static_cast<std::uint32_t>(from->slot) : g) : f;
            } else {
                out = svgAnimLerpColour(f, g, t);
                if (animation->additive && !toForm && !colourMarker(base)) out = addColours(out, base, 1);
                if (animation->accumulate && iteration > 0)
                    out = addColours(out, static_cast<std::uint32_t>(last->slot), iteration);
            }
            sample->word = out;
            sample->pointer = 0;
            break;
        }
        case SVG_ANIM_TRANSFORM: {
            SvgFixed n[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                const SvgFixed a = k < from->count ? from->numbers[k] : 0;
                const SvgFixed b = k < to->count ? to->numbers[k] : 0;
                // Numbers that were not given are 0, so a rotation with an angle alone keeps its
                // centre at the origin while the other end may name one.
                n[k] = discrete ? a : svgAnimLerp(a, b, t);
                if (animation->accumulate && iteration > 0 && k < last->count)
                    n[k] = static_cast<SvgFixed>(std::clamp<std::int64_t>(
                        n[k] + std::int64_t{iteration} * last->numbers[k], INT32_MIN, INT32_MAX));
            }
            SvgMatrix m;
            transformOf(animation, n, &m);
            // An additive transform is multiplied onto what is already in the sample, any other
            // replaces it.
            if (animation->additive)
                svgMatrixMultiply(&sample->matrix, &m, false);
            else
                sample->matrix = m;
            break;
        }
        case SVG_ANIM_MOTION: {
            if (animation->motionPath == nullptr) break;
            SvgFixed distance = 0;
            if (animation->keyPointsCount > 0 && animation->keyPoints != nullptr) {
                // Key points are fractions of the path: between 0 and 1 at a quarter, on a path of
                // length 200, the distance is 50. At the last index both ends are the same key
                // point.
                const SvgFixed a = animation->keyPoints[index];
                const SvgFixed b = animation->keyPoints[std::min(index + 1, animation->keyPointsCount - 1)];
                distance = svgFixMul(discrete ? a : svgAnimLerp(a, b, t), animation->motionLength);
            } else if (animation->calcMode == kSvgValuePaced || animation->count < 2) {
                // The way follows directly from the time, without keys: 500 of 2000 ms on a length
                // of 200 gives 50. The time is limited to the duration, so the distance stays on
                // the path.
                distance = dur > 0 ? static_cast<SvgFixed>(std::int64_t{animation->motionLength} *
                                                           std::clamp(simple, 0, dur) / dur)
                                   : animation->motionLength;
            } else {
                // Along the values: the vertex distances of the polyline through them.
                std::int64_t walked = 0;
                // Adds up the full pieces before the current one, then the part of the current
                // piece. For (0,0), (30,0), (30,40) at index 1 and one half that is 30 + 20 = 50.
                for (std::uint32_t i = 0; i < index && i + 1 < animation->count; ++i)
                    walked += svgAnimValueDistance(animation, &values[i], &values[i + 1]);
                const SvgFixed segment = discrete ? 0 : svgAnimValueDistance(animation, from, to);
                distance = static_cast<SvgFixed>(std::min<std::int64_t>(
                    walked + (std::int64_t{segment} * t >> 16), animation->motionLength));
            }
            MeasuringRenderer measuring(arena);
            SvgRenderer& renderer = measuring.renderer;
            SvgFixed point[2] = {0, 0};
            SvgFixed angle = 0;
            const SvgFixed reached = svgPathPointAtLength(&renderer, animation->motionPath, distance, point,
                                                          &angle, nullptr, nullptr);
            // A negative answer leaves the direction to be asked for again, one smallest step
            // before the end. Only the angle is taken from this call; the point found first is
            // kept.
            if (reached < 0 && animation->motionLength > 0) {
                // At the end: the direction of the last piece.
                SvgFixed before[2];
                svgPathPointAtLength(&renderer, animation->motionPath, animation->motionLength - 1, before,
                                     &angle, nullptr, nullptr);
            }
            if (animation->accumulate && iteration > 0) {
                // Each finished iteration shifts the point by the end of the path: with an end of
                // 100,0 and iteration 2 the point 25,0 becomes 225,0.
                SvgFixed end[2];
                SvgFixed ignored = 0;
                svgPathPointAtLength(&renderer, animation->motionPath, animation->motionLength, end, &ignored,
                                     nullptr, nullptr);
                point[0] = static_cast<SvgFixed>(std::clamp<std::int64_t>(
                    point[0] + std::int64_t{iteration} * end[0], INT32_MIN, INT32_MAX));
                point[1] = static_cast<SvgFixed>(std::clamp<std::int64_t>(
                    point[1] + std::int64_t{iteration} * end[1], INT32_MIN, INT32_MAX));
            }
            SvgMatrix m;
            svgMatrixIdentity(&m);
            svgMatrixTranslate(&m, point[0], point[1]);
            const SvgFixed turn = animation->rotate == 1   ? angle
                                  : animation->rotate == 2 ? angle + 180 * kFixOne
                                                           : animation->rotateAngle;
            // Applied after the translation, so the target turns about the point on the path and
            // not about the origin of its parent.
            if (turn != 0) svgMatrixRotateAbout(&m, turn, 0, 0);
            svgMatrixUpdate(&m);
            // Motion is kept in a matrix of its own, apart from the transform. The first motion of
            // a sample replaces it, since there is nothing yet to add to.
            if (sample->hasMotion && animation->additive)
                svgMatrixMultiply(&sample->motion, &m, false);
            else
                sample->motion = m;
            sample->hasMotion = 1;
            break;
        }
        case SVG_ANIM_PATH: {
            const auto* a = reinterpret_cast<const SvgPath*>(toForm ? sample->word : from->slot);
            const auto* b = reinterpret_cast<const SvgPath*>(to->slot);
            // The underlying word is a path only when the pointer flag is set. Without one the end
            // path is used for both ends and is shown from the start.
            if (toForm && !sample->pointer) a = nullptr;
            pathValue(arena, a != nullptr ? a : b, b, discrete ? 0 : t, sample);
            // The word points at the path that the sample owns, so it holds only until the next
            // path result or svgAnimSampleFree.
            if (sample->path != nullptr) {
                sample->word = reinterpret_cast<SvgSlot>(sample->path);
                sample->pointer = 1;
            }
            break;
        }
        case SVG_ANIM_LIST: {
            const SvgArray* base = animListOf(sample->word, sample->pointer);
            const SvgArray* a = toForm ? base : animListOf(from->slot, from->pointer);
            const SvgArray* b = animListOf(to->slot, to->pointer);
            if (discrete || a == nullptr || b == nullptr) {
                // none, inherit or a missing base: the value whose time has come.
                if (toForm && !discrete && a == nullptr) {
                    // During the first quarter the sample is left alone, so the underlying value
                    // stays visible.
                    if (quarter) pickList(arena, to, sample);
                    break;
                }
                pickList(arena, discrete ? from : quarter ? to : from, sample);
                break;
            }
            listValue(animation, arena, a, b, t, base, animListOf(last->slot, last->pointer), iteration,
                      toForm, sample);
            break;
        }
        default: {
            // Discrete kinds: the value whose time has come.
            const SvgAnimValue* pick = discrete ? from : quarter ? to : from;
            // Nothing is copied here: a pointer still belongs to the animation, which must outlive
            // the use of this sample.
            sample->word = pick->slot;
            sample->pointer = pick->pointer;
            break;
        }
    }
}

// Frees what the sample owns and nothing that belongs to an animation. The sample's word may have
// pointed at either object and is not reset, so it must not be followed afterwards.
void svgAnimSampleFree(SvgArena* arena, SvgAnimSample* sample) {
    if (sample->path != nullptr) {
        svgPathClear(arena, sample->path);
        svgArenaFree(arena, sample->path->segments.data);
        svgArenaFree(arena, sample->path);
        sample->path = nullptr;
    }
    svgArrayDestroy(sample->list);
    sample->list = nullptr;
}

bool svgAnimateRegisterValueKinds(SvgValueKinds* kinds) {
    // Adapts the release function to a callback that has no use for its result.
    const auto release = [](SvgArena* arena, std::uint32_t kind, void* held) {
        svgAnimReleaseValue(arena, kind, held);
    };
    bool complete = svgValueKindAdd(kinds, SVG_VALUE_TIMING, svgParseTimingValue, release);
    // The registration stands before the && so that it still runs when an earlier one has failed;
    // the result is true only if all four succeeded.
    complete = svgValueKindAdd(kinds, SVG_VALUE_ANIMATION, svgAnimCaptureValueText, release) && complete;
    complete = svgValueKindAdd(kinds, SVG_VALUE_KEY_LIST, svgAnimParseKeyList, nullptr) && complete;
    return svgValueKindAdd(kinds, SVG_VALUE_ATTRIBUTE_NAME, svgAnimParseAttributeName, nullptr) && complete;
}

}  // namespace kel::svg
