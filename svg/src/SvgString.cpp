/*
 * Supplies byte, string and UTF conversion primitives, plus a bounded formatter, none of which
 * keep state between calls. The comparisons share one path: a zero count answers equal first, then
 * nullOrder settles null pointers, and only then are contents read and the result reduced to -1, 0
 * or 1. Both UTF-8 converters loop over decodeUtf8, which moves the read position only past a
 * complete valid character, and differ in how they store the code point. svgFormat sends its
 * output through a Sink that keeps counting after the buffer is full, so the answer is the
 * untruncated length.
 */
#include "SvgString.h"

#include <cstdarg>
#include <cstring>

namespace kel::svg {

namespace {

// Null-safe ordering of two pointers before their contents are looked at.
bool nullOrder(const void* a, const void* b, int& result) {
    // result stays unset on this path, so a caller may read it only after a true answer.
    if (a != nullptr && b != nullptr) return false;
    result = a == b ? 0 : (a == nullptr ? -1 : 1);
    return true;
}

// std::memcmp promises only the sign of its answer, so callers get a fixed -1, 0 or 1 from here.
int sign(int difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// Folds ASCII letters only and ignores the locale; bytes of 0x80 and above pass unchanged.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void svgMemCopy(void* dst, const void* src, std::size_t bytes) {
    // memmove lets the two ranges overlap. The zero test keeps null pointers away from it, since
    // they are not valid arguments even for no bytes.
    if (bytes != 0) std::memmove(dst, src, bytes);
}

void svgMemSet(void* dst, int byte, std::size_t bytes) {
    auto* out = static_cast<std::uint8_t*>(dst);
    // Multiplying by 0x01010101 repeats the byte in all four positions: 0xAB gives 0xABABABAB.
    std::uint32_t word = 0x01010101u * static_cast<std::uint8_t>(byte);
    std::size_t words = bytes / 4;
    // memcpy stores each word without requiring dst to be aligned. For 7 bytes this loop writes
    // bytes 0 to 3 and the next one bytes 4 to 6.
    for (std::size_t i = 0; i < words; ++i) std::memcpy(out + 4 * i, &word, 4);
    for (std::size_t i = words * 4; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(byte);
}

int svgMemCompare(const void* a, const void* b, std::size_t bytes) {
    // Tested before the null ordering, so a null and a non-null pointer compare equal over zero
    // bytes.
    if (bytes == 0) return 0;
    int result;
    if (nullOrder(a, b, result)) return result;
    return sign(std::memcmp(a, b, bytes));
}

std::size_t svgStrLen(const char* s) {
    return s == nullptr ? 0 : std::strlen(s);
}

// Neither pointer is checked here: both must be non-null, and dst needs room for the terminator
// too.
char* svgStrCopy(char* dst, const char* src) {
    std::size_t i = 0;
    for (; src[i] != 0; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

int svgStrCompare(const char* a, const char* b) {
    int result;
    if (nullOrder(a, b, result)) return result;
    for (;; ++a, ++b) {
        // Compared as unsigned, so bytes of 0x80 and above sort after ASCII even where char is
        // signed.
        auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y) return x < y ? -1 : 1;
        // Both bytes are equal here, so one zero means both strings ended together. Without this
        // test the loop would run past the terminators.
        if (x == 0) return 0;
    }
}

int svgStrNCompare(const char* a, const char* b, std::size_t count) {
    if (count == 0) return 0;
    int result;
    if (nullOrder(a, b, result)) return result;
    for (std::size_t i = 0; i < count; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

int svgStrNCaseCompare(const char* a, const char* b, std::size_t count) {
    if (count == 0) return 0;
    int result;
    if (nullOrder(a, b, result)) return result;
    for (std::size_t i = 0; i < count; ++i) {
        // Folding to upper case decides the order against the characters between the two cases:
        // 'a' becomes 0x41 and sorts before '_' (0x5F).
        auto x = static_cast<unsigned char>(upper(a[i])), y = static_cast<unsigned char>(upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

char* svgStrNCopy(char* dst, const char* src, std::size_t count) {
    std::size_t i = 0;
    for (; i < count && src[i] != 0; ++i) dst[i] = src[i];
    // When src has count or more characters nothing is left to fill and dst gets no terminator:
    // "abc" with a count of 3 stores just the three letters.
    for (; i < count; ++i) dst[i] = 0;
    return dst;
}

const char* svgStrFind(const char* haystack, const char* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    return std::strstr(haystack, needle);
}

const char* svgStrNFind(const char* haystack, const char* needle, std::size_t bytes) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    std::size_t length = std::strlen(needle);
    // An empty needle matches at the start, even when bytes is 0.
    if (length == 0) return haystack;
    // A match must lie wholly within the first bytes characters: "cd" in "abcd" is found with
    // bytes 4 but not with 3, where start stops at 1. The search also ends at the haystack's
    // terminator.
    for (std::size_t start = 0; start + length <= bytes && haystack[start] != 0; ++start)
        if (std::strncmp(haystack + start, needle, length) == 0) return haystack + start;
    return nullptr;
}

std::size_t svgWStrLen(const SvgChar* s) {
    std::size_t n = 0;
    if (s != nullptr)
        while (s[n] != 0) ++n;
    return n;
}

int svgWStrCompare(const SvgChar* a, const SvgChar* b) {
    int result;
    if (nullOrder(a, b, result)) return result;
    for (;; ++a, ++b) {
        // The order is by code unit, not code point: a surrogate pair (0xD800 and up) sorts before
        // a character such as U+FF01.
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

SvgChar* svgWStrNCopy(SvgChar* dst, const SvgChar* src, std::size_t count) {
    std::size_t i = 0;
    for (; i < count && src[i] != 0; ++i) dst[i] = src[i];
    for (; i < count; ++i) dst[i] = 0;
    return dst;
}

std::size_t svgWideToBytes(char* dst, const SvgChar* src, std::size_t count) {
    std::size_t i = 0;
    // Keeps the low byte only, so characters above 0xFF lose information: 0x20AC becomes 0xAC, and
    // 0x0100 becomes a zero byte that still counts in the answer.
    for (; i < count && src[i] != 0; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
    if (i < count) dst[i] = 0;
    return i;
}

std::size_t svgBytesToWide(SvgChar* dst, const char* src, std::size_t count) {
    std::size_t i = 0;
    // Going through unsigned char keeps 0xE9 as 0x00E9; a signed char would extend to 0xFFE9.
    for (; i < count && src[i] != 0; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    if (i < count) dst[i] = 0;
    return i;
}

namespace {

// One character from src at `at`: its code point, or -1 when invalid, or -2 when the
// source ends inside it.
std::int32_t decodeUtf8(const unsigned char* src, std::size_t srcBytes, std::size_t& at) {
    unsigned lead = src[at];
    if (lead < 0x80) {
        ++at;
        return static_cast<std::int32_t>(lead);
    }
    std::size_t extra;
    std::uint32_t value, minimum;
    // Leads 0xC0 and 0xC1 could only begin overlong forms and those above 0xF4 only values past
    // 0x10FFFF, so they fail here along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return -1;
    }
    // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82 and then 0x20AC.
    // The end of the source is tested before each read, while a wrong byte found earlier, a zero
    // included, answers -1 rather than -2.
    for (std::size_t i = 1; i <= extra; ++i) {
        if (at + i >= srcBytes) return -2;
        unsigned next = src[at + i];
        if (next < 0x80 || next > 0xBF) return -1;
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects what the lead alone can't show: E0 80 80 decodes to 0, below its minimum of 0x800,
    // and ED A0 80 to the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    at += extra + 1;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int64_t svgUtf8ToWide(SvgChar* dst, const char* src, std::size_t srcBytes, std::size_t count) {
    if (dst == nullptr || src == nullptr || srcBytes == 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    std::size_t at = 0, written = 0;
    while (at < srcBytes && written < count && bytes[at] != 0) {
        std::int32_t c = decodeUtf8(bytes, srcBytes, at);
        // The units stored so far stay in dst without a terminator, so the output is not usable as
        // a string after -1.
        if (c == -1) return -1;
        if (c == -2) break;
        if (c >= 0x10000) {
            // A pair is never split: with one unit left the character is dropped and that unit
            // takes the terminator.
            if (written + 2 > count) break;
            // The remaining 20 bits are split in halves: U+1F600 leaves 0xF600, giving 0xD800 +
            // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            c -= 0x10000;
            dst[written++] = static_cast<SvgChar>(0xD800 + (c >> 10));
            dst[written++] = static_cast<SvgChar>(0xDC00 + (c & 0x3FF));
        } else {
            dst[written++] = static_cast<SvgChar>(c);
        }
    }
    if (written < count) dst[written] = 0;
    return static_cast<std::int64_t>(written);
}

std::int64_t svgUtf8ToLatin1(char* dst, const char* src, std::size_t srcBytes, std::size_t count) {
    if (dst == nullptr || src == nullptr || srcBytes == 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    std::size_t at = 0, written = 0;
    while (at < srcBytes && written < count && bytes[at] != 0) {
        std::int32_t c = decodeUtf8(bytes, srcBytes, at);
        if (c == -1 || c >= 256) return -1;
        if (c == -2) break;
        dst[written++] = static_cast<char>(c);
    }
    if (written < count) dst[written] = 0;
    return static_cast<std::int64_t>(written);
}

namespace {

// Output that counts every character and stores those that fit.
struct Sink {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;
    void put(char c) {
        // Testing size first keeps size - 1 from wrapping and lets buffer be null when size is 0.
        // With size 4, "abcdef" stores "abc" while length reaches 6.
        if (size != 0 && length < size - 1) buffer[length] = c;
        ++length;
    }
    void repeat(char c, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(c);
    }
};

}  // namespace

std::size_t svgFormat(char* buffer, std::size_t size, const char* format, ...) {
    Sink out{buffer, size};
    // Discards the output of a format that can't be honoured. It doesn't end the argument list, so
    // each caller runs va_end first.
    auto stop = [&]() -> std::size_t {
        if (size != 0) buffer[0] = 0;
        return 0;
    };
    va_list args;
    va_start(args, format);
    for (const char* f = format; *f != 0; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        ++f;
        bool left = false, plus = false, space = false, zero = false;
        // Flags may come in any order and repeat. '#' is accepted without effect, and a leading 0
        // is taken here, so it never counts as a width digit.
        for (;; ++f) {
            if (*f == '-')
                left = true;
            else if (*f == '+')
                plus = true;
            else if (*f == ' ')
                space = true;
            else if (*f == '0')
                zero = true;
            else if (*f == '#')
                continue;
            else
                break;
        }
        long width = 0;
        if (*f == '*') {
            width = va_arg(args, int);
            // A negative width argument means left alignment at its absolute value: -8 acts like
            // "-8" written in the format.
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        }
        long precision = -1;
        if (*f == '.') {
            ++f;
            precision = 0;
            if (*f == '*') {
                precision = va_arg(args, int);
                // A negative precision argument counts as none given, which -1 stands for
                // throughout.
                if (precision < 0) precision = -1;
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
            }
        }
        // isShort matters only to 'n': integer arguments arrive promoted to int and are printed
        // unnarrowed.
        bool isShort = false, isLong = false;
        if (*f == 'h') {
            isShort = true;
            ++f;
        } else if (*f == 'l') {
            if (f[1] == 'l') {
                va_end(args);
                return stop();
            }
            isLong = true;
            ++f;
        } else if (*f == 'L') {
            va_end(args);
            return stop();
        }
        char conversion = *f;
        // Leaves the whole loop when the format ends inside a conversion; the loop's own step
        // would otherwise move past the terminator.
        if (conversion == 0) break;
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
            case 'p': {
                bool negative = false;
                unsigned long long magnitude;
                unsigned base = conversion == 'o'                                               ? 8
                                : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                                                                                                : 10;
                if (conversion == 'd' || conversion == 'i' || conversion == 'p') {
                    long long value =
                        conversion == 'p'
                            ? static_cast<long long>(reinterpret_cast<std::intptr_t>(va_arg(args, void*)))
                        : isLong ? va_arg(args, long)
                                 : va_arg(args, int);
                    negative = value < 0;
                    // Negating in unsigned arithmetic also covers the most negative value, whose
                    // positive counterpart doesn't fit a signed type.
                    magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                         : static_cast<unsigned long long>(value);
                } else {
                    magnitude = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned int);
                }
                const char* digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                char text[32];
                std::size_t n = 0;
                // Digits come out lowest first and are written back in reverse below. A 64-bit
                // value needs at most 22 octal digits, so text has room.
                for (unsigned long long v = magnitude; v != 0; v /= base) text[n++] = digits[v % base];
                // Zero gets its digit here because the loop above yields none; with an explicit
                // precision of 0 it prints no digit at all.
                if (magnitude == 0 && precision != 0) text[n++] = '0';
                std::size_t digitsShown =
                    precision > static_cast<long>(n) ? static_cast<std::size_t>(precision) : n;
                char signChar = 0;
                bool isSigned = conversion == 'd' || conversion == 'i' || conversion == 'p';
                if (negative)
                    signChar = '-';
                else if (isSigned && plus)
                    signChar = '+';
                else if (isSigned && space)
                    signChar = ' ';
                std::size_t total = digitsShown + (signChar != 0 ? 1 : 0);
                std::size_t pad =
                    width > static_cast<long>(total) ? static_cast<std::size_t>(width) - total : 0;
                // Spaces go before the sign but zeros after it: "%+06d" with 42 has a total of 3
                // and a pad of 3, giving "+00042". Left alignment overrides the zero flag and pads
                // with spaces behind.
                if (!left && !zero) out.repeat(' ', pad);
                if (signChar != 0) out.put(signChar);
                if (!left && zero) out.repeat('0', pad);
                out.repeat('0', digitsShown - n);
                while (n > 0) out.put(text[--n]);
                if (left) out.repeat(' ', pad);
                break;
            }
            case 'c':
                out.put(static_cast<char>(va_arg(args, int)));
                break;
            case 's': {
                const char* s = va_arg(args, const char*);
                if (s == nullptr) s = "(NULL)";
                // The whole string is measured even when a precision is given, so s must be
                // terminated.
                std::size_t length = std::strlen(s);
                std::size_t limit = length;
                if (precision >= 0) {
                    // A precision below the width is raised to the width: "%5.3s" with "abcdef"
                    // has a limit of 5 and prints "abcde".
                    long raised = precision < width ? width : precision;
                    limit = static_cast<std::size_t>(raised);
                }
                std::size_t shown = length < limit ? length : limit;
                std::size_t pad =
                    width > static_cast<long>(shown) ? static_cast<std::size_t>(width) - shown : 0;
                if (precision >= 0 && shown + pad > limit) pad = limit - shown;
                if (!left) out.repeat(' ', pad);
                for (std::size_t i = 0; i < shown; ++i) out.put(s[i]);
                if (left) out.repeat(' ', pad);
                break;
            }
            case 'n':
                // Stores the count so far, including characters that didn't fit in the buffer.
                if (isShort)
                    *va_arg(args, short*) = static_cast<short>(out.length);
                else
                    *va_arg(args, int*) = static_cast<int>(out.length);
                break;
            case '%':
                out.put('%');
                break;
            case 'w':
                // Takes no argument. The test keeps the loop's step from jumping over the
                // terminator when 'w' ends the format.
                if (f[1] != 0) ++f;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                va_end(args);
                return stop();
            default:
                break;
        }
    }
    va_end(args);
    // Put right after the last stored character, or in the last slot when the output was cut. An
    // answer of size or more tells the caller that this happened.
    if (size != 0) buffer[out.length < size - 1 ? out.length : size - 1] = 0;
    return out.length;
}

// The inverse of decodeUtf8, but without its checks: c must be at most 0x10FFFF, and a surrogate
// would be encoded as three bytes. No terminator is written. For 0x20AC the three-byte branch
// gives E2 82 AC.
std::uint32_t svgEncodeUtf8(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace kel::svg
