/*
 * Decides, while an element's attributes are read, whether its conditions hold, and turns
 * font-family lists into arrays of 32-bit entries. The condition parser picks a test by the
 * parser's current attribute code, runs it over the tokens of the value, stores 1 or 0 in the slot
 * and flags the target element on 0. The font parser cuts its value at commas and passes each
 * trimmed name to svgAddFontFamily, which interns names that are not generic in the document's
 * name table. Both move parser->scan to the end of the value only when they succeed.
 */
#include "SvgCondition.h"

#include <cstring>

#include "SvgContainers.h"
#include "SvgContext.h"
#include "SvgKeywords.h"
#include "SvgParser.h"
#include "SvgString.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

// Names that follow the feature prefix and are reported as supported whatever the context says.
// The two video features are left out because they depend on the context's capability bits.
constexpr const char* kAlwaysClaimed[] = {
    "CoreAttribute",
    "BasicStructure",
    "BasicPaintAttribute",
    "BasicGraphicsAttribute",
    "Hyperlinking",
    "XlinkAttribute",
    "ConditionalProcessing",
    "Shape",
    "Image",
    "BasicText",
    "BasicFont",
    "Animation",
    "Extensibility",
    "TinyInteractivity",
    "TinyBase",
    "SVGDOM",
};
constexpr const char* kFormats[] = {"font(image/svg+xml)", "image/png", "image/jpeg", "image/svg+xml"};

// The length test comes first because text is a slice of a longer value with no terminator of its
// own. It also stops "Shape" from matching a longer token such as "Shapes".
bool sameNoCase(const char* text, std::size_t length, const char* name) {
    return std::strlen(name) == length && svgStrNCaseCompare(text, name, length) == 0;
}

// Calls test(token, length) on each blank-separated token; true when there is at least one
// and every one passes.
template <typename Test>
bool everyToken(const SvgParser* parser, const char* text, Test&& test) {
    // Stays false for an empty or all-blank value, so such a condition counts as failed.
    bool any = false;
    for (const char* p = text;;) {
        while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
        if (svgValueAtEnd(parser, p)) break;
        const char* start = p;
        while (!svgValueAtEnd(parser, p) && !svgIsBlank(*p)) ++p;
        if (!test(start, static_cast<std::size_t>(p - start))) return false;
        any = true;
    }
    return any;
}

// The cast matters where char is signed: bytes of multi-byte characters would otherwise be
// negative and fail the comparison with 0x80.
bool isLanguageChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '#' || c == '+' || static_cast<std::uint8_t>(c) >= 0x80;
}

}  // namespace

// The prefix is 35 characters, so a token ending in "#Shape" has length 40 and leaves 5 characters
// to compare. A token that is only the prefix is refused. A null context counts as having no video
// capabilities.
bool svgFeatureSupported(const SvgContext* context, const char* text, std::size_t length) {
    constexpr std::size_t prefix = sizeof kSvgFeaturePrefix - 1;
    if (length <= prefix || svgStrNCaseCompare(text, kSvgFeaturePrefix, prefix) != 0) return false;
    const char* name = text + prefix;
    const std::size_t rest = length - prefix;
    const std::uint8_t video = context != nullptr ? context->videoCapabilities : 0;
    if (sameNoCase(name, rest, "TransformedVideo")) return (video & 1) != 0;
    if (sameNoCase(name, rest, "ComposedVideo")) return (video & 2) != 0;
    for (const char* claimed : kAlwaysClaimed)
        if (sameNoCase(name, rest, claimed)) return true;
    return false;
}

bool svgFormatSupported(std::size_t length, const char* text) {
    for (const char* format : kFormats)
        if (sameNoCase(text, length, format)) return true;
    return false;
}

