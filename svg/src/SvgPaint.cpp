/*
 * Turns the text of paint, IRI and navigation attributes into 64-bit slot values and looks after
 * the records that IRI values need. The three parsers are registered as value kinds; each writes
 * its slot and moves parser->scan when it succeeds. Local references share one path: the text is
 * split by readReference and interned in namespace 0 without a node, so the element may turn up
 * later and is looked up on use. Paint and navigation values fit in the slot itself, while an IRI
 * is an allocated SvgIriValue whose kind decides what its pointers mean and how they are released.
 * Work on external pictures goes through the installed gSources table, which has to be in place
 * before resource records are handled.
 */
#include "SvgPaint.h"
#include "SvgKeywords.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgCharClass.h"
#include "SvgParser.h"
#include "SvgPathData.h"
#include "SvgPicture.h"
#include "SvgString.h"
#include "SvgStrokeFont.h"
#include "SvgSurface.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

// The picture sources above the drawing core (SvgPictureSources), set once at start-up.
SvgPictureSources gSources{};

// The value is either 0xRRGGBB or one of the kPaintValue constants, so words such as "none" and
// "inherit" go through the same lookup as real colours.
struct ColourName {
    const char* name;
    std::uint32_t value;
};
// SVG Tiny's sixteen colour keywords and the special words.
constexpr ColourName kColours[] = {
    {"inherit", kPaintValueInherit},
    {"none", kPaintValueNone},
    {"black", 0x000000},
    {"blue", 0x0000FF},
    {"white", 0xFFFFFF},
    {"silver", 0xC0C0C0},
    {"maroon", 0x800000},
    {"red", 0xFF0000},
    {"green", 0x008000},
    {"purple", 0x800080},
    {"fuchsia", 0xFF00FF},
    {"lime", 0x00FF00},
    {"olive", 0x808000},
    {"yellow", 0xFFFF00},
    {"navy", 0x000080},
    {"teal", 0x008080},
    {"aqua", 0x00FFFF},
    {"gray", 0x808080},
    {"grey", 0x808080},
    {"currentcolor", kPaintValueCurrent},
};

// Characters an IRI may hold; bytes above 127 are judged by their low seven bits.
bool iriChar(char c) {
    // With the top bit masked off, 0xA0 counts as a space and is refused, while 0xC3 counts as "C"
    // and is accepted.
    const auto u = static_cast<std::uint8_t>(c) & 0x7F;
    if (u <= 0x20 || u == 0x7F) return false;
    return std::strchr("\"<>[]^`{|}", u) == nullptr;
}

bool isKeywordChar(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    // Bytes from 0x80 up are accepted before the table is read, so the class table is indexed only
    // with values below 0x80.
    return u >= 0x80 || (svgCharClass[u][1] & kClassKeyword);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A terminated copy of `length` bytes, UTF-8 narrowed to single bytes where it converts.
char* copyNarrowed(SvgArena* arena, const char* text, std::size_t length) {
    auto* copy = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(length) + 1));
    if (copy == nullptr) return nullptr;
    // A negative count means the text did not convert. It is then kept byte for byte rather than
    // refused, so a null result tells the caller of one thing only: memory ran out.
    const std::int64_t n = svgUtf8ToLatin1(copy, text, length, length);
    if (n < 0) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    } else {
        copy[n] = 0;
    }
    return copy;
}

bool startsWithNoCase(const char* text, const char* end, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return static_cast<std::size_t>(end - text) >= n && svgStrNCaseCompare(text, prefix, n) == 0;
}

const char* findIn(const char* text, const char* end, const char* needle) {
    const std::size_t n = std::strlen(needle);
    // The bound keeps the whole needle inside the range, so the search does not depend on a
    // terminator at `end`. A needle longer than the text is simply not found.
    for (const char* p = text; p + n <= end; ++p)
        if (std::memcmp(p, needle, n) == 0) return p;
    return nullptr;
}

// After a functional form only blanks and ")" may follow, up to ";" or the end.
bool closesCleanly(const char* p, const char* end) {
    for (; p < end && *p != ';'; ++p)
        if (!svgIsBlank(*p) && *p != ')') return false;
    return true;
}

