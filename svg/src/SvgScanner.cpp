/*
 * Scans an XML document that arrives in byte runs of any size and reports its elements,
 * attributes, text and processing instructions to the profile's handlers. Bytes are decoded, pass
 * documentChar, which folds line ends and refuses bad characters, and drive the state machine in
 * feedMachine; plainRun copies simple ASCII straight to the buffers instead. Tags and declarations
 * are collected in one token buffer and parsed when their '>' arrives. The scanner object keeps
 * all state between runs, and its first failure ends the scan. Load a profile first, then run,
 * then ask for the end status.
 */
#include "SvgScanner.h"

#include <array>
#include <string>

#include "SvgArena.h"
#include "SvgCharClass.h"
#include "SvgEntityTable.h"
#include "SvgKeywords.h"
#include "SvgScanStatus.h"
#include "base/TextConversion.h"

namespace kel::svg {

namespace {

// Growable byte buffer in the arena; grows by doubling.
struct Buffer {
    char* data;
    std::uint32_t length;
    std::uint32_t capacity;
};

// Largest capacity of a buffer. Doubling from 64 lands on it exactly, and it still fits the 32-bit
// capacity field.
constexpr std::uint32_t kMaxBuffer = 1u << 30;
// A name's length has to fit in the one byte that pushElement stores after it, so this can't be
// raised without changing that layout.
constexpr std::uint32_t kMaxName = 255;

enum Origin : std::uint8_t { kDocument, kEntity, kReference };

// kMisc is 0, the state a zeroed scanner starts in. States that collect markup only fill the
// token; it is parsed at the closing character.
enum State : std::uint8_t {
    kMisc,     // prolog and epilog: white space and markup
    kContent,  // inside the root element
    kLt,       // after '<'
    kBang,     // after "<!"
    kMatch,    // matching a fixed text, then matchNext
    kComment,
    kCommentDash,
    kCommentDashDash,
    kPiTarget,
    kPiData,
    kPiQuestion,
    kCdata,
    kCdataBracket,
    kCdataBrackets,
    kStartTag,  // collecting a start tag up to its '>'
    kEndTag,    // collecting an end tag up to its '>'
    kReferenceStart,
    kCharRefStart,
    kDecimalRef,
    kHexRef,
    kEntityName,
    kDoctype,  // collecting the DOCTYPE header up to '[' or '>'
    kSubset,   // the internal subset
    kSubsetLt,
    kSubsetBang,
    kDeclaration,  // collecting a markup declaration up to its '>'
    kPeReference,
    kDoctypeTail,
};

}  // namespace

// Everything that has to survive between two runs. svgScannerLoad rebuilds it from zeroes and
// copies over only what outlives a document, so a new field that must persist, or a new Buffer,
// has to be added there, and a Buffer in svgScannerDestroy as well.
struct SvgScanner {
    SvgArena* arena;
    SvgScanProfile* profile;
    SvgEntityTable* entities;
    SvgScanLimits limits;
    std::uint8_t status;
    bool fastPaths;

    // Input decoding.
    std::uint8_t encoding;
    std::uint8_t head[3];  // the first bytes, until the byte-order mark is decided
    std::uint8_t headLength;
    std::uint8_t expect;  // UTF-8 continuation bytes still expected
    // How many continuation bytes the current UTF-8 sequence has in all, kept to refuse a code
    // point written in more bytes than it needs.
    std::uint8_t sequenceLength;
    std::uint32_t partial;
    bool haveByte;  // UTF-16 first byte or Shift_JIS lead byte held
    std::uint8_t heldByte;
    // A UTF-16 high surrogate waiting for its partner, which may come in the next run; 0 means
    // none.
    std::uint32_t highSurrogate;
    // The last character was a carriage return, so a line feed right after it is dropped.
    bool crPending;
    std::uint64_t bytePosition;
    // Characters of the document itself; entity text and a byte-order mark aren't counted.
    std::uint64_t documentChars;

    // Markup.
    std::uint8_t state;
    std::uint8_t matchNext;
    const char* matchText;
    // The quote that opened the literal being collected, or 0; while it is set, '>' doesn't end
    // the construct.
    char quote;
    bool inSubset;
    bool rootSeen;
    bool doctypeSeen;
    bool xmlDeclarationSeen;
    std::uint32_t nameRun;
    std::uint32_t brackets;  // "]" run in content, for "]]>"
    std::uint32_t referenceValue;
    std::uint32_t referenceDigits;
    std::uint64_t ltCharIndex;  // document characters before the current '<'
    // Length of the instruction's target at the start of the token; the rest is its data.
    std::uint32_t piTargetEnd;
    Buffer token;
    // Character data as UTF-8, gathered across references, entities and CDATA sections until the
    // next '<' in content.
    Buffer text;
    Buffer wide;
    Buffer elements;          // names, each followed by its length byte
    Buffer scratch;           // attribute values and names while a start tag is parsed
    Buffer nameIndex;         // hash slots over the tag's attribute names (index + 1, 0 empty)
    std::uint32_t nameSlots;  // slots in use for this tag; 0 while its names are few
    std::uint64_t nameProbes;
    std::uint32_t depth;

    // Entities.
    std::uint32_t entityDepth;
    std::uint32_t entityFloor;  // element depth where the innermost expansion started
    // Replacement bytes of every expansion since the load, not reduced when an expansion ends.
    std::uint64_t expanded;
    // The entities being expanded, outermost first; the size is the hard limit tested in
    // enterEntity.
    const SvgEntity* active[64];

