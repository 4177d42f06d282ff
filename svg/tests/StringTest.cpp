/*
 * Checks the string layer against fixed expectations and against independent references: the C
 * library for formatting and the suite's own UTF-8 reader for decoding. The formatter cases write
 * into a local buffer and look at both the text and the returned length. The two decoder tests
 * belong together, one covering input that must be accepted and the other input that must be
 * refused.
 */
#include "SvgString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/TextConversion.h"

namespace kel::svg {
namespace {

TEST(SvgFormat, CasesOfTheFormatter) {
    char buffer[64];
    EXPECT_EQ(svgFormat(buffer, 4, "Parser %s", "x"), 8u);
    EXPECT_STREQ(buffer, "Par");
    // The length is 5 + 1 + 5 + 1 + 1 + 1 + 5 = 19. The last field shows "ab" whole, since its
    // precision 1 is raised to its width 5.
    EXPECT_EQ(svgFormat(buffer, sizeof buffer, "%5s|%-5s|%.1s|%5.1s", "ab", "ab", "ab", "ab"), 19u);
    EXPECT_STREQ(buffer, "   ab|ab   |a|   ab");
    svgFormat(buffer, sizeof buffer, "%+05d %x %p", 42, -1, reinterpret_cast<void*>(std::intptr_t{-1}));
    EXPECT_STREQ(buffer, "+0042 ffffffff -1");
    // A null string prints as (NULL), %5c gets no padding and %5% is a plain percent sign. The
    // unknown %w and %k vanish without ending the output; %w takes the X after it along.
    svgFormat(buffer, sizeof buffer, "%s %c%5c %5%|%wXy%k!", nullptr, 'q', 'r');
    EXPECT_STREQ(buffer, "(NULL) qr %|y!");
    for (const char* stopper : {"a %lld b", "a %Lf b", "a %f b", "a %e b", "a %G b"}) {
        // The buffer is filled first so that an empty string proves the formatter cleared it,
        // although "a " comes before the conversion it stops at.
        std::snprintf(buffer, sizeof buffer, "untouched");
        EXPECT_EQ(svgFormat(buffer, sizeof buffer, stopper, 1), 0u) << stopper;
        EXPECT_STREQ(buffer, "") << stopper;
    }
    int count = 0;
    short shortCount = 0;
    svgFormat(buffer, sizeof buffer, "abc%n%hn!", &count, &shortCount);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(shortCount, 3);
    svgFormat(buffer, sizeof buffer, "Advanced to time %ld", 5000000000L);
    EXPECT_STREQ(buffer, "Advanced to time 5000000000");
}

// Every conversion with flags, width, precision and '*' next to the C library. Our
// documented differences are left out: '#' (ignored), '0' together with a precision
// (zeros still pad), a string precision below its width (raised to the width), padding
// of %c (none), and %p.
TEST(SvgFormat, AgreesWithTheCLibrary) {
    const char* flagsets[] = {"", "-", "+", " ", "0", "-+", "+0", " 0", "- "};
    const char* widths[] = {"", "1", "5", "12", "*"};
    const char* precisions[] = {"", ".0", ".3", ".10", ".*"};
    const int values[] = {0, 1, -1, 42, -42, 2147483647, -2147483647 - 1, 65535};
    const char* strings[] = {"", "a", "kel", "a longer text"};
    int compared = 0;
    char ours[128], theirs[128];
    for (char conversion : std::string("diuoxXcs")) {
        for (const char* flags : flagsets) {
            for (const char* width : widths) {
                for (const char* precision : precisions) {
                    bool hasPrecision = precision[0] != 0;
                    if (conversion == 'c' && (width[0] != 0 || hasPrecision)) continue;
                    if (std::string(flags).find('0') != std::string::npos &&
                        (hasPrecision || conversion == 's' || conversion == 'c'))
                        continue;
                    std::string format = std::string("<%") + flags + width + precision + conversion + ">";
                    // The value is an int or a const char*, hence the generic lambda. Arguments
                    // for '*' come before it, width first: "<%*.*d>" takes 7, 2 and then the
                    // value.
                    auto check = [&](auto value) {
                        int w = 7, p = 2;
                        std::size_t length;
                        int expected;
                        bool starWidth = width[0] == '*', starPrecision = hasPrecision && precision[1] == '*';
                        if (starWidth && starPrecision) {
                            length = svgFormat(ours, sizeof ours, format.c_str(), w, p, value);
                            expected = std::snprintf(theirs, sizeof theirs, format.c_str(), w, p, value);
                        } else if (starWidth) {
                            length = svgFormat(ours, sizeof ours, format.c_str(), w, value);
                            expected = std::snprintf(theirs, sizeof theirs, format.c_str(), w, value);
                        } else if (starPrecision) {
                            length = svgFormat(ours, sizeof ours, format.c_str(), p, value);
                            expected = std::snprintf(theirs, sizeof theirs, format.c_str(), p, value);
                        } else {
                            length = svgFormat(ours, sizeof ours, format.c_str(), value);
                            expected = std::snprintf(theirs, sizeof theirs, format.c_str(), value);
                        }
                        EXPECT_STREQ(ours, theirs) << format;
                        EXPECT_EQ(length, static_cast<std::size_t>(expected)) << format;
                        ++compared;
                    };
                    if (conversion == 's') {
                        for (const char* s : strings) {
                            std::size_t shown = std::string(s).size();
                            // The precision as a number: -1 for none, 2 for ".*" to match p above,
                            // otherwise the digits after the dot. The width below uses 7 for '*',
                            // and atol gives 0 for an empty one.
                            long pw =
                                !hasPrecision ? -1 : (precision[1] == '*' ? 2 : std::atol(precision + 1));
                            long ww = width[0] == '*' ? 7 : std::atol(width);
                            // Skipped where precision cuts the text differently: with width 5 and
                            // precision 3 the C library shows 3 characters of "a longer text" and
                            // ours 5. The string "a" fits both ways and is still compared.
                            if (pw >= 0 && pw<ww&& static_cast<long>(shown)> pw) continue;
                            check(s);
                        }
                    } else {
                        for (int v : values) check(v);
                    }
                }
            }
        }
    }
    // Guards against the filters above skipping too much. One integer conversion alone makes 6 x
    // 25 + 3 x 5 = 165 formats, which with 8 values is 1320 checks.
    EXPECT_GT(compared, 3000);
}

TEST(SvgStrings, NullSafeComparesAndCopies) {
    // Null sorts before data and equals another null, but a length of zero compares equal whatever
    // the pointers are.
    EXPECT_EQ(svgMemCompare(nullptr, "a", 1), -1);
    EXPECT_EQ(svgMemCompare("a", nullptr, 1), 1);
    EXPECT_EQ(svgMemCompare(nullptr, nullptr, 1), 0);
    EXPECT_EQ(svgMemCompare(nullptr, "a", 0), 0);
    // Bytes compare as unsigned: 0x80 counts as 128, where a signed char would make it -128 and
    // reverse the result.
    EXPECT_EQ(svgMemCompare("\x80", "\x01", 1), 1);
    EXPECT_EQ(svgStrNCaseCompare("Fill", "fILL-rule", 4), 0);
    // The match must lie wholly within the given length: "cd" ends at the fourth character, so a
    // length of 3 misses it.
    EXPECT_EQ(svgStrNFind("abcdef", "cd", 3), nullptr);
    EXPECT_STREQ(svgStrNFind("abcdef", "cd", 4), "cdef");
    char copy[6];
    std::memset(copy, 'x', sizeof copy);
    svgStrNCopy(copy, "ab", sizeof copy);
    EXPECT_EQ(std::string(copy, sizeof copy), std::string("ab\0\0\0\0", 6));
    std::uint8_t filled[7];
    svgMemSet(filled, 0xA5, sizeof filled);
    for (std::uint8_t b : filled) EXPECT_EQ(b, 0xA5);
    char narrow[3];
    EXPECT_EQ(svgWideToBytes(narrow, u"\u0141bc", 3), 3u);
    EXPECT_EQ(narrow[0], 0x41);
}

// Encodes one code point as UTF-8 without checking it, so the caller must keep surrogates and
// values above U+10FFFF out. U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Every character the decoders accept decodes as the suite's own UTF-8 reader does.
TEST(SvgStrings, Utf8DecodersAgreeWithTheSuitesReader) {
    SvgChar wide[4];
    char latin[4];
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string bytes = utf8(c);
        std::u16string expected = base::utf8ToUtf16(bytes);
        std::int64_t n = svgUtf8ToWide(wide, bytes.data(), bytes.size(), 4);
        ASSERT_EQ(n, static_cast<std::int64_t>(expected.size())) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(std::u16string(wide, static_cast<std::size_t>(n)), expected);
        std::int64_t m = svgUtf8ToLatin1(latin, bytes.data(), bytes.size(), 4);
        if (c < 256) {
            ASSERT_EQ(m, 1);
            ASSERT_EQ(static_cast<unsigned char>(latin[0]), c);
        } else {
            ASSERT_EQ(m, -1);
        }
    }
}

// What the suite's reader replaces with U+FFFD, the decoders refuse.
TEST(SvgStrings, Utf8DecodersRefuseWhatTheReaderReplaces) {
    // The entries cover overlong forms, encoded surrogates, values beyond U+10FFFF, and stray or
    // missing continuation bytes.
    const std::vector<std::string> bad = {
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF0\x80\x80\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xFF",
        "\x80",
        "\xC3\x28",
        "a\xBF",
    };
    SvgChar wide[8];
    for (const std::string& bytes : bad) {
        EXPECT_NE(base::utf8ToUtf16(bytes).find(u'\uFFFD'), std::u16string::npos);
        EXPECT_EQ(svgUtf8ToWide(wide, bytes.data(), bytes.size(), 8), -1) << bytes.size();
    }
    EXPECT_EQ(svgUtf8ToWide(wide, "\xC3\xA9", 2, 8), 1);
    EXPECT_EQ(wide[0], 0x00E9);
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(svgUtf8ToWide(wide, "\xF0\x9F\x98\x80", 4, 8), 2);
    EXPECT_EQ(wide[0], 0xD83D);
    EXPECT_EQ(wide[1], 0xDE00);
    // A sequence cut at the end ends the output without an error.
    EXPECT_EQ(svgUtf8ToWide(wide, "ab\xE2\x82", 4, 8), 2);
    EXPECT_EQ(svgUtf8ToWide(wide, nullptr, 4, 8), 0);
}

}  // namespace
}  // namespace kel::svg