// A reference: the text of a local reference (after "#") or of any other IRI, and how it was
// written.
struct Reference {
    // Both ends point into the attribute's own text: nothing is copied and the range is not
    // terminated, so a reference is good only as long as that text is.
    const char* text;
    const char* end;
    bool functional;  // url(...) or #xpointer(...)
    bool local;
};

// Splits a value into a Reference without allocating. The word before the first "(" or blank
// decides the form: "url" and "#xpointer" are functional, anything else is a bare IRI running to
// the end of the value with trailing blanks removed. An empty value succeeds with an empty,
// non-local range, so callers decide what emptiness means.
std::uint32_t readReference(SvgParser* parser, const char* text, Reference* out) {
    const char* p = text;
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    const char* end = svgValueEnd(parser, p);
    while (end > p && svgIsBlank(end[-1])) --end;
    const char* head = p;
    while (head < end && *head != '(' && !svgIsBlank(*head)) {
        // Only this leading word is checked for IRI characters. What follows a "(" or a blank in a
        // bare IRI passes through here unchecked, which lets a form like
        // "#svgView(transform(...))" reach parseIri.
        if (!iriChar(*head)) return SVG_ATTR_BAD_VALUE;
        ++head;
    }
    const std::size_t headLength = static_cast<std::size_t>(head - p);
    const bool url = headLength == 3 && std::memcmp(p, "url", 3) == 0;
    const bool xpointer = headLength == 9 && std::memcmp(p, "#xpointer", 9) == 0;
    if (url || xpointer) {
        const char* q = head;
        while (q < end && (svgIsBlank(*q) || *q == '(')) ++q;
        // For "#xpointer(id(a))" the skip above stops at "id", this block steps over "id" and its
        // "(", and the range becomes "a"; the two closing parentheses are left for closesCleanly.
        if (xpointer) {
            if (q + 2 <= end && q[0] == 'i' && q[1] == 'd') q += 2;
            while (q < end && (svgIsBlank(*q) || *q == '(')) ++q;
        }
        const char* start = q;
        while (q < end && isKeywordChar(*q)) ++q;
        if (!closesCleanly(q, end)) return SVG_ATTR_BAD_VALUE;
        *out = Reference{start, q, true, xpointer || (q > start && *start == '#')};
        // The range of a local reference leaves out the "#". An xpointer is local without having
        // one in front of its id, so its start must not be moved.
        if (out->local && !xpointer) ++out->text;
        return SVG_ATTR_OK;
    }
    *out = Reference{p, end, false, p < end && *p == '#'};
    if (out->local) ++out->text;
    return SVG_ATTR_OK;
}

// Turns a local reference into its index in the main namespace. An empty id or a parser without a
// document is a bad value. `index` is written only on success, so callers may rely on their own
// initial value otherwise.
std::uint32_t internLocal(SvgParser* parser, const Reference& reference, std::uint32_t* index) {
    const std::size_t length = static_cast<std::size_t>(reference.end - reference.text);
    if (length == 0) return SVG_ATTR_BAD_VALUE;
    SvgDocument* document = parser->document;
    if (document == nullptr) return SVG_ATTR_BAD_VALUE;
    char* narrowed = copyNarrowed(parser->arena, reference.text, length);
    if (narrowed == nullptr) return SVG_ATTR_NO_MEMORY;
    SvgId id{};
    bool existed = false;
    // No node is given, since a reference may come before the element it names. The entry is made
    // now and its index stays valid as the reference.
    const bool ok = svgIdIntern(document, 0, narrowed, std::strlen(narrowed), nullptr, &id, &existed);
    svgArenaFree(parser->arena, narrowed);
    if (!ok) return SVG_ATTR_NO_MEMORY;
    // A paint slot packs the index together with the kPaintValueReference flag, so an index that
    // would reach the mask cannot be represented and is reported as running out of room.
    if (id.index >= kPaintValueIdMask) return SVG_ATTR_NO_MEMORY;
    *index = id.index;
    return SVG_ATTR_OK;
}

