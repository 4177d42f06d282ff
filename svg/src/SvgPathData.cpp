/*
 * Turns path data and transform lists from attribute text into SvgPath and SvgMatrix values held
 * in slots. The two slot parsers near the end recover the pointer a slot may already hold, run the
 * matching text parser on it, then write back the pointer and the parser's pointer flag, which
 * must agree. Path text is gathered into runs of numbers and handed to svgPathAddCommand with a
 * cursor shared by successive commands. Transform text is folded step by step into a single
 * matrix.
 */
#include "SvgPathData.h"

#include "SvgArena.h"
#include "SvgCharClass.h"
#include "SvgContainers.h"
#include "SvgPath.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

// Zero is left out so that skipping separators stops at the end of the text.
bool isSeparator(char c) {
    return (c != 0 && static_cast<unsigned char>(c) <= 0x20) || c == ',';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Besides the terminator, any byte up to 0x27 ends the value, which covers the zero byte and both
// quote characters. The unsigned cast keeps bytes from 0x80 up from counting as ends.
bool endsValue(char c, char terminator) {
    return c == terminator || static_cast<unsigned char>(c) <= 0x27;
}

bool startsNumber(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 128 && (svgCharClass[u][1] & kClassNumber) != 0;
}

}  // namespace

// Segments are cleared first because the struct holds the pointers to them. Null is accepted.
void svgPathValueRelease(SvgArena* arena, SvgPath* path) {
    if (path == nullptr) return;
    svgPathClear(arena, path);
    svgArenaFree(arena, path);
}

// Reuses a path already in *slot, so its address survives a successful parse. Once a path exists,
// failure leaves no partial segments: the path is kept but emptied under keepEmptied, otherwise
// freed and *slot nulled. Empty text succeeds with an empty path.
int svgPathDataParse(SvgArena* arena, const char* text, char terminator, SvgPath** slot, bool keepEmptied) {
    SvgPath* path = *slot;
    if (path != nullptr) {
        svgPathClear(arena, path);
    } else {
        path = static_cast<SvgPath*>(svgArenaCalloc(arena, sizeof(SvgPath)));
        if (path == nullptr) return kValueNoMemory;
        *slot = path;
    }
    auto release = [&](int result) {
        if (keepEmptied) {
            svgPathClear(arena, path);
        } else {
            svgPathValueRelease(arena, path);
            *slot = nullptr;
        }
        return result;
    };
    SvgArray numbers;
    svgArrayInit(arena, &numbers, sizeof(SvgFixed));
    if (!svgArrayReserve(&numbers, 8)) return release(kValueNoMemory);
    SvgPathCursor cursor{};
    char letter = 0;
    // Numbers with no letter before them are an error. No letter and no numbers is fine, which is
    // the normal state when the first letter arrives.
    auto flush = [&]() {
        int result = kValueOk;
        if (letter != 0)
            result = svgPathAddCommand(arena, path, letter, numbers.length,
                                       reinterpret_cast<const SvgFixed*>(numbers.data), &cursor);
        else if (numbers.length != 0)
            result = kValueBad;
        numbers.length = 0;
        return result;
    };
    const char* p = text;
    int result = kValueOk;
    for (;;) {
        while (isSeparator(*p)) ++p;
        char c = *p;
        if (endsValue(c, terminator)) break;
        if (startsNumber(c)) {
            SvgFixed value = 0;
            const char* end = p;
            result = static_cast<int>(svgLexNumberAt(p, false, &value, &end));
            if (result != kValueOk) break;
            if (svgArrayAppend(&numbers, &value) == SVG_NO_INDEX) {
                result = kValueNoMemory;
                break;
            }
            p = end;
            continue;
        }
        // A repeated letter normally extends the current run, so "L1 2 L3 4" becomes one L with
        // four values. Moves are flushed each time because SVG reads extra pairs after a move as
        // lines: joined, "M0 0 M5 5" would draw to 5,5 instead of starting there.
        bool moves = (c == 'M' || c == 'm') && (letter == 'M' || letter == 'm');
        if (c != letter || moves) {
            result = flush();
            if (result != kValueOk) break;
            letter = c;
        }
        ++p;
    }
    // The last command has no following letter to flush it.
    if (result == kValueOk) result = flush();
    svgArenaFree(arena, numbers.data);
    if (result != kValueOk) return release(result);
    return kValueOk;
}

