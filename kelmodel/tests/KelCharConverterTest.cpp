// The Kel character-set converters against glibc's iconv program, byte by byte and pair by
// pair, with the places where the players' mapping differs from glibc's listed and explained.

#include "kelmodel/KelCharConverter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kelmodel_char_converter_test {

namespace {

using kel::model::KelCharConverter;
using namespace kel::model;

constexpr char16_t kBad = 0xFFFD;

struct Probe {
    std::vector<std::uint8_t> bytes;
};

// Runs the iconv program over the probes, one a line, skipping what it cannot convert (-c);
// gives each probe's output (empty when iconv assigns it nothing).
std::vector<std::u16string> iconvLines(const std::string& name, const std::vector<Probe>& probes) {
    kel::testsupport::ScratchDir dir("charconv");
    const auto input = dir.path() / "probes";
    {
        std::ofstream out(input, std::ios::binary);
        for (const Probe& p : probes) {
            out.write(reinterpret_cast<const char*>(p.bytes.data()),
                      static_cast<std::streamsize>(p.bytes.size()));
            out.put('\n');
        }
    }
    const std::string iconv = kel::testsupport::findProgram("iconv");
    if (iconv.empty()) return {};
    const auto result =
        kel::testsupport::runTool({iconv, "-c", "-f", name, "-t", "UTF-16LE", input.string()});
    std::vector<std::u16string> lines(1);
    for (std::size_t i = 0; i + 1 < result.output.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<std::uint8_t>(result.output[i]) |
                                                    static_cast<std::uint8_t>(result.output[i + 1]) << 8);
        if (unit == u'\n')
            lines.emplace_back();
        else
            lines.back().push_back(unit);
    }
    lines.pop_back();
    return lines;
}

std::u16string ours(int set, const std::vector<std::uint8_t>& bytes) {
    std::u16string out;
    KelCharConverter::forCharSet(set)->convert(bytes, out);
    return out;
}

bool in(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

struct SingleByteSet {
    int set;
    const char* name;
};

TEST(KelCharConverter, SingleByteSetsMatchIconvButForGreek1987) {
    const SingleByteSet sets[] = {
        {KEL_CHAR_SET_ISO8859_1, "ISO-8859-1"}, {KEL_CHAR_SET_ISO8859_2, "ISO-8859-2"},
        {KEL_CHAR_SET_ISO8859_3, "ISO-8859-3"}, {KEL_CHAR_SET_ISO8859_4, "ISO-8859-4"},
        {KEL_CHAR_SET_ISO8859_5, "ISO-8859-5"}, {KEL_CHAR_SET_ISO8859_6, "ISO-8859-6"},
        {KEL_CHAR_SET_ISO8859_7, "ISO-8859-7"}, {KEL_CHAR_SET_ISO8859_8, "ISO-8859-8"},
        {KEL_CHAR_SET_ISO8859_9, "ISO-8859-9"}, {KEL_CHAR_SET_ISO8859_10, "ISO-8859-10"}};
    for (const SingleByteSet& s : sets) {
        std::vector<Probe> probes;
        for (int b = 1; b < 256; ++b)
            if (b != '\n') probes.push_back({{static_cast<std::uint8_t>(b)}});
        const auto lines = iconvLines(s.name, probes);
        ASSERT_EQ(lines.size(), probes.size()) << s.name;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const int b = probes[i].bytes[0];
            std::u16string expected = lines[i].empty() ? std::u16string(1, kBad) : lines[i];
            // ISO 8859-7:1987 had no euro (0xA4), drachma (0xA5) or ypogegrammeni (0xAA) sign.
            if (s.set == KEL_CHAR_SET_ISO8859_7 && (b == 0xA4 || b == 0xA5 || b == 0xAA))
                expected = u"\uFFFD";
            EXPECT_EQ(ours(s.set, probes[i].bytes), expected) << s.name << " byte " << b;
        }
    }
}

struct DoubleByteSet {
    int set;
    const char* name;
};