// "#svgView(transform(...))", optionally after a document's file name.
std::uint32_t parseView(SvgParser* parser, const char* text, const char* end, const char* at,
                        SvgIriValue* record) {
    SvgArena* arena = parser->documentArena;
    // The caller found "#svgView(" at `at`, so these 8 characters are known to be there and the
    // skip below begins at the parenthesis.
    const char* p = at + 8;  // "#svgView"
    while (p < end && (*p == ' ' || *p == '(' || *p == 'd' || *p == 'i')) ++p;
    if (static_cast<std::size_t>(end - p) < 10 || std::memcmp(p, "transform(", 10) != 0)
        return SVG_ATTR_BAD_VALUE;
    const char* inner = p + 10;
    // Depth starts at 1 because the "(" of "transform(" has already been passed. In "rotate(30)))"
    // it goes to 2, back to 1, and reaches 0 at the second ")", so the inner text is "rotate(30)"
    // and the last ")" belongs to the view.
    int depth = 1;
    const char* close = inner;
    for (; close < end; ++close) {
        if (*close == '(') ++depth;
        if (*close == ')' && --depth == 0) break;
    }
    if (close >= end) return SVG_ATTR_BAD_VALUE;
    if (!closesCleanly(close + 1, end)) return SVG_ATTR_BAD_VALUE;
    // The transform list reads up to the closing parenthesis.
    const std::size_t innerLength = static_cast<std::size_t>(close - inner);
    // Two extra bytes: one for the ")" that the list parser is told to stop at, one for the
    // terminator. The copy is scratch from the parser's arena, while the matrix comes from the
    // document's arena because it outlives the parse.
    auto* copy = static_cast<char*>(svgArenaAlloc(parser->arena, static_cast<std::int64_t>(innerLength) + 2));
    if (copy == nullptr) return SVG_ATTR_NO_MEMORY;
    std::memcpy(copy, inner, innerLength);
    copy[innerLength] = ')';
    copy[innerLength + 1] = 0;
    SvgMatrix* matrix = nullptr;
    SvgTransformParse how{};
    const int result = svgTransformListParse(arena, copy, ')', &matrix, &how);
    svgArenaFree(parser->arena, copy);
    // A view needs a plain matrix, so a list that parses but is constrained is refused too. The
    // matrix may exist even when the value is rejected and has to be freed here, as the record
    // does not own it yet.
    if (result != kValueOk || matrix == nullptr || how.constrained) {
        if (matrix != nullptr) svgMatrixFree(arena, matrix);
        return result == kValueNoMemory ? SVG_ATTR_NO_MEMORY : SVG_ATTR_BAD_VALUE;
    }
    record->kind = kIriView;
    // The record arrives as a local one with the kIriNoId marker in `first`. Under the view kind
    // `first` is freed as text, so the marker must be cleared before any later failure sends the
    // record to svgIriValueFree.
    record->first = nullptr;
    record->view = matrix;
    if (at > text) {
        // A document named before the view: kept unless it is this document's own file.
        const char* base = parser->document != nullptr ? parser->document->baseUri : nullptr;
        // Only the part of the base after its last "/" is compared: with the base "pics/a.svg",
        // the value "a.svg#svgView(...)" names this document and `first` stays null.
        const char* file = base;
        for (const char* q = base; q != nullptr && *q != 0; ++q)
            if (*q == '/') file = q + 1;
        const std::size_t length = static_cast<std::size_t>(at - text);
        if (file == nullptr || std::strlen(file) != length || std::memcmp(file, text, length) != 0) {
            record->first = copyNarrowed(arena, text, length);
            if (record->first == nullptr) return SVG_ATTR_NO_MEMORY;
        }
    }
    return SVG_ATTR_OK;
}

