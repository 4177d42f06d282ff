/*
 * Turns the text of an attribute into the slot stored on a node: either a 32-bit word kept in the
 * slot itself or a pointer to arena memory, with parser->pointer telling which. svgParseValue
 * drives the work: it derives a mask of accepted kinds from attribute and element, releases the
 * old value, tries the parser's table in order, then converts and range-checks what was read. The
 * parsers share state through SvgParser: code and kind say what to read, and scan is left where
 * reading stopped. svgReleaseValue rebuilds the same mask to pick how to free a pointer. Feature
 * kinds live in one global table, which must be installed before svgInstallValueParsers copies
 * from it.
 */
#include "SvgValues.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "SvgArena.h"
#include "SvgCharClass.h"
#include "SvgCondition.h"

namespace kel::svg {

namespace {

// The kinds the features registered (SvgValueKinds), set once at start-up.
SvgValueKinds gValueKinds{};

// The kinds the builder parses and releases itself.
constexpr std::uint32_t kBuilderKinds =
    SVG_VALUE_KEYWORD | SVG_VALUE_NUMBER | SVG_VALUE_TIME | SVG_VALUE_ID | SVG_VALUE_KEYWORD_SET |
    SVG_VALUE_STRING | SVG_VALUE_NUMBER_LIST | SVG_VALUE_STRING_LIST | SVG_VALUE_STYLE |
    SVG_VALUE_FONT_FAMILY | SVG_VALUE_CONDITION | SVG_VALUE_TYPE | SVG_VALUE_FOREIGN | SVG_VALUE_TEXT;

// A pointer value of a kind the builder does not free itself goes to the release of the first
// of these kinds it has.
constexpr std::uint32_t kFeatureReleaseOrder[] = {SVG_VALUE_PATH, SVG_VALUE_IRI, SVG_VALUE_TIMING,
                                                  SVG_VALUE_ANIMATION};

// Attribute codes with rules of their own.
enum : std::uint8_t {
    // These numbers index kSvgAttributeKinds and kSvgAttributeInitial and are compared with
    // parser->code, so they must agree with the order of those tables.
    kAttrDur = 32,
    kAttrDx = 37,
    kAttrDy = 38,
    kAttrResourcesRequired = 42,
    kAttrFill = 43,
    kAttrFillOpacity = 44,
    kAttrFocusable = 47,
    kAttrFontStretch = 50,
    kAttrFontStyle = 51,
    kAttrFontWeight = 53,
    kAttrGlyphHorizontal = 60,
    kAttrGlyphVertical = 61,
    kAttrHeight = 66,
    kAttrKerning = 74,
    kAttrLetterSpacing = 80,
    kAttrLineIncrement = 81,
    kAttrOpacity = 111,
    kAttrPointerEvents = 121,
    kAttrPreserveAspectRatio = 123,
    kAttrRotate = 132,
    kAttrRx = 133,
    kAttrRy = 134,
    kAttrShapeRendering = 135,
    kAttrSolidOpacity = 139,
    kAttrStopOpacity = 144,
    kAttrStrokeOpacity = 153,
    kAttrTextDecoration = 159,
    kAttrTextRendering = 160,
    kAttrTimelineBegin = 162,
    kAttrViewBox = 177,
    kAttrViewportFillOpacity = 179,
    kAttrWidth = 181,
    kAttrWordSpacing = 183,
    kAttrX = 185,
    kAttrY = 202,
};

// Value keyword codes.
enum : std::uint8_t {
    // Each code is also an index into the vocabulary's valueMap, which gives the number that is
    // finally stored. The codes from kValueFirstAlignment to kValueLastAlignment are tested as one
    // range in parseKeywordSet, so they have to stay contiguous.
    kValueNone = 0,
    kValueInherit = 1,
    kValueAuto = 16,
    kValueRemove = 45,
    kValueAll = 47,
    kValueNormal = 48,
    kValueOnStart = 101,
    kValueUnderline = 96,
    kValueOverline = 97,
    kValueLineThrough = 98,
    kValueDefer = 123,
    kValueMeet = 126,
    kValueFirstAlignment = 130,
    kValueLastAlignment = 138,
};

// Compared with SvgNode::kind where the same attribute is read differently on different elements.
enum : std::uint8_t {
    kElementText = 4,
    kElementTspan = 5,
    kElementHandler = 8,
    kElementAudio = 19,
    kElementVideo = 22,
    kElementSvg = 53
};

// The largest positive 32-bit signed number. Results clamped to it can be cast to a signed type
// and negated without overflow.
constexpr std::uint32_t kSaturated = 0x7FFFFFFF;
// Stored in a list where an item was left out, for kinds that carry SVG_VALUE_SPLINE_MARK.
constexpr std::uint32_t kEmptyEntry = 0x20000000;

// A value ends at a zero byte or at the parser's terminator, so it can be read in place from a
// longer text without being copied or cut first.
bool atEnd(const SvgParser* parser, const char* p) {
    return *p == 0 || *p == parser->terminator;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) {
    return svgIsBlank(c);
}

// Bytes from 0x80 up count as word characters without a table lookup, which keeps multi-byte UTF-8
// sequences whole inside a token.
bool isTokenChar(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    return u >= 0x80 || (svgCharClass[u][1] & kClassKeyword);
}

// Measures the word at p without moving parser->scan. Zero means that p is not on a word
// character, which the keyword readers take as no keyword.
std::size_t tokenLength(const SvgParser* parser, const char* p) {
    std::size_t n = 0;
    while (p[n] != parser->terminator && isTokenChar(p[n])) ++n;
    return n;
}

const char* valueEnd(const SvgParser* parser, const char* text) {
    const char* p = text;
    while (!atEnd(parser, p)) ++p;
    return p;
}

// The range takes in animateMotion (16), audio (19) and video (22). On these kinds fill is a
// timing keyword and not a paint, which changes both its initial value and how svgParseValue
// checks it.
bool isTimed(std::uint8_t kind) {
    return kind >= 14 && kind <= 22;
}

// Adds in 64 bits so that the sum can be compared with the limit before it is narrowed.
std::uint32_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum > kSaturated ? kSaturated : static_cast<std::uint32_t>(sum);
}

// 65536 / 10^k for k = 1 to 10: whole part and 16-bit remainder.
constexpr std::uint32_t kFractionWhole[10] = {6553, 655, 65, 6, 0, 0, 0, 0, 0, 0};
constexpr std::uint32_t kFractionRest[10] = {39322, 23593, 35127, 36281, 42950, 4295, 430, 43, 4, 0};

struct Unit {
    char name[3];
    std::uint8_t code;
    // Units per inch in 16.16 fixed point: 0x480000 is 72 points and 0x28A3D is about 2.54
    // centimetres. The codes in kUnits are all odd, while plain and px lengths have bit 0 cleared,
    // so that bit separates them from lengths tagged from this table.
    SvgFixed perInch;  // 0: kept unconverted
};
constexpr Unit kUnits[] = {
    {"cm", 9, 0x28A3D},  {"em", 1, 0},         {"pc", 7, 0x60000}, {"pt", 5, 0x480000},
    {"in", 13, 0x10000}, {"mm", 11, 0x196666}, {"ex", 3, 0},
};

// Immediates occupy the low 32 bits of a slot. The value is zero-extended, so a negative number
// must be cast back to a signed 32-bit type after valueWordOf.
SvgSlot word(std::uint32_t value) {
    return SvgSlot{value};
}

std::uint32_t valueWordOf(SvgSlot slot) {
    return static_cast<std::uint32_t>(slot);
}

// Setting the flag together with the slot is what makes svgParseValue skip its numeric checks and
// free the value if a later check refuses it.
void setPointer(SvgParser* parser, SvgSlot* slot, const void* pointer) {
    *slot = reinterpret_cast<SvgSlot>(pointer);
    parser->pointer = 1;
}

// A keyword with the mapped number 254: what the attribute makes of it.
std::uint32_t byAttribute(std::uint8_t code, std::uint8_t keyword, std::uint32_t* stored) {
    // One keyword that an attribute accepts, with the number stored for it.
    struct Rule {
        std::uint8_t attribute;
        std::uint8_t keyword;
        std::uint32_t stored;
    };
    static constexpr Rule kRules[] = {
        {kAttrFocusable, kValueAuto, kValueAuto},
        {kAttrGlyphHorizontal, kValueAuto, kValueAuto},
        {kAttrFontStretch, kValueAll, 0},
        {kAttrFontStretch, kValueNormal, 5},
        {kAttrFontStyle, kValueAll, 3},
        {kAttrFontStyle, kValueNormal, 0},
        {kAttrFontWeight, kValueAll, 0},
        {kAttrFontWeight, kValueNormal, 4},
        {kAttrGlyphVertical, kValueAuto, 4095},
        {kAttrHeight, kValueAuto, kSvgAutoLength},
        {kAttrKerning, kValueAuto, kSvgAutoLength},
        {kAttrLineIncrement, kValueAuto, kSvgAutoLength},
        {kAttrWidth, kValueAuto, kSvgAutoLength},
        {kAttrLetterSpacing, kValueNormal, kSvgAutoLength},
        {kAttrWordSpacing, kValueNormal, kSvgAutoLength},
        {kAttrPointerEvents, kValueAll, kValueAll},
        {kAttrShapeRendering, kValueAuto, 0},
        {kAttrTextRendering, kValueAuto, 0},
    };
    // An attribute found in the table accepts only the keywords listed for it, so width="normal"
    // is refused. The general meanings below, normal as 4 and auto as 1, are for attributes with
    // no row at all.
    bool listed = false;
    for (const Rule& rule : kRules) {
        if (rule.attribute != code) continue;
        listed = true;
        if (rule.keyword == keyword) {
            *stored = rule.stored;
            return SVG_ATTR_OK;
        }
    }
    if (listed) return SVG_ATTR_BAD_VALUE;
    if (keyword == kValueNormal)
        *stored = 4;
    else if (keyword == kValueAuto)
        *stored = 1;
    else
        return SVG_ATTR_BAD_VALUE;
    return SVG_ATTR_OK;
}

// Replaces the raw keyword code left by svgParseKeywordValue with the number to store, in the same
// slot. None and inherit are already final when they arrive, so they bypass the map.
std::uint32_t keywordAfter(SvgParser* parser, SvgSlot* slot) {
    const std::uint32_t read = valueWordOf(*slot);
    if (read == SVG_VALUE_NONE || read == SVG_VALUE_INHERIT) return SVG_ATTR_OK;
    const auto keyword = static_cast<std::uint8_t>(read);
    std::uint32_t stored = parser->vocabulary->valueMap[keyword];
    if (stored == kSvgValueRefused) return SVG_ATTR_BAD_VALUE;
    if (stored == kSvgValueByAttribute) {
        const std::uint32_t result = byAttribute(parser->code, keyword, &stored);
        if (result != SVG_ATTR_OK) return result;
    }
    *slot = word(stored);
    SvgNode* node = parser->target;
    if (parser->code == kAttrResourcesRequired && node != nullptr) node->flags |= kNodeResourcesRequired;
    // Only the outermost element counts here: its parent is the node embedded in the document
    // itself. The same keyword on a nested element is stored but leaves the document's flag alone.
    if (parser->code == kAttrTimelineBegin && keyword == kValueOnStart && node != nullptr &&
        node->parent == &node->document->node)
        node->document->flags &= ~kDocLoadBeginsTimeline;
    return SVG_ATTR_OK;
}

// Rewrites a fixed-point number in the slot into the compact form some attributes store. Codes
// without a case keep the number as svgLexUnit left it.
std::uint32_t numberAfter(SvgParser* parser, SvgSlot* slot) {
    const auto value = static_cast<SvgFixed>(valueWordOf(*slot));
    switch (parser->code) {
        case kAttrFontWeight: {
            // Adding 0x8000 rounds to the nearest whole number before the division by 100. 700
            // becomes 7 and 650 becomes 6, and 400 becomes 4, the same number that the keyword
            // normal stores.
            const std::int64_t whole = (std::int64_t{value} + 0x8000) >> 16;
            *slot = word(whole <= 0 ? 0 : static_cast<std::uint32_t>(whole / 100));
            break;
        }
        case kAttrFillOpacity:
        case kAttrOpacity:
        case kAttrSolidOpacity:
        case kAttrStopOpacity:
        case kAttrStrokeOpacity:
        case kAttrViewportFillOpacity: {
            // Scales 0 to 1 onto 0 to 255: 0.5 is 32768, and 32768 * 255 >> 16 is 127. The product
            // is formed in 64 bits, then clamped, so opacities outside the range end at 0 or 255.
            const std::int64_t byte = (std::int64_t{value} * 255) >> 16;
            *slot = word(byte < 0 ? 0 : byte > 255 ? 255 : static_cast<std::uint32_t>(byte));
            break;
        }
        case kAttrGlyphHorizontal:
        case kAttrGlyphVertical: {
            // Whole degrees taken round the circle first: -90 is the same turn as 270.
            const std::int64_t degrees = (((std::int64_t{value} + 0x8000) >> 16) % 360 + 360) % 360;
            std::uint32_t stored = 270;
            // Snaps to quarter turns. 316 to 359 and 0 to 44 give 0, 45 to 134 give 90, 135 to 224
            // give 180, and the rest, 225 to 315, keeps the preset 270.
            if (degrees < 45 || degrees > 315)
                stored = 0;
            else if (degrees <= 134)
                stored = 90;
            else if (degrees < 225)
                stored = 180;
            *slot = word(stored);
            break;
        }
        default:
            break;
    }
    return SVG_ATTR_OK;
}

// preserveAspectRatio and text-decoration: immediates built from their keywords.
constexpr std::uint8_t kSliceWord = SVG_NO_KEYWORD - 1;

// Collects the words first and applies the grammar of the attribute afterwards, because what a
// word means depends on its position and on how many there are. The result is an immediate, so
// nothing is allocated.
std::uint32_t parseKeywordSet(SvgParser* parser, const char* text, SvgSlot* slot) {
    std::uint8_t keywords[4];
    std::uint32_t count = 0;
    const char* p = text;
    for (;;) {
        while (!atEnd(parser, p) && isBlank(*p)) ++p;
        if (atEnd(parser, p)) break;
        const std::size_t length = tokenLength(parser, p);
        std::uint8_t keyword = length == 0
                                   ? SVG_NO_KEYWORD
                                   : svgKeywordLookup(parser->vocabulary, p, length, SvgKeywordKind::Value);
        // "slice" has no entry of its own in the vocabulary.
        if (keyword == SVG_NO_KEYWORD && parser->code == kAttrPreserveAspectRatio &&
            std::string_view(p, length) == "slice")
            keyword = kSliceWord;
        // The count is tested before the store, so a fifth word is refused and never written past
        // the array.
        if (keyword == SVG_NO_KEYWORD || count == 4) return SVG_ATTR_BAD_VALUE;
        keywords[count++] = keyword;
        p += length;
    }
    parser->scan = p;
    if (count == 0) return SVG_ATTR_BAD_VALUE;
    const std::uint8_t* map = parser->vocabulary->valueMap;
    if (parser->code == kAttrPreserveAspectRatio) {
        if (count > 2) return SVG_ATTR_BAD_VALUE;
        // Combined with the alignment when no second word is given.
        std::uint32_t second = 16;
        if (count == 2) {
            if (keywords[1] == kSliceWord)
                second = kSvgPreserveSlice;
            else if (keywords[1] == kValueMeet || keywords[1] == kValueDefer)
                second = map[keywords[1]];
            else
                return SVG_ATTR_BAD_VALUE;
        }
        // After none or defer a second word is still checked, but it does not reach the stored
        // value: "none slice" stores 0.
        if (keywords[0] == kValueNone) {
            *slot = word(0);
        } else if (keywords[0] == kValueDefer) {
            *slot = word(map[kValueDefer]);
        } else if (keywords[0] >= kValueFirstAlignment && keywords[0] <= kValueLastAlignment &&
                   (map[keywords[0]] & 3) != 3) {
            *slot = word(map[keywords[0]] | second);
        } else {
            // Reached by words outside the alignment range and also by an alignment whose mapped
            // number has both low bits set.
            return SVG_ATTR_BAD_VALUE;
        }
        return SVG_ATTR_OK;
    }
    // text-decoration
    std::uint32_t bits = svgInitialValue(parser->code, parser->target != nullptr ? parser->target->kind : 0);
    // Each line style adds its own bit to the initial value, so word order and repeats make no
    // difference: "underline overline" adds 1 and 2, which is 3.
    for (std::uint32_t i = 0; i < count; ++i) {
        switch (keywords[i]) {
            case kValueUnderline:
                bits |= 1;
                break;
            case kValueOverline:
                bits |= 2;
                break;
            case kValueLineThrough:
                bits |= 4;
                break;
            case kValueNone:
                // None and inherit must stand alone. None leaves the initial bits as they are,
                // while inherit replaces them altogether.
                if (count != 1) return SVG_ATTR_BAD_VALUE;
                break;
            case kValueInherit:
                if (count != 1) return SVG_ATTR_BAD_VALUE;
                bits = SVG_VALUE_INHERIT;
                break;
            default:
                return SVG_ATTR_BAD_VALUE;
        }
    }
    *slot = word(bits);
    return SVG_ATTR_OK;
}

// Two attributes pack their words into an immediate; the others of this kind keep an array.
// svgReleaseValue can treat them alike because it frees only slots flagged as pointers.
std::uint32_t parseKeywordSetValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    if (parser->code == kAttrPreserveAspectRatio || parser->code == kAttrTextDecoration)
        return parseKeywordSet(parser, text, slot);
    return svgParseListValue(parser, text, slot);
}