// What the players do differently from glibc, as the expected code unit, or nothing.
std::optional<char16_t> deviation(int set, int lead, int trail) {
    switch (set) {
        case KEL_CHAR_SET_SHIFTJIS:
            // The user-defined rows map to the private use area, 188 codes a row.
            if (in(lead, 0xF0, 0xF9))
                return trail == 0x7F || trail > 0xFC
                           ? std::optional<char16_t>(kBad)
                           : char16_t(0xE000 + (lead - 0xF0) * 188 + trail - (trail < 0x80 ? 0x40 : 0x41));
            // Only the JIS X 0208 rows are read: vendor rows 0xEB-0xEF and 0xFA-0xFC are not.
            if (!(in(lead, 0x81, 0x9F) || in(lead, 0xE0, 0xEA))) return kBad;
            return std::nullopt;
        case KEL_CHAR_SET_CHINESE_TRAD:
            // Big5 proper: leads 0xA1-0xC7 and 0xC9-0xF9, trails 0x40-0x7E and 0xA1-0xFE, and
            // seven codes that the players leave unassigned.
            if (!(in(lead, 0xA1, 0xC7) || in(lead, 0xC9, 0xF9))) return kBad;
            if (!(in(trail, 0x40, 0x7E) || in(trail, 0xA1, 0xFE))) return kBad;
            for (int code : {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE})
                if (code == (lead << 8 | trail)) return kBad;
            return std::nullopt;
        case KEL_CHAR_SET_HANGUL:
            // glibc's CP949 misreads 0xA2E8 (it runs on into the next bytes); it stays unassigned.
            if (lead == 0xA2 && trail == 0xE8) return kBad;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

TEST(KelCharConverter, DoubleByteSetsMatchIconvButForTheListedDeviations) {
    const DoubleByteSet sets[] = {{KEL_CHAR_SET_SHIFTJIS, "SHIFT_JIS"},
                                  {KEL_CHAR_SET_HANGUL, "CP949"},
                                  {KEL_CHAR_SET_CHINESE_SIMP, "EUC-CN"},
                                  {KEL_CHAR_SET_CHINESE_TRAD, "BIG5"}};
    for (const DoubleByteSet& s : sets) {
        const KelCharConverter* conv = KelCharConverter::forCharSet(s.set);
        ASSERT_NE(conv, nullptr);
        // Single bytes: the ASCII half (JIS X 0201 Roman for Shift_JIS) and the half-width kana.
        std::vector<Probe> singles;
        for (int b = 1; b < 256; ++b)
            if (b != '\n' && !conv->isLeadByte(static_cast<std::uint8_t>(b)))
                singles.push_back({{static_cast<std::uint8_t>(b)}});
        const auto singleLines = iconvLines(s.name, singles);
        ASSERT_EQ(singleLines.size(), singles.size()) << s.name;
        std::map<int, std::u16string> singleOf;
        for (std::size_t i = 0; i < singles.size(); ++i) {
            const int b = singles[i].bytes[0];
            singleOf[b] = singleLines[i];
            std::u16string expected = singleLines[i].size() == 1 ? singleLines[i] : u"\uFFFD";
            // Above ASCII only Shift_JIS's half-width kana stand alone (glibc's Big5 passes 0x80
            // and 0xFF through).
            if (b >= 0x80 && !(s.set == KEL_CHAR_SET_SHIFTJIS && in(b, 0xA1, 0xDF))) expected = u"\uFFFD";
            EXPECT_EQ(ours(s.set, singles[i].bytes), expected) << s.name << " byte " << b;
        }
        // Every pair of a lead byte with a trail 0x40-0xFE.
        std::vector<Probe> pairs;
        for (int lead = 0x80; lead < 256; ++lead)
            if (conv->isLeadByte(static_cast<std::uint8_t>(lead)))
                for (int trail = 0x40; trail < 0xFF; ++trail)
                    if (!(s.set == KEL_CHAR_SET_HANGUL && lead == 0xA2 && trail == 0xE8))
                        pairs.push_back(
                            {{static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)}});
        const auto pairLines = iconvLines(s.name, pairs);
        ASSERT_EQ(pairLines.size(), pairs.size()) << s.name;
        int mismatches = 0;
        for (std::size_t i = 0; i < pairs.size() && mismatches < 20; ++i) {
            const int lead = pairs[i].bytes[0], trail = pairs[i].bytes[1];
            // iconv -c drops a pair it does not know and may then keep the trail alone.
            const std::u16string& line = pairLines[i];
            const bool assigned = line.size() == 1 && line != singleOf[trail];
            char16_t pair = assigned ? line[0] : kBad;
            if (auto dev = deviation(s.set, lead, trail)) pair = *dev;
            std::u16string expected;
            if (pair != kBad) {
                expected = std::u16string(1, pair);
            } else if (s.set == KEL_CHAR_SET_CHINESE_SIMP) {
                expected = u"\uFFFD";  // a bad GB 2312 pair is one replacement for both bytes
            } else {
                // A bad pair replaces the lead byte alone; the trail is read again.
                expected = u"\uFFFD" + ours(s.set, {static_cast<std::uint8_t>(trail)});
            }
            const std::u16string got = ours(s.set, pairs[i].bytes);
            if (got != expected) ++mismatches;
            EXPECT_EQ(got, expected) << s.name << " pair " << std::hex << lead << " " << trail;
        }
    }
}

TEST(KelCharConverter, AnsiAndIsciiFollowThePlayersLists) {
    for (int b = 0; b < 256; ++b) {
        const std::vector<std::uint8_t> byte{static_cast<std::uint8_t>(b)};
        EXPECT_EQ(ours(KEL_CHAR_SET_ANSI, byte), std::u16string(1, b < 0x80 ? char16_t(b) : kBad)) << b;
    }
    struct Range {
        int first, last;
        char16_t unit;  // of first; the rest follow in order
    };
    const Range iscii[] = {{0xA1, 0xA3, 0x0901}, {0xA4, 0xCD, 0x0905}, {0xCE, 0xCE, 0x095F},
                           {0xCF, 0xD8, 0x0930}, {0xD9, 0xE7, 0x093E}, {0xE8, 0xE8, 0x093C},
                           {0xE9, 0xE9, 0x0964}, {0xF0, 0xF9, 0x0966}};
    for (int b = 0x01; b < 256; ++b) {
        char16_t expected = b < 0x80 ? char16_t(b) : kBad;
        for (const Range& r : iscii)
            if (in(b, r.first, r.last)) expected = char16_t(r.unit + b - r.first);
        EXPECT_EQ(ours(KEL_CHAR_SET_HINDI, {static_cast<std::uint8_t>(b)}), std::u16string(1, expected)) << b;
    }
}

struct ErrorCase {
    int set;
    std::vector<std::uint8_t> bytes;
    std::u16string expected;
    const char* what;
};

TEST(KelCharConverter, ErrorRules) {
    const ErrorCase cases[] = {
        {KEL_CHAR_SET_SHIFTJIS, {0x82, 0xA0, 0x41}, u"\u3042A", "a valid pair"},
        {KEL_CHAR_SET_SHIFTJIS, {0x82, 0x20, 0x41}, u"\uFFFD A", "bad trail: the lead alone"},
        {KEL_CHAR_SET_SHIFTJIS, {0x41, 0x82}, u"A\uFFFD", "lead at the end"},
        {KEL_CHAR_SET_SHIFTJIS, {0x82, 0x00, 0x41}, u"\uFFFD", "NUL after a lead stops"},
        {KEL_CHAR_SET_SHIFTJIS, {0x5C, 0x7E}, u"\u00A5\u203E", "JIS X 0201 Roman"},
        {KEL_CHAR_SET_SHIFTJIS, {0xF0, 0x40, 0xF9, 0xFC}, u"\uE000\uE757", "user area"},
        {KEL_CHAR_SET_SHIFTJIS, {0xA0, 0xFD}, u"\uFFFD\uFFFD", "bytes that start nothing"},
        {KEL_CHAR_SET_HANGUL, {0xB0, 0xA1, 0x81, 0x20}, u"\uAC00\uFFFD ", "CP949 bad trail"},
        {KEL_CHAR_SET_CHINESE_SIMP, {0xB0, 0xA1, 0xB0, 0x41, 0x42}, u"\u554A\uFFFDB", "GB bad pair is one"},
        {KEL_CHAR_SET_CHINESE_SIMP, {0xB0, 0x00, 0x41}, u"\uFFFD", "GB lead before NUL"},
        {KEL_CHAR_SET_CHINESE_SIMP, {0xA0, 0xFF}, u"\uFFFD\uFFFD", "GB bytes that start nothing"},
        {KEL_CHAR_SET_CHINESE_TRAD, {0xA4, 0x40, 0xA1, 0x5A, 0x41}, u"\u4E00\uFFFDZA", "Big5 unassigned"},
        {KEL_CHAR_SET_CHINESE_TRAD, {0xC8, 0x40}, u"\uFFFD@", "Big5 lead 0xC8"},
        {KEL_CHAR_SET_HINDI, {0xA4, 0x00, 0xA5}, u"\u0905", "ISCII stops at NUL"},
        {KEL_CHAR_SET_ISO8859_1, {0x41, 0x00, 0x42}, std::u16string(u"A\0B", 3), "single-byte sets go on"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(ours(c.set, c.bytes), c.expected) << c.what;
    EXPECT_EQ(KelCharConverter::forCharSet(KEL_CHAR_SET_UNKNOWN), nullptr);
    EXPECT_EQ(KelCharConverter::forCharSet(-1), nullptr);
    EXPECT_EQ(KelCharConverter::forCharSet(99), nullptr);
}

TEST(KelCharConverter, DecodeGivesOneCharacterAndItsWidth) {
    const KelCharConverter* sjis = KelCharConverter::forCharSet(KEL_CHAR_SET_SHIFTJIS);
    const std::uint8_t text[] = {0x82, 0xA0, 0x00, 0x82};
    char16_t unit = 0;
    EXPECT_EQ(sjis->decode(text, unit), 2u);
    EXPECT_EQ(unit, u'\u3042');
    EXPECT_EQ(sjis->decode(std::span(text).subspan(2), unit), 1u);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(sjis->decode(std::span(text).subspan(3), unit), 1u);
    EXPECT_EQ(unit, kBad);
}

}  // namespace

}  // namespace kelmodel_char_converter_test
