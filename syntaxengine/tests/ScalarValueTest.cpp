/*
 * Pins down how one value type behaves across its kinds: integer, double, narrow text, wide text
 * and a bit field read from bytes. Each test builds values through a constructor or a factory such
 * as bitField, wide or fromRaw, sometimes changes radix, length or kind, and then checks the
 * conversions to integer, double, text or truth. The expected values fix the edge rules of those
 * conversions: wrapping, saturation, truncation and the reading order of bits. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "syntaxengine/ScalarValue.h"

using kel::syntaxengine::ScalarValue;

namespace {

TEST(ScalarValueTest, BitFieldsKeepTheLowThirtyTwoBits) {
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xB6};
    // 40 bits MSB-first: the last 32 bits read.
    EXPECT_EQ(ScalarValue::bitField(bytes, 40, 0).toInteger(), 0x3456789A);
    // LSB-first: the first 32 bits read, each byte from its least significant bit.
    EXPECT_EQ(ScalarValue::bitField(bytes, 40, 0, true).toInteger(), 0x78563412);
    // 5 bits from bit 3 of 0xB6 (1011 0110): MSB-first 10110, LSB-first bits 3..7 = 10110 read upward.
    EXPECT_EQ(ScalarValue::bitField(bytes + 5, 5, 3).toInteger(), 0b10110);
    EXPECT_EQ(ScalarValue::bitField(bytes + 5, 5, 3, true).toInteger(), 0b10110);
    // Across a byte boundary: 12 bits from bit 4 of 0x12 0x34 -> 0x234.
    EXPECT_EQ(ScalarValue::bitField(bytes, 12, 4).toInteger(), 0x234);
    EXPECT_EQ(ScalarValue::bitField(bytes, 32, 0).toInteger(), 0x12345678);
    // The fifth byte, 0x9A, prints as unsigned decimal 154 even though its top bit is set.
    EXPECT_EQ(ScalarValue::bitField(bytes + 4, 8, 0).toText(), "154");
    // A field of no bits reads as 0.
    EXPECT_EQ(ScalarValue::bitField(bytes, 0, 0).toInteger(), 0);
}

TEST(ScalarValueTest, ABitFieldLongerThanItsBytesReadsZeroBits) {
    const std::uint8_t bytes[] = {0xFF};
    ScalarValue field = ScalarValue::bitField(bytes, 8, 0);
    // Lengthening the field to 16 bits takes it past its single byte. The missing bits count as
    // zeros, so the eight ones move up and 0xFF becomes 0xFF00.
    field.setLength(16);
    EXPECT_EQ(field.length(), 16u);
    EXPECT_EQ(field.toInteger(), 0xFF00);
    ScalarValue lsb = ScalarValue::bitField(bytes, 8, 0, true);
    // LSB-first keeps the first 32 bits, so the zeros added after the byte land above it and the
    // value stays 0xFF. The huge length also shows that the result does not depend on bytes
    // existing for it.
    lsb.setLength(4000000000u);
    EXPECT_EQ(lsb.toInteger(), 0xFF);
}

TEST(ScalarValueTest, TextReadsAsANumberInItsRadix) {
    struct Case {
        const char* text;
        int radix;
        std::int32_t expected;
    };
    // Parsing takes an optional minus, then digits up to the first character that is none; a
    // leading space therefore gives 0. Overflow wraps modulo 2^32: 4294967297 gives 1 and
    // 2147483648 gives INT_MIN. In radix 8, "19" is 1 * 8 + 9 = 17.
    const Case cases[] = {
        {"12x", 10, 12},
        {"-7", 10, -7},
        {"", 10, 0},
        {"-", 10, 0},
        {"ff", 16, 255},
        {"FF", 16, 255},
        {"19", 8, 17},  // digits at or above the radix still count
        {"4294967296", 10, 0},
        {"4294967297", 10, 1},
        {"-2147483648", 10, INT_MIN},
        {"2147483648", 10, INT_MIN},
        {"101", 2, 5},
        {" 1", 10, 0},
        {"7", 0, 7},
    };
    for (const Case& c : cases) {
        ScalarValue value{std::string_view(c.text)};
        value.setRadix(c.radix);
        EXPECT_EQ(value.toInteger(), c.expected) << c.text << " radix " << c.radix;
    }
    EXPECT_EQ(ScalarValue::wide(u"-12z").toInteger(), -12);
}

TEST(ScalarValueTest, DoublesTruncateAndSaturate) {
    EXPECT_EQ(ScalarValue(-2.7).toInteger(), -2);
    EXPECT_EQ(ScalarValue(2.7).toInteger(), 2);
    // Unlike text, which wraps, a double outside the int range stops at the nearest limit, and NaN
    // gives 0.
    EXPECT_EQ(ScalarValue(3e9).toInteger(), INT_MAX);
    EXPECT_EQ(ScalarValue(-3e9).toInteger(), INT_MIN);
    EXPECT_EQ(ScalarValue(std::nan("")).toInteger(), 0);
    EXPECT_EQ(ScalarValue(INFINITY).toInteger(), INT_MAX);
    EXPECT_DOUBLE_EQ(ScalarValue(-5).toDouble(), -5.0);
    EXPECT_DOUBLE_EQ(ScalarValue(std::string_view("12")).toDouble(), 12.0);
}

TEST(ScalarValueTest, Truth) {
    const std::uint8_t zero[] = {0x00, 0x01};
    EXPECT_FALSE(ScalarValue(std::string_view("0")).toBool());
    // Text is compared as text here, not as a number: "0" and the empty string are false, but "00"
    // is true although it reads as zero.
    EXPECT_TRUE(ScalarValue(std::string_view("00")).toBool());
    EXPECT_FALSE(ScalarValue(std::string_view("")).toBool());
    EXPECT_TRUE(ScalarValue(std::string_view("x")).toBool());
    EXPECT_FALSE(ScalarValue::wide(u"0").toBool());
    // A double near zero counts as false: 1e-7 falls below the cut-off, while -1e-5 lies beyond
    // it, with its sign ignored.
    EXPECT_FALSE(ScalarValue(1e-7).toBool());
    EXPECT_TRUE(ScalarValue(-1e-5).toBool());
    EXPECT_FALSE(ScalarValue(0).toBool());
    EXPECT_TRUE(ScalarValue(-1).toBool());
    EXPECT_FALSE(ScalarValue::bitField(zero, 8, 0).toBool());
    EXPECT_TRUE(ScalarValue::bitField(zero, 16, 0).toBool());
}

TEST(ScalarValueTest, TextOfEachKind) {
    ScalarValue hex(-255);
    hex.setRadix(16);
    EXPECT_EQ(hex.toText(), "-FF");
    ScalarValue binary(10);
    binary.setRadix(2);
    EXPECT_EQ(binary.toText(), "1010");
    ScalarValue base36(35);
    base36.setRadix(36);
    EXPECT_EQ(base36.toText(), "Z");
    ScalarValue noDigits(12);
    noDigits.setRadix(1);  // no such base: decimal rather than an endless division
    EXPECT_EQ(noDigits.toText(), "12");
    EXPECT_EQ(ScalarValue(INT_MIN).toText(), "-2147483648");
    // A raw value keeps its 32 bits but prints unsigned, whereas toInteger reads the same bits as
    // signed -1.
    EXPECT_EQ(ScalarValue::fromRaw(0xFFFFFFFFu).toText(), "4294967295");
    EXPECT_EQ(ScalarValue::fromRaw(0xFFFFFFFFu).toInteger(), -1);
    EXPECT_EQ(ScalarValue(1.5).toText(), "1.5");
    // Wide characters are narrowed to their low byte, so U+0142 becomes 0x42. The expected literal
    // is split because a hex escape would otherwise take in the following b as another digit.
    EXPECT_EQ(ScalarValue::wide(u"a\u0142b").toText(), std::string("a\x42"
                                                                   "b"));
    EXPECT_EQ(ScalarValue(0).toText(), "0");
}

TEST(ScalarValueTest, SetLengthCutsOnlyLongerStrings) {
    ScalarValue text{std::string_view("hello")};
    text.setLength(10);
    EXPECT_EQ(text.toText(), "hello");
    EXPECT_EQ(text.length(), 5u);
    text.setLength(3);
    EXPECT_EQ(text.toText(), "hel");
    EXPECT_EQ(text.length(), 3u);
    ScalarValue wide = ScalarValue::wide(u"abcdef");
    wide.setLength(100);
    EXPECT_EQ(wide.length(), 6u);
    wide.setLength(2);
    EXPECT_EQ(wide.toText(), "ab");
    ScalarValue number(0x3ffe8);
    // On an integer the length is only recorded: 0x3ffe8 needs exactly 18 bits and keeps its
    // value.
    number.setLength(18);
    EXPECT_EQ(number.length(), 18u);
    EXPECT_EQ(number.toInteger(), 0x3ffe8);
}

TEST(ScalarValueTest, TextEditsAndDeepCopies) {
    ScalarValue value(42);
    // Appending turns the integer into its text first, so 42 becomes "42" and then "42x".
    value.appendText("x");
    EXPECT_EQ(value.kind(), ScalarValue::String);
    EXPECT_EQ(value.toText(), "42x");
    EXPECT_EQ(value.length(), 3u);

    const std::uint8_t bytes[] = {0xAB, 0xCD};
    ScalarValue field = ScalarValue::bitField(bytes, 16, 0);
    // The copy is taken before the original changes kind, so it must still be a bit field with
    // 0xABCD, which is 43981 in decimal.
    const ScalarValue copy = field;
    field.makeText();
    EXPECT_EQ(field.toText(), "43981");
    EXPECT_EQ(copy.kind(), ScalarValue::BitField);
    EXPECT_EQ(copy.toInteger(), 0xABCD);
    field.setInteger(-3);
    EXPECT_EQ(field.kind(), ScalarValue::Integer);
    EXPECT_EQ(field.toText(), "-3");
    EXPECT_TRUE(field.isInteger());
    // A bit field answers true here as well, so isInteger does not imply the Integer kind.
    EXPECT_TRUE(copy.isInteger());
    EXPECT_TRUE(ScalarValue(2.0).isDouble());
    EXPECT_TRUE(ScalarValue::wide(u"x").isString());
}

}  // namespace