// The strings go before the array, since the array entries are the pointers needed to reach them.
void freeStringList(SvgArena* arena, SvgArray* list) {
    for (std::uint32_t i = 0; i < list->length; ++i) {
        SvgChar* item = nullptr;
        std::memcpy(&item, svgArrayAt(list, i), sizeof item);
        svgArenaFree(arena, item);
    }
    svgArrayDestroy(list);
}

// The URI that `prefix` is bound to by an xmlns:prefix attribute of the element being
// read or of its ancestors.
char* namespaceOf(SvgParser* parser, const char* prefix, std::size_t length) {
    // The length is compared as well as the bytes, so the prefix "a" does not match a declaration
    // of "xmlns:ab".
    auto matches = [&](const SvgForeignValue* record) {
        return record != nullptr && record->name != nullptr && std::strncmp(record->name, "xmlns:", 6) == 0 &&
               std::strlen(record->name + 6) == length && std::memcmp(record->name + 6, prefix, length) == 0;
    };
    // The caller gets its own copy in the document arena, because a foreign record frees its
    // namespace text with itself and must not share it with the declaring attribute. A declaration
    // without a value gives an empty text.
    auto copy = [&](const SvgForeignValue* record) -> char* {
        const std::size_t units = record->value != nullptr ? svgWStrLen(record->value) : 0;
        auto* text =
            static_cast<char*>(svgArenaAlloc(parser->documentArena, static_cast<std::int64_t>(units) + 1));
        if (text != nullptr) {
            svgWideToBytes(text, record->value != nullptr ? record->value : u"", units);
            text[units] = 0;
        }
        return text;
    };
    // Attributes of the element being read are searched first, from the newest back, so that they
    // override declarations further out. Codes and values are parallel arrays; entry[1] must be
    // set before the value at the same index may be used as a pointer.
    for (std::uint32_t i = parser->pendingCodes.length; i-- > 0;) {
        const auto* entry = static_cast<const std::uint8_t*>(svgArrayAt(&parser->pendingCodes, i));
        if (entry[0] != kSvgForeignKind || entry[1] == 0) continue;
        const auto* record = reinterpret_cast<const SvgForeignValue*>(
            *static_cast<const SvgSlot*>(svgArrayAt(&parser->pendingValues, i)));
        if (matches(record)) return copy(record);
    }
    // Climbs from the target towards the root, so the nearest binding wins, and stops below the
    // document node.
    for (SvgNode* n = parser->target; n != nullptr && n->kind != kSvgDocumentKind; n = n->parent) {
        const std::uint32_t count = svgNodeExtraCount(n);
        const std::uint8_t* codes = svgNodeExtraCodes(n);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (codes[i] != kSvgForeignKind || !svgNodeSlotIsPointer(n, &n->extra[i])) continue;
            const auto* record = reinterpret_cast<const SvgForeignValue*>(n->extra[i]);
            if (matches(record)) return copy(record);
        }
    }
    // An unbound prefix is not an error: the record is kept with a null namespace text.
    return nullptr;
}