    // The current run's bytes, for the failure message.
    const std::uint8_t* runStart;
    const std::uint8_t* runPosition;
};

namespace {

// Makes room for more bytes without changing the length. On failure the buffer's fields are
// unchanged and no status is set, so the caller has to report it.
bool reserve(SvgScanner* s, Buffer& b, std::uint64_t extra) {
    const std::uint64_t need = std::uint64_t{b.length} + extra;
    if (need <= b.capacity) return true;
    if (need > kMaxBuffer) return false;
    // Example: length 60, capacity 64 and 10 more bytes need 70, so the capacity becomes 128.
    std::uint64_t capacity = b.capacity < 64 ? 64 : b.capacity;
    while (capacity < need) capacity *= 2;
    // The block may move, so pointers into a buffer don't survive an append to it; startTag keeps
    // offsets for that reason.
    auto* grown = static_cast<char*>(svgArenaRealloc(s->arena, b.data, static_cast<std::int64_t>(capacity)));
    if (grown == nullptr) return false;
    b.data = grown;
    b.capacity = static_cast<std::uint32_t>(capacity);
    return true;
}

void release(SvgScanner* s, Buffer& b) {
    if (b.data != nullptr) svgArenaFree(s->arena, b.data);
    b = Buffer{};
}

// Records a failure and builds its message: the status text, then the input just before the
// failing byte. It unwinds nothing, so callers have to return after it.
void fail(SvgScanner* s, std::uint32_t status) {
    // The first failure wins, so a caller may report a general status after a helper such as
    // readName that has already set a closer one.
    if (s->status != SVG_SCAN_OK) return;
    s->status = static_cast<std::uint8_t>(status);
    char* error = s->profile->error;
    std::size_t n = 0;
    for (const char* t = svgScanStatusText(status); *t != 0 && n < 63; ++t) error[n++] = *t;
    // The input that precedes the failure, from this run's bytes.
    std::size_t before = static_cast<std::size_t>(s->runPosition - s->runStart);
    // At most 63 characters and a closing zero are written. Example: "BAD_XML: " has 9, which
    // leaves room for the last 54 input bytes.
    const std::size_t room = 63 - n;
    if (before > room) before = room;
    for (const std::uint8_t* p = s->runPosition - before; p < s->runPosition; ++p) {
        error[n++] = *p >= 0x20 && *p < 0x7F ? static_cast<char>(*p) : '.';
    }
    error[n] = 0;
}

bool append(SvgScanner* s, Buffer& b, const char* bytes, std::uint32_t n) {
    if (!reserve(s, b, n)) {
        fail(s, SVG_SCAN_NO_MEMORY);
        return false;
    }
    svgMemCopy(b.data + b.length, bytes, n);
    b.length += n;
    return true;
}

bool appendChar(SvgScanner* s, Buffer& b, std::uint32_t c) {
    char bytes[4];
    return append(s, b, bytes, svgEncodeUtf8(c, bytes));
}

// Decodes one character of well-formed UTF-8 (the scanner's own buffers).
std::uint32_t decodeUtf8(const char*& p) {
    const auto b = static_cast<std::uint8_t>(*p++);
    if (b < 0x80) return b;
    // The first byte tells how many continuation bytes follow, and the shifted mask keeps its
    // payload bits. Example: C3 A9 has one, so 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives U+00E9.
    const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    std::uint32_t c = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) c = c << 6 | (static_cast<std::uint8_t>(*p++) & 0x3F);
    return c;
}

bool isXmlChar(std::uint32_t c) {
    if (c < 0x80) return svgCharClass[c][0] & kClassXmlChar;
    // Leaves out the surrogates and U+FFFE and U+FFFF, which are refused even when written as
    // character references.
    return (c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}
bool isSpace(std::uint32_t c) {
    return svgHasClass(c, kClassSpace);
}
bool isNameStart(std::uint32_t c) {
    return svgHasClass(c, kClassNameStart);
}
bool isNameChar(std::uint32_t c) {
    return svgHasClass(c, kClassNameChar);
}

// Passes on a handler's answer: kSvgScanFailed is reported as lack of memory, and any other answer
// lets the scan go on.
bool call(SvgScanner* s, int result) {
    if (result == kSvgScanFailed) {
        fail(s, SVG_SCAN_NO_MEMORY);
        return false;
    }
    return true;
}

// Hands the gathered text to the characters handler as UTF-16. It runs when '<' is met in content,
// so text joined from references and entities arrives in one call, while a comment or CDATA
// section splits it.
void flushText(SvgScanner* s) {
    if (s->text.length == 0) return;
    const std::uint32_t units = s->text.length;  // UTF-16 never needs more units than UTF-8 bytes
    // Two bytes per unit and one unit to spare. The buffer's length stays 0, so all of its
    // capacity counts as free.
    if (!reserve(s, s->wide, std::uint64_t{units} * 2 + 2)) return fail(s, SVG_SCAN_NO_MEMORY);
    auto* wide = reinterpret_cast<SvgChar*>(s->wide.data);
    const std::int64_t n = svgUtf8ToWide(wide, s->text.data, s->text.length, units + 1);
    s->text.length = 0;
    if (n < 0) return fail(s, SVG_SCAN_BAD_ENCODING);
    if (s->profile->characters != nullptr) {
        call(s, s->profile->characters(s->profile->user, wide, static_cast<std::uint32_t>(n)));
    }
}

// Where scanning goes on after a comment, instruction or tag. Once the root is closed the depth is
// 0, which leads to kMisc, where only white space and markup are accepted.
State afterMarkup(const SvgScanner* s) {
    return s->inSubset ? kSubset : s->depth > 0 ? kContent : kMisc;
}

// --- names and literals inside collected markup ---

struct Cursor {
    const char* p;
    const char* end;
    bool atEnd() const { return p >= end; }
    std::uint8_t peek() const { return static_cast<std::uint8_t>(*p); }
};

// Answers how many spaces were skipped, so that callers can refuse a missing separator.
std::uint32_t skipSpace(Cursor& c) {
    std::uint32_t n = 0;
    while (!c.atEnd() && isSpace(c.peek())) {
        ++c.p;
        ++n;
    }
    return n;
}

// A name of ASCII name characters: its length, or 0 (with the status set) when there is none.
std::uint32_t readName(SvgScanner* s, Cursor& c) {
    if (c.atEnd() || !isNameStart(c.peek())) {
        fail(s, SVG_SCAN_BAD_XML);
        return 0;
    }
    const char* start = c.p;
    while (!c.atEnd() && isNameChar(c.peek())) ++c.p;
    if (!c.atEnd() && c.peek() >= 0x80) {
        fail(s, SVG_SCAN_BAD_XML);
        return 0;
    }
    const auto n = static_cast<std::uint32_t>(c.p - start);
    if (n > kMaxName) {
        fail(s, SVG_SCAN_PARSE_FAIL);
        return 0;
    }
    return n;
}

// Tests a prefix only: in "IDREFS" it finds "ID". The cursor moves on a match alone, and what must
// follow the word is left to the caller.
bool readKeyword(Cursor& c, const char* word) {
    const std::size_t n = svgStrLen(word);
    if (static_cast<std::size_t>(c.end - c.p) < n || svgMemCompare(c.p, word, n) != 0) return false;
    c.p += n;
    return true;
}

// A quoted literal: its text without the quotes, or false.
bool readLiteral(Cursor& c, const char*& text, std::uint32_t& length) {
    if (c.atEnd() || (c.peek() != '"' && c.peek() != '\'')) return false;
    const char q = *c.p++;
    text = c.p;
    while (!c.atEnd() && *c.p != q) ++c.p;
    if (c.atEnd()) return false;
    length = static_cast<std::uint32_t>(c.p - text);
    ++c.p;
    return true;
}

// --- entities ---

std::uint64_t entityBudget(const SvgScanner* s) {
    // The allowance for entity text grows with the input read so far but has a fixed minimum, so
    // that short documents can use entities too.
    const std::uint64_t scaled = s->bytePosition * s->limits.entityBudgetFactor;
    return scaled > s->limits.minEntityBudget ? scaled : s->limits.minEntityBudget;
}

// Looks an entity up and checks that expanding it stays within the limits.
const SvgEntity* enterEntity(SvgScanner* s, const char* name, std::uint32_t length, const char** text,
                             std::uint32_t* textLength) {
    const SvgEntity* entity = svgEntityLookup(s->entities, name, length, text, textLength);
    if (entity == nullptr) {
        fail(s, SVG_SCAN_UNDEFINED_ENTITY);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < s->entityDepth; ++i) {
        if (s->active[i] == entity) {
            fail(s, SVG_SCAN_ENTITY_LOOP);
            return nullptr;
        }
    }
    // Charged for each use and never given back: a 100-byte entity used 50 times costs 5000 bytes.
    // This bounds the work when nested entities multiply, which the depth limit alone would not.
    s->expanded += *textLength;
    // The fixed 64 guards the active array whatever depth the limits allow.
    if (s->entityDepth >= s->limits.maxEntityDepth || s->entityDepth >= 64 || s->expanded > entityBudget(s)) {
        fail(s, SVG_SCAN_ENTITY_LOOP);
        return nullptr;
    }
    // The caller has to lower entityDepth again once it is done with the text.
    s->active[s->entityDepth++] = entity;
    return entity;
}

bool appendCharReference(SvgScanner* s, Cursor& c, Buffer& out) {
    // c is after "&#".
    std::uint32_t value = 0, digits = 0;
    // Only a small 'x' marks a hexadecimal reference; "&#X41;" fails at the 'X', which is no
    // digit.
    const bool hex = !c.atEnd() && c.peek() == 'x';
    if (hex) ++c.p;
    while (!c.atEnd() && c.peek() != ';') {
        const std::uint8_t d = c.peek();
        std::uint32_t v;
        if (d >= '0' && d <= '9') {
            v = d - '0';
        } else if (hex && ((d | 0x20) >= 'a' && (d | 0x20) <= 'f')) {
            v = (d | 0x20) - 'a' + 10;
        } else {
            fail(s, SVG_SCAN_BAD_XML);
            return false;
        }
        // Past the last code point the value stays put, so a long run of digits can't overflow
        // back into range. Example: "&#x41;" gives 4, then 4 * 16 + 1 = 65, the letter A.
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + v;
        ++digits;
        ++c.p;
    }
    if (c.atEnd() || digits == 0) {
        fail(s, SVG_SCAN_BAD_XML);
        return false;
    }
    ++c.p;
    if (!isXmlChar(value)) {
        fail(s, SVG_SCAN_BAD_CHARACTER);
        return false;
    }
    return appendChar(s, out, value);
}

// After an '&': a character reference is appended to `out` (and the name length is 0); an
// entity reference gives its name. False, with the status set, for a malformed reference.
bool readReference(SvgScanner* s, Cursor& c, Buffer& out, const char** name, std::uint32_t* length) {
    *length = 0;
    if (!c.atEnd() && c.peek() == '#') {
        ++c.p;
        return appendCharReference(s, c, out);
    }
    *name = c.p;
    *length = readName(s, c);
    if (*length == 0) return false;
    if (c.atEnd() || c.peek() != ';') {
        fail(s, SVG_SCAN_BAD_XML);
        return false;
    }
    ++c.p;
    return true;
}

// An attribute value with its references expanded and its white space normalised.
bool expandAttributeValue(SvgScanner* s, const char* value, std::uint32_t length, Buffer& out) {
    Cursor c{value, value + length};
    while (!c.atEnd()) {
        const std::uint8_t b = c.peek();
        // Refused in the value and also in entity text expanded into it, since that text goes
        // through this function too. A '<' written as a character reference in the value passes,
        // because readReference appends it straight to the output.
        if (b == '<') {
            fail(s, SVG_SCAN_BAD_XML);
            return false;
        }
        if (b != '&') {
            // Literal tabs and line ends become spaces. One written as "&#10;" doesn't come
            // through here and stays a line feed.
            if (isSpace(b)) {
                if (!append(s, out, " ", 1)) return false;
                ++c.p;
                continue;
            }
            const char* run = c.p;
            while (!c.atEnd() && c.peek() != '&' && c.peek() != '<' && !isSpace(c.peek())) ++c.p;
            if (!append(s, out, run, static_cast<std::uint32_t>(c.p - run))) return false;
            continue;
        }
        ++c.p;
        const char* name = nullptr;
        std::uint32_t n = 0;
        if (!readReference(s, c, out, &name, &n)) return false;
        // A length of 0 means a character reference, which is already in the output.
        if (n == 0) continue;
        const char* text = nullptr;
        std::uint32_t textLength = 0;
        if (enterEntity(s, name, n, &text, &textLength) == nullptr) return false;
        // The recursion is bounded by enterEntity, which limits the depth and refuses loops.
        const bool ok = expandAttributeValue(s, text, textLength, out);
        --s->entityDepth;
        if (!ok) return false;
    }
    return true;
}

// --- the markup actions ---

bool pushElement(SvgScanner* s, const char* name, std::uint32_t length) {
    if (s->depth >= s->limits.maxDepth) {
        fail(s, SVG_SCAN_PARSE_FAIL);
        return false;
    }
    if (!append(s, s->elements, name, length)) return false;
    // The length follows the name so that the stack can be read from its end: "svg" with "g"
    // inside is stored as svg, 3, g, 1.
    const char n = static_cast<char>(length);
    if (!append(s, s->elements, &n, 1)) return false;
    ++s->depth;
    return true;
}

// Looks up the whole name, then the part after the first colon, so "svg:rect" can give the code of
// "rect". The prefix itself isn't checked, and an unknown name gives 1.
std::uint8_t elementCode(const char* name, std::uint32_t length) {
    std::uint8_t code = svgKeywordLookup(svgVocabulary(), name, length, SvgKeywordKind::Element);
    if (code != SVG_NO_KEYWORD) return code;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (name[i] != ':') continue;
        code = svgKeywordLookup(svgVocabulary(), name + i + 1, length - i - 1, SvgKeywordKind::Element);
        break;
    }
    return code != SVG_NO_KEYWORD ? code : 1;
}

// Closes the innermost open element. An empty-element tag passes compare as false, because it
// closes what it has just opened.
void endElement(SvgScanner* s, const char* name, std::uint32_t length, bool compare) {
    if (s->depth == 0) return fail(s, SVG_SCAN_INVALID_ELEMENT);
    // Entity text may close only elements that it opened itself; entityFloor is the depth at which
    // its expansion began.
    if (s->entityDepth > 0 && s->depth <= s->entityFloor) return fail(s, SVG_SCAN_ENTITY_NOT_WF);
    // The last byte of the stack is the length of the innermost name, which ends right before it.
    const auto topLength = static_cast<std::uint8_t>(s->elements.data[s->elements.length - 1]);
    const char* top = s->elements.data + s->elements.length - 1 - topLength;
    if (compare && (topLength != length || svgMemCompare(top, name, length) != 0)) {
        return fail(s, SVG_SCAN_INVALID_ELEMENT);
    }
    // The handler gets the name from the stack, so it is popped only afterwards.
    if (s->profile->endElement != nullptr &&
        !call(s, s->profile->endElement(s->profile->user, top, topLength)))
        return;
    s->elements.length -= topLength + 1u;
    --s->depth;
}

// Up to this many attribute names a tag's names are compared one by one.
constexpr std::uint32_t kNamesWithoutIndex = 16;

std::uint32_t nameHash(const char* name, std::uint32_t length) {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t i = 0; i < length; ++i) h = (h ^ static_cast<std::uint8_t>(name[i])) * 16777619u;
    return h;
}