std::uint32_t svgParseConditionValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const SvgContext* context = parser->document != nullptr ? parser->document->context : nullptr;
    bool result = false;
    switch (parser->code) {
        // Every listed feature has to be supported; the first one that is not ends the scan with a
        // false result.
        case kSvgAttrRequiredFeatures:
            result = everyToken(parser, text, [&](const char* token, std::size_t length) {
                return svgFeatureSupported(context, token, length);
            });
            break;
        case kSvgAttrRequiredFormats:
            result = everyToken(parser, text, [&](const char* token, std::size_t length) {
                return svgFormatSupported(length, token);
            });
            break;
        // No extension is supported, so the attribute fails whatever it lists.
        case kSvgAttrRequiredExtensions:
            result = false;
            break;
        // One matching language is enough, unlike the features and formats, where all must pass.
        // The loop still goes on after a match, so a malformed item later in the list rejects the
        // whole value.
        case kSvgAttrSystemLanguage: {
            char user[17] = {};
            std::size_t userLength = 0;
            if (context != nullptr) userLength = svgWideToBytes(user, context->language, 16);
            // The buffer has 17 bytes, so index 16 is always free for the terminator even when the
            // conversion fills all 16.
            user[userLength < 16 ? userLength : 16] = 0;
            userLength = std::strlen(user);
            const char* p = text;
            for (;;) {
                while (!svgValueAtEnd(parser, p) && (svgIsBlank(*p) || *p == ',')) ++p;
                if (svgValueAtEnd(parser, p)) break;
                const char* start = p;
                while (!svgValueAtEnd(parser, p) && isLanguageChar(*p)) ++p;
                const std::size_t length = static_cast<std::size_t>(p - start);
                // Length 0 means the item starts with a character that no language tag may hold;
                // returning here also keeps the loop from standing still.
                if (length == 0 || length > 16) return SVG_ATTR_BAD_VALUE;
                while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
                // Only a comma may separate items: "en, fr" is accepted and "en fr" is a bad
                // value.
                if (!svgValueAtEnd(parser, p) && *p != ',') return SVG_ATTR_BAD_VALUE;
                // The user's language must equal the item or be a prefix of it that ends at a
                // hyphen. With user "en", the items "en" and "en-US" match but "eng" does not;
                // with user "en-US", the item "en" is too short to match.
                if (userLength != 0 && length >= userLength && std::memcmp(start, user, userLength) == 0 &&
                    (length == userLength || start[userLength] == '-'))
                    result = true;
            }
            break;
        }
        default:
            return SVG_ATTR_BAD_VALUE;
    }
    parser->scan = svgValueEnd(parser, text);
    *slot = result ? 1 : 0;
    if (!result && parser->target != nullptr) parser->target->flags |= kNodeFailedCondition;
    return SVG_ATTR_OK;
}

// The position in kGeneric is the code stored in the entry, so the order must agree with the
// header: "sans-serif" gives 0xFFFF0001. A name with handle 5 gives 0x00050006. The low half 6
// lies outside the generic codes 0 to 4, so even handle 0xFFFF cannot be taken for a generic
// family.
std::uint32_t svgAddFontFamily(SvgParser* parser, const char* text, std::size_t length, SvgArray* array) {
    static constexpr const char* kGeneric[] = {"serif", "sans-serif", "cursive", "fantasy", "monospace"};
    std::uint32_t entry = 0;
    bool generic = false;
    for (std::uint32_t code = 0; code < 5 && !generic; ++code) {
        if (sameNoCase(text, length, kGeneric[code])) {
            entry = kFontFamilyGeneric | code;
            generic = true;
        }
    }
    if (!generic) {
        SvgDocument* document = parser->document;
        if (document == nullptr) return SVG_ATTR_BAD_VALUE;
        const std::uint32_t handle = svgStringTableIntern(&document->names, text, length, nullptr, nullptr);
        // Tested before the range check because SVG_NO_INDEX is itself above 0xFFFF and would be
        // reported as a range error. Larger handles are refused since the shift by 16 would drop
        // their upper bits.
        if (handle == SVG_NO_INDEX) return SVG_ATTR_NO_MEMORY;
        if (handle > 0xFFFF) return SVG_ATTR_RANGE;
        entry = (handle << 16) | kFontFamilyNamed;
    }
    return svgArrayAppend(array, &entry) == SVG_NO_INDEX ? SVG_ATTR_NO_MEMORY : SVG_ATTR_OK;
}

// A value such as 'Times, New', serif gives two entries, because the comma inside the quotes does
// not split. Items that are empty after trimming are skipped, so a value of only commas succeeds
// with an empty array.
std::uint32_t svgParseFontFamilyValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    SvgArray* array = svgArrayCreate(parser->documentArena, 4, 0);
    if (array == nullptr) return SVG_ATTR_NO_MEMORY;
    const char* end = svgValueEnd(parser, text);
    for (const char* p = text; p < end;) {
        while (p < end && svgIsBlank(*p)) ++p;
        // The item runs to a comma outside quotes.
        const char* start = p;
        // Holds the quote character that is open, or 0. Only the same character closes it, so an
        // apostrophe inside double quotes is plain text; an unclosed quote takes in the rest of
        // the value.
        char quote = 0;
        while (p < end && (quote != 0 || *p != ',')) {
            if (quote == 0 && (*p == '\'' || *p == '"'))
                quote = *p;
            else if (*p == quote)
                quote = 0;
            ++p;
        }
        const char* last = p;
        if (p < end) ++p;  // the comma
        while (start < last && (*start == '\'' || *start == '"')) ++start;
        while (last > start &&
               (svgIsBlank(last[-1]) || last[-1] == '\'' || last[-1] == '"' || last[-1] == ';'))
            --last;
        // Needed for more than tidiness: the string table reads length 0 as "measure the
        // terminated text" and would intern the rest of the value.
        if (last == start) continue;
        const std::uint32_t result =
            svgAddFontFamily(parser, start, static_cast<std::size_t>(last - start), array);
        // The array is not yet in the slot, so it has to be freed here. Names already interned
        // stay in the document's table.
        if (result != SVG_ATTR_OK) {
            svgArrayDestroy(array);
            return result;
        }
    }
    parser->scan = end;
    svgValueSetPointer(parser, slot, array);
    return SVG_ATTR_OK;
}

}  // namespace kel::svg