// Returns the magnitude and reports the sign apart, which lets callers combine the number with a
// fraction before negating it.
std::uint32_t lexInteger(const char* text, bool* negative, std::uint32_t* error, const char** end) {
    const char* p = text;
    *negative = false;
    if (*p == '-') {
        *negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    std::uint32_t value = 0;
    // Remembering where the digits start catches a sign with nothing behind it. A dot in place of
    // digits is let through, so that ".5" reaches svgLexNumberAt, which makes its own check for a
    // missing digit.
    const char* digits = p;
    while (isDigit(*p)) {
        const std::uint32_t digit = static_cast<std::uint32_t>(*p - '0');
        // The test comes before the multiplication, so nothing wraps. At 214748364 a following 7
        // still fits and gives 2147483647, while a following 8 exceeds the bound and gives the
        // saturated value. Further digits keep it there.
        value = value > (kSaturated - digit) / 10 ? kSaturated : value * 10 + digit;
        ++p;
    }
    *error = p != digits || *p == '.' ? SVG_ATTR_OK : SVG_ATTR_BAD_VALUE;
    *end = p;
    return value;
}

}  // namespace

// Moves parser->scan to the end of the digits even when it reports an error, so a caller that
// still needs the old position must save it.
std::uint32_t svgLexInteger(const char* text, bool* negative, SvgParser* parser, std::uint32_t* error) {
    return lexInteger(text, negative, error, &parser->scan);
}