// "data:[type];base64,DATA". Pictures and fonts are taken in by their own loaders; until then
// the decoded bytes are checked and let go.
std::uint32_t parseDataUri(SvgParser* parser, const char* text, const char* end, SvgIriValue* record) {
    const char* type = text + 5;
    const char* marker = findIn(type, end, ";base64,");
    if (marker == nullptr) return SVG_ATTR_BAD_VALUE;
    const char* data = marker + 8;
    const std::size_t typeLength = static_cast<std::size_t>(marker - type);
    static constexpr char kFont[] = "application/font-bfsf";
    // The length test keeps the comparison inside the constant, and an empty type is not taken as
    // a font: it goes on to the picture checks.
    const bool font =
        typeLength != 0 && typeLength <= sizeof kFont - 1 && std::memcmp(type, kFont, typeLength) == 0;
    if (!font) {
        static constexpr const char* kPictures[] = {"image/png", "image/jpeg", "image/jpg", "image/gif",
                                                    "image/bmp"};
        bool known = false;
        for (const char* name : kPictures)
            known = known || (std::strlen(name) == typeLength && std::memcmp(type, name, typeLength) == 0);
        // A type outside the list, an empty one included, is still taken when the data begins with
        // either of these prefixes.
        if (!known && !startsWithNoCase(data, end, "iVBORw0K") && !startsWithNoCase(data, end, "/9j/"))
            return SVG_ATTR_BAD_VALUE;
    }
    std::uint8_t* bytes = nullptr;
    const std::size_t length =
        svgBase64Decode(parser->arena, data, static_cast<std::size_t>(end - data), &bytes);
    // Nothing decoded is a bad value, not a lack of memory: the document goes on without it.
    if (length == 0) return svgArenaFailed(parser->arena) ? SVG_ATTR_NO_MEMORY : SVG_ATTR_BAD_VALUE;
    // Only the xlink:href of an image element keeps the picture. Elsewhere a valid picture
    // succeeds but the record stays local with no id, so it refers to nothing.
    if (!font && record != nullptr && parser->code == kSvgAttrXlinkHref && parser->target != nullptr &&
        parser->target->kind == kSvgElementImage) {
        // The bytes wait in the decode queue like a delivered picture; one that cannot be decoded
        // leaves the element without a picture and the document goes on.
        // The record and its bytes belong to the main document, also for a sub-document's picture.
        SvgArena* home = parser->document != nullptr && gSources.home != nullptr
                             ? gSources.home(parser->document)->arena
                             : nullptr;
        auto* kept = home != nullptr
                         ? static_cast<std::uint8_t*>(svgArenaAlloc(home, static_cast<std::int64_t>(length)))
                         : nullptr;
        SvgResource* resource =
            kept != nullptr ? gSources.queueBytes(parser->document, kept, static_cast<std::uint32_t>(length))
                            : nullptr;
        // This covers a missing home arena, a failed allocation and a refused queue entry alike.
        // Both buffers are freed here because no record refers to them yet.
        if (resource == nullptr) {
            if (home != nullptr) svgArenaFree(home, kept);
            svgArenaFree(parser->arena, bytes);
            return SVG_ATTR_NO_MEMORY;
        }
        std::memcpy(kept, bytes, length);
        record->kind = kIriResource;
        record->first = resource;
    }
    // A font that fails the check is a bad value; the document goes on with the fonts it has.
    const std::uint32_t result =
        !font || svgStrokeFontKeep(parser->document, bytes, length) ? SVG_ATTR_OK : SVG_ATTR_BAD_VALUE;
    svgArenaFree(parser->arena, bytes);
    return result;
}