// A missing translate y becomes 0, while a missing scale y copies x, so scale(2) doubles both
// axes. Rotation uses a centre only when three values are present. A negative count returns before
// the matrix is touched.
void svgApplyTransformOp(int op, const SvgFixed* numbers, int count, SvgMatrix* m) {
    if (count < 0) return;
    switch (op) {
        case kTransformTranslate:
            svgMatrixTranslate(m, count > 0 ? numbers[0] : 0, count > 1 ? numbers[1] : 0);
            break;
        case kTransformScale:
            if (count > 0) svgMatrixScale(m, numbers[0], count > 1 ? numbers[1] : numbers[0]);
            break;
        case kTransformRotate:
            if (count >= 3) {
                svgMatrixRotateAbout(m, numbers[0], numbers[1], numbers[2]);
            } else if (count > 0) {
                svgMatrixRotate(m, numbers[0]);
            }
            break;
        case kTransformSkewX:
            if (count > 0) svgMatrixSkewX(m, numbers[0]);
            break;
        case kTransformSkewY:
            if (count > 0) svgMatrixSkewY(m, numbers[0]);
            break;
        default:
            break;
    }
    svgMatrixUpdate(m);
}

namespace {

struct TransformName {
    const char* name;
    std::size_t length;
    int code;
};

constexpr TransformName kTransformNames[] = {
    {"matrix", 6, kTransformMatrix},       {"ref", 3, kTransformRef},     {"none", 4, kTransformNone},
    {"translate", 9, kTransformTranslate}, {"scale", 5, kTransformScale}, {"rotate", 6, kTransformRotate},
    {"skewX", 5, kTransformSkewX},         {"skewY", 5, kTransformSkewY},
};

int transformCode(const char* word, std::size_t length) {
    for (const auto& entry : kTransformNames) {
        // The word is not zero-terminated, so the length decides first; this also stops a prefix
        // such as "skew" from matching.
        if (entry.length != length) continue;
        std::size_t i = 0;
        while (i < length && word[i] == entry.name[i]) ++i;
        if (i == length) return entry.code;
    }
    return 0;
}

bool countFits(int code, int count) {
    switch (code) {
        case kTransformMatrix:
            return count >= 1;
        case kTransformRef:
            return count == 0 || count == 2;
        case kTransformTranslate:
        case kTransformScale:
            return count == 1 || count == 2;
        case kTransformRotate:
            return count == 1 || count == 3;
        case kTransformSkewX:
        case kTransformSkewY:
            return count == 1;
        default:
            return false;
    }
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

// Normally builds a fresh matrix and keeps the old one until the outcome is known; with
// applyToExisting it changes the matrix in *slot, and does nothing if there is none. Bad text
// frees the matrices and nulls *slot.
int svgTransformListParse(SvgArena* arena, const char* text, char terminator, SvgMatrix** slot,
                          SvgTransformParse* how) {
    how->constrained = false;
    SvgMatrix* m = nullptr;
    if (how->applyToExisting) {
        m = *slot;
        if (m == nullptr) return kValueOk;
    } else {
        m = svgMatrixNew(arena);
        if (m == nullptr) return kValueNoMemory;
    }
    auto fail = [&]() {
        // With applyToExisting both pointers are the same matrix, so the comparison prevents a
        // double free.
        if (*slot != nullptr && *slot != m) svgMatrixFree(arena, *slot);
        svgMatrixFree(arena, m);
        *slot = nullptr;
        return kValueBad;
    };
    const char* p = text;
    for (;;) {
        while (isSpace(*p) || *p == ',') ++p;
        if (*p == terminator || *p == 0) break;
        // The scan stops at ten characters, one past the longest name, so an overlong word is
        // rejected by length.
        const char* word = p;
        while (p - word < 10 && *p >= 'A' && *p <= 'z') ++p;
        std::size_t length = static_cast<std::size_t>(p - word);
        int code = length <= 9 ? transformCode(word, length) : 0;
        if (code == 0) return fail();
        // Ends the list: earlier steps stay applied and later text is not read.
        if (code == kTransformNone) break;
        while (isSpace(*p)) ++p;
        if (*p != '(') return fail();
        ++p;
        while (isSpace(*p)) ++p;
        if (code == kTransformRef) {
            if (lower(p[0]) != 's' || lower(p[1]) != 'v' || lower(p[2]) != 'g') return fail();
            p += 3;
            while (isSpace(*p)) ++p;
            if (*p == ',') ++p;
        }
        SvgFixed numbers[6];
        int count = 0;
        for (;;) {
            while (isSpace(*p)) ++p;
            // A seventh value leaves p short of the bracket, so the check after the loop fails the
            // list.
            if (*p == ')' || count == 6) break;
            if (count > 0 && *p == ',') {
                ++p;
                while (isSpace(*p)) ++p;
            }
            const char* end = p;
            if (svgLexNumberAt(p, false, &numbers[count], &end) != SVG_ATTR_OK) return fail();
            ++count;
            p = end;
        }
        if (*p != ')' || !countFits(code, count)) return fail();
        ++p;
        if (code == kTransformScale && (numbers[0] == 0 || (count > 1 && numbers[1] == 0))) return fail();
        // Discards earlier steps and stores the point in the matrix: ref(svg, 10, 20) gives a=10,
        // b=20, c=1. Plain ref(svg) leaves c at 0, which tells it apart from an explicit 0,0.
        if (code == kTransformRef) {
            svgMatrixIdentity(m);
            m->a = count == 2 ? numbers[0] : 0;
            m->b = count == 2 ? numbers[1] : 0;
            m->c = count == 2 ? kFixOne : 0;
            m->flags = 0;
            how->constrained = true;
            break;
        }
        if (code == kTransformMatrix) {
            SvgMatrix factor;
            svgMatrixSet(&factor, numbers, count);
            svgMatrixMultiply(m, &factor, true);
        } else {
            svgApplyTransformOp(code, numbers, count, m);
        }
    }
    if (*slot != nullptr && *slot != m) svgMatrixFree(arena, *slot);
    *slot = m;
    return kValueOk;
}

namespace {

enum : std::uint8_t {
    kElementAnimation = 20,
    kElementGlyph = 25,
    kElementUse = 35,
    kElementMissingGlyph = 49
};

}  // namespace

std::uint32_t svgParsePathValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const std::uint8_t kind = parser->target != nullptr ? parser->target->kind : 0;
    // Without the pointer flag the slot's bits are not an address, so parsing starts from null.
    auto* path = parser->pointer ? reinterpret_cast<SvgPath*>(*slot) : nullptr;
    const int result = svgPathDataParse(parser->documentArena, text, parser->terminator, &path,
                                        kind == kElementGlyph || kind == kElementMissingGlyph);
    *slot = reinterpret_cast<SvgSlot>(path);
    parser->pointer = path != nullptr ? 1 : 0;
    return static_cast<std::uint32_t>(result);
}

std::uint32_t svgParseTransformValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    SvgNode* node = parser->target;
    const std::uint8_t kind = node != nullptr ? node->kind : 0;
    auto* matrix = parser->pointer ? reinterpret_cast<SvgMatrix*>(*slot) : nullptr;
    // A use or animation element adds the list to the matrix its instance already holds.
    SvgTransformParse how{(kind == kElementUse || kind == kElementAnimation) && matrix != nullptr, false};
    // Cleared before parsing so that a new value without ref drops the old mark. The document's
    // flag is only ever set here.
    if (node != nullptr) node->flags &= static_cast<std::uint16_t>(~kNodeConstrained);
    const int result = svgTransformListParse(parser->documentArena, text, parser->terminator, &matrix, &how);
    *slot = reinterpret_cast<SvgSlot>(matrix);
    parser->pointer = matrix != nullptr ? 1 : 0;
    if (result == kValueOk && how.constrained && node != nullptr) {
        node->flags |= kNodeConstrained;
        node->document->flags |= kDocConstrained;
    }
    return static_cast<std::uint32_t>(result);
}

bool svgPathRegisterValueKinds(SvgValueKinds* kinds) {
    const auto releasePath = [](SvgArena* arena, std::uint32_t, void* held) {
        svgPathValueRelease(arena, static_cast<SvgPath*>(held));
    };
    // Stored first so that a failure here does not skip registering the path kind.
    const bool complete = svgValueKindAdd(kinds, SVG_VALUE_TRANSFORM, svgParseTransformValue, nullptr);
    return svgValueKindAdd(kinds, SVG_VALUE_PATH, svgParsePathValue, releasePath) && complete;
}

}  // namespace kel::svg