// Reads sign, whole part, fraction and exponent into 16.16 fixed point. It uses no parser, so it
// serves callers that have only text. *end may have moved even when the result is an error.
std::uint32_t svgLexNumberAt(const char* text, bool time, SvgFixed* value, const char** end) {
    bool negative = false;
    std::uint32_t error = SVG_ATTR_OK;
    const std::uint32_t integer = lexInteger(text, &negative, &error, end);
    if (error != SVG_ATTR_OK) return error;
    const char* p = *end;
    // Looks back at the last character taken. Together with the fraction loop it refuses "." and
    // "-." while it accepts "5." and ".5".
    bool sawDigit = p > text && isDigit(p[-1]);
    // A signed 16.16 number has room for whole parts up to 32767. Times are exempt because
    // svgLexUnit reads their whole part again from the text.
    if (!time && integer >= 32768) {
        *value = 0;
        return SVG_ATTR_RANGE;
    }
    // Times keep their whole part apart (see svgLexUnit); only the fraction counts here.
    std::uint32_t fixed = integer << 16;
    if (*p == '.') {
        ++p;
        std::uint32_t whole16 = 0, rest = 0;
        for (int k = 0; isDigit(*p); ++p, ++k) {
            sawDigit = true;
            // Digits after the ninth are consumed but add nothing, which also keeps k inside the
            // two tables.
            if (k >= 9) continue;
            const auto digit = static_cast<std::uint32_t>(*p - '0');
            whole16 += digit * kFractionWhole[k];
            // Each digit adds a whole part and a 16-bit remainder, whose carry is added after the
            // loop. For ".5" these are 5 * 6553 = 32765 and 5 * 39322 = 196610; the carry 196610
            // >> 16 is 3, and the sum 32768 is exactly one half.
            rest += digit * kFractionRest[k];
        }
        fixed += whole16 + (rest >> 16);
    }
    if (!sawDigit) return SVG_ATTR_BAD_VALUE;
    // Held in 64 bits so that the negation and the multiplication by ten below cannot overflow.
    std::int64_t number = negative ? -std::int64_t{fixed} : std::int64_t{fixed};
    // An e followed by m or x begins the unit em or ex, so "2em" is not taken for a number with a
    // broken exponent.
    if ((*p == 'e' || *p == 'E') && p[1] != 'm' && p[1] != 'x') {
        bool down = false;
        const std::uint32_t times = lexInteger(p + 1, &down, &error, end);
        if (error != SVG_ATTR_OK) return error;
        p = *end;
        // Stops once the value is gone or has reached the largest number.
        constexpr std::int64_t kLargest = kFixLargest;
        // Moves the decimal point one place per step: "5e-1" goes from 327680 to 32768, which is
        // 0.5. Because of the two early exits, a huge exponent costs only a few steps.
        for (std::uint32_t i = 0; i < times && number != 0; ++i) {
            if (down) {
                number /= 10;
            } else {
                number *= 10;
                if (number >= kLargest || number <= -kLargest) {
                    number = number > 0 ? kLargest : -kLargest;
                    break;
                }
            }
        }
    }
    *value = static_cast<SvgFixed>(static_cast<std::uint32_t>(number));
    *end = p;
    return SVG_ATTR_OK;
}

// With `whole` set, the number must fill the entire token measured at its start, so trailing word
// characters are an error. Without it they are left for svgLexUnit. *value becomes 0 when the
// number is out of range and is untouched on other errors.
std::uint32_t svgLexNumber(SvgParser* parser, const char* text, SvgFixed* value, bool whole) {
    const std::size_t token = whole ? tokenLength(parser, text) : 0;
    SvgFixed number = 0;
    const std::uint32_t result =
        svgLexNumberAt(text, (parser->kind & SVG_VALUE_TIME) != 0, &number, &parser->scan);
    if (result == SVG_ATTR_RANGE) *value = 0;
    if (result != SVG_ATTR_OK) return result;
    if (whole && static_cast<std::size_t>(parser->scan - text) != token) return SVG_ATTR_BAD_VALUE;
    *value = number;
    return SVG_ATTR_OK;
}

// Reads up to three groups separated by colons, with an optional fraction. A null end means that
// the text stops at a zero byte; otherwise nothing at or past end is read. Text after the clock is
// not judged here: fields->stop marks it for the caller.
bool svgLexClockFields(const char* text, const char* end, SvgClockFields* fields) {
    *fields = SvgClockFields{};
    const char* p = text;
    auto more = [&](const char* q) { return end == nullptr ? *q != 0 : q < end; };
    for (;;) {
        // Tested on entry to each round, so a fourth group fails before it could be written past
        // the three that are allowed.
        if (fields->count == 3) return false;
        if (more(p) && (*p == '+' || *p == '-')) ++p;
        if (!more(p) || !isDigit(*p)) return false;
        std::uint64_t value = 0;
        for (; more(p) && isDigit(*p); ++p)
            value = value >= kSaturated ? kSaturated : value * 10 + static_cast<unsigned>(*p - '0');
        fields->groups[fields->count++] = value;
        if (!more(p) || *p != ':') break;
        ++p;
    }
    if (more(p) && *p == '.') {
        ++p;
        fields->fraction = true;
        // Takes exactly three places and treats missing ones as zero, so ".5" gives 500 and
        // ".1234" gives 123. Any digits left over are then skipped.
        for (int k = 0; k < 3; ++k)
            fields->thousandths =
                fields->thousandths * 10 + (more(p) && isDigit(*p) ? static_cast<unsigned>(*p++ - '0') : 0);
        while (more(p) && isDigit(*p)) ++p;
    }
    std::uint64_t seconds = 0;
    // Each group is worth sixty of the next: "1:02:03" goes 1, 62, 3723 seconds. Clamping at every
    // step keeps the later multiplication by 1000 well inside 64 bits.
    for (int k = 0; k < fields->count; ++k)
        seconds = std::min<std::uint64_t>(seconds * 60 + fields->groups[k], kSaturated);
    fields->milliseconds = saturatingAdd(seconds * 1000, fields->thousandths);
    fields->stop = p;
    return true;
}

std::uint32_t svgLexClock(const char* text, SvgParser* parser, std::int32_t* milliseconds) {
    SvgClockFields fields;
    if (!svgLexClockFields(text, nullptr, &fields)) return SVG_ATTR_BAD_VALUE;
    const char* p = fields.stop;
    // Only the end of the value or a blank may follow, so "1:30s" is refused.
    if (!atEnd(parser, p) && !isBlank(*p)) return SVG_ATTR_BAD_VALUE;
    parser->scan = p;
    *milliseconds = static_cast<std::int32_t>(fields.milliseconds);
    return SVG_ATTR_OK;
}