// Fills in a record that starts as local with no id. The order of the tests matters: a view may
// start with "#" and would otherwise be interned as an id, and a data: value would otherwise be
// stored as an ordinary address. On failure the record may be partly filled, and the caller frees
// it.
std::uint32_t parseIri(SvgParser* parser, const char* text, SvgIriValue* record) {
    Reference reference{};
    std::uint32_t result = readReference(parser, text, &reference);
    if (result != SVG_ATTR_OK) return result;
    const char* whole = text;
    while (!svgValueAtEnd(parser, whole) && svgIsBlank(*whole)) ++whole;
    const char* end = reference.end;
    if (const char* view = findIn(whole, svgValueEnd(parser, whole), "#svgView(")) {
        const char* valueEnd = svgValueEnd(parser, whole);
        while (valueEnd > whole && svgIsBlank(valueEnd[-1])) --valueEnd;
        return parseView(parser, whole, valueEnd, view, record);
    }
    if (!reference.functional && startsWithNoCase(reference.text, reference.end, "data:"))
        return parseDataUri(parser, reference.text, reference.end, record);
    if (reference.local) {
        std::uint32_t index = 0;
        result = internLocal(parser, reference, &index);
        // For a local record `first` carries the index itself, not an address, so it must never be
        // dereferenced or freed.
        if (result == SVG_ATTR_OK) record->first = reinterpret_cast<void*>(std::uintptr_t{index});
        return result;
    }
    // An empty value or "url()" is accepted and leaves the record as it came, local with no id.
    if (reference.text == end) return SVG_ATTR_OK;
    char* copy =
        copyNarrowed(parser->documentArena, reference.text, static_cast<std::size_t>(end - reference.text));
    if (copy == nullptr) return SVG_ATTR_NO_MEMORY;
    const std::uint8_t element = parser->target != nullptr ? parser->target->kind : 0;
    // On these elements the address names something to load, so its text goes in `second` and
    // `first` stays null, being the place for the resource. For other uses the text itself is in
    // `first`. svgIriValueFree and svgIriText depend on this layout.
    if (parser->code == kSvgAttrXlinkHref &&
        (element == kSvgElementAnimation || element == kSvgElementImage || element == kSvgElementUse ||
         element == kSvgElementFontFaceUri)) {
        record->kind = kIriResource;
        record->first = nullptr;
        record->second = copy;
    } else {
        record->kind = kIriOther;
        record->first = copy;
    }
    return SVG_ATTR_OK;
}

std::uint32_t lookupColour(const char* p, std::size_t length, std::uint32_t* value) {
    for (const ColourName& entry : kColours) {
        // The lengths must be equal as well, or a keyword that merely begins with the token would
        // match.
        if (std::strlen(entry.name) == length && svgStrNCaseCompare(p, entry.name, length) == 0) {
            *value = entry.value;
            return SVG_ATTR_OK;
        }
    }
    return SVG_ATTR_BAD_VALUE;
}

// rgb(r, g, b): numbers or percentages, rounded and limited to 0..255.
std::uint32_t parseRgb(SvgParser* parser, const char* p, std::uint32_t* value) {
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    if (*p != '(') return SVG_ATTR_BAD_VALUE;
    ++p;
    std::uint32_t colour = 0;
    for (int i = 0; i < 3; ++i) {
        while (!svgValueAtEnd(parser, p) && (svgIsBlank(*p) || (i > 0 && *p == ','))) ++p;
        SvgFixed number = 0;
        const char* after = p;
        if (svgLexNumberAt(p, false, &number, &after) != SVG_ATTR_OK || after == p) return SVG_ATTR_BAD_VALUE;
        // The number is 16.16 fixed point and is widened to 64 bits so that the multiplication by
        // 255 cannot overflow. 50% becomes 127.5, and adding a half before the shift gives 128.
        std::int64_t scaled = number;
        p = after;
        if (*p == '%') {
            scaled = scaled * 255 / 100;
            ++p;
        }
        std::int64_t whole = (scaled + 0x8000) >> 16;
        whole = whole < 0 ? 0 : whole > 255 ? 255 : whole;
        // Components enter from the right, so the first ends up highest: 255, 128, 0 gives
        // 0xFF8000.
        colour = (colour << 8) | static_cast<std::uint32_t>(whole);
        while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    }
    if (*p != ')') return SVG_ATTR_BAD_VALUE;
    ++p;
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    if (!svgValueAtEnd(parser, p)) return SVG_ATTR_BAD_VALUE;
    parser->scan = p;
    *value = colour;
    return SVG_ATTR_OK;
}

}  // namespace

// Returns a zeroed record of the given kind, or null when memory runs out.
SvgIriValue* svgIriValueNew(SvgArena* arena, SvgIriKind kind) {
    auto* record = static_cast<SvgIriValue*>(svgArenaCalloc(arena, sizeof(SvgIriValue)));
    if (record == nullptr) return nullptr;
    record->kind = kind;
    // Index 0 would be looked up like any other, so a new local record needs its own marker for
    // "no reference".
    if (kind == kIriLocal) record->first = reinterpret_cast<void*>(kIriNoId);
    return record;
}

