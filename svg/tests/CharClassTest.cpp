/*
 * Checks the character table bit by bit against written-out member lists, then the two run
 * scanners that work on such classes, then the texts of the scan status codes. The table tests run
 * over the 128 ASCII codes, while bytes above 127 are tested through the scanners.
 */
#include "SvgCharClass.h"
#include "SvgScanStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace kel::svg {
namespace {

TEST(CharClass, MembersOfEachClass) {
    struct Case {
        // Each character has two bytes of class bits in the table; this picks the one that holds
        // the class.
        int byte;
        std::uint8_t bits;
        const char* members;
    } cases[] = {
        {0, kClassSpace, "\t\n\r "},
        {0, kClassDigit, "0123456789"},
        {0, kClassHexDigit, "0123456789ABCDEFabcdef"},
        {0, kClassNameStart, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_:"},
        {0, kClassNameChar, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_:0123456789.-"},
        {0, kClassPublicId,
         "\n\r ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@-'()+,./:=?;!#$%_*"},
        {0, kClassReference,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@!#$%&'()*+,-./:;=?\\_~"},
        {1, kClassNumber, "+-.0123456789"},
        {1, kClassKeyword, "#+-.0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"},
    };
    for (const Case& c : cases) {
        const std::string members = c.members;
        for (int ch = 0; ch < 128; ++ch) {
            const bool in = ch != 0 && members.find(static_cast<char>(ch)) != std::string::npos;
            // Both directions count: a listed character must have the bit, and an unlisted one
            // must not.
            EXPECT_EQ((svgCharClass[ch][c.byte] & c.bits) != 0, in)
                << "char " << ch << " class " << int(c.bits);
        }
    }
    for (int ch = 0; ch < 128; ++ch) {
        // Tab, line feed, carriage return and everything from 0x20 up count, including 127.
        const bool xml = ch == 9 || ch == 10 || ch == 13 || ch >= 0x20;
        EXPECT_EQ((svgCharClass[ch][0] & kClassXmlChar) != 0, xml) << ch;
    }
}

TEST(CharClass, NameAndKeywordRunsTakeCharactersAbove127) {
    const char text[] = "ab\xC3\xA9-1.x y";
    const char* cursor = text;
    // `last` is inclusive: it points at the second byte of the two-byte character, so 2 letters
    // and 2 bytes make 4.
    EXPECT_EQ(svgSkipNameChars(cursor, text + 3), 4u);  // stops after `last`
    EXPECT_EQ(cursor, text + 4);
    cursor = text;
    EXPECT_EQ(svgSkipNameChars(cursor, text + sizeof text - 2), 8u);  // up to the space
    EXPECT_EQ(*cursor, ' ');
    EXPECT_EQ(svgKeywordLength("#a1:b_c.d+e-f g"), 13u);
    // The three bytes of the non-ASCII character count one by one, 1 + 3 = 4, and the semicolon
    // ends the run.
    EXPECT_EQ(svgKeywordLength("x\xE2\x82\xAC;"), 4u);
    EXPECT_EQ(svgKeywordLength(""), 0u);
}

TEST(ScanStatus, TextsEndWithColonAndSpace) {
    EXPECT_STREQ(svgScanStatusText(SVG_SCAN_OK), "OK: ");
    EXPECT_STREQ(svgScanStatusText(SVG_SCAN_BAD_ENCODING), "BAD_ENCODING: ");
    EXPECT_STREQ(svgScanStatusText(SVG_SCAN_ENCODING_MISMATCH), "ENCODING_MISMATCH: ");
    EXPECT_STREQ(svgScanStatusText(SVG_SCAN_BAD_NUMBER), "BAD_NUMBER: ");
    // A code with no text gives this word without the colon and space, up to the largest 32-bit
    // value.
    EXPECT_STREQ(svgScanStatusText(21), "unknown");
    EXPECT_STREQ(svgScanStatusText(0xFFFFFFFFu), "unknown");
}

}  // namespace
}  // namespace kel::svg