// Expects parser->scan just behind the number that svgLexNumber read from `start`, and that number
// in *value. Times come out as whole milliseconds; lengths stay fixed point, with a unit code in
// the low bits where one applies.
std::uint32_t svgLexUnit(SvgParser* parser, const char* start, SvgFixed* value) {
    const char* p = parser->scan;
    if (parser->kind & SVG_VALUE_TIME) {
        // The first group of a clock value has been read as a plain number, so the text is read
        // again from its start.
        if (*p == ':') {
            std::int32_t clock = 0;
            if (svgLexClock(start, parser, &clock) != SVG_ATTR_OK) return SVG_ATTR_BAD_VALUE;
            *value = clock;
            return SVG_ATTR_OK;
        }
        const std::size_t length = tokenLength(parser, p);
        bool negative = false;
        std::uint32_t error = SVG_ATTR_OK;
        // *value cannot hold large whole parts, so they are read again: "40000s" needs 40000,
        // which is beyond 16.16. This moves parser->scan back to the end of the integer; p keeps
        // the place of the unit.
        const std::uint64_t integer = svgLexInteger(start, &negative, parser, &error);
        const auto raw = static_cast<std::uint32_t>(*value);
        // A negative number is turned positive before its fraction is cut out, since the low bits
        // of a two's complement number are not its fraction. The fraction is then scaled: 0x8000
        // becomes 500 thousandths.
        const std::uint64_t fraction = (negative ? 0u - raw : raw) & 0xFFFF;
        const std::uint64_t thousandths = fraction * 1000 / 65536;
        std::uint64_t ms = 0;
        auto is = [&](const char* unit) {
            return std::strlen(unit) == length && std::memcmp(p, unit, length) == 0;
        };
        // Whole part and fraction are scaled separately: "1.5h" is 3600000 + 500 * 3600 = 5400000.
        // A number without a unit counts as seconds, and a fraction of a millisecond is dropped.
        if (is("h"))
            ms = integer * 3600000 + thousandths * 3600;
        else if (is("min"))
            ms = integer * 60000 + thousandths * 60;
        else if (length == 0 || is("s"))
            ms = integer * 1000 + thousandths;
        else if (is("ms"))
            ms = integer;
        else
            return SVG_ATTR_BAD_VALUE;
        // Clamped before the sign is applied, so the negated result always fits.
        const std::uint32_t clamped = saturatingAdd(ms, 0);
        *value = negative ? -static_cast<std::int32_t>(clamped) : static_cast<std::int32_t>(clamped);
        // Sets the position past the unit again, after the second reading of the integer had moved
        // it back.
        parser->scan = p + length;
        return SVG_ATTR_OK;
    }
    // Bit 0 is given up so that a plain number cannot look like one tagged with a code from
    // kUnits.
    SvgFixed number = *value & ~1;
    if (atEnd(parser, p)) {
        *value = number;
        return SVG_ATTR_OK;
    }
    // The percent code takes the place of the lowest fraction bits, so the number keeps its size
    // but loses a little precision.
    if (*p == '%') {
        *value = (number & ~static_cast<SvgFixed>(kSvgUnitMask)) | static_cast<SvgFixed>(kSvgUnitPercent);
        parser->scan = p + 1;
        return SVG_ATTR_OK;
    }
    if (p[0] == 'p' && p[1] == 'x') {
        *value = number;
        parser->scan = p + 2;
        return SVG_ATTR_OK;
    }
    if (p[0] >= 'a' && p[0] <= 'z' && p[1] >= 'a' && p[1] != parser->terminator) {
        for (const Unit& unit : kUnits) {
            if (unit.name[0] != p[0] || unit.name[1] != p[1]) continue;
            // Absolute units become pixels at the parser's resolution: at 96 per inch, "72pt" is
            // 72 * 96 / 72 = 96. The unit code is still attached afterwards. em and ex depend on
            // the font and are kept as written.
            if (unit.perInch != 0)
                number = svgFixMulDiv(number, SvgFixed{parser->resolution} << 16, unit.perInch);
            *value = (number & ~static_cast<SvgFixed>(kSvgUnitMask)) | unit.code;
            parser->scan = p + 2;
            return SVG_ATTR_OK;
        }
        return SVG_ATTR_BAD_VALUE;
    }
    // A word character directly after the number that forms no known unit makes the value wrong.
    // Anything else, such as a blank or comma, ends the number and is left for the caller.
    if (isTokenChar(*p)) return SVG_ATTR_BAD_VALUE;
    *value = number;
    return SVG_ATTR_OK;
}

bool svgValueAtEnd(const SvgParser* parser, const char* p) {
    return atEnd(parser, p);
}

const char* svgValueEnd(const SvgParser* parser, const char* text) {
    return valueEnd(parser, text);
}

std::size_t svgValueTokenLength(const SvgParser* parser, const char* p) {
    return tokenLength(parser, p);
}

void svgValueSetPointer(SvgParser* parser, SvgSlot* slot, const void* pointer) {
    setPointer(parser, slot, pointer);
}

// Serves both numbers and times, with parser->kind deciding how the lexers read them. The slot is
// written only on success, and text behind the unit is not looked at.
std::uint32_t svgParseNumberValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* p = text;
    while (!atEnd(parser, p) && (static_cast<std::uint8_t>(*p) <= 0x20 || *p == ',')) ++p;
    SvgFixed value = 0;
    std::uint32_t result = svgLexNumber(parser, p, &value, false);
    if (result == SVG_ATTR_OK) result = svgLexUnit(parser, p, &value);
    if (result == SVG_ATTR_OK) *slot = word(static_cast<std::uint32_t>(value));
    return result;
}

// Leaves the keyword's own code in the slot, except for none and inherit, which get their final
// values at once. The mapping to stored numbers happens later in keywordAfter, so list items,
// which do not pass through it, keep raw codes.
std::uint32_t svgParseKeywordValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* p = text;
    while (!atEnd(parser, p) && isBlank(*p)) ++p;
    const std::size_t length = tokenLength(parser, p);
    const std::uint8_t keyword =
        length == 0 ? SVG_NO_KEYWORD : svgKeywordLookup(parser->vocabulary, p, length, SvgKeywordKind::Value);
    if (keyword == SVG_NO_KEYWORD) {
        // Puts the position back to the start so that a refused word does not look partly read.
        parser->scan = text;
        return SVG_ATTR_BAD_VALUE;
    }
    *slot = word(keyword == kValueNone      ? SVG_VALUE_NONE
                 : keyword == kValueInherit ? SVG_VALUE_INHERIT
                                            : keyword);
    parser->scan = p + length;
    return SVG_ATTR_OK;
}

