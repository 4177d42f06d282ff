// The archive: counts and counted strings in each of their forms, class tags of the object
// mechanism, and clean failure on cut or malformed bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixeditmodel/PixArchive.h"

namespace kel::pixedit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A serialisable class of the test's own: one 32-bit value.
class Counter : public CObject {
public:
    // One object stands for the class: GetRuntimeClass returns its address, and the tests put the
    // same address into the registry.
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }
    // One method serves both directions, and the archive's mode picks the branch. Both must handle
    // the same fields in the same order, and a failed read has to be returned to the caller.
    bool Serialize(PixArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteU32(m_value);
            return true;
        }
        return ar.ReadU32(m_value);
    }
    std::uint32_t m_value = 0;
};
// Defined after the class because the factory creates a Counter, which must be a complete type by
// then. The name and the schema number 1 both appear in the archived bytes.
const RuntimeClass Counter::kClass{"Counter", 1, nullptr,
                                   [] { return std::unique_ptr<CObject>(new Counter); }};

TEST(PixArchive, CountsAndStringsInEachForm) {
    struct CountCase {
        std::uint32_t count;
        Bytes bytes;
    };
    // A count below 0xFFFF takes two bytes. 0xFFFF is itself the escape to the 32-bit form, so the
    // count 0xFFFF already needs six bytes.
    for (const CountCase& c : std::vector<CountCase>{{0, {0, 0}},
                                                     {0xFFFE, {0xFE, 0xFF}},
                                                     {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
                                                     {0x12345678, {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}}}) {
        PixArchive out;
        out.WriteCount(c.count);
        EXPECT_EQ(out.bytes(), c.bytes) << c.count;
        PixArchive in(out.bytes());
        // Starts at 1 so that a read that stores nothing is noticed for the count 0.
        std::uint32_t count = 1;
        EXPECT_TRUE(in.ReadCount(count));
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(in.AtEnd());
    }

    struct StringCase {
        std::size_t length;
        Bytes head;
    };
    // One byte holds lengths up to 0xFE, and 0xFF leads to a 16-bit length. That form stops at
    // 0xFFFD, because 0xFFFE after 0xFF marks a wide string; from there on 0xFFFF leads to a
    // 32-bit length.
    for (const StringCase& c : std::vector<StringCase>{{0, {0}},
                                                       {0xFE, {0xFE}},
                                                       {0xFF, {0xFF, 0xFF, 0x00}},
                                                       {0xFFFD, {0xFF, 0xFD, 0xFF}},
                                                       {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},
                                                       {0x10000, {0xFF, 0xFF, 0xFF, 0, 0, 1, 0}}}) {
        std::string text(c.length, 'a');
        // A different last character reveals a string that was cut short or shifted, which equal
        // letters would hide.
        if (!text.empty()) text.back() = 'z';
        PixArchive out;
        out.WriteString(text);
        ASSERT_EQ(out.bytes().size(), c.head.size() + c.length);
        EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().begin() + c.head.size()), c.head) << c.length;
        PixArchive in(out.bytes());
        std::string read;
        EXPECT_TRUE(in.ReadString(read));
        EXPECT_EQ(read, text);
        EXPECT_TRUE(in.AtEnd());
    }
}

TEST(PixArchive, RefusesMalformedStrings) {
    const std::vector<Bytes> bad = {
        {},                                  // no length
        {3, 'a', 'b'},                       // shorter than its length
        {0xFF, 0xFE, 0xFF, 2, 'a', 0, 'b'},  // the wide-string marker
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
    };
    for (const Bytes& bytes : bad) {
        PixArchive in(bytes);
        // Filled beforehand to show that a failed read empties the string instead of leaving the
        // old text.
        std::string text = "x";
        EXPECT_FALSE(in.ReadString(text));
        EXPECT_TRUE(in.failed());
        EXPECT_TRUE(text.empty());
        std::uint32_t value = 7;
        EXPECT_FALSE(in.ReadU32(value)) << "a failed archive stays failed";
        EXPECT_EQ(value, 0u);
    }
}