// The tag's name number `index` (token offset and length, kept in the scratch buffer).
const char* tagName(const SvgScanner* s, std::uint32_t index, std::uint32_t* length) {
    std::uint32_t seen[2];
    svgMemCopy(seen, s->scratch.data + std::size_t{index} * 8, 8);
    *length = seen[1];
    return s->token.data + seen[0];
}

bool sameTagName(SvgScanner* s, std::uint32_t index, const char* name, std::uint32_t length) {
    ++s->nameProbes;
    std::uint32_t seenLength = 0;
    const char* seen = tagName(s, index, &seenLength);
    return seenLength == length && svgMemCompare(seen, name, length) == 0;
}

// Stores index + 1, as 0 marks a free slot. The slot count is a power of two, so the mask wraps
// the probe; the loop ends because nameRepeated keeps at least half of the slots free.
void indexName(SvgScanner* s, std::uint32_t index, std::uint32_t hash) {
    auto* slots = reinterpret_cast<std::uint32_t*>(s->nameIndex.data);
    std::uint32_t at = hash & (s->nameSlots - 1);
    while (slots[at] != 0) at = (at + 1) & (s->nameSlots - 1);
    slots[at] = index + 1;
}

// Whether the tag's first `count` attribute names hold this one; many names go through a hash
// index (kept at most half full), so a tag of n attributes costs O(n) comparisons, not O(n^2).
// False with the scan failed when the index cannot grow.
bool nameRepeated(SvgScanner* s, std::uint32_t count, const char* name, std::uint32_t length,
                  bool* repeated) {
    *repeated = false;
    // Nothing is indexed while names are few; the first sixteen are entered when the seventeenth
    // arrives.
    if (count < kNamesWithoutIndex) {
        for (std::uint32_t i = 0; i < count && !*repeated; ++i) *repeated = sameTagName(s, i, name, length);
        return true;
    }
    // Rebuilds the index when one more name would fill over half of it. Example: the 17th name
    // finds no slots, and 17 * 4 = 68 exceeds 64, so 128 are made; the 65th needs 130 and leads to
    // 512.
    if (std::uint64_t{count + 1} * 2 > s->nameSlots) {
        std::uint32_t slots = 64;
        while (slots < std::uint64_t{count + 1} * 4) slots *= 2;
        s->nameIndex.length = 0;
        if (!reserve(s, s->nameIndex, std::uint64_t{slots} * 4)) {
            fail(s, SVG_SCAN_NO_MEMORY);
            return false;
        }
        // The buffer may still hold the slots of an earlier tag or of the smaller index.
        svgMemSet(s->nameIndex.data, 0, std::size_t{slots} * 4);
        s->nameSlots = slots;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t seenLength = 0;
            const char* seen = tagName(s, i, &seenLength);
            indexName(s, i, nameHash(seen, seenLength));
        }
    }
    const std::uint32_t hash = nameHash(name, length);
    const auto* slots = reinterpret_cast<const std::uint32_t*>(s->nameIndex.data);
    for (std::uint32_t at = hash & (s->nameSlots - 1); slots[at] != 0; at = (at + 1) & (s->nameSlots - 1)) {
        if (sameTagName(s, slots[at] - 1, name, length)) {
            *repeated = true;
            return true;
        }
    }
    // Entered before the name's offset and length are in scratch; startTag has to append them
    // before the next call, which may read them.
    indexName(s, count, hash);
    return true;
}

// Parses a collected start tag and reports startElement, then each attribute, startTagEnd and, for
// an empty element, endElement. Attributes are handed over as they are read, so a fault late in
// the tag shows up after earlier ones were reported.
void startTag(SvgScanner* s) {
    Cursor c{s->token.data, s->token.data + s->token.length};
    const char* name = c.p;
    const std::uint32_t length = readName(s, c);
    if (length == 0) return;
    // Depth 0 with a root already seen means that the root is closed and this would be a second
    // one.
    if (s->depth == 0 && s->rootSeen) return fail(s, SVG_SCAN_MULTIPLE_ROOT);
    s->rootSeen = true;
    if (!pushElement(s, name, length)) return;
    if (s->profile->startElement != nullptr &&
        !call(s, s->profile->startElement(s->profile->user, name, length, elementCode(name, length)))) {
        return;
    }
    // Attribute names of this tag, as offsets into the token, to refuse a repeated one.
    s->scratch.length = 0;
    s->nameSlots = 0;
    std::uint32_t count = 0;
    bool empty = false;
    for (;;) {
        // The count is needed below: an attribute must be set apart from what precedes it, so
        // a="1"b="2" is refused.
        const std::uint32_t spaces = skipSpace(c);
        if (c.atEnd()) break;
        if (c.peek() == '/') {
            ++c.p;
            if (!c.atEnd()) return fail(s, SVG_SCAN_BAD_XML);
            empty = true;
            break;
        }
        if (spaces == 0) return fail(s, SVG_SCAN_BAD_XML);
        const char* attribute = c.p;
        const std::uint32_t attributeLength = readName(s, c);
        if (attributeLength == 0) return;
        skipSpace(c);
        if (c.atEnd() || c.peek() != '=') return fail(s, SVG_SCAN_BAD_XML);
        ++c.p;
        skipSpace(c);
        const char quote = c.atEnd() ? 0 : *c.p;
        const char* value = nullptr;
        std::uint32_t valueLength = 0;
        if (!readLiteral(c, value, valueLength)) return fail(s, SVG_SCAN_BAD_XML);
        bool repeated = false;
        if (!nameRepeated(s, count, attribute, attributeLength, &repeated)) return;
        if (repeated) return fail(s, SVG_SCAN_BAD_XML);
        const std::uint32_t seen[2] = {static_cast<std::uint32_t>(attribute - s->token.data),
                                       attributeLength};
        if (!append(s, s->scratch, reinterpret_cast<const char*>(seen), 8)) return;
        ++count;
        // An offset, because expanding the value may move scratch. For the third attribute the
        // names fill 24 bytes, so its value starts at 24.
        const std::uint32_t valueStart = s->scratch.length;
        if (!expandAttributeValue(s, value, valueLength, s->scratch)) return;
        // Appends the empty literal's closing zero byte; the length given to the handler leaves it
        // out.
        if (!append(s, s->scratch, "", 1)) return;
        if (s->profile->attribute != nullptr &&
            !call(s, s->profile->attribute(s->profile->user, attribute, attributeLength,
                                           s->scratch.data + valueStart, s->scratch.length - valueStart - 1,
                                           quote))) {
            return;
        }
        s->scratch.length = count * 8;  // the value is handed over; keep only the names
    }
    if (s->profile->startTagEnd != nullptr && !call(s, s->profile->startTagEnd(s->profile->user))) return;
    if (empty) endElement(s, nullptr, 0, false);
}

