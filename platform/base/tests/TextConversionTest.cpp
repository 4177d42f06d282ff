/*
 * Checks conversion between UTF-8, UTF-16 and legacy character sets, and the lookup of a set by
 * name. Valid text is compared in both directions. Damaged or unmappable input must never fail the
 * conversion: going out it ends as '?', coming in as U+FFFD, and the tests pin down how many
 * replacements appear and where decoding resumes. Literals with NULs inside are built with an
 * explicit length, since they would otherwise be cut short.
 */
#include "base/TextConversion.h"

#include <gtest/gtest.h>

namespace kel::base {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// One text in UTF-8 and its exact encoding in the given set; bytes is a std::string because the
// UTF-16 samples contain NULs.
struct Sample {
    Charset charset;
    const char* utf8;
    std::string bytes;
};

TEST(TextConversionTest, ConvertsSamplesBothWays) {
    const Sample samples[] = {
        {Charset::ShiftJis, "日本語テスト", "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x58\x83\x67"},
        {Charset::EucKr, "한국어", "\xC7\xD1\xB1\xB9\xBE\xEE"},
        {Charset::Gb2312, "中文", "\xD6\xD0\xCE\xC4"},
        {Charset::Big5, "中文", "\xA4\xA4\xA4\xE5"},
        {Charset::Iso8859_1, "café", "caf\xE9"},
        {Charset::Iso8859_5, "Д", "\xB4"},
        {Charset::Iso8859_7, "Ω", "\xD9"},
        {Charset::Iso8859_15, "5€", "5\xA4"},
        {Charset::Utf16LE, "A😀", std::string("A\0\x3D\xD8\x00\xDE", 6)},
        {Charset::Utf16BE, "A😀", std::string("\0A\xD8\x3D\xDE\x00", 6)},
        {Charset::Utf8, "ok é", "ok \xC3\xA9"},
    };
    for (const Sample& sample : samples) {
        EXPECT_EQ(fromUtf8(sample.utf8, sample.charset), sample.bytes) << sample.utf8;
        EXPECT_EQ(toUtf8(sample.bytes, sample.charset), sample.utf8) << sample.utf8;
    }
}

TEST(TextConversionTest, RoundTripsJapaneseAndKoreanText) {
    // The circled digits lie outside plain JIS X 0208, so the set called ShiftJis has to cover the
    // common vendor extensions; otherwise they would come back as '?'.
    const std::string japanese = "着信メロディ「さくら」～春の歌～ ＡＢＣ１２３ ｶﾀｶﾅ ①②";
    EXPECT_EQ(toUtf8(fromUtf8(japanese, Charset::ShiftJis), Charset::ShiftJis), japanese);
    const std::string korean = "벨소리 안녕하세요, 봄날의 노래 (1절)";
    EXPECT_EQ(toUtf8(fromUtf8(korean, Charset::EucKr), Charset::EucKr), korean);
}

TEST(TextConversionTest, ReplacesWhatCannotBeConverted) {
    // Characters the target set lacks become '?'.
    EXPECT_EQ(fromUtf8("a한b", Charset::ShiftJis), "a?b");
    // One '?' stands for each character, not each byte: the euro sign takes three bytes in UTF-8
    // and the emoji four, yet the result has just two.
    EXPECT_EQ(fromUtf8("x€😀y", Charset::Iso8859_1), "x??y");
    // Ill-formed UTF-8 going out is replaced first, so it also ends as '?'.
    EXPECT_EQ(fromUtf8("a\xFF"
                       "b",
                       Charset::EucKr),
              "a?b");
    // Bytes the source set does not define become U+FFFD and decoding resumes after them.
    EXPECT_EQ(toUtf8("A\x82", Charset::ShiftJis), "A" + kReplacement);
    // The literal is split because "\xFFA" would be read as a single hex escape.
    EXPECT_EQ(toUtf8("\xFF"
                     "A",
                     Charset::EucKr),
              kReplacement + "A");
    EXPECT_EQ(toUtf8(std::string("A\0B", 3), Charset::Utf16LE), "A" + kReplacement);  // odd byte left over
}

TEST(TextConversionTest, Utf16ByteOrderMarkDecides) {
    EXPECT_EQ(toUtf8(std::string("\xFF\xFE"
                                 "A\0",
                                 4),
                     Charset::Utf16),
              "A");
    EXPECT_EQ(toUtf8(std::string("\xFE\xFF\0A", 4), Charset::Utf16), "A");
    // Without a mark the bytes are read as little-endian.
    EXPECT_EQ(toUtf8(std::string("A\0", 2), Charset::Utf16), "A");
    // Encoding matches that default: little-endian, with no mark written in front.
    EXPECT_EQ(fromUtf8("A", Charset::Utf16), std::string("A\0", 2));
}

TEST(TextConversionTest, Utf16CarriesSurrogatePairs) {
    const std::string utf8 = "a\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";  // a, U+1F600, U+10FFFF
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00. U+10FFFF is the last code point and so uses the last value of both
    // surrogate ranges.
    const std::u16string utf16 = u"a\xD83D\xDE00\xDBFF\xDFFF";
    EXPECT_EQ(utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(utf16ToUtf8(u"日本"), "日本");
}

TEST(TextConversionTest, ReplacesUnpairedSurrogates) {
    // A high surrogate without a partner is replaced alone, and the unit after it is examined
    // afresh. In the third case the second D83D can therefore still pair with DE00.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"\xD83D", kReplacement},                       // high at the end
        {u"\xDE00x", kReplacement + "x"},                // low alone
        {u"\xD83D\xD83D\xDE00", kReplacement + "😀"},     // high before a pair
        {u"\xDE00\xD83D", kReplacement + kReplacement},  // reversed
    };
    for (const auto& [utf16, utf8] : cases) EXPECT_EQ(utf16ToUtf8(utf16), utf8);
}

TEST(TextConversionTest, ReplacesIllFormedUtf8PerMaximalSubpart) {
    const std::string r = kReplacement;
    // Bytes that form a valid beginning of a sequence are replaced together, the others one by
    // one. E2 82 could still have become a character, so it gives one replacement. After E0 a
    // second byte of 80 is not allowed, so E0, 80 and AF give three.
    const std::pair<std::string, std::string> cases[] = {
        {"\x80", r},                          // lone continuation
        {"\xFF", r},                          // never valid
        {"\xC0\xAF", r + r},                  // overlong '/'
        {"\xE0\x80\xAF", r + r + r},          // overlong, three bytes
        {"\xED\xA0\x80", r + r + r},          // encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xE2\x82", r},                      // truncated at the end
        {"\xE2\x82"
         "A",
         r + "A"},            // truncated before ASCII
        {"\xF0\x9F\x98", r},  // truncated four-byte
        {"\xF0\x9F\x98"
         "\xF0\x9F\x98\x80",
         r + "😀"},                     // truncated, then whole
        {"a\xC3\xA9z", "a\xC3\xA9z"},  // well-formed passes
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(sanitizeUtf8(input), expected);
        // The way through UTF-16 has to replace exactly as sanitizeUtf8 does, so both are held to
        // the same expected text.
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(input)), expected);
    }
}

TEST(TextConversionTest, KnowsCharsetNamesIgnoringCase) {
    EXPECT_EQ(charsetFromName("Shift_JIS"), Charset::ShiftJis);
    EXPECT_EQ(charsetFromName("shift_jis"), Charset::ShiftJis);
    EXPECT_EQ(charsetFromName("EUC-KR"), Charset::EucKr);
    EXPECT_EQ(charsetFromName("gb2312"), Charset::Gb2312);
    EXPECT_EQ(charsetFromName("BIG5"), Charset::Big5);
    EXPECT_EQ(charsetFromName("iso-8859-15"), Charset::Iso8859_15);
    EXPECT_EQ(charsetFromName("UTF-16"), Charset::Utf16);
    // There is no ISO 8859-12 standard, so accepting any number after the "ISO-8859-" prefix would
    // be wrong.
    EXPECT_FALSE(charsetFromName("ISO-8859-12"));
    EXPECT_FALSE(charsetFromName("EBCDIC"));
    EXPECT_FALSE(charsetFromName(""));
}

}  // namespace
}  // namespace kel::base
