/*
 * Checks that GUID text is parsed and formatted without loss, that text outside the braced
 * 8-4-4-4-12 form is refused, and that GUIDs work as keys. makeGuid builds the constants from
 * well-formed literals, while parseGuid takes text that may be malformed and returns an empty
 * optional for it. Formatting gives upper case, so round trips are compared with the input raised
 * to upper case.
 */
#include "base/Guid.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace kel::base {
namespace {

constexpr GUID kSample = makeGuid("{00112233-4455-6677-8899-aabbccddeeff}");
// Checked by the compiler, so a makeGuid that could not run at compile time would break the build.
static_assert(kSample.Data1 == 0x00112233 && kSample.Data2 == 0x4455 && kSample.Data3 == 0x6677);
static_assert(kSample.Data4[0] == 0x88 && kSample.Data4[7] == 0xFF);

TEST(GuidTest, ParsesFieldsInDataLayout) {
    auto guid = parseGuid("{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(guid->Data1, 0xE436EBB5u);
    EXPECT_EQ(guid->Data2, 0x524F);
    EXPECT_EQ(guid->Data3, 0x11CE);
    // Data4 holds the last two groups byte by byte as written: 9F53 gives its first two bytes and
    // 0020AF0BA770 the other six.
    const std::uint8_t data4[8] = {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(guid->Data4[i], data4[i]) << i;
}

TEST(GuidTest, FormatsUpperCaseAndRoundTrips) {
    const char* texts[] = {
        "{329A4541-808F-42de-A5F6-DBF11304227D}",
        "{00000000-0000-0000-0000-000000000000}",
        "{ffffffff-ffff-ffff-ffff-ffffffffffff}",
        "{0A0b0C0d-E0f0-1234-5678-9abcdef01234}",
    };
    for (const char* text : texts) {
        auto guid = parseGuid(text);
        ASSERT_TRUE(guid) << text;
        std::string formatted = formatGuid(*guid);
        std::string upper = text;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(formatted, upper);
        EXPECT_EQ(parseGuid(formatted), guid);
    }
    EXPECT_EQ(formatGuid(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidTest, RefusesMalformedText) {
    const char* texts[] = {
        "",
        "{}",
        "329A4541-808F-42DE-A5F6-DBF11304227D",      // no braces
        "(329A4541-808F-42DE-A5F6-DBF11304227D)",    // wrong brackets
        "{329A4541-808F-42DE-A5F6-DBF11304227D",     // no closing brace
        "{329A4541-808F-42DE-A5F6-DBF11304227D}}",   // one too many
        "{329A4541-808F-42DE-A5F6-DBF11304227}",     // one digit short
        "{329A4541808F-42DE-A5F6-DBF11304227D0}",    // dash moved
        "{329A4541-808F-42DEA-5F6-DBF11304227D}",    // dash moved
        "{329A4541-808F-42DE-A5F6-DBF1130422-7D}",   // dash inside the last group
        "{329A4541-808F-42DE-A5F6-DBF11304227G}",    // not hex
        "{329A4541-808F-42DE-A5F6-DBF11304227 }",    // space
        "{0x9A4541-808F-42DE-A5F6-DBF11304227D}",    // C prefix
        "{+29A4541-808F-42DE-A5F6-DBF11304227D}",    // sign
        "{329A4541-808F-42DE-A5F6-DBF11304227D}\n",  // trailing newline
    };
    for (const char* text : texts) EXPECT_FALSE(parseGuid(text)) << text;
    // The length is given because a plain C string would end at the NUL. With it the text has the
    // full 38 characters, and the NUL stands where the eleventh digit of the last group belongs.
    EXPECT_FALSE(parseGuid(std::string_view("{329A4541-808F-42DE-A5F6-DBF1130422\0D}", 38)));
}

TEST(GuidTest, WorksAsOrderedAndHashedKey) {
    // The two differ only in their first and last fields, so a comparison that looked at one end
    // alone would be caught.
    const GUID a = makeGuid("{00000001-0000-0000-0000-000000000000}");
    const GUID b = makeGuid("{00000000-0000-0000-0000-000000000001}");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, makeGuid("{00000001-0000-0000-0000-000000000000}"));
    // a is given twice and must count once, which leaves three keys out of four.
    std::unordered_set<GUID> hashed{a, b, kSample, a};
    EXPECT_EQ(hashed.size(), 3u);
    EXPECT_TRUE(hashed.contains(*parseGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}")));
    std::map<GUID, int> ordered{{a, 1}, {b, 2}, {kSample, 3}};
    EXPECT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered.at(b), 2);
}

}  // namespace
}  // namespace kel::base