void endTag(SvgScanner* s) {
    Cursor c{s->token.data, s->token.data + s->token.length};
    const char* name = c.p;
    const std::uint32_t length = readName(s, c);
    if (length == 0) return;
    skipSpace(c);
    if (!c.atEnd()) return fail(s, SVG_SCAN_BAD_XML);
    endElement(s, name, length, true);
}

bool sameCaseless(const char* a, std::uint32_t length, const char* b) {
    return svgStrLen(b) == length && svgStrNCaseCompare(a, b, length) == 0;
}

// Checks the declared encoding against the detected one. Input taken for UTF-8 may switch to
// Latin-1 or Shift_JIS, since the declaration up to here reads the same in all three. UTF-16 input
// can't switch: if it declares an encoding, that must be utf-16.
void encodingDeclaration(SvgScanner* s, const char* name, std::uint32_t length) {
    static const char* const kUtf8[] = {"utf-8", "utf8"};
    static const char* const kLatin1[] = {"iso-8859-1", "latin1"};
    static const char* const kShiftJis[] = {"shift_jis", "sjis", "windows-31j", "cp932"};
    auto among = [&](const auto& names) {
        for (const char* n : names) {
            if (sameCaseless(name, length, n)) return true;
        }
        return false;
    };
    const bool utf16 = s->encoding == SVG_ENCODING_UTF16BE || s->encoding == SVG_ENCODING_UTF16LE;
    if (sameCaseless(name, length, "utf-16")) {
        if (!utf16) fail(s, SVG_SCAN_ENCODING_MISMATCH);
        return;
    }
    if (s->encoding != SVG_ENCODING_UTF8) return fail(s, SVG_SCAN_ENCODING_MISMATCH);
    if (among(kUtf8)) return;
    if (among(kLatin1)) {
        // Takes effect with the next byte, because decodeByte looks at the encoding each time.
        s->encoding = SVG_ENCODING_LATIN1;
    } else if (among(kShiftJis)) {
        s->encoding = SVG_ENCODING_SHIFT_JIS;
    } else {
        return fail(s, SVG_SCAN_ENCODING_MISMATCH);
    }
    s->profile->encoding = s->encoding;
}

// <?xml version="1.x" encoding="..." standalone="yes|no"?> from the text after the target.
void xmlDeclaration(SvgScanner* s, const char* text, std::uint32_t length) {
    Cursor c{text, text + length};
    const char* value = nullptr;
    std::uint32_t valueLength = 0;
    // If the name isn't next, the cursor goes back before the white space, so that the following
    // optional part can be tried from the same place.
    auto pseudoAttribute = [&](const char* name) {
        const char* before = c.p;
        if (skipSpace(c) == 0 || !readKeyword(c, name)) {
            c.p = before;
            return false;
        }
        skipSpace(c);
        if (c.atEnd() || *c.p++ != '=') return false;
        skipSpace(c);
        return readLiteral(c, value, valueLength);
    };
    if (!pseudoAttribute("version")) return fail(s, SVG_SCAN_BAD_XMLPI);
    if (valueLength < 3 || value[0] != '1' || value[1] != '.') return fail(s, SVG_SCAN_BAD_XMLPI);
    for (std::uint32_t i = 2; i < valueLength; ++i) {
        if (!svgHasClass(static_cast<std::uint8_t>(value[i]), kClassDigit))
            return fail(s, SVG_SCAN_BAD_XMLPI);
    }
    if (pseudoAttribute("encoding")) {
        if (valueLength == 0 || !svgHasClass(static_cast<std::uint8_t>(value[0]), kClassNameStart) ||
            value[0] == '_' || value[0] == ':') {
            return fail(s, SVG_SCAN_BAD_XMLPI);
        }
        for (std::uint32_t i = 1; i < valueLength; ++i) {
            const auto b = static_cast<std::uint8_t>(value[i]);
            if (!isNameChar(b) || b == ':') return fail(s, SVG_SCAN_BAD_XMLPI);
        }
        encodingDeclaration(s, value, valueLength);
        if (s->status != SVG_SCAN_OK) return;
    } else if (c.p != c.end && c.p + 1 < c.end && !isSpace(c.peek())) {
        return fail(s, SVG_SCAN_BAD_XMLPI);
    }
    if (pseudoAttribute("standalone")) {
        if (!sameCaseless(value, valueLength, "yes") && !sameCaseless(value, valueLength, "no")) {
            return fail(s, SVG_SCAN_BAD_XMLPI);
        }
        if (value[0] != 'y' && value[0] != 'n') return fail(s, SVG_SCAN_BAD_XMLPI);
    }
    skipSpace(c);
    if (!c.atEnd()) fail(s, SVG_SCAN_BAD_XMLPI);
}

void processingInstruction(SvgScanner* s) {
    const char* target = s->token.data;
    const std::uint32_t targetLength = s->piTargetEnd;
    const char* data = s->token.data + targetLength;
    const std::uint32_t dataLength = s->token.length - targetLength;
    // The target "xml" is reserved in any mix of cases, so all but the small-letter form in first
    // place fail.
    if (sameCaseless(target, targetLength, "xml")) {
        // The declaration must start at the document's first character. The subset is tested too
        // because its '<' doesn't update ltCharIndex, which may still be 0 from the DOCTYPE.
        const bool first =
            s->ltCharIndex == 0 && !s->xmlDeclarationSeen && s->entityDepth == 0 && !s->inSubset;
        if (svgMemCompare(target, "xml", 3) != 0 || !first) return fail(s, SVG_SCAN_BAD_XMLPI);
        s->xmlDeclarationSeen = true;
        return xmlDeclaration(s, data, dataLength);
    }
    if (!s->inSubset && s->profile->processingInstruction != nullptr) {
        // The data start after the white space that ends the target.
        Cursor c{data, data + dataLength};
        skipSpace(c);
        call(s, s->profile->processingInstruction(s->profile->user, target, targetLength, c.p,
                                                  static_cast<std::uint32_t>(c.end - c.p)));
    }
}

void doctypeHeader(SvgScanner* s) {
    Cursor c{s->token.data, s->token.data + s->token.length};
    if (skipSpace(c) == 0) return fail(s, SVG_SCAN_BAD_XML);
    const char* name = c.p;
    const std::uint32_t length = readName(s, c);
    if (length == 0) return;
    // Besides "svg" in small letters only "doc" is accepted; other names give PARSE_FAIL, not
    // BAD_XML. The name isn't compared with the root element.
    if (!sameCaseless(name, length, "svg") || svgMemCompare(name, "svg", 3) != 0) {
        if (length != 3 || svgMemCompare(name, "doc", 3) != 0) return fail(s, SVG_SCAN_PARSE_FAIL);
    }
    const char* literal = nullptr;
    std::uint32_t literalLength = 0;
    const std::uint32_t spaces = skipSpace(c);
    if (c.atEnd()) return;
    if (spaces == 0) return fail(s, SVG_SCAN_BAD_XML);
    // PUBLIC needs two literals and SYSTEM one; the check after this branch reads the system
    // literal of both. They are tested for form and not used.
    if (readKeyword(c, "PUBLIC")) {
        if (skipSpace(c) == 0 || !readLiteral(c, literal, literalLength)) return fail(s, SVG_SCAN_BAD_XML);
        for (std::uint32_t i = 0; i < literalLength; ++i) {
            if (!svgHasClass(static_cast<std::uint8_t>(literal[i]), kClassPublicId))
                return fail(s, SVG_SCAN_BAD_XML);
        }
    } else if (!readKeyword(c, "SYSTEM")) {
        return fail(s, SVG_SCAN_BAD_XML);
    }
    if (skipSpace(c) == 0 || !readLiteral(c, literal, literalLength)) return fail(s, SVG_SCAN_BAD_XML);
    skipSpace(c);
    if (!c.atEnd()) fail(s, SVG_SCAN_BAD_XML);
}

// The literal of an internal entity: character references expanded, entity references kept.
bool entityValue(SvgScanner* s, const char* text, std::uint32_t length, Buffer& out) {
    Cursor c{text, text + length};
    while (!c.atEnd()) {
        const std::uint8_t b = c.peek();
        // Parameter entities aren't expanded, so a bare '%' is refused; "&#37;" gives one.
        if (b == '%') {
            fail(s, SVG_SCAN_BAD_XML);
            return false;
        }
        if (b != '&') {
            if (!append(s, out, c.p++, 1)) return false;
            continue;
        }
        ++c.p;
        const char* name = nullptr;
        std::uint32_t n = 0;
        if (!readReference(s, c, out, &name, &n)) return false;
        if (n == 0) continue;
        // Copies the reference with its '&' and ';': for "&lt;" the name length is 2 and 4 bytes
        // are copied. It is expanded when the entity is used, so it may name an entity declared
        // later.
        if (!append(s, out, name - 1, n + 2)) return false;
    }
    return true;
}