// Reads three forms, chosen by parser->kind: strings split at commas, numbers with units, or
// keywords. The result is an array owned through the slot; on failure everything built so far is
// freed and the slot is left alone.
std::uint32_t svgParseListValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    SvgArena* arena = parser->documentArena;
    const char* end = valueEnd(parser, text);
    if (parser->kind & SVG_VALUE_STRING_LIST) {
        SvgArray* list = svgArrayCreate(arena, sizeof(SvgChar*), 0);
        if (list == nullptr) return SVG_ATTR_NO_MEMORY;
        for (const char* p = text;;) {
            // Only commas split strings, so blanks stay part of an item. Two commas in a row give
            // a null entry, which keeps the later items at their positions.
            const char* q = p;
            while (q < end && *q != ',') ++q;
            SvgChar* item = nullptr;
            if (q > p && (item = svgDecodeValueText(arena, p, static_cast<std::size_t>(q - p))) == nullptr) {
                freeStringList(arena, list);
                return SVG_ATTR_BAD_TEXT;
            }
            if (svgArrayAppend(list, &item) == SVG_NO_INDEX) {
                // The new string is not in the list yet, so freeing the list alone would leak it.
                svgArenaFree(arena, item);
                freeStringList(arena, list);
                return SVG_ATTR_NO_MEMORY;
            }
            if (q == end) break;
            p = q + 1;
        }
        parser->scan = end;
        setPointer(parser, slot, list);
        return SVG_ATTR_OK;
    }
    const bool keywords = !(parser->kind & SVG_VALUE_NUMBER_LIST);
    const bool marks = (parser->kind & SVG_VALUE_SPLINE_MARK) != 0;
    auto separator = [&](char c) { return c == parser->listSeparator || c == ','; };
    const char* p = text;
    while (p < end && isBlank(*p)) ++p;
    if (p == end) return SVG_ATTR_BAD_VALUE;
    // Items gather in a local buffer; the array is made once at the end, at its size.
    constexpr std::uint32_t kLocal = 64;
    std::uint32_t local[kLocal];
    std::uint32_t count = 0;
    SvgArray* list = nullptr;
    std::uint32_t result = SVG_ATTR_OK;
    // Fills the local buffer first. The 65th entry creates an array with room for 128, copies the
    // 64 gathered ones and is appended after them; from then on entries go straight to the array.
    auto add = [&](std::uint32_t entry) {
        if (count < kLocal && list == nullptr) {
            local[count++] = entry;
            return true;
        }
        if (list == nullptr) {
            list = svgArrayCreate(arena, 4, 0);
            if (list == nullptr || !svgArrayReserve(list, 2 * kLocal)) return false;
            std::memcpy(list->data, local, sizeof local);
            // The copy bypasses svgArrayAppend, so the length must be set by hand, or the next
            // append would not follow the copied entries.
            list->length = count;
        }
        return svgArrayAppend(list, &entry) != SVG_NO_INDEX;
    };
    // True while no item has been read since the start or the last separator. With marks, "1,,2"
    // stores 1, an empty entry and 2, and "1," stores 1 and an empty entry. Without marks,
    // repeated separators count as one.
    bool expectItem = true;
    while (result == SVG_ATTR_OK) {
        while (p < end && isBlank(*p)) ++p;
        if (p == end) {
            if (marks && expectItem && count != 0 && !add(kEmptyEntry)) result = SVG_ATTR_NO_MEMORY;
            break;
        }
        if (separator(*p)) {
            if (marks && expectItem && !add(kEmptyEntry)) result = SVG_ATTR_NO_MEMORY;
            expectItem = true;
            ++p;
            continue;
        }
        SvgSlot item = 0;
        if (keywords) {
            result = svgParseKeywordValue(parser, p, &item);
        } else {
            SvgFixed number = 0;
            result = svgLexNumber(parser, p, &number, false);
            if (result == SVG_ATTR_OK) result = svgLexUnit(parser, p, &number);
            item = word(static_cast<std::uint32_t>(number));
        }
        if (result != SVG_ATTR_OK) break;
        // A reader that reports success without advancing would keep this loop running forever.
        if (parser->scan == p) {
            result = SVG_ATTR_BAD_VALUE;
            break;
        }
        p = parser->scan;
        if (!add(valueWordOf(item))) result = SVG_ATTR_NO_MEMORY;
        expectItem = false;
    }
    // The usual case of at most 64 entries, allocated once at its exact size. Text made only of
    // separators, without marks, arrives here with count 0 and yields an empty array, not an
    // error.
    if (result == SVG_ATTR_OK && list == nullptr) {
        list = svgArrayCreate(arena, 4, count);
        if (list == nullptr)
            result = SVG_ATTR_NO_MEMORY;
        else if (count != 0)
            std::memcpy(list->data, local, std::size_t{count} * 4);
    }
    if (result != SVG_ATTR_OK) {
        svgArrayDestroy(list);
        return result;
    }
    parser->scan = end;
    setPointer(parser, slot, list);
    return SVG_ATTR_OK;
}

std::uint32_t svgParseStringValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* end = valueEnd(parser, text);
    SvgChar* string = svgDecodeValueText(parser->documentArena, text, static_cast<std::size_t>(end - text));
    // The decoder returns null both when memory runs out and when the text is malformed; the state
    // of the arena tells the two apart.
    if (string == nullptr)
        return svgArenaFailed(parser->documentArena) ? SVG_ATTR_NO_MEMORY : SVG_ATTR_BAD_TEXT;
    parser->scan = end;
    setPointer(parser, slot, string);
    return SVG_ATTR_OK;
}

// Keeps an attribute outside the vocabulary as a record of name, value and, for a prefixed name,
// the URI of its namespace. The record owns all three texts.
std::uint32_t svgParseForeignValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    SvgArena* arena = parser->documentArena;
    // The zeroed record leaves the namespace text null until one is found, so the shared cleanup
    // below never sees an unset pointer.
    auto* record = static_cast<SvgForeignValue*>(svgArenaCalloc(arena, sizeof(SvgForeignValue)));
    if (record == nullptr) return SVG_ATTR_NO_MEMORY;
    const char* end = valueEnd(parser, text);
    record->value = svgDecodeValueText(arena, text, static_cast<std::size_t>(end - text));
    record->name = static_cast<char*>(svgArenaAlloc(arena, std::int64_t{parser->foreignLength} + 1));
    if (record->name != nullptr) {
        // No recorded name (only a caller outside the scanner gives none): an empty one.
        if (parser->foreignLength != 0) std::memcpy(record->name, parser->foreignName, parser->foreignLength);
        record->name[parser->foreignLength] = 0;
        const char* colon = static_cast<const char*>(std::memchr(record->name, ':', parser->foreignLength));
        // Only the part before the colon is looked up: for "a:b" the search is for "xmlns:a".
        if (colon != nullptr) record->namespaceText = namespaceOf(parser, record->name, colon - record->name);
    }
    if (record->value == nullptr || record->name == nullptr) {
        const bool memory = svgArenaFailed(arena) != 0;
        svgArenaFree(arena, record->value);
        svgArenaFree(arena, record->name);
        svgArenaFree(arena, record->namespaceText);
        svgArenaFree(arena, record);
        return memory ? SVG_ATTR_NO_MEMORY : SVG_ATTR_BAD_TEXT;
    }
    parser->scan = end;
    setPointer(parser, slot, record);
    return SVG_ATTR_OK;
}

// Handler, audio and video take free text as their type, and other elements take a keyword. The
// first form is a pointer and the second an immediate, so parser->pointer must be consulted before
// the slot is used.
std::uint32_t svgParseTypeValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const std::uint8_t kind = parser->target != nullptr ? parser->target->kind : 0;
    if (kind == kElementHandler || kind == kElementAudio || kind == kElementVideo)
        return svgParseStringValue(parser, text, slot);
    return svgParseKeywordValue(parser, text, slot);
}

