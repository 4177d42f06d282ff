/*
 * Checks how header subchunks are parsed, interpreted, written back and cloned. Most tests are
 * tables: each row goes through the factory KelHeaderSubchunk::parse, and the test then compares
 * the resulting type, id and bytes, the parse context, or the number of the raised error. The
 * context is the state that parsing leaves behind for later reads, so most tests start from a
 * fresh one, while the version tests parse a "vers" subchunk first because later subchunks depend
 * on it. Other tests call the class parsers and setters directly, sweeping all 256 byte values
 * where a subchunk is a single coded byte.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "kelmodel/KelError.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderCopyright.h"
#include "kelmodel/KelHeaderDate.h"
#include "kelmodel/KelHeaderInformational.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderSubchunk.h"
#include "kelmodel/KelHeaderWave.h"
#include "kelmodel/KelHeaderWexo.h"

namespace kelmodel_header_subchunk_test {

using namespace kel::model;

namespace {

// The length comes from the view, so zero bytes inside a view built with an explicit length are
// kept.
KelBytes bytes(std::string_view text) {
    return KelBytes(text.begin(), text.end());
}

// Collects the bare data of a subchunk, without id and length. The junk bytes put in first would
// show up in every comparison if a class appended to its output.
KelBytes dataOf(const KelHeaderSubchunk& subchunk) {
    KelBytes out{0xEE, 0xEE};  // getData must replace, not append
    subchunk.getData(out);
    return out;
}

// Hands the whole buffer to the factory as the data range. Tests about positions and ranges call
// the factory directly instead.
std::unique_ptr<KelHeaderSubchunk> parseSubchunk(std::string_view id, const KelBytes& data,
                                                 KelParseContext& context) {
    return KelHeaderSubchunk::parse(id, data, 0, data.size(), context);
}

// The message id of the runtime error that f raises, or nothing.
std::optional<std::uint32_t> runtimeErrorOf(const std::function<void()>& f) {
    // Only KelRuntimeError is turned into a value. Any other exception leaves this function and
    // fails the running test, so a wrong error class cannot pass for a wrong number.
    try {
        f();
    } catch (const KelRuntimeError& error) {
        return error.messageId();
    }
    return std::nullopt;
}

// Compares field by field with EXPECT, so one run reports every field that differs. A field added
// to KelParseContext needs a line here too, or changes to it go unnoticed by the tests that use
// this helper.
void expectSameContext(const KelParseContext& actual, const KelParseContext& expected) {
    EXPECT_EQ(actual.noteForm, expected.noteForm);
    EXPECT_EQ(actual.exst, expected.exst);
    EXPECT_EQ(actual.exsn, expected.exsn);
    EXPECT_EQ(actual.exsa, expected.exsa);
    EXPECT_EQ(actual.exsb, expected.exsb);
    EXPECT_EQ(actual.exsc, expected.exsc);
    EXPECT_EQ(actual.picturePacketInfo, expected.picturePacketInfo);
    EXPECT_EQ(actual.versionMajor, expected.versionMajor);
    EXPECT_EQ(actual.versionMinor, expected.versionMinor);
    EXPECT_EQ(actual.waveFormat, expected.waveFormat);
}

// One row of the factory table: the input, the class type and id expected from it, and the bytes
// expected when it is written again.
struct FactoryCase {
    std::string id;
    KelBytes data;
    // The value getType must return. In the table, 9 is the type of subchunks kept as plain data,
    // either because their id has no class of its own or because their length does not fit that
    // class.
    int type;
    std::string resultId;
    std::optional<KelBytes> written;  // nothing: written back as read
};

// The class depends on both id and length: "code" with one byte gives type 2, but with two bytes
// it falls back to type 9. Ids are case-sensitive, so "VERS" is plain data, and an id may hold
// arbitrary bytes, zero included. The third column of expectations matters where reading
// normalises: the date " 7 3 9 1" is read as year 7, month 3, day 9 only if split evenly, but the
// fields are four, two and two characters wide, so it comes back as "00070901".
TEST(KelHeaderSubchunkTest, FactoryPicksClassByIdAndLengthAndWritesDataBack) {
    const std::vector<FactoryCase> cases = {
        {"vers", bytes("0530"), 1, "vers", {}},
        {"vers", bytes(" 5 1"), 1, "vers", {}},
        {"code", {0x80}, 2, "code", {}},
        {"code", {0x85}, 2, "code", KelBytes{0x00}},
        {"code", {0x00, 0x01}, 9, "code", {}},
        {"titl", bytes("A title"), 3, "titl", {}},
        {"titl", {}, 3, "titl", {}},
        {"date", bytes("20240315"), 4, "date", {}},
        {"date", bytes(" 7 3 9 1"), 4, "date", bytes("00070901")},
        {"date", bytes("2024031"), 9, "date", {}},
        {"sorc", {0x04}, 5, "sorc", KelBytes{0x00}},
        {"sorc", {0x05}, 5, "sorc", {}},
        {"sorc", {}, 9, "sorc", {}},
        {"copy", bytes("(c) someone"), 6, "copy", {}},
        {"note", {0x00, 0x01}, 9, "note", {}},
        {"exst", {0x00, 0x07}, 9, "exst", {}},
        {"exsn", {0x00, 0x02}, 9, "exsn", {}},
        {"exsa", {0x00, 0x03}, 9, "exsa", {}},
        {"exsb", {0x00, 0x04}, 9, "exsb", {}},
        {"exsc", {0x00, 0x05}, 9, "exsc", {}},
        {"pcpi", {0x01}, 9, "pcpi", {}},
        {"prot", bytes("locked"), 7, "prot", {}},
        {"wave", {0x02}, 8, "wave", {}},
        {"wave", {0x01, 0x00}, 9, "wave", {}},
        {"poly", {0x07}, 10, "poly", {}},
        {"poly", {}, 9, "poly", {}},
        {"tool", bytes("kelforge"), 11, "tool", {}},
        {"wexo", {0x12, 0x34, 0x56, 0x78}, 12, "wexo", {}},
        {"cuep", {0xFF, 0xFF, 0xFF, 0xFF}, 9, "cuep", {}},
        {"cnts", bytes("SONG;WAVE"), 9, "cnts", {}},
        {std::string("\0\xFFx ", 4), {0x01}, 9, std::string("\0\xFFx ", 4), {}},
        {"VERS", bytes("0530"), 9, "VERS", {}},
    };
    for (const FactoryCase& c : cases) {
        // Names the row in failure messages. The size is included because several rows share an id
        // and differ only in length.
        SCOPED_TRACE(c.id + " with " + std::to_string(c.data.size()) + " bytes");
        KelParseContext context;
        const auto subchunk = parseSubchunk(c.id, c.data, context);
        ASSERT_NE(subchunk, nullptr);
        EXPECT_EQ(subchunk->getType(), c.type);
        EXPECT_EQ(subchunk->getId(), c.resultId);
        // Rows without a written value must give back exactly the bytes they were read from.
        EXPECT_EQ(dataOf(*subchunk), c.written.value_or(c.data));
    }
}

// A wrong length is not an error for these ids: the factory returns null and parsing can go on.
// This differs from ids such as "code" or "wave", where an unexpected length still gives a plain
// data subchunk.
TEST(KelHeaderSubchunkTest, DropsContextSubchunksOfWrongLengthWithoutTouchingContext) {
    const std::vector<std::pair<std::string, KelBytes>> cases = {
        {"note", {0x00, 0x00, 0x01}},
        {"note", {0x01}},
        {"exst", {0x00}},
        {"exsn", {0x00, 0x02, 0x00}},
        {"exsa", {}},
        {"exsb", {0x01, 0x02, 0x03}},
        {"exsc", {0x09}},
        {"pcpi", {0x01, 0x01}},
        {"pcpi", {}},
    };
    for (const auto& [id, data] : cases) {
        SCOPED_TRACE(id + " with " + std::to_string(data.size()) + " bytes");
        KelParseContext context;
        // Values other than the defaults are set first, so that a parser resetting the context
        // would be caught as well as one storing bad data.
        context.noteForm = true;
        context.exsa = 9;
        const KelParseContext before = context;
        EXPECT_EQ(parseSubchunk(id, data, context), nullptr);
        expectSameContext(context, before);
    }
}

// One row of the context table. The change is written as a function on a context, so a row names
// just the fields it expects to differ from a fresh one.
struct ContextCase {
    std::string id;
    KelBytes data;
    std::function<void(KelParseContext&)> expectedChange;
};

// Pins what each id stores in the context. "vers" is two fields of two characters, and each is
// read like a loose number: blanks, tabs and a plus sign may lead, and reading stops at the first
// other character. So "+4" and "\t7" give 4 and 7, and "2x" and "0y" give 2 and 0. Two-byte values
// are big-endian: 0x12 0x34 becomes 0x1234. The "wave" byte is not stored as it stands, since 0
// gives format 1 and 1 gives format 0.
TEST(KelHeaderSubchunkTest, ContextSubchunksSetUpTheParseContext) {
    const std::vector<ContextCase> cases = {
        {"vers", bytes("0530"),
         [](KelParseContext& c) {
             c.versionMajor = 5;
             c.versionMinor = 30;
         }},
        {"vers", bytes(" 5 1"),
         [](KelParseContext& c) {
             c.versionMajor = 5;
             c.versionMinor = 1;
         }},
        {"vers", bytes("+4\t7"),
         [](KelParseContext& c) {
             c.versionMajor = 4;
             c.versionMinor = 7;
         }},
        {"vers", bytes("2x0y"),
         [](KelParseContext& c) {
             c.versionMajor = 2;
             c.versionMinor = 0;
         }},
        {"note", {0x00, 0x01}, [](KelParseContext& c) { c.noteForm = true; }},
        {"exst", {0x12, 0x34}, [](KelParseContext& c) { c.exst = 0x1234; }},
        {"exsn", {0x00, 0x00}, [](KelParseContext& c) { c.exsn = 0; }},
        {"exsa", {0xFF, 0xFF}, [](KelParseContext& c) { c.exsa = 0xFFFF; }},
        {"exsb", {0x00, 0x05}, [](KelParseContext& c) { c.exsb = 5; }},
        {"exsc", {0x01, 0x00}, [](KelParseContext& c) { c.exsc = 0x100; }},
        {"pcpi", {0x01}, [](KelParseContext& c) { c.picturePacketInfo = true; }},
        {"wave", {0x00}, [](KelParseContext& c) { c.waveFormat = 1; }},
        {"wave", {0x01}, [](KelParseContext& c) { c.waveFormat = 0; }},
        {"wave", {0x02}, [](KelParseContext& c) { c.waveFormat = 2; }},
        // Same-length data of subchunks that only describe the file change nothing.
        {"code", {0x01}, [](KelParseContext&) {}},
        {"poly", {0x03}, [](KelParseContext&) {}},
        {"wave", {0x00, 0x00}, [](KelParseContext&) {}},
        {"cuep", {0x00, 0x00}, [](KelParseContext&) {}},
    };
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(c.id);
        KelParseContext context;
        KelParseContext expected;
        c.expectedChange(expected);
        // The returned subchunk is dropped on purpose; only the effect on the context counts here.
        parseSubchunk(c.id, c.data, context);
        expectSameContext(context, expected);
    }
}

// The flags must be assigned from the data, not merely raised by it, so a later subchunk can
// switch off what an earlier one switched on.
TEST(KelHeaderSubchunkTest, ZeroValuesClearFlagsSetEarlier) {
    KelParseContext context;
    context.noteForm = true;
    context.picturePacketInfo = true;
    parseSubchunk("note", {0x00, 0x00}, context);
    parseSubchunk("pcpi", {0x00}, context);
    EXPECT_FALSE(context.noteForm);
    EXPECT_FALSE(context.picturePacketInfo);
}

// One row of the refusal table: input that must raise a runtime error with this message id.
struct ErrorCase {
    std::string id;
    KelBytes data;
    std::uint32_t messageId;
};

// The message id tells which part was refused. For "vers", 10001 is a wrong length, 10002 a bad
// first field and 10003 a bad second one: "+ 30" has a sign without a digit in its first field,
// and "05-1" has a negative second field. For "date", 10051, 10052 and 10053 stand for year, month
// and day in the same way, so the blank day in "202401  " gives 10053.
TEST(KelHeaderSubchunkTest, RefusesInvalidSubchunkDataWithItsMessageAndLeavesContext) {
    const std::vector<ErrorCase> cases = {
        {"vers", bytes("053"), 10001},
        {"vers", bytes("05300"), 10001},
        {"vers", {}, 10001},
        {"vers", bytes("ab30"), 10002},
        {"vers", bytes("  30"), 10002},
        {"vers", bytes("+ 30"), 10002},
        {"vers", bytes("-530"), 10002},
        {"vers", bytes("05xy"), 10003},
        {"vers", bytes("05 -"), 10003},
        {"vers", bytes("05-1"), 10003},
        {"code", {0x0B}, 10045},
        {"code", {0x7F}, 10045},
        {"code", {0x86}, 10045},
        {"date", bytes("abcd0101"), 10051},
        {"date", bytes("2024xx01"), 10052},
        {"date", bytes("202401  "), 10053},
        {"sorc", {0x07}, 10048},
        {"sorc", {0xFF}, 10048},
        {"note", {0x00, 0x02}, 10005},
        {"note", {0x01, 0x00}, 10005},
        {"pcpi", {0x02}, 10008},
        {"wave", {0x03}, 10126},
        {"wave", {0xFF}, 10126},
        {"poly", {0x08}, 10184},
        {"wexo", {0x00, 0x00, 0x00, 0x00, 0x00}, 10183},
        {"wexo", {0x00, 0x00, 0x00}, 10183},
        {"wexo", {}, 10183},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.id + " -> " + std::to_string(c.messageId));
        KelParseContext context;
        EXPECT_EQ(runtimeErrorOf([&] { parseSubchunk(c.id, c.data, context); }), c.messageId);
        // A refused subchunk must not leave a half-made change behind, for instance a major
        // version stored before the minor one failed.
        expectSameContext(context, KelParseContext{});
    }
}

// The range starts in the middle of the buffer and has other bytes on both sides, so reading from
// the start or past the end would give a different version.
TEST(KelHeaderSubchunkTest, ReadsDataAtPositionAndReportsThatOffsetOnError) {
    const KelBytes file = {'x', 'x', '0', '4', '1', '2', 'y', 'y', 0x09};
    KelParseContext context;
    const auto version = KelHeaderSubchunk::parse("vers", file, 2, 4, context);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(dataOf(*version), bytes("0412"));
    EXPECT_EQ(context.versionMajor, 4u);
    EXPECT_EQ(context.versionMinor, 12u);

    try {
        // The bad byte 0x09 is the last one, at index 8. The error must carry that index in the
        // whole buffer, not 0, its place within the subchunk data.
        KelHeaderSubchunk::parse("poly", file, 8, 1, context);
        FAIL() << "no error";
    } catch (const KelRuntimeError& error) {
        EXPECT_EQ(error.messageId(), 10184u);
        EXPECT_EQ(error.offset(), std::optional<std::size_t>(8));
    }
}

// The ranges reach past a four-byte buffer in three ways: 1 + 4 ends at 5, position 5 lies beyond
// the end even with no bytes to read, and 2 + SIZE_MAX wraps round to 1, which a check that simply
// adds the two would accept.
TEST(KelHeaderSubchunkTest, RefusesDataRangeOutsideTheBuffer) {
    const KelBytes file = {'0', '5', '3', '0'};
    KelParseContext context;
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderSubchunk::parse("vers", file, 1, 4, context); }), 10000u);
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderSubchunk::parse("titl", file, 5, 0, context); }), 10000u);
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderSubchunk::parse("titl", file, 2, SIZE_MAX, context); }), 10000u);
}

// Two runs of bytes have a kind: 0x00 to 0x0A give 1 to 11, and 0x80 to 0x84 give 12 to 16. For
// example, 0x82 gives 0x82 - 0x80 + 12 = 14. The byte 0x85 is a second spelling of kind 1 and is
// written as 0x00. The rest must be refused.
TEST(KelHeaderSubchunkTest, CharSetMapsEveryByte) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        // Stays -1 for bytes that have no kind, which sends them to the refusal branch below.
        int expectedKind = -1;
        int writtenByte = byte;
        if (byte <= 0x0A) expectedKind = byte + 1;
        if (byte >= 0x80 && byte <= 0x84) expectedKind = byte - 0x80 + 12;
        if (byte == 0x85) {
            expectedKind = 1;
            writtenByte = 0x00;
        }
        const KelBytes data = {static_cast<std::uint8_t>(byte)};
        if (expectedKind < 0) {
            EXPECT_EQ(runtimeErrorOf([&] { KelHeaderCharSet::parse(data, KelParseContext{}); }), 10045u);
            continue;
        }
        const auto charSet = KelHeaderCharSet::parse(data, KelParseContext{});
        EXPECT_EQ(charSet->getKind(), expectedKind);
        EXPECT_EQ(dataOf(*charSet), KelBytes{static_cast<std::uint8_t>(writtenByte)});
    }
}

// The meaning of a byte depends on the version already in the context, so "vers" has to be parsed
// before "code". With 2.00 the byte 0x03 is accepted but gets kind 0, which cannot be written and
// raises 10046. With 2.01 and 3.00 it is kind 4. The byte 0x80 is kind 12 in each of these
// versions.
TEST(KelHeaderSubchunkTest, CharSetIsoBytesHaveNoKindInVersion200Only) {
    for (const std::string version : {"0200", "0201", "0300"}) {
        SCOPED_TRACE(version);
        KelParseContext context;
        parseSubchunk("vers", bytes(version), context);
        const auto iso = parseSubchunk("code", {0x03}, context);
        const auto shiftJis = parseSubchunk("code", {0x80}, context);
        const bool v200 = version == "0200";
        EXPECT_EQ(static_cast<KelHeaderCharSet&>(*iso).getKind(), v200 ? 0 : 4);
        EXPECT_EQ(static_cast<KelHeaderCharSet&>(*shiftJis).getKind(), 12);
        EXPECT_EQ(runtimeErrorOf([&] { dataOf(*iso); }),
                  v200 ? std::optional<std::uint32_t>(10046) : std::nullopt);
    }
}

// Every even byte reads as kind 0 and is written as 0x00, so 0x04 does not come back unchanged. Of
// the odd bytes only 1, 3 and 5 are known, as kinds 1, 2 and 3; 7 and above raise 10048.
TEST(KelHeaderSubchunkTest, CopyrightReadsEvenBytesAsNoneAndRefusesOtherOddBytes) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const KelBytes data = {static_cast<std::uint8_t>(byte)};
        const int expectedKind = byte % 2 == 0 ? 0 : byte == 1 ? 1 : byte == 3 ? 2 : byte == 5 ? 3 : -1;
        if (expectedKind < 0) {
            EXPECT_EQ(runtimeErrorOf([&] { KelHeaderCopyright::parse(data); }), 10048u);
            continue;
        }
        const auto copyright = KelHeaderCopyright::parse(data);
        EXPECT_EQ(copyright->getKind(), expectedKind);
        EXPECT_EQ(dataOf(*copyright), KelBytes{static_cast<std::uint8_t>(byte % 2 == 0 ? 0 : byte)});
    }
}

// Covers two one-byte classes in one sweep. The polyphony byte is the mode itself, 0 to 7, while
// the wave byte swaps 0 and 1 on its way to the format, and the swap must be undone on writing.
TEST(KelHeaderSubchunkTest, WaveAndPolyAcceptOnlyTheirCodedBytes) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const KelBytes data = {static_cast<std::uint8_t>(byte)};
        if (byte <= 2) {
            const auto wave = KelHeaderWave::parse(data);
            EXPECT_EQ(wave->getFormat(), byte == 0 ? 1 : byte == 1 ? 0 : 2);
            EXPECT_EQ(dataOf(*wave), data);
        } else {
            EXPECT_EQ(runtimeErrorOf([&] { KelHeaderWave::parse(data); }), 10126u);
        }
        if (byte <= 7) {
            const auto poly = KelHeaderPoly::parse(data);
            EXPECT_EQ(poly->getMode(), byte);
            EXPECT_EQ(dataOf(*poly), data);
        } else {
            EXPECT_EQ(runtimeErrorOf([&] { KelHeaderPoly::parse(data); }), 10184u);
        }
    }
}

// The class parsers are strict about size, unlike the factory, which for "code" or "wave" with two
// bytes never gets this far and keeps plain data. Poly and wexo share the message id 10183.
TEST(KelHeaderSubchunkTest, ClassParsersRefuseWrongSizes) {
    const KelBytes two = {0x00, 0x00};
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderCharSet::parse(two, KelParseContext{}); }), 10044u);
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderCopyright::parse(two); }), 10047u);
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderWave::parse(two); }), 10125u);
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderPoly::parse(two); }), 10183u);
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderDate::parse(bytes("202401011")); }), 10050u);
    EXPECT_EQ(runtimeErrorOf([&] { KelHeaderWexo::parse(two); }), 10183u);
}

// One row: a function that builds a subchunk with an unwritable value, and the error that writing
// it must raise.
struct WriteErrorCase {
    std::string name;
    std::function<std::unique_ptr<KelHeaderSubchunk>()> make;
    std::uint32_t messageId;
};

// The setters take any number without complaint; the check comes when the value is written. New
// wave and poly subchunks hold -1, so they cannot be written until a value has been set.
TEST(KelHeaderSubchunkTest, RefusesToWriteUnsetOrOutOfRangeValues) {
    const auto charSet = [](int kind) {
        auto s = std::make_unique<KelHeaderCharSet>();
        s->setKind(kind);
        return s;
    };
    const auto copyright = [](int kind) {
        auto s = std::make_unique<KelHeaderCopyright>();
        s->setKind(kind);
        return s;
    };
    const auto wave = [](int format) {
        auto s = std::make_unique<KelHeaderWave>();
        s->setFormat(format);
        return s;
    };
    const auto poly = [](int mode) {
        auto s = std::make_unique<KelHeaderPoly>();
        s->setMode(mode);
        return s;
    };
    const std::vector<WriteErrorCase> cases = {
        {"char set 0", [&] { return charSet(0); }, 10046},
        {"char set 17", [&] { return charSet(17); }, 10046},
        {"char set -1", [&] { return charSet(-1); }, 10046},
        {"copyright 4", [&] { return copyright(4); }, 10049},
        {"copyright -1", [&] { return copyright(-1); }, 10049},
        {"new wave", [] { return std::make_unique<KelHeaderWave>(); }, 10127},
        {"wave 3", [&] { return wave(3); }, 10127},
        {"new poly", [] { return std::make_unique<KelHeaderPoly>(); }, 10182},
        {"poly 8", [&] { return poly(8); }, 10182},
    };
    for (const WriteErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto subchunk = c.make();
        KelBytes out;
        // Both ways of writing must refuse, since getChunkData could otherwise frame data that
        // getData rejects.
        EXPECT_EQ(runtimeErrorOf([&] { subchunk->getData(out); }), c.messageId);
        EXPECT_EQ(runtimeErrorOf([&] { subchunk->getChunkData(out); }), c.messageId);
    }
}

TEST(KelHeaderSubchunkTest, NewSubchunksHaveTheirStartValues) {
    EXPECT_EQ(dataOf(KelHeaderCharSet()), KelBytes{0x00});
    EXPECT_EQ(dataOf(KelHeaderCopyright()), KelBytes{0x00});
    EXPECT_EQ(KelHeaderWave().getFormat(), -1);
    EXPECT_EQ(KelHeaderPoly().getMode(), -1);
    const KelHeaderString text;
    EXPECT_EQ(text.getType(), 0);
    EXPECT_EQ(text.getId(), "????");
    EXPECT_EQ(text.getText(), "");
}

// Fields are padded to four, two and two characters, so year 7, month 3, day 9 becomes "0007",
// "03", "09".
TEST(KelHeaderSubchunkTest, DateIsWrittenAsEightZeroPaddedDigits) {
    KelHeaderDate date;
    date.setDate(7, 3, 9);
    EXPECT_EQ(dataOf(date), bytes("00070309"));
    date.setDate(2024, 12, 31);
    EXPECT_EQ(dataOf(date), bytes("20241231"));
    int year = 0, month = 0, day = 0;
    date.getDate(year, month, day);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);
    // Values too wide for their field must not make the date longer.
    date.setDate(12345, 100, -7);
    // Each field keeps its last characters: 12345 gives "2345", 100 gives "00", and -7 already
    // fills two. The result stays eight characters long, which the reader needs, even though it is
    // no longer a real date.
    EXPECT_EQ(dataOf(date), bytes("234500-7"));
}

TEST(KelHeaderSubchunkTest, StringIdFollowsKindAndSettersReturnPreviousValues) {
    KelHeaderString text(3, bytes("Title"));
    const std::vector<std::pair<int, std::string>> kinds = {
        {1, "vers"}, {3, "titl"}, {6, "copy"}, {7, "prot"}, {11, "tool"}, {2, "????"}, {9, "????"}};
    // Starts at the kind passed to the constructor and follows the loop, so each setKind must
    // return what the round before had set.
    int previous = 3;
    for (const auto& [kind, id] : kinds) {
        EXPECT_EQ(text.setKind(kind), previous);
        EXPECT_EQ(text.getType(), kind);
        EXPECT_EQ(text.getId(), id);
        previous = kind;
    }
    EXPECT_EQ(text.setText("New"), "Title");
    EXPECT_EQ(text.getText(), "New");

    KelHeaderCharSet charSet;
    EXPECT_EQ(charSet.setKind(12), 1);
    KelHeaderWave wave;
    EXPECT_EQ(wave.setFormat(2), -1);
    KelHeaderPoly poly;
    EXPECT_EQ(poly.setMode(5), -1);
    KelHeaderCopyright copyright;
    EXPECT_EQ(copyright.setKind(3), 0);
    KelHeaderWexo wexo;
    EXPECT_EQ(wexo.setValue(0xCAFEF00D), 0u);
    EXPECT_EQ(dataOf(wexo), (KelBytes{0xCA, 0xFE, 0xF0, 0x0D}));
}

// A chunk is the four-byte id, a two-byte big-endian length and the data, so "Hi" gives 4 + 2 + 2
// = 8 bytes. The same output buffer is used twice to show that old content is replaced.
TEST(KelHeaderSubchunkTest, ChunkDataFramesIdLengthAndDataAndReplacesOutput) {
    KelParseContext context;
    const auto title = parseSubchunk("titl", bytes("Hi"), context);
    KelBytes out = {1, 2, 3};
    title->getChunkData(out);
    EXPECT_EQ(out, (KelBytes{'t', 'i', 't', 'l', 0x00, 0x02, 'H', 'i'}));

    const auto date = parseSubchunk("date", bytes("19990101"), context);
    date->getChunkData(out);
    // The length 14 must be given because the text holds a zero byte. The literal is split after
    // \x08, since the digits of the date would otherwise be taken as part of the hex escape.
    EXPECT_EQ(out, bytes(std::string_view("date\0\x08"
                                          "19990101",
                                          14)));
}

// The length field has 16 bits. With 0xFFFF bytes both length bytes are 0xFF and the chunk is 6
// bytes longer than its data; one byte more would wrap the length to 0, so it must raise 10195.
TEST(KelHeaderSubchunkTest, ChunkDataRefusesDataBeyondSixteenBitLength) {
    const KelBytes largest(0xFFFF, 'a');
    KelHeaderInformational fits("junk", largest);
    KelBytes out;
    fits.getChunkData(out);
    EXPECT_EQ(out.size(), 6u + 0xFFFF);
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[5], 0xFF);

    KelHeaderString tooLong(3, KelBytes(0x10000, 'a'));
    EXPECT_EQ(runtimeErrorOf([&] { tooLong.getChunkData(out); }), 10195u);
}

// Clones through the base class must keep the derived class, or later casts and writes would
// behave differently from the original.
TEST(KelHeaderSubchunkTest, CloneIsIndependentCopyOfSameClass) {
    const std::vector<std::pair<std::string, KelBytes>> sources = {
        {"vers", bytes("0400")}, {"code", {0x81}},     {"titl", bytes("T")},   {"date", bytes("20000229")},
        {"sorc", {0x03}},        {"copy", bytes("C")}, {"prot", bytes("P")},   {"wave", {0x00}},
        {"poly", {0x02}},        {"tool", bytes("X")}, {"wexo", {0, 0, 1, 0}}, {"exsn", {0x00, 0x04}},
    };
    for (const auto& [id, data] : sources) {
        SCOPED_TRACE(id);
        KelParseContext context;
        const auto original = parseSubchunk(id, data, context);
        const auto copy = original->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), original.get());
        // typeid gives the actual class only for an object reference; on the pointers it would
        // compare the static types and always agree.
        const KelHeaderSubchunk& copied = *copy;
        const KelHeaderSubchunk& source = *original;
        EXPECT_EQ(typeid(copied), typeid(source));
        EXPECT_EQ(copy->getType(), original->getType());
        EXPECT_EQ(copy->getId(), original->getId());
        EXPECT_EQ(dataOf(*copy), dataOf(*original));
    }

    // Changing the original after cloning shows that the copy shares neither its kind nor its text
    // with it.
    KelHeaderString text(6, bytes("before"));
    const auto textCopy = text.clone();
    text.setText("after");
    text.setKind(7);
    EXPECT_EQ(textCopy->getId(), "copy");
    EXPECT_EQ(dataOf(*textCopy), bytes("before"));

    KelHeaderDate date;
    date.setDate(2001, 2, 3);
    const auto dateCopy = date.clone();
    date.setDate(1999, 9, 9);
    EXPECT_EQ(dataOf(*dateCopy), bytes("20010203"));

    KelHeaderPoly poly;
    poly.setMode(4);
    const auto polyCopy = poly.clone();
    poly.setMode(1);
    EXPECT_EQ(dataOf(*polyCopy), KelBytes{0x04});
}

}  // namespace

}  // namespace kelmodel_header_subchunk_test