bool externalId(SvgScanner* s, Cursor& c) {
    const char* literal = nullptr;
    std::uint32_t literalLength = 0;
    if (readKeyword(c, "PUBLIC")) {
        if (skipSpace(c) == 0 || !readLiteral(c, literal, literalLength)) return false;
        for (std::uint32_t i = 0; i < literalLength; ++i) {
            if (!svgHasClass(static_cast<std::uint8_t>(literal[i]), kClassPublicId)) return false;
        }
    } else if (!readKeyword(c, "SYSTEM")) {
        return false;
    }
    return skipSpace(c) > 0 && readLiteral(c, literal, literalLength);
}

bool readChar(Cursor& c, char ch) {
    if (c.atEnd() || *c.p != ch) return false;
    ++c.p;
    return true;
}

void readRepeat(Cursor& c) {
    if (!c.atEnd() && (*c.p == '?' || *c.p == '*' || *c.p == '+')) ++c.p;
}

// A content particle list after its '(' (XML 1.0 [47]-[50]): names and nested lists joined
// all by '|' or all by ','.
bool readChildren(SvgScanner* s, Cursor& c, int depth) {
    // Bounds the recursion, since lists can be nested to any depth in the input.
    if (depth > 64) return false;
    char joiner = 0;
    for (;;) {
        skipSpace(c);
        if (readChar(c, '(')) {
            if (!readChildren(s, c, depth + 1)) return false;
        } else if (readName(s, c) == 0) {
            return false;
        }
        readRepeat(c);
        skipSpace(c);
        if (readChar(c, ')')) return true;
        // The first joiner holds for the whole list: "(a,b|c)" fails at '|', while "(a,(b|c))"
        // passes, as the inner call has its own.
        if (c.atEnd() || (*c.p != '|' && *c.p != ',') || (joiner != 0 && *c.p != joiner)) return false;
        joiner = *c.p++;
    }
}

// The content specification of an element type declaration (XML 1.0 [46], [51]).
bool readContentSpec(SvgScanner* s, Cursor& c) {
    if (readKeyword(c, "EMPTY") || readKeyword(c, "ANY")) return true;
    if (!readChar(c, '(')) return false;
    skipSpace(c);
    if (!readKeyword(c, "#PCDATA")) {
        if (!readChildren(s, c, 0)) return false;
        readRepeat(c);
        return true;
    }
    bool names = false;
    for (;;) {
        skipSpace(c);
        // "(#PCDATA)" may have a '*' or not, but once element names are listed it is required. The
        // comma expression reads the optional one and is true either way.
        if (readChar(c, ')')) return names ? readChar(c, '*') : (readChar(c, '*'), true);
        if (!readChar(c, '|')) return false;
        skipSpace(c);
        if (readName(s, c) == 0) return false;
        names = true;
    }
}

bool readNmtoken(Cursor& c) {
    const char* start = c.p;
    while (!c.atEnd() && isNameChar(c.peek())) ++c.p;
    return c.p > start;
}

// One attribute definition of an attribute-list declaration (XML 1.0 [53]-[60]); a default
// value must be a well-formed value whose entities are declared by then.
bool readAttributeDefinition(SvgScanner* s, Cursor& c) {
    if (readName(s, c) == 0 || skipSpace(c) == 0) return false;
    static const char* const kTypes[] = {"CDATA",  "IDREFS",   "IDREF",    "ID",
                                         "ENTITY", "ENTITIES", "NMTOKENS", "NMTOKEN"};
    bool typed = false;
    for (const char* type : kTypes) {
        const char* before = c.p;
        // A name character after the match means a longer word, as with "ID" in "IDREFS"; the
        // cursor goes back and the next type is tried.
        if (readKeyword(c, type) && (c.atEnd() || !isNameChar(c.peek()))) {
            typed = true;
            break;
        }
        c.p = before;
    }
    if (!typed) {
        // What isn't a plain type is a bracketed list: names after NOTATION, otherwise name
        // tokens, which may start with a digit.
        const bool notation = readKeyword(c, "NOTATION");
        if (notation && skipSpace(c) == 0) return false;
        if (!readChar(c, '(')) return false;
        for (;;) {
            skipSpace(c);
            if (notation ? readName(s, c) == 0 : !readNmtoken(c)) return false;
            skipSpace(c);
            if (readChar(c, ')')) break;
            if (!readChar(c, '|')) return false;
        }
    }
    if (skipSpace(c) == 0) return false;
    if (readKeyword(c, "#REQUIRED") || readKeyword(c, "#IMPLIED")) return true;
    if (readKeyword(c, "#FIXED") && skipSpace(c) == 0) return false;
    const char* value = nullptr;
    std::uint32_t length = 0;
    if (!readLiteral(c, value, length)) return false;
    // The expanded value is thrown away. The expansion runs to refuse bad references, and it
    // counts towards the entity budget.
    s->scratch.length = 0;
    return expandAttributeValue(s, value, length, s->scratch);
}

// Parses a collected markup declaration. Only a general entity with a literal value leaves
// something behind, in the entity table.
void declaration(SvgScanner* s) {
    Cursor c{s->token.data, s->token.data + s->token.length};
    // Element types, attribute lists and notations are checked for their form only.
    if (readKeyword(c, "ELEMENT")) {
        if (skipSpace(c) == 0 || readName(s, c) == 0 || skipSpace(c) == 0 || !readContentSpec(s, c)) {
            return fail(s, SVG_SCAN_BAD_XML);
        }
        skipSpace(c);
        if (!c.atEnd()) fail(s, SVG_SCAN_BAD_XML);
        return;
    }
    if (readKeyword(c, "ATTLIST")) {
        if (skipSpace(c) == 0 || readName(s, c) == 0) return fail(s, SVG_SCAN_BAD_XML);
        for (;;) {
            const std::uint32_t spaces = skipSpace(c);
            if (c.atEnd()) return;
            if (spaces == 0 || !readAttributeDefinition(s, c)) return fail(s, SVG_SCAN_BAD_XML);
        }
    }
    if (readKeyword(c, "NOTATION")) {
        if (skipSpace(c) == 0 || readName(s, c) == 0 || skipSpace(c) == 0) return fail(s, SVG_SCAN_BAD_XML);
        const char* literal = nullptr;
        std::uint32_t literalLength = 0;
        if (readKeyword(c, "PUBLIC")) {
            if (skipSpace(c) == 0 || !readLiteral(c, literal, literalLength))
                return fail(s, SVG_SCAN_BAD_XML);
            for (std::uint32_t i = 0; i < literalLength; ++i) {
                if (!svgHasClass(static_cast<std::uint8_t>(literal[i]), kClassPublicId)) {
                    return fail(s, SVG_SCAN_BAD_XML);
                }
            }
            const std::uint32_t spaces = skipSpace(c);
            if (!c.atEnd() && (spaces == 0 || !readLiteral(c, literal, literalLength)))
                return fail(s, SVG_SCAN_BAD_XML);
        } else if (!readKeyword(c, "SYSTEM") || skipSpace(c) == 0 ||
                   !readLiteral(c, literal, literalLength)) {
            return fail(s, SVG_SCAN_BAD_XML);
        }
        skipSpace(c);
        if (!c.atEnd()) fail(s, SVG_SCAN_BAD_XML);
        return;
    }
    if (!readKeyword(c, "ENTITY") || skipSpace(c) == 0) return fail(s, SVG_SCAN_BAD_XML);
    bool parameter = false;
    if (!c.atEnd() && c.peek() == '%') {
        parameter = true;
        ++c.p;
        if (skipSpace(c) == 0) return fail(s, SVG_SCAN_BAD_XML);
    }
    const char* name = c.p;
    const std::uint32_t length = readName(s, c);
    if (length == 0) return;
    if (skipSpace(c) == 0) return fail(s, SVG_SCAN_BAD_XML);
    const char* literal = nullptr;
    std::uint32_t literalLength = 0;
    if (readLiteral(c, literal, literalLength)) {
        skipSpace(c);
        if (!c.atEnd()) return fail(s, SVG_SCAN_BAD_XML);
        s->scratch.length = 0;
        // The value of a parameter entity is checked like any other but not stored.
        if (!entityValue(s, literal, literalLength, s->scratch) || parameter) return;
        const std::uint32_t status =
            svgEntityDefine(s->entities, name, length, s->scratch.data, s->scratch.length);
        if (status != SVG_SCAN_OK) fail(s, status);
        return;
    }
    // An external entity is not read; a reference to it is undefined.
    if (!externalId(s, c)) return fail(s, SVG_SCAN_BAD_XML);
    const std::uint32_t spaces = skipSpace(c);
    if (!c.atEnd() && !parameter) {
        if (spaces == 0 || !readKeyword(c, "NDATA") || skipSpace(c) == 0 || readName(s, c) == 0) {
            return fail(s, SVG_SCAN_BAD_XML);
        }
        skipSpace(c);
    }
    if (!c.atEnd()) fail(s, SVG_SCAN_BAD_XML);
}

void feedMachine(SvgScanner* s, std::uint32_t c, Origin origin);