std::uint32_t svgParseIdValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    SvgNode* node = parser->target;
    if (node == nullptr) return SVG_ATTR_BAD_VALUE;
    const char* p = text;
    while (!atEnd(parser, p) && isBlank(*p)) ++p;
    const char* start = p;
    const char* end = valueEnd(parser, p);
    // end - 1 is the last character of the value, so the call needs at least one; an empty rest is
    // refused by the check that follows.
    if (start < end) svgSkipNameChars(p, end - 1);
    if (p == start) return SVG_ATTR_BAD_VALUE;
    SvgId id{};
    bool existed = false;
    if (!svgIdIntern(node->document, 0, start, static_cast<std::size_t>(p - start), node, &id, &existed))
        return SVG_ATTR_NO_MEMORY;
    // The flag marks a node whose id already belongs to another node. It is cleared in the other
    // case, so a node given a new, unique id loses an old mark.
    node->flags = existed && svgIdLookup(node->document, id) != node ? node->flags | kNodeSharedId
                                                                     : node->flags & ~kNodeSharedId;
    *slot = svgIdToSlot(id);
    parser->scan = p;
    return SVG_ATTR_OK;
}

// The limit counts 16-bit units, and 0 means no limit. A null text gives an empty string, so null
// is returned only when the allocation fails.
SvgChar* svgDupText16(SvgArena* arena, const SvgChar* text, std::size_t limit) {
    std::size_t units = text != nullptr ? svgWStrLen(text) : 0;
    if (limit != 0 && units > limit) units = limit;
    auto* copy = static_cast<SvgChar*>(svgArenaAlloc(arena, static_cast<std::int64_t>(units + 1) * 2));
    if (copy == nullptr) return nullptr;
    if (units != 0) std::memcpy(copy, text, units * 2);
    copy[units] = 0;
    return copy;
}

// Widens byte by byte without decoding UTF-8, unlike svgDecodeValueText, so it suits plain ASCII
// text.
SvgChar* svgWidenText(SvgArena* arena, const char* text) {
    const std::size_t length = svgStrLen(text);
    auto* wide = static_cast<SvgChar*>(svgArenaAlloc(arena, static_cast<std::int64_t>(length + 1) * 2));
    if (wide == nullptr) return nullptr;
    svgBytesToWide(wide, text, length);
    wide[length] = 0;
    return wide;
}

SvgChar* svgDecodeValueText(SvgArena* arena, const char* bytes, std::size_t length) {
    // One unit per byte is enough: UTF-8 never needs fewer bytes than UTF-16 needs units, as even
    // a surrogate pair comes from four bytes.
    auto* wide = static_cast<SvgChar*>(svgArenaAlloc(arena, static_cast<std::int64_t>(length + 1) * 2));
    if (wide == nullptr) return nullptr;
    const std::int64_t units = svgUtf8ToWide(wide, bytes, length, length);
    if (units < 0) {
        svgArenaFree(arena, wide);
        return nullptr;
    }
    wide[units] = 0;
    return wide;
}

// Narrows a kind that depends on the element: x on text is a list of numbers, on a rect a single
// number. Parsing and releasing both call this, so a value must be released with the element kind
// it was parsed with, or it would be freed as the wrong type.
std::uint32_t svgAdjustValueKind(std::uint8_t code, std::uint8_t elementKind) {
    // An unknown code accepts no kind at all, so any non-empty value for it is refused.
    if (code >= kSvgAttributeCount) return 0;
    std::uint32_t kind = kSvgAttributeKinds[code];
    if (!(kind & SVG_VALUE_BY_ELEMENT)) return kind;
    switch (code) {
        case kAttrDx:
        case kAttrDy:
        case kAttrX:
        case kAttrY:
            return elementKind == kElementText || elementKind == kElementTspan
                       ? kind & ~SVG_VALUE_NUMBER
                       : kind & ~SVG_VALUE_NUMBER_LIST;
        case kAttrRotate:
            // A list of angles on text and tspan, a number or auto on animateMotion.
            if (elementKind == kElementText || elementKind == kElementTspan)
                return kind & ~(SVG_VALUE_NUMBER | SVG_VALUE_KEYWORD);
            return elementKind == 16 ? kind & ~SVG_VALUE_NUMBER_LIST
                                     : kind & ~(SVG_VALUE_KEYWORD | SVG_VALUE_NUMBER_LIST);
        default:
            return kind;
    }
}

std::uint32_t svgInitialValue(std::uint8_t code, std::uint8_t elementKind) {
    if (code >= kSvgAttributeCount) return 0;
    // On timed elements fill says what remains after the end, not a colour, so the paint default
    // in the table does not apply.
    if (code == kAttrFill && isTimed(elementKind)) return kValueRemove;
    return kSvgAttributeInitial[code];
}

std::uint32_t svgParseValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const std::uint8_t code = parser->code;
    const std::uint8_t elementKind = parser->target != nullptr ? parser->target->kind : 0;
    const std::uint32_t initial = svgInitialValue(code, elementKind);
    std::uint32_t kind = svgAdjustValueKind(code, elementKind);
    parser->kind = kind;
    parser->listSeparator = ',';
    // On entry the flag still describes the old content of the slot, so it must be read before
    // anything is parsed. A stale flag would free a word as if it were a pointer.
    if (parser->pointer) svgReleaseValue(parser->documentArena, elementKind, code, slot, true);
    parser->pointer = 0;
    // An empty condition is a test that fails; any other empty value is no value.
    const bool emptyCondition = (kind & SVG_VALUE_CONDITION) && text != nullptr && atEnd(parser, text);
    if (!emptyCondition && (text == nullptr || atEnd(parser, text) || (kind & SVG_VALUE_IGNORED))) {
        *slot = initial;
        return SVG_ATTR_OK;
    }
    std::uint32_t result = SVG_ATTR_BAD_VALUE;
    bool byKeyword = false;
    if (kind & SVG_VALUE_ID) {
        result = svgParseIdValue(parser, text, slot);
    } else {
        // Tries each parser whose kind the attribute accepts until one succeeds. A failed attempt
        // passes the same text on to the next, and the last error is what the caller sees. Running
        // out of memory ends the search at once.
        for (std::size_t i = 0; i < kSvgValueParserSlots && parser->valueParsers[i].parse != nullptr; ++i) {
            const SvgValueParserEntry& entry = parser->valueParsers[i];
            if (!(entry.kind & kind)) continue;
            result = entry.parse(parser, text, slot);
            // Depends on position: the first four entries must remain keyword, number, time and
            // keyword set, as svgInstallValueParsers lists them. Placing another kind among them
            // would send its result through the wrong follow-up.
            if (i < 4) {
                if (result == SVG_ATTR_OK) {
                    if (entry.kind == SVG_VALUE_KEYWORD) {
                        result = keywordAfter(parser, slot);
                        // On anything but a timed element, fill's keywords are none and inherit;
                        // another word is read as a paint.
                        if (result == SVG_ATTR_OK && code == kAttrFill && !isTimed(elementKind) &&
                            valueWordOf(*slot) != SVG_VALUE_NONE && valueWordOf(*slot) != SVG_VALUE_INHERIT)
                            result = SVG_ATTR_BAD_VALUE;
                        byKeyword = result == SVG_ATTR_OK;
                    } else if (entry.kind != SVG_VALUE_KEYWORD_SET) {
                        result = numberAfter(parser, slot);
                    }
                }
                if (result == SVG_ATTR_OK) break;
                if (result == SVG_ATTR_NO_MEMORY) break;
                if (entry.kind == SVG_VALUE_KEYWORD) kind &= ~SVG_VALUE_KEYWORD;
                continue;
            }
            if (result == SVG_ATTR_OK || result == SVG_ATTR_NO_MEMORY) break;
        }
    }
    // Keywords are exempt because their stored numbers are codes and not measures, as with
    // width="auto". Pointers are exempt because the slot holds an address.
    if (result == SVG_ATTR_OK && !byKeyword && !parser->pointer) {
        const auto value = static_cast<std::int32_t>(valueWordOf(*slot));
        if ((code == kAttrHeight || code == kAttrWidth || code == kAttrRx || code == kAttrRy) && value < 0)
            result = SVG_ATTR_BAD_VALUE;
        if (code == kAttrDur && value == 0) result = SVG_ATTR_BAD_VALUE;
    }
    if (result == SVG_ATTR_OK && code == kAttrViewBox) {
        // Four numbers are required, and entries 2 and 3, the width and height, must not be
        // negative. Zero is accepted.
        const auto* list = parser->pointer ? reinterpret_cast<const SvgArray*>(*slot) : nullptr;
        if (list == nullptr || list->length != 4) {
            result = SVG_ATTR_BAD_VALUE;
        } else {
            std::int32_t size[2];
            std::memcpy(size, svgArrayAt(list, 2), sizeof size);
            if (size[0] < 0 || size[1] < 0) result = SVG_ATTR_BAD_VALUE;
        }
    }
    // Whatever failed, the slot ends up with the initial value and no pointer, so it can be used
    // even if the caller ignores the error.
    if (result != SVG_ATTR_OK) {
        if (parser->pointer) svgReleaseValue(parser->documentArena, elementKind, code, slot, true);
        parser->pointer = 0;
        *slot = initial;
        return result;
    }
    // Reached only for a value that was really read. Empty and ignored values returned earlier
    // with the initial value and without this mark.
    if (parser->target != nullptr) svgNodeMarkSet(parser->target, slot);
    return SVG_ATTR_OK;
}

