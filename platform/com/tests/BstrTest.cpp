/*
 * Checks the string functions and the Bstr owner: length and layout, null against empty, refused
 * sizes and who frees what.
 */
#include "com/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kel::com {
namespace {

TEST(BstrTest, KeepsLengthEmbeddedNulsAndTerminator) {
    // Five units: 'a', NUL, 'b' and a surrogate pair. The explicit length is needed because the
    // NUL would otherwise end the literal.
    const std::u16string text(u"a\0b\U0001F600", 5);
    Bstr bstr(text);
    EXPECT_EQ(SysStringLen(bstr.get()), 5u);
    EXPECT_EQ(SysStringByteLen(bstr.get()), 10u);
    EXPECT_EQ(bstr.view(), text);
    EXPECT_EQ(bstr.get()[5], u'\0');
    std::uint32_t prefix;
    // The byte length sits in the four bytes before the text: 5 units * 2 = 10.
    std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(bstr.get()) - 4, 4);
    EXPECT_EQ(prefix, 10u);
    EXPECT_EQ(Bstr::fromUtf8("K\xC3\xA9l \xF0\x9F\x98\x80").view(), u"K\u00E9l \U0001F600");
    EXPECT_EQ(bstr.toUtf8(), std::string("a\0b\xF0\x9F\x98\x80", 7));
}

TEST(BstrTest, NullIsTheEmptyString) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(bstrView(nullptr).empty());
    SysFreeString(nullptr);
    // An empty string is still a string of its own.
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(BstrTest, LengthWithoutTextGivesZeros) {
    Bstr zeros = Bstr::adopt(SysAllocStringLen(nullptr, 3));
    ASSERT_NE(zeros.get(), nullptr);
    EXPECT_EQ(zeros.view(), std::u16string_view(u"\0\0\0", 3));
    // A length shorter than the text takes just that many units.
    Bstr prefix = Bstr::adopt(SysAllocStringLen(u"abcdef", 2));
    EXPECT_EQ(prefix.view(), u"ab");
}

// 0x7FFFFFFD units make 0xFFFFFFFA bytes, and six more for prefix and terminator reach 2^32;
// doubling 0x80000000 gives 2^32 outright.
TEST(BstrTest, RefusesLengthsWhoseByteCountOverflows) {
    // Byte counts that do not fit in the 32-bit prefix are refused before any allocation.
    for (UINT length : {0x7FFFFFFDu, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(SysAllocStringLen(nullptr, length), nullptr);
}

TEST(BstrTest, OwnerFreesWhatItHoldsOnReplace) {
    Bstr text(u"first");
    *text.put() = SysAllocString(u"second");
    EXPECT_EQ(text.view(), u"second");
    Bstr other(u"third");
    text = std::move(other);
    EXPECT_EQ(text.view(), u"third");
    // A moved-from owner must be null, or the string would be freed twice.
    EXPECT_EQ(other.get(), nullptr);
    BSTR released = text.release();
    EXPECT_EQ(text.get(), nullptr);
    SysFreeString(released);
}

}  // namespace
}  // namespace kel::com