// Runs replacement text through the state machine, so that it can hold elements and further
// references. Each nested entity adds a level of recursion, bounded by enterEntity.
void expandInContent(SvgScanner* s) {
    const char* text = nullptr;
    std::uint32_t textLength = 0;
    // The name is needed only for this lookup; markup in the replacement text overwrites the
    // token.
    if (enterEntity(s, s->token.data, s->token.length, &text, &textLength) == nullptr) return;
    const std::uint32_t floor = s->entityFloor;
    s->entityFloor = s->depth;
    s->state = kContent;
    // The replacement text is the scanner's own UTF-8.
    for (const char* p = text; p < text + textLength && s->status == SVG_SCAN_OK;) {
        // Bypasses documentChar, so line ends aren't folded again and the document's character
        // count stands still.
        feedMachine(s, decodeUtf8(p), kEntity);
    }
    // The text must be balanced in itself: "<b>" alone leaves the depth one too high, and "<b"
    // leaves the state in a start tag.
    if (s->status == SVG_SCAN_OK && (s->state != kContent || s->depth != s->entityFloor)) {
        fail(s, SVG_SCAN_ENTITY_NOT_WF);
    }
    s->entityFloor = floor;
    --s->entityDepth;
}

// Expects a fixed text character by character. It can't be empty, as kMatch compares before it
// tests for the end.
void startMatch(SvgScanner* s, const char* text, State next) {
    s->state = kMatch;
    s->matchText = text;
    s->matchNext = next;
}

// Appends to the token a character of a collected construct, refusing overlong names.
void collect(SvgScanner* s, std::uint32_t c) {
    if (s->quote == 0 && isNameChar(c)) {
        // Stops an overlong name while it arrives, before it fills the buffer. Quoted text isn't
        // counted, because values may be longer.
        if (++s->nameRun > kMaxName) return fail(s, SVG_SCAN_PARSE_FAIL);
    } else {
        s->nameRun = 0;
    }
    appendChar(s, s->token, c);
}

// Takes one character and does the work of the current state. A failure only sets the status, so
// the loops that feed it test that after each character.
void feedMachine(SvgScanner* s, std::uint32_t c, Origin origin) {
    const bool markup = origin != kReference;
    switch (s->state) {
        case kMisc:
            if (isSpace(c) && origin == kDocument) return;
            if (c == '<' && markup) {
                // documentChar has already counted this character, so the first one has index 0.
                s->ltCharIndex = s->documentChars - 1;
                s->state = kLt;
                return;
            }
            return fail(s, SVG_SCAN_BAD_XML);
        case kContent:
            if (c == '<' && markup) {
                s->ltCharIndex = s->documentChars - 1;
                // Text before the markup has to be reported first to keep document order.
                flushText(s);
                s->brackets = 0;
                s->state = kLt;
                return;
            }
            if (c == '&' && markup) {
                s->state = kReferenceStart;
                return;
            }
            // Refuses "]]>" in content. A reference resets the count, so "]]&#62;" passes.
            if (c == '>' && markup && s->brackets >= 2) return fail(s, SVG_SCAN_BAD_XML);
            s->brackets = c == ']' && markup ? s->brackets + 1 : 0;
            appendChar(s, s->text, c);
            return;
        case kLt:
            s->token.length = 0;
            s->nameRun = 0;
            s->quote = 0;
            if (c == '?') {
                s->state = kPiTarget;
            } else if (c == '!') {
                s->state = kBang;
            } else if (c == '/' && s->depth > 0) {
                s->state = kEndTag;
            } else if (isNameStart(c)) {
                s->state = kStartTag;
                collect(s, c);
            } else {
                fail(s, SVG_SCAN_BAD_XML);
            }
            return;
        case kBang:
            if (c == '-') return startMatch(s, "-", kComment);
            if (c == '[' && s->depth > 0) return startMatch(s, "CDATA[", kCdata);
            // A DOCTYPE may come once, and only before the root.
            if (c == 'D' && s->depth == 0 && !s->rootSeen && !s->doctypeSeen)
                return startMatch(s, "OCTYPE", kDoctype);
            return fail(s, SVG_SCAN_BAD_XML);
        case kMatch:
            if (c != static_cast<std::uint8_t>(*s->matchText)) return fail(s, SVG_SCAN_BAD_XML);
            if (*++s->matchText == 0) s->state = s->matchNext;
            return;
        case kComment:
            if (c == '-') s->state = kCommentDash;
            return;
        case kCommentDash:
            // A single dash is part of the comment, but two must be followed by '>', so "--"
            // inside one fails.
            s->state = c == '-' ? kCommentDashDash : kComment;
            return;
        case kCommentDashDash:
            if (c != '>') return fail(s, SVG_SCAN_BAD_XML);
            s->state = afterMarkup(s);
            return;
        case kPiTarget:
            if (s->token.length == 0 ? isNameStart(c) : isNameChar(c)) {
                collect(s, c);
                return;
            }
            if (s->token.length == 0) return fail(s, SVG_SCAN_BAD_XML);
            s->piTargetEnd = s->token.length;
            if (c == '?') {
                s->state = kPiQuestion;
            } else if (isSpace(c)) {
                s->state = kPiData;
                appendChar(s, s->token, c);
            } else {
                fail(s, SVG_SCAN_BAD_XML);
            }
            return;
        case kPiData:
            if (c == '?') {
                s->state = kPiQuestion;
            } else {
                appendChar(s, s->token, c);
            }
            return;
        case kPiQuestion:
            if (c == '>') {
                processingInstruction(s);
                s->state = afterMarkup(s);
                return;
            }
            if (s->token.length == s->piTargetEnd) return fail(s, SVG_SCAN_BAD_XML);  // "<?a?b"
            appendChar(s, s->token, '?');
            if (c != '?') {
                appendChar(s, s->token, c);
                s->state = kPiData;
            }
            return;
        case kCdata:
            if (c == ']') {
                s->state = kCdataBracket;
            } else {
                appendChar(s, s->text, c);
            }
            return;
        case kCdataBracket:
            if (c == ']') {
                s->state = kCdataBrackets;
            } else {
                appendChar(s, s->text, ']');
                appendChar(s, s->text, c);
                s->state = kCdata;
            }
            return;
        case kCdataBrackets:
            if (c == '>') {
                s->state = kContent;
            } else if (c == ']') {
                // In "]]]>" the first bracket is data, and the last two can still end the section.
                appendChar(s, s->text, ']');
            } else {
                appendChar(s, s->text, ']');
                appendChar(s, s->text, ']');
                appendChar(s, s->text, c);
                s->state = kCdata;
            }
            return;
        case kStartTag:
            // Quotes hide '>' from the end test, so a value may hold it. The quotes are collected
            // too, since readLiteral needs them.
            if (s->quote != 0) {
                if (c == '<') return fail(s, SVG_SCAN_BAD_XML);
                if (c == static_cast<std::uint8_t>(s->quote)) s->quote = 0;
            } else if (c == '"' || c == '\'') {
                s->quote = static_cast<char>(c);
            } else if (c == '<') {
                return fail(s, SVG_SCAN_BAD_XML);
            } else if (c == '>') {
                s->state = kContent;
                startTag(s);
                // Worked out after startTag: a root written as an empty element is closed again by
                // now, and scanning goes on outside it.
                s->state = afterMarkup(s);
                return;
            }
            return collect(s, c);
        case kEndTag:
            if (c == '>') {
                endTag(s);
                if (s->status == SVG_SCAN_OK) s->state = afterMarkup(s);
                return;
            }
            return collect(s, c);
        case kReferenceStart:
            s->token.length = 0;
            s->nameRun = 0;
            s->quote = 0;
            if (c == '#') {
                s->state = kCharRefStart;
            } else if (isNameStart(c)) {
                s->state = kEntityName;
                collect(s, c);
            } else {
                fail(s, SVG_SCAN_BAD_XML);
            }
            return;
        case kCharRefStart:
            s->referenceValue = 0;
            s->referenceDigits = 0;
            if (c == 'x') {
                s->state = kHexRef;
                return;
            }
            // Without an 'x' this character is already the first digit, so it falls through.
            s->state = kDecimalRef;
            [[fallthrough]];
        case kDecimalRef:
        case kHexRef:
            if (c == ';' && s->referenceDigits > 0) {
                if (!isXmlChar(s->referenceValue)) return fail(s, SVG_SCAN_BAD_CHARACTER);
                s->state = kContent;
                s->brackets = 0;
                // Goes to the text directly and not through the machine, so "&#60;" is a '<' in
                // the text and opens no tag.
                appendChar(s, s->text, s->referenceValue);
                return;
            }
            {
                const bool hex = s->state == kHexRef;
                std::uint32_t v;
                if (c >= '0' && c <= '9') {
                    v = c - '0';
                } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
                    v = (c | 0x20) - 'a' + 10;
                } else {
                    return fail(s, SVG_SCAN_BAD_XML);
                }
                // Stops growing beyond the last code point, as in appendCharReference.
                if (s->referenceValue <= 0x10FFFF)
                    s->referenceValue = s->referenceValue * (hex ? 16 : 10) + v;
                ++s->referenceDigits;
            }
            return;
        case kEntityName:
            if (isNameChar(c)) return collect(s, c);
            if (c != ';') return fail(s, SVG_SCAN_BAD_XML);
            s->brackets = 0;
            return expandInContent(s);
        case kDoctype:
            if (s->quote != 0) {
                if (c == static_cast<std::uint8_t>(s->quote)) s->quote = 0;
            } else if (c == '"' || c == '\'') {
                s->quote = static_cast<char>(c);
            } else if (c == '[' || c == '>') {
                s->doctypeSeen = true;
                doctypeHeader(s);
                if (c == '[') {
                    s->inSubset = true;
                    s->state = kSubset;
                } else {
                    s->state = kMisc;
                }
                return;
            }
            return collect(s, c);
        case kSubset:
            if (isSpace(c)) return;
            if (c == '<') {
                s->state = kSubsetLt;
            } else if (c == '%') {
                s->token.length = 0;
                s->state = kPeReference;
            } else if (c == ']') {
                s->inSubset = false;
                s->state = kDoctypeTail;
            } else {
                fail(s, SVG_SCAN_BAD_XML);
            }
            return;
        case kSubsetLt:
            s->token.length = 0;
            s->nameRun = 0;
            s->quote = 0;
            if (c == '?') {
                s->state = kPiTarget;
            } else if (c == '!') {
                s->state = kSubsetBang;
            } else {
                fail(s, SVG_SCAN_BAD_XML);
            }
            return;
        case kSubsetBang:
            if (c == '-') return startMatch(s, "-", kComment);
            if (c < 'A' || c > 'Z') return fail(s, SVG_SCAN_BAD_XML);
            s->state = kDeclaration;
            return collect(s, c);
        case kDeclaration:
            // A '>' inside a quoted entity value doesn't end the declaration.
            if (s->quote != 0) {
                if (c == static_cast<std::uint8_t>(s->quote)) s->quote = 0;
            } else if (c == '"' || c == '\'') {
                s->quote = static_cast<char>(c);
            } else if (c == '>') {
                s->state = kSubset;
                declaration(s);
                return;
            } else if (c == '<') {
                return fail(s, SVG_SCAN_BAD_XML);
            }
            return collect(s, c);
        case kPeReference:
            // Parameter entities are not read; their reference is only checked for its form.
            if (c == ';' && s->token.length > 0) {
                s->state = kSubset;
            } else if (s->token.length == 0 ? isNameStart(c) : isNameChar(c)) {
                collect(s, c);
            } else {
                fail(s, SVG_SCAN_BAD_XML);
            }
            return;
        case kDoctypeTail:
            if (isSpace(c)) return;
            if (c != '>') return fail(s, SVG_SCAN_BAD_XML);
            s->state = kMisc;
            return;
        default:
            fail(s, SVG_SCAN_BAD_OBJECT);
    }
}

