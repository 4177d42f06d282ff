#pragma once
// The engine's own memory and string routines: byte fills and compares, byte and UTF-16
// strings, two UTF-8 decoders and a bounded printf-style formatter. They follow their C
// namesakes except where stated. Comparisons are null-safe: a null pointer is less than
// any other, two nulls are the same.

#include <cstddef>
#include <cstdint>

namespace kel::svg {

using SvgChar = char16_t;

void svgMemCopy(void* dst, const void* src, std::size_t bytes);
void svgMemSet(void* dst, int byte, std::size_t bytes);
int svgMemCompare(const void* a, const void* b, std::size_t bytes);

std::size_t svgStrLen(const char* s);
char* svgStrCopy(char* dst, const char* src);
int svgStrCompare(const char* a, const char* b);
int svgStrNCompare(const char* a, const char* b, std::size_t count);
int svgStrNCaseCompare(const char* a, const char* b, std::size_t count);
// Copies up to a terminator and fills the rest of `count` with zeros.
char* svgStrNCopy(char* dst, const char* src, std::size_t count);
const char* svgStrFind(const char* haystack, const char* needle);
const char* svgStrNFind(const char* haystack, const char* needle, std::size_t bytes);

std::size_t svgWStrLen(const SvgChar* s);
int svgWStrCompare(const SvgChar* a, const SvgChar* b);
SvgChar* svgWStrNCopy(SvgChar* dst, const SvgChar* src, std::size_t count);

// Each copies at most `count` units, stops after a terminator, writes a terminator only
// when room is left, and returns the units written without it.
std::size_t svgWideToBytes(char* dst, const SvgChar* src, std::size_t count);
std::size_t svgBytesToWide(SvgChar* dst, const char* src, std::size_t count);
// UTF-8 to UTF-16, 1-4 bytes per character (4-byte ones become surrogate pairs); an
// invalid lead or continuation byte, an overlong form or an encoded surrogate answers
// -1. A sequence cut off at the end of the source ends the output without an error.
std::int64_t svgUtf8ToWide(SvgChar* dst, const char* src, std::size_t srcBytes, std::size_t count);
// One character as UTF-8 into out (4 bytes of room): the bytes written.
std::uint32_t svgEncodeUtf8(std::uint32_t c, char* out);
// The same into bytes; a character of 256 or more answers -1.
std::int64_t svgUtf8ToLatin1(char* dst, const char* src, std::size_t srcBytes, std::size_t count);

// printf-style into buffer (at most size - 1 characters, always terminated when size is
// not 0); answers the full length of the output. d i u o x X p c s n % are formatted;
// 'l' reads a long; "ll", 'L' and the floating-point conversions empty the output and
// answer 0; 'w' skips the next character; others are skipped without an argument.
std::size_t svgFormat(char* buffer, std::size_t size, const char* format, ...);

}  // namespace kel::svg