void svgIriValueFree(SvgArena* arena, SvgIriValue* record) {
    if (record == nullptr) return;
    // `first` means something different for each kind: text to free, a surface to destroy or a
    // resource to release. Local records fall to the default because theirs is an index. A kind
    // added later that owns something needs a case here and in svgIriValueCopy.
    switch (record->kind) {
        case kIriView:
        case kIriOther:
            svgArenaFree(arena, record->first);
            break;
        case kIriPicture:
            svgSurfaceDestroy(arena, static_cast<SvgSurface*>(record->first));
            break;
        case kIriResource:
            gSources.release(static_cast<SvgResource*>(record->first));
            svgArenaFree(arena, record->second);
            break;
        default:
            break;
    }
    if (record->view != nullptr) svgMatrixFree(arena, record->view);
    svgArenaFree(arena, record);
}

// Makes an independent copy with its texts and matrix in `arena`; a resource is shared by
// retaining it. The destination is overwritten without being released, so it must own nothing
// beforehand. On failure it becomes a local record with no id.
bool svgIriValueCopy(SvgArena* arena, SvgIriValue* destination, const SvgIriValue* source) {
    *destination = SvgIriValue{source->kind, source->first, source->second, nullptr};
    auto duplicate = [&](void* text) -> void* {
        if (text == nullptr) return nullptr;
        const std::size_t length = std::strlen(static_cast<const char*>(text));
        auto* copy = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(length) + 1));
        if (copy != nullptr) std::memcpy(copy, text, length + 1);
        return copy;
    };
    bool ok = true;
    // A decoded picture has one owner: a copy refers to none.
    if (source->kind == kIriPicture) destination->first = nullptr;
    if (source->kind == kIriView || source->kind == kIriOther) {
        destination->first = duplicate(source->first);
        ok = source->first == nullptr || destination->first != nullptr;
    } else if (source->kind == kIriResource) {
        destination->second = duplicate(source->second);
        ok = source->second == nullptr || destination->second != nullptr;
        // The copy will release the resource when it is freed, so it must hold a count of its own.
        if (ok) gSources.retain(static_cast<SvgResource*>(source->first));
    }
    if (ok && source->view != nullptr) {
        destination->view = svgMatrixNew(arena);
        if (destination->view != nullptr)
            *destination->view = *source->view;
        else
            ok = false;
    }
    if (!ok) {
        if (source->kind == kIriView || source->kind == kIriOther) svgArenaFree(arena, destination->first);
        if (source->kind == kIriResource) {
            if (destination->second != nullptr) gSources.release(static_cast<SvgResource*>(source->first));
            svgArenaFree(arena, destination->second);
        }
        *destination = SvgIriValue{kIriLocal, reinterpret_cast<void*>(kIriNoId), nullptr, nullptr};
    }
    return ok;
}

// Looks the id up at the time of the call, so a reference parsed before its element can resolve
// later. Null is returned for records that are not local, for the no-id marker and for missing
// arguments.
SvgNode* svgIriTarget(SvgDocument* document, const SvgIriValue* record) {
    if (document == nullptr || record == nullptr || record->kind != kIriLocal) return nullptr;
    const auto index = reinterpret_cast<std::uintptr_t>(record->first);
    if (index == kIriNoId) return nullptr;
    return svgIdLookup(document, SvgId{0, static_cast<std::uint32_t>(index)});
}

// Gives the picture to draw now, or null when there is none. A video asks the media source; other
// elements go through their href record. The surface is borrowed and stays with its owner.
const SvgSurface* svgImagePicture(SvgNode* image) {
    if (image->kind == kSvgElementVideo)
        return gSources.mediaPicture != nullptr ? gSources.mediaPicture(image) : nullptr;
    const SvgSlot* slot = svgNodeFindSlot(image, kSvgAttrXlinkHref, false);
    // The slot must be known to hold a pointer before it is cast, as its value alone does not
    // tell.
    if (slot == nullptr || !svgNodeSlotIsSet(image, slot) || !svgNodeSlotIsPointer(image, slot) || *slot == 0)
        return nullptr;
    const auto* record = reinterpret_cast<const SvgIriValue*>(*slot);
    if (record->kind == kIriResource) return gSources.resourcePicture(record);
    return record->kind == kIriPicture ? static_cast<const SvgSurface*>(record->first) : nullptr;
}