// A decoded document character: line ends, validation, then the markup.
void documentChar(SvgScanner* s, std::uint32_t c) {
    if (c == '\r') {
        // A carriage return becomes a line feed at once, so the pair of both, or a lone carriage
        // return, gives one line feed. The flag is in the scanner because the pair may be split
        // between runs.
        s->crPending = true;
        c = '\n';
    } else if (c == '\n' && s->crPending) {
        s->crPending = false;
        return;
    } else {
        s->crPending = false;
    }
    if (!isXmlChar(c)) return fail(s, SVG_SCAN_BAD_CHARACTER);
    ++s->documentChars;
    feedMachine(s, c, kDocument);
}

std::uint32_t shiftJisChar(SvgScanner* s, std::uint32_t code) {
    // The host's converter is used if the profile has one, otherwise the base library. 0xFFFFFFFF
    // stands for a code without a character.
    if (s->profile->shiftJis != nullptr) return s->profile->shiftJis(s->profile->user, code);
    char bytes[2];
    std::size_t n = 0;
    // A code above 0xFF is a lead and a trail byte, high byte first: 0x82A0 becomes 82 A0.
    if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code);
    const std::string utf8 = kel::base::toUtf8(std::string_view(bytes, n), kel::base::Charset::ShiftJis);
    if (utf8.empty()) return 0xFFFFFFFFu;
    const char* p = utf8.data();
    const std::uint32_t c = decodeUtf8(p);
    return c == 0xFFFD ? 0xFFFFFFFFu : c;
}

void utf16Unit(SvgScanner* s, std::uint32_t unit) {
    if (s->highSurrogate != 0) {
        if (unit < 0xDC00 || unit > 0xDFFF) return fail(s, SVG_SCAN_BAD_CHARACTER);
        // Each half gives ten bits. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        const std::uint32_t c = 0x10000 + ((s->highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
        s->highSurrogate = 0;
        return documentChar(s, c);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        s->highSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(s, SVG_SCAN_BAD_CHARACTER);
    documentChar(s, unit);
}

void decodeByte(SvgScanner* s, std::uint8_t b) {
    switch (s->encoding) {
        case SVG_ENCODING_UTF8:
            if (s->expect == 0) {
                if (b < 0x80) return documentChar(s, b);
                // C0 and C1 could only start an overlong form, and F5 and above would exceed
                // U+10FFFF, so neither range is accepted.
                if (b >= 0xC2 && b <= 0xDF) {
                    s->expect = 1;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    s->expect = 2;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    s->expect = 3;
                } else {
                    return fail(s, SVG_SCAN_BAD_ENCODING);
                }
                s->sequenceLength = s->expect;
                s->partial = b & (0x3F >> s->expect);
                return;
            }
            if (b < 0x80 || b > 0xBF) return fail(s, SVG_SCAN_BAD_ENCODING);
            // Example: E2 82 AC starts with 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C =
            // 0x20AC.
            s->partial = s->partial << 6 | (b & 0x3F);
            if (--s->expect > 0) return;
            {
                const std::uint32_t c = s->partial;
                // The least code point for each length, to refuse overlong forms: E0 80 AF would
                // give 0x2F, below 0x800.
                const std::uint32_t least = s->sequenceLength == 1   ? 0x80
                                            : s->sequenceLength == 2 ? 0x800
                                                                     : 0x10000;
                if (c < least || c > 0x10FFFF) return fail(s, SVG_SCAN_BAD_ENCODING);
                return documentChar(s, c);  // an encoded surrogate fails there
            }
        case SVG_ENCODING_LATIN1:
            return documentChar(s, b);
        case SVG_ENCODING_UTF16BE:
        case SVG_ENCODING_UTF16LE:
            if (!s->haveByte) {
                s->haveByte = true;
                s->heldByte = b;
                return;
            }
            s->haveByte = false;
            // The held byte is the high one in big-endian input and the low one otherwise.
            return utf16Unit(s, s->encoding == SVG_ENCODING_UTF16BE ? (std::uint32_t{s->heldByte} << 8 | b)
                                                                    : (std::uint32_t{b} << 8 | s->heldByte));
        case SVG_ENCODING_SHIFT_JIS:
            if (s->haveByte) {
                s->haveByte = false;
                if (b < 0x40 || b == 0x7F || b > 0xFC) return fail(s, SVG_SCAN_BAD_ENCODING);
                const std::uint32_t c = shiftJisChar(s, std::uint32_t{s->heldByte} << 8 | b);
                if (c == 0xFFFFFFFFu) return fail(s, SVG_SCAN_BAD_ENCODING);
                return documentChar(s, c);
            }
            if (b < 0x7F) return documentChar(s, b);
            if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
                s->haveByte = true;
                s->heldByte = b;
                return;
            }
            if (b >= 0xA1 && b <= 0xDF) {
                const std::uint32_t c = shiftJisChar(s, b);
                if (c == 0xFFFFFFFFu) return fail(s, SVG_SCAN_BAD_ENCODING);
                return documentChar(s, c);
            }
            return fail(s, SVG_SCAN_BAD_ENCODING);
        default:
            return fail(s, SVG_SCAN_BAD_OBJECT);
    }
}

void setEncoding(SvgScanner* s, std::uint8_t encoding) {
    s->encoding = encoding;
    s->profile->encoding = encoding;
}

// Byte-order mark and encoding detection over the first bytes.
void detectByte(SvgScanner* s, std::uint8_t b) {
    // Holds back the first bytes, at most three, until they decide the encoding.
    s->head[s->headLength++] = b;
    const std::uint8_t* h = s->head;
    if (s->headLength == 1) {
        // These can start a byte-order mark or be half of a UTF-16 '<'. Any other first byte
        // settles on UTF-8 at once.
        if (b == 0xEF || b == 0xFE || b == 0xFF || b == 0x00 || b == 0x3C) return;
    } else if (s->headLength == 2) {
        if (h[0] == 0xEF && h[1] == 0xBB) return;
        if (h[0] == 0xFE && h[1] == 0xFF) return setEncoding(s, SVG_ENCODING_UTF16BE);
        if (h[0] == 0xFF && h[1] == 0xFE) return setEncoding(s, SVG_ENCODING_UTF16LE);
        // UTF-16 without a mark shows by its first '<', with the zero byte before or after. Unlike
        // a mark, that character belongs to the document and is passed on.
        if (h[0] == 0x00 && h[1] == 0x3C) {
            setEncoding(s, SVG_ENCODING_UTF16BE);
            return documentChar(s, '<');
        }
        if (h[0] == 0x3C && h[1] == 0x00) {
            setEncoding(s, SVG_ENCODING_UTF16LE);
            return documentChar(s, '<');
        }
    } else {
        // Only EF BB leads here, so BF completes the UTF-8 mark.
        if (b == 0xBF) return setEncoding(s, SVG_ENCODING_UTF8);
        return fail(s, SVG_SCAN_BAD_ENCODING);
    }
    setEncoding(s, SVG_ENCODING_UTF8);
    // Without a mark the held bytes are document text. In "<s" the '<' is held back, and both
    // bytes are decoded when the 's' arrives.
    for (std::uint8_t i = 0; i < s->headLength && s->status == SVG_SCAN_OK; ++i) decodeByte(s, s->head[i]);
}

