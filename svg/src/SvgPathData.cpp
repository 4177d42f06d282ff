#include "SvgPathData.h"

#include "SvgArena.h"
#include "SvgCharClass.h"
#include "SvgContainers.h"
#include "SvgPath.h"

namespace kel::svg {

namespace {

// 65536 / 10^k for k = 1..9, split into an integer part and a 16-bit remainder.
constexpr std::uint32_t kFractionWhole[9] = {6553, 655, 65, 6, 0, 0, 0, 0, 0};
constexpr std::uint32_t kFractionRest[9] = {39322, 23593, 35127, 36281, 42950, 4295, 430, 43, 4};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSeparator(char c) {
    return (c != 0 && static_cast<unsigned char>(c) <= 0x20) || c == ',';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsValue(char c, char terminator) {
    return c == terminator || static_cast<unsigned char>(c) <= 0x27;
}

bool startsNumber(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 128 && (svgCharClass[u][1] & kClassNumber) != 0;
}

std::uint32_t readInteger(const char*& p, bool* negative, int* error) {
    *negative = false;
    if (*p == '-') {
        *negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    std::uint32_t value = 0;
    bool any = false;
    while (isDigit(*p)) {
        if (value < 0x10000000) value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        any = true;
        ++p;
    }
    *error = (any || *p == '.') ? kValueOk : kValueBad;
    return value;
}

}  // namespace

int svgReadValueNumber(const char* text, SvgFixed* value, const char** end) {
    const char* p = text;
    bool negative = false;
    int error = kValueOk;
    std::uint32_t whole = readInteger(p, &negative, &error);
    if (error != kValueOk) return error;
    if (whole >= 32768) return kValueRange;
    std::uint32_t v = whole << 16;
    bool digits = p != text && isDigit(p[-1]);
    if (*p == '.') {
        ++p;
        std::uint32_t rest = 0;
        for (int k = 0; isDigit(*p); ++k, ++p) {
            if (k < 9) {
                auto d = static_cast<std::uint32_t>(*p - '0');
                v += d * kFractionWhole[k];
                rest += d * kFractionRest[k];
            }
            digits = true;
        }
        v += rest >> 16;
    }
    if (!digits) return kValueBad;
    auto result = static_cast<std::int64_t>(v);
    if (negative) result = -result;
    if ((*p == 'e' || *p == 'E') && p[1] != 'm' && p[1] != 'x') {
        ++p;
        bool expNegative = false;
        std::uint32_t n = readInteger(p, &expNegative, &error);
        if (error != kValueOk) return error;
        for (std::uint32_t i = 0; i < n && result != 0; ++i) {
            if (expNegative) {
                result /= 10;
            } else {
                result *= 10;
                if (result > 0x7FFFFFFF || result < -0x7FFFFFFF) return kValueRange;
            }
        }
    }
    *value = static_cast<SvgFixed>(result);
    *end = p;
    return kValueOk;
}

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
        svgPathClear(arena, path);
        if (!keepEmptied) {
            svgArenaFree(arena, path);
            *slot = nullptr;
        }
        return result;
    };
    SvgArray numbers;
    svgArrayInit(arena, &numbers, sizeof(SvgFixed));
    if (!svgArrayReserve(&numbers, 8)) return release(kValueNoMemory);
    SvgPathCursor cursor{};
    char letter = 0;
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
            result = svgReadValueNumber(p, &value, &end);
            if (result != kValueOk) break;
            if (svgArrayAppend(&numbers, &value) == SVG_NO_INDEX) {
                result = kValueNoMemory;
                break;
            }
            p = end;
            continue;
        }
        bool moves = (c == 'M' || c == 'm') && (letter == 'M' || letter == 'm');
        if (c != letter || moves) {
            result = flush();
            if (result != kValueOk) break;
            letter = c;
        }
        ++p;
    }
    if (result == kValueOk) result = flush();
    svgArenaFree(arena, numbers.data);
    if (result != kValueOk) return release(result);
    return kValueOk;
}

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
        if (*slot != nullptr && *slot != m) svgMatrixFree(arena, *slot);
        svgMatrixFree(arena, m);
        *slot = nullptr;
        return kValueBad;
    };
    const char* p = text;
    for (;;) {
        while (isSpace(*p) || *p == ',') ++p;
        if (*p == terminator || *p == 0) break;
        const char* word = p;
        while (p - word < 10 && *p >= 'A' && *p <= 'z') ++p;
        std::size_t length = static_cast<std::size_t>(p - word);
        int code = length <= 9 ? transformCode(word, length) : 0;
        if (code == 0) return fail();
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
            if (*p == ')' || count == 6) break;
            if (count > 0 && *p == ',') {
                ++p;
                while (isSpace(*p)) ++p;
            }
            const char* end = p;
            if (svgReadValueNumber(p, &numbers[count], &end) != kValueOk) return fail();
            ++count;
            p = end;
        }
        if (*p != ')' || !countFits(code, count)) return fail();
        ++p;
        if (code == kTransformScale && (numbers[0] == 0 || (count > 1 && numbers[1] == 0))) return fail();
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

}  // namespace kel::svg