// Picks the way to free from the kind mask, not from the value. The mask may hold several kinds,
// so the order of the tests decides. The slot is cleared in every case, which makes a second
// release harmless.
void svgReleaseValue(SvgArena* arena, std::uint8_t elementKind, std::uint8_t code, SvgSlot* slot,
                     bool pointer) {
    if (pointer && *slot != 0) {
        const std::uint32_t kind = svgAdjustValueKind(code, elementKind);
        void* held = reinterpret_cast<void*>(*slot);
        if (kind & SVG_VALUE_STRING_LIST) {
            freeStringList(arena, static_cast<SvgArray*>(held));
        } else if (kind & (SVG_VALUE_NUMBER_LIST | SVG_VALUE_KEYWORD_SET | SVG_VALUE_KEY_LIST |
                           SVG_VALUE_FONT_FAMILY)) {
            svgArrayDestroy(static_cast<SvgArray*>(held));
        } else if (kind & SVG_VALUE_FOREIGN) {
            auto* record = static_cast<SvgForeignValue*>(held);
            svgArenaFree(arena, record->value);
            svgArenaFree(arena, record->name);
            svgArenaFree(arena, record->namespaceText);
            svgArenaFree(arena, record);
        } else if (kind & (SVG_VALUE_STRING | SVG_VALUE_TEXT | SVG_VALUE_TYPE)) {
            svgArenaFree(arena, held);
        } else if (kind & SVG_VALUE_TRANSFORM) {
            svgMatrixFree(arena, static_cast<SvgMatrix*>(held));
        } else {
            // The features' own kinds, in the order their bits are checked.
            for (const std::uint32_t feature : kFeatureReleaseOrder) {
                if (!(kind & feature)) continue;
                // The tables are indexed by bit position, so the single bit is turned into its
                // number. The release gets the full mask, from which it can tell which kinds the
                // attribute accepts.
                if (const SvgValueRelease release = gValueKinds.release[std::countr_zero(feature)])
                    release(arena, kind, held);
                break;
            }
        }
    }
    *slot = 0;
}

void svgInstallValueParsers(SvgParser* parser) {
    // The order in which a value is tried against the kinds its attribute accepts; a null
    // parser is a feature's kind, taken from the registered ones. The first four are read with
    // the checks that follow a keyword or a number (svgParseValue).
    const SvgValueParserEntry order[] = {
        {SVG_VALUE_KEYWORD, svgParseKeywordValue},
        {SVG_VALUE_NUMBER, svgParseNumberValue},
        {SVG_VALUE_TIME, svgParseNumberValue},
        {SVG_VALUE_KEYWORD_SET, parseKeywordSetValue},
        {SVG_VALUE_PAINT, nullptr},
        {SVG_VALUE_TRANSFORM, nullptr},
        {SVG_VALUE_PATH, nullptr},
        {SVG_VALUE_STRING, svgParseStringValue},
        {SVG_VALUE_IRI, nullptr},
        {SVG_VALUE_NUMBER_LIST, svgParseListValue},
        {SVG_VALUE_STRING_LIST, svgParseListValue},
        {SVG_VALUE_STYLE, svgParseStyle},
        {SVG_VALUE_TIMING, nullptr},
        {SVG_VALUE_ANIMATION, nullptr},
        {SVG_VALUE_KEY_LIST, nullptr},
        {SVG_VALUE_ATTRIBUTE_NAME, nullptr},
        {SVG_VALUE_FONT_FAMILY, svgParseFontFamilyValue},
        {SVG_VALUE_CONDITION, svgParseConditionValue},
        {SVG_VALUE_TYPE, svgParseTypeValue},
        {SVG_VALUE_NAVIGATION, nullptr},
        {SVG_VALUE_HANDLER, nullptr},
        {SVG_VALUE_EVENT, nullptr},
        {SVG_VALUE_FOREIGN, svgParseForeignValue},
    };
    // Strictly less, so that at least one zeroed entry remains to end the loop in svgParseValue,
    // even when every feature is registered.
    static_assert(std::size(order) < kSvgValueParserSlots);
    std::memset(parser->valueParsers, 0, sizeof parser->valueParsers);
    std::size_t count = 0;
    for (const SvgValueParserEntry& entry : order) {
        // A kind no feature has registered is left out and the table closes up. The first four
        // entries bring their own parsers, so closing up never shifts them.
        const SvgValueParser parse =
            entry.parse != nullptr ? entry.parse : gValueKinds.parse[std::countr_zero(entry.kind)];
        if (parse != nullptr) parser->valueParsers[count++] = SvgValueParserEntry{entry.kind, parse};
    }
}

// Refuses a mask that is not exactly one bit, a kind the builder handles itself, a missing parser
// and a second registration, leaving the table unchanged. The release may be null. svgReleaseValue
// calls it only for kinds in kFeatureReleaseOrder, so a new kind that stores pointers needs a
// place there too.
bool svgValueKindAdd(SvgValueKinds* kinds, std::uint32_t kind, SvgValueParser parse,
                     SvgValueRelease release) {
    if (!std::has_single_bit(kind) || (kind & kBuilderKinds) || parse == nullptr) return false;
    const int bit = std::countr_zero(kind);
    if (kinds->parse[bit] != nullptr) return false;
    kinds->parse[bit] = parse;
    kinds->release[bit] = release;
    return true;
}

// Copies the table, so the caller's may go away afterwards. Parsers set up earlier keep the
// entries they copied and do not see the change.
void svgValueKindsInstall(const SvgValueKinds* kinds) {
    gValueKinds = *kinds;
}

}  // namespace kel::svg