TEST(PixArchive, ClassTagsOfTheObjectMechanism) {
    Counter first;
    first.m_value = 0x01020304;
    Counter second;
    second.m_value = 5;
    PixArchive out;
    out.WriteObject(&first);
    out.WriteObject(nullptr);
    out.WriteObject(&second);
    // New class (map index 1), the object (2), the null tag, then the class by its index.
    const Bytes expected = {0xFF, 0xFF, 1, 0, 7, 0, 'C', 'o',  'u', 'n', 't', 'e', 'r',
                            4,    3,    2, 1, 0, 0, 1,   0x80, 5,   0,   0,   0};
    // The first object takes 17 bytes: the tag 0xFFFF, schema 1, the name length 7, the name and
    // the value. The null takes 2 zero bytes. The second object takes 6, since its tag 0x8001 is
    // the class bit with map index 1 and the name is not repeated.
    EXPECT_EQ(out.bytes(), expected);

    const ClassRegistry registry(std::vector<const RuntimeClass*>{&Counter::kClass});
    PixArchive in(out.bytes());
    std::unique_ptr<CObject> a = in.ReadObject(registry);
    // A stored null and a failed read both return an empty pointer. Only failed() tells them
    // apart, as checked below.
    std::unique_ptr<CObject> null = in.ReadObject(registry);
    std::unique_ptr<CObject> b = in.ReadObject(registry, &Counter::kClass);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(null);
    EXPECT_FALSE(in.failed());
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(dynamic_cast<Counter&>(*a).m_value, 0x01020304u);
    EXPECT_EQ(dynamic_cast<Counter&>(*b).m_value, 5u);

    // Every cut of the bytes fails cleanly on the first object that is not whole.
    for (std::size_t cut = 0; cut < expected.size(); ++cut) {
        PixArchive part(std::span<const std::uint8_t>(expected.data(), cut));
        while (!part.failed() && !part.AtEnd()) part.ReadObject(registry);
        // The cuts at 17 and 19 fall exactly between objects, and 0 leaves no bytes, so reading
        // ends there without an error. A cut anywhere else lies inside a tag, a name or a value.
        EXPECT_TRUE(part.failed() || cut == 0 || cut == 17 || cut == 19) << cut;
    }
}

TEST(PixArchive, RefusesUnknownAndMismatchedClasses) {
    const ClassRegistry registry(std::vector<const RuntimeClass*>{&Counter::kClass});
    // Has no factory and is not in the registry; it serves only as the required class at the end
    // of the test.
    static const RuntimeClass kOther{"Other", 1, nullptr, nullptr};
    const std::vector<Bytes> bad = {
        {0xFF, 0xFF, 1, 0, 5, 0, 'O', 't', 'h', 'e', 'r', 0, 0, 0, 0},            // not registered
        {0xFF, 0xFF, 2, 0, 7, 0, 'C', 'o', 'u', 'n', 't', 'e', 'r', 0, 0, 0, 0},  // schema 2
        {0xFF, 0xFF, 1, 0, 0, 0},                                                 // empty name
        {0x01, 0x80, 0, 0, 0, 0},                                                 // class never seen
        {0x01, 0x00},                                                             // object reference
        {0x7F, 0xFF, 1, 0, 0, 0x80},                                              // big tag, no class
    };
    for (const Bytes& bytes : bad) {
        PixArchive in(bytes);
        EXPECT_FALSE(in.ReadObject(registry));
        EXPECT_TRUE(in.failed());
    }
    // A registered class that is not of the required kind.
    PixArchive out;
    Counter counter;
    out.WriteObject(&counter);
    PixArchive in(out.bytes());
    // These bytes would load without the second argument. The refusal comes only from asking for a
    // class that Counter is not.
    EXPECT_FALSE(in.ReadObject(registry, &kOther));
    EXPECT_TRUE(in.failed());
}

}  // namespace
}  // namespace kel::pixedit