// Gives the address text of a record, still owned by the record. Local references, views and
// decoded pictures give null, and so does a resource made from a data: value, which keeps no text.
const char* svgIriText(const SvgIriValue* record) {
    if (record == nullptr) return nullptr;
    if (record->kind == kIriOther) return static_cast<const char*>(record->first);
    if (record->kind == kIriResource) return static_cast<const char*>(record->second);
    return nullptr;
}

std::uint32_t svgParseIriValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    SvgIriValue* record = svgIriValueNew(parser->documentArena, kIriLocal);
    if (record == nullptr) return SVG_ATTR_NO_MEMORY;
    const std::uint32_t result = parseIri(parser, text, record);
    if (result != SVG_ATTR_OK) {
        // The record has not reached the slot yet, so it is freed here together with whatever
        // parseIri had put in it.
        svgIriValueFree(parser->documentArena, record);
        return result;
    }
    parser->scan = svgValueEnd(parser, text);
    // From here on the slot holds the record, and the release function registered for IRI values
    // frees it.
    svgValueSetPointer(parser, slot, record);
    return SVG_ATTR_OK;
}

std::uint32_t svgParsePaintValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* p = text;
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    const std::size_t head = svgValueTokenLength(parser, p);
    // Only the functional forms are references in a paint value; a bare "#abc" is read as a colour
    // further down.
    if ((head == 3 && std::memcmp(p, "url", 3) == 0) || (head >= 9 && std::memcmp(p, "#xpointer", 9) == 0)) {
        Reference reference{};
        std::uint32_t result = readReference(parser, p, &reference);
        if (result != SVG_ATTR_OK) return result;
        // A reference outside the document, or one with an empty id, is accepted as an unusable
        // paint rather than rejected. Only running out of memory stops the parse here.
        std::uint32_t value = kPaintValueUnusable;
        if (reference.local) {
            std::uint32_t index = 0;
            result = internLocal(parser, reference, &index);
            if (result == SVG_ATTR_NO_MEMORY) return result;
            if (result == SVG_ATTR_OK) value = kPaintValueReference | index;
        }
        parser->scan = svgValueEnd(parser, p);
        *slot = value;
        return SVG_ATTR_OK;
    }
    std::uint32_t value = 0;
    if (*p == '#') {
        std::uint32_t digits = 0;
        const char* q = p + 1;
        while (digits < 7 && hexValue(q[digits]) >= 0) ++digits;
        if (digits == 3) {
            // Multiplying by 0x11 doubles a digit: "#f80" gives FF, 88, 00 and so 0xFF8800.
            for (std::uint32_t i = 0; i < 3; ++i) value = (value << 8) | (hexValue(q[i]) * 0x11u);
        } else if (digits == 6) {
            for (std::uint32_t i = 0; i < 6; ++i)
                value = (value << 4) | static_cast<std::uint32_t>(hexValue(q[i]));
        } else {
            return SVG_ATTR_BAD_VALUE;
        }
        p = q + digits;
    } else {
        if (head == 3 && svgStrNCaseCompare(p, "rgb", 3) == 0) {
            const std::uint32_t result = parseRgb(parser, p + 3, &value);
            if (result == SVG_ATTR_OK) *slot = value;
            return result;
        }
        if (lookupColour(p, head, &value) != SVG_ATTR_OK) return SVG_ATTR_BAD_VALUE;
        p += head;
    }
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    // Anything but blanks after the colour spoils the whole value, so "red blue" is refused and
    // the slot is cleared.
    if (!svgValueAtEnd(parser, p)) {
        *slot = 0;
        return SVG_ATTR_BAD_VALUE;
    }
    parser->scan = p;
    *slot = value;
    return SVG_ATTR_OK;
}