// Byte classes of the fast paths: ASCII that needs nothing but copying in character data,
// and inside a quoted attribute value.
constexpr std::array<std::uint8_t, 256> kPlainBytes = [] {
    std::array<std::uint8_t, 256> t{};
    // The value 3 means plain in text and in a value. Carriage returns and non-ASCII bytes stay 0,
    // as documentChar and decodeByte have to see them.
    for (int b = 0x20; b < 0x80; ++b) t[b] = 3;
    t['\t'] = t['\n'] = 3;
    t['<'] = 0;
    // In text '&' starts a reference, and ']' and '>' take part in the "]]>" test; in a value they
    // are only collected, and startTag expands references later.
    t['&'] = t[']'] = t['>'] = 2;  // plain in a value only
    return t;
}();
constexpr std::uint8_t kPlainText = 1, kPlainValue = 2;

// Takes a run of plain UTF-8 bytes of the document in one step where the markup allows;
// answers the bytes taken (0: take the next byte the plain way).
std::size_t plainRun(SvgScanner* s, const std::uint8_t* bytes, std::size_t n) {
    // An unfinished sequence, or a line feed to be dropped after a carriage return, needs the
    // plain path.
    if (s->encoding != SVG_ENCODING_UTF8 || s->expect != 0 || s->crPending || s->entityDepth != 0) return 0;
    std::size_t i = 0;
    if (s->state == kContent) {
        while (i < n && (kPlainBytes[bytes[i]] & kPlainText)) ++i;
        if (i == 0 ||
            !append(s, s->text, reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(i)))
            return i;
        s->brackets = 0;
    } else if (s->state == kStartTag && s->quote != 0) {
        const auto quote = static_cast<std::uint8_t>(s->quote);
        while (i < n && (kPlainBytes[bytes[i]] & kPlainValue) && bytes[i] != quote) ++i;
        if (i == 0 ||
            !append(s, s->token, reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(i)))
            return i;
        s->nameRun = 0;
    } else if ((s->state == kStartTag && s->quote == 0) || s->state == kEndTag) {
        // Names, white space and '=' between the quoted values; a name over the limit is
        // left to the plain path to refuse.
        std::uint32_t nameRun = s->nameRun;
        while (i < n) {
            const std::uint8_t b = bytes[i];
            if (isNameChar(b)) {
                if (nameRun == kMaxName) break;
                ++nameRun;
            } else if (b == ' ' || b == '\t' || b == '\n' || b == '=') {
                nameRun = 0;
            } else {
                break;
            }
            ++i;
        }
        if (i == 0 ||
            !append(s, s->token, reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(i)))
            return i;
        s->nameRun = nameRun;
    } else {
        return 0;
    }
    // The run is ASCII, so bytes and characters advance alike. The entity budget and the position
    // test for the XML declaration depend on these counts.
    s->bytePosition += i;
    s->documentChars += i;
    return i;
}

}  // namespace

// The new scanner has no profile, so svgScannerRun refuses input until svgScannerLoad gives it
// one.
SvgScanner* svgScannerCreate(SvgArena* arena) {
    if (arena == nullptr) return nullptr;
    auto* s = static_cast<SvgScanner*>(svgArenaCalloc(arena, sizeof(SvgScanner)));
    if (s == nullptr) return nullptr;
    s->arena = arena;
    s->limits = SvgScanLimits{};
    s->fastPaths = true;
    s->entities = svgEntityTableCreate(arena);
    if (s->entities == nullptr) {
        svgArenaFree(arena, s);
        return nullptr;
    }
    return s;
}

void svgScannerDestroy(SvgScanner* s) {
    if (s == nullptr) return;
    svgEntityTableDestroy(s->entities);
    for (Buffer* b : {&s->token, &s->text, &s->wide, &s->elements, &s->scratch, &s->nameIndex})
        release(s, *b);
    // Freed last, as releasing the buffers needs its arena.
    svgArenaFree(s->arena, s);
}

// Prepares for a new document, dropping any unfinished one. Limits, the fast-path switch, the
// probe count and the buffers' memory carry over. The profile is kept by pointer and has to live
// as long as the scan.
std::uint32_t svgScannerLoad(SvgScanner* s, SvgScanProfile* profile) {
    if (s == nullptr || profile == nullptr) return SVG_SCAN_INVALID_ARGS;
    SvgScanner fresh{};
    fresh.arena = s->arena;
    fresh.entities = s->entities;
    fresh.limits = s->limits;
    fresh.fastPaths = s->fastPaths;
    fresh.profile = profile;
    fresh.token = s->token;
    fresh.text = s->text;
    fresh.wide = s->wide;
    fresh.elements = s->elements;
    fresh.scratch = s->scratch;
    fresh.nameIndex = s->nameIndex;
    fresh.nameProbes = s->nameProbes;
    for (Buffer* b :
         {&fresh.token, &fresh.text, &fresh.wide, &fresh.elements, &fresh.scratch, &fresh.nameIndex})
        b->length = 0;
    *s = fresh;
    profile->encoding = SVG_ENCODING_UNKNOWN;
    profile->error[0] = 0;
    return svgEntityTableReset(s->entities);
}

// When off, each byte goes through the decoder and the state machine. The setting survives a load.
void svgScannerSetFastPaths(SvgScanner* s, bool on) {
    if (s != nullptr) s->fastPaths = on;
}

// Takes effect at once, even in the middle of a document, and stays for later ones.
void svgScannerSetLimits(SvgScanner* s, const SvgScanLimits& limits) {
    if (s != nullptr) s->limits = limits;
}

// Scans the next n bytes. Runs may be cut anywhere, since partial characters and markup are kept
// in the scanner.
std::uint32_t svgScannerRun(SvgScanner* s, const std::uint8_t* bytes, std::size_t n) {
    if (s == nullptr || s->profile == nullptr) return SVG_SCAN_INVALID_ARGS;
    // A failed scan answers its first status again and reads nothing.
    if (s->status != SVG_SCAN_OK) return s->status;
    if (n == 0) return SVG_SCAN_OK;
    if (bytes == nullptr) return SVG_SCAN_INVALID_ARGS;
    s->runStart = bytes;
    for (std::size_t i = 0; i < n && s->status == SVG_SCAN_OK; ++i) {
        if (s->fastPaths) {
            const std::size_t run = plainRun(s, bytes + i, n - i);
            if (run > 0) {
                i += run - 1;
                continue;
            }
        }
        s->runPosition = bytes + i;
        ++s->bytePosition;
        if (s->encoding == SVG_ENCODING_UNKNOWN) {
            detectByte(s, bytes[i]);
        } else {
            decodeByte(s, bytes[i]);
        }
    }
    return s->status;
}

// For use after the last run: whatever is unfinished by then is an error. A failure is stored, so
// a second call gives the same answer.
std::uint32_t svgScannerEndStatus(SvgScanner* s) {
    if (s == nullptr || s->profile == nullptr) return SVG_SCAN_INVALID_ARGS;
    if (s->status == SVG_SCAN_OK && s->encoding == SVG_ENCODING_UNKNOWN && s->headLength > 0) {
        // A document of one or two bytes that looked like the start of a mark.
        s->runStart = s->runPosition = s->head;
        const std::uint8_t length = s->headLength;
        // A lone '<' decoded here leaves a construct open, and EF BB becomes an unfinished UTF-8
        // sequence; both then fail below.
        setEncoding(s, SVG_ENCODING_UTF8);
        for (std::uint8_t i = 0; i < length && s->status == SVG_SCAN_OK; ++i) decodeByte(s, s->head[i]);
    }
    if (s->status != SVG_SCAN_OK) return s->status;
    // The last run's bytes may be gone by now, so the message quotes none.
    s->runStart = s->runPosition = nullptr;
    // Tested first, so a cut character is reported rather than the open tag around it.
    const bool pending = s->expect != 0 || s->haveByte || s->highSurrogate != 0;
    if (pending) {
        fail(s, SVG_SCAN_BAD_ENCODING);
    } else if (s->depth != 0 || (s->state != kMisc && s->state != kContent)) {
        fail(s, SVG_SCAN_CONSTRUCT_OPEN);
    } else if (!s->rootSeen) {
        fail(s, SVG_SCAN_NO_ROOT);
    }
    return s->status;
}

// Adds up over all documents of this scanner, as a load doesn't clear it.
std::uint64_t svgScannerNameProbes(const SvgScanner* s) {
    return s != nullptr ? s->nameProbes : 0;
}

}  // namespace kel::svg