std::uint32_t svgParseNavValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* p = text;
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    const std::size_t length = svgValueTokenLength(parser, p);
    // These two words are matched in exact case, unlike the colour keywords. Other text is taken
    // as a reference.
    if ((length == 4 && std::memcmp(p, "auto", 4) == 0) || (length == 4 && std::memcmp(p, "self", 4) == 0)) {
        *slot = p[0] == 'a' ? kNavAuto : kNavSelf;
        parser->scan = p + 4;
        return SVG_ATTR_OK;
    }
    Reference reference{};
    std::uint32_t result = readReference(parser, p, &reference);
    if (result != SVG_ATTR_OK) return result;
    // A reference that is not local is accepted but has no element to go to, so it acts as "auto".
    // An empty local id, in contrast, is an error here.
    SvgSlot value = kNavAuto;
    if (reference.local) {
        std::uint32_t index = 0;
        result = internLocal(parser, reference, &index);
        if (result != SVG_ATTR_OK) return result;
        value = svgIdToSlot(SvgId{0, index});
    }
    parser->scan = svgValueEnd(parser, p);
    *slot = value;
    return SVG_ATTR_OK;
}

// Decodes into a new buffer that the caller frees through the same arena. Zero means either that
// nothing was decoded or that memory ran out, and `output` is then null; the caller has to ask the
// arena which it was.
std::size_t svgBase64Decode(SvgArena* arena, const char* text, std::size_t length, std::uint8_t** output) {
    *output = nullptr;
    if (length == 0) return 0;
    std::size_t symbols = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '/' || c == '=')
            ++symbols;
    }
    // Only full groups of four are decoded: 10 symbols make 2 groups and 6 bytes, and the last 2
    // symbols are dropped. Padding is counted as a symbol, so this is an upper limit.
    const std::size_t capacity = symbols / 4 * 3;
    if (capacity == 0) return 0;
    auto* bytes = static_cast<std::uint8_t*>(svgArenaAlloc(arena, static_cast<std::int64_t>(capacity)));
    if (bytes == nullptr) return 0;
    std::size_t written = 0;
    std::uint32_t group = 0, count = 0, pads = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        std::uint32_t v;
        if (c >= 'A' && c <= 'Z') {
            v = static_cast<std::uint32_t>(c - 'A');
        } else if (c >= 'a' && c <= 'z') {
            v = static_cast<std::uint32_t>(c - 'a' + 26);
        } else if (c >= '0' && c <= '9') {
            v = static_cast<std::uint32_t>(c - '0' + 52);
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else if (c == '=') {
            v = 0;
            ++pads;
        } else {
            // Blanks, line breaks and other characters outside the alphabet are skipped without
            // disturbing the group being collected.
            continue;
        }
        group = (group << 6) | v;
        if (++count == 4) {
            // Each "=" takes one byte off the group, two at most. "TWE=" collects 0x4D6100 with
            // one pad, so 0x4D and 0x61 are kept.
            const std::uint32_t keep = 3 - (pads < 2 ? pads : 2);
            const std::uint8_t three[3] = {static_cast<std::uint8_t>(group >> 16),
                                           static_cast<std::uint8_t>(group >> 8),
                                           static_cast<std::uint8_t>(group)};
            for (std::uint32_t k = 0; k < keep; ++k) bytes[written++] = three[k];
            group = count = pads = 0;
        }
    }
    if (written == 0) {
        svgArenaFree(arena, bytes);
        return 0;
    }
    *output = bytes;
    return written;
}

bool svgPaintRegisterValueKinds(SvgValueKinds* kinds) {
    const auto releaseIri = [](SvgArena* arena, std::uint32_t, void* held) {
        svgIriValueFree(arena, static_cast<SvgIriValue*>(held));
    };
    bool complete = svgValueKindAdd(kinds, SVG_VALUE_PAINT, svgParsePaintValue, nullptr);
    // The call stands before "&& complete" so that it runs even when an earlier registration
    // failed. Paint and navigation pass no release function because their slots hold plain
    // numbers.
    complete = svgValueKindAdd(kinds, SVG_VALUE_IRI, svgParseIriValue, releaseIri) && complete;
    return svgValueKindAdd(kinds, SVG_VALUE_NAVIGATION, svgParseNavValue, nullptr) && complete;
}

// Copies the table, so the caller's may go away afterwards. `home` and `mediaPicture` are tested
// before use and may be null; the other functions are called directly and must be set before
// resource records are made, copied or freed.
void svgPictureSourcesInstall(const SvgPictureSources* sources) {
    gSources = *sources;
}

}  // namespace kel::svg
