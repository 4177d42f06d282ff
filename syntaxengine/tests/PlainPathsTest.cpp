// The fast paths of a parse run against the plain ones: every case runs both ways, which must
// agree on everything the run gives. Names not found in the current element are looked up in
// its ancestors' public parts, through the nodes' name filters or by walking the whole tree;
// codewords are read all bits at once or one bit at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaFiles.h"
#include "ParseRun.h"
#include "syntaxengine/AacSyntax.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/ParseTreePrinter.h"

namespace {

using syntaxtest::bitBytes;

struct PlainLookup {
    PlainLookup() { kel::syntaxengine::setPlainPaths(true); }
    ~PlainLookup() { kel::syntaxengine::setPlainPaths(false); }
    PlainLookup(const PlainLookup&) = delete;
    PlainLookup& operator=(const PlainLookup&) = delete;
};

struct Outcome {
    bool ok = false;
    std::string tree;
    std::vector<std::string> warnings, errors;
};

Outcome outcome(const syntaxtest::Run& r) {
    return {r.ok, r.root ? kel::syntaxengine::ParseTreePrinter::print(*r.root) : std::string(),
            r.recorder.warnings, r.recorder.errors};
}

// Runs both ways and checks that they agree; the filtered run is given back.
std::unique_ptr<syntaxtest::Run> runBothWays(const std::string& description,
                                             const std::vector<std::uint8_t>& data) {
    std::unique_ptr<syntaxtest::Run> plain;
    {
        PlainLookup walk;
        plain = syntaxtest::run(description, data);
    }
    auto filtered = syntaxtest::run(description, data);
    const Outcome a = outcome(*plain);
    const Outcome b = outcome(*filtered);
    EXPECT_EQ(a.ok, b.ok) << description;
    EXPECT_EQ(a.tree, b.tree) << description;
    EXPECT_EQ(a.warnings, b.warnings) << description;
    EXPECT_EQ(a.errors, b.errors) << description;
    return filtered;
}

struct LookupCase {
    const char* rule;
    const char* description;
    const char* path;  // of the variable that took the value looked up
    int value;         // -1: the lookup fails with "unknown variable 'v' referenced"
};

// p() reads v = 5 from the first nibble, 3 from the second and so on.
const std::vector<LookupCase> kCases = {
    {"the current element's own child comes before any ancestor",
     "m() { public: v = 7; a e(); }\ne() { v u(4); w = v; }", "a.w", 5},
    {"an ancestor's public member comes before its public children",
     "m() { public: a p(); v = 9; b use(); }\np() { v u(4); }\nuse() { w = v; }", "b.w", 9},
    {"an ancestor's public child comes before what lies inside its children",
     "m() { public: a p(); v u(4); b use(); }\np() { v u(4); }\nuse() { w = v; }", "b.w", 3},
    {"the first public child in order wins",
     "m() { public: a p(); c p(); b use(); }\np() { v u(4); }\nuse() { w = v; }", "b.w", 5},
    {"the search goes deep into one child before the next",
     "m() { public: a q(); c p(); b use(); }\nq() { d p(); }\np() { v u(4); }\nuse() { w = v; }", "b.w", 5},
    {"the nearest ancestor that has the name wins",
     "m() { public: v = 1; a outer(); }\nouter() { v = 2; b use(); }\nuse() { w = v; }", "a.b.w", 2},
    {"a sibling inside the parent is searched",
     "m() { public: a outer(); }\nouter() { c p(); d use(); }\np() { v u(4); }\nuse() { w = v; }", "a.d.w",
     5},
    {"the grandparent's other children are searched",
     "m() { public: c p(); a outer(); }\nouter() { d use(); }\np() { v u(4); }\nuse() { w = v; }", "a.d.w",
     5},
    {"private members of ancestors stay hidden", "m() { private: v = 9; public: b use(); }\nuse() { w = v; }",
     "b.w", -1},
    {"the search does not go through a private child",
     "m() { private: a q(); public: b use(); }\nq() { public: d p(); }\np() { v u(4); }\nuse() { w = v; }",
     "b.w", -1},
    {"the element where the lookup started is not searched from above",
     "m() { public: x outer(); }\nouter() { c p(); w = v; }\np() { v u(4); }", "x.w", -1},
    {"the entries of an array are not searched",
     "m() { public: repeat i = 2 { a p(); } b use(); }\np() { v u(4); }\nuse() { w = v; }", "b.w", -1},
    {"a loop variable is gone after its loop",
     "m() { public: repeat v = 2 { x u(4); } b use(); }\nuse() { w = v; }", "b.w", -1},
    {"a public child's public child made after the child hangs in its parent is found",
     "m() { public: a outer(); b use(); }\nouter() { c inner(); }\ninner() { d p(); }\np() { v u(4); }\n"
     "use() { w = v; }",
     "b.w", 5},
    {"what lies inside a private child of a public child stays hidden",
     "m() { public: a outer(); b use(); }\nouter() { private: c p(); }\np() { public: v u(4); }\n"
     "use() { w = v; }",
     "b.w", -1},
    {"the fields of a called element are not searched after the call",
     "m() { public: x = f(); b use(); }\nf() { v u(4); return 1; }\nuse() { w = v; }", "b.w", -1},
    {"an ancestor's parameter stays hidden",
     "m() { public: a outer(3); }\nouter(v) { b use(); }\nuse() { w = v; }", "a.b.w", -1},
    {"a public member made after a private one of the same name is not there twice",
     "m() { private: v = 9; public: a p(); b use(); }\np() { v u(4); }\nuse() { w = v; }", "b.w", 5},
};

TEST(NameLookupTest, AncestorsPublicPartsInOrder) {
    const std::vector<std::uint8_t> data = bitBytes("0101 0011 1001 0110 0001 0010");
    for (const LookupCase& c : kCases) {
        SCOPED_TRACE(c.rule);
        const auto r = runBothWays(c.description, data);
        ASSERT_TRUE(r->compiled) << c.description;
        if (c.value < 0) {
            EXPECT_FALSE(r->ok);
            ASSERT_FALSE(r->recorder.errors.empty());
            EXPECT_NE(r->recorder.errors[0].find("unknown variable 'v' referenced"), std::string::npos)
                << r->recorder.errors[0];
        } else {
            EXPECT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
            EXPECT_EQ(r->integer(c.path), c.value);
        }
    }
}

// A prefix code of 2 * pairs + 1 codes: pairs of codes of 2, 4, 6, ... bits (10, 01;
// 1110, 1101; ...) and the last one all ones; the odd lengths hold no code. Large enough that
// the table's lookup index grows several times.
std::string evenLengthBook(int pairs) {
    std::string book = "t = codebook([";
    int value = 0;
    for (int i = 0; i < pairs; ++i) {
        const int length = 2 * (i + 1);
        const unsigned ones = (1u << length) - 1;
        book +=
            std::to_string(ones - 1) + ":" + std::to_string(length) + ", " + std::to_string(value++) + ", ";
        book +=
            std::to_string(ones - 2) + ":" + std::to_string(length) + ", " + std::to_string(value++) + ", ";
    }
    return book + std::to_string((1u << (2 * pairs)) - 1) + ":" + std::to_string(2 * pairs) + ", " +
           std::to_string(value) + "]);";
}

TEST(CodewordTest, AllBitsAtOnceReadAsOneAtATime) {
    const std::string books[] = {
        "t = codebook([0x0:1, 1, 0x2:2, 2, 0x6:3, 3, 0xE:4, 4, 0x1E:5, 5, 0x1F:5, 6]);",
        "t = codebook([0x1:1, 1, 0x0:3, 2, 0x4:3, 3, 0x2:3, 4, 0x6:3, 5]);",
        "t = codebook([0xFFFFFFFF:32, 1, 0x0:1, 2, 0x7FFFFFFF:31, 3]);",
        evenLengthBook(15),
    };
    const std::vector<std::uint8_t> streams[] = {
        {0xA5, 0x3C, 0x0F, 0xF0, 0x96},
        {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFE},
        {0xFF, 0xFF, 0xFF},  // ends inside the longest code
    };
    for (const std::string& book : books) {
        for (const char* order : {"", "_lsbfirst = 1;"}) {
            for (const char* lead : {"", "x u(3);"}) {  // codes that start inside a byte
                for (const auto& data : streams) {
                    const std::string text =
                        std::string("m() { ") + order + book + lead + " repeat = * { c cw(t); } }";
                    SCOPED_TRACE(text);
                    const auto r = runBothWays(text, data);
                    ASSERT_TRUE(r->compiled);
                    EXPECT_NE(r->at("c"), nullptr);
                }
            }
        }
    }
    // Inside a sized element the codes end at its boundary, not at the end of the data.
    const auto sized = runBothWays(
        "m() { e : 12 codes(); tail u(4); }\n"
        "codes() { t = codebook([0x0:1, 1, 0x2:2, 2, 0x3:2, 3]); repeat = * { c cw(t); } }",
        {0xFB, 0x5A});
    EXPECT_EQ(sized->integer("tail"), 0xA);
}

// Bit fields keep their integer as they are read and cut; the plain paths work it out from the
// bytes each time.
TEST(BitFieldTest, IntegersAlikeBothWays) {
    const std::vector<std::uint8_t> data = bitBytes("0101 0011 1001 0110 0001 0010 1111 0000");
    struct Case {
        const char* description;
        const char* path;
        int value;
    };
    const std::vector<Case> cases = {
        {"m() { x u(12); }", "x", 0x539},
        {"m() { x u(12); y = x : 4; }", "y", 5},
        {"m() { x u(12); y = x : 40; }", "y", static_cast<int>(0x96000000u)},
        {"m() { x u(3); y u(24); }", "y", 0x9CB097},
        {"m() { x u(8); y s(5); }", "y", -14},
        {"m() { _lsbfirst = 1; x u(12); }", "x", 0x653},
        {"m() { x u(2); y = next(20); z u(1); }", "y", 0x4E584},
        {"m() { y = to_int('AB'); }", "y", 0x4142},
        {"m() { x u(4); a e(x : 2); }\ne(n) { w = n + 1; }", "a.w", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const auto r = runBothWays(c.description, data);
        ASSERT_TRUE(r->compiled);
        EXPECT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
        EXPECT_EQ(r->integer(c.path), c.value);
    }
}

// The AAC description makes nearly everything public and looks many names up from deep inside
// a frame: both ways give the same tree and messages over whole streams.
// Arguments bound to an element's parameters: a value without children is handed over as it
// is, one with children is copied into members; both ways give the same tree, and what the
// callee does to its parameter never reaches the caller's value or a literal.
TEST(ArgumentTest, ParametersBindAlikeBothWays) {
    struct Case {
        const char* rule;
        const char* description;
        std::vector<std::pair<const char*, int>> values;
    };
    const std::vector<Case> cases = {
        {"a field read", "m() { x u(4); a e(x); }\ne(n) { y = n + 1; }", {{"a.y", 6}, {"x", 5}}},
        {"a literal, changed by two calls",
         "m() { a e(7); b e(7); }\ne(n) { n = n + 1; w = n; }",
         {{"a.w", 8}, {"b.w", 8}}},
        {"an array changed by the callee",
         "m() { repeat i = 3 { v u(4); } a e(v); w = v[0]; }\ne(list) { list[0] = 99; s = list[0] + list[1]; "
         "}",
         {{"a.s", 102}, {"w", 5}}},
        {"a call's result with children",
         "m() { a e(f()); }\nf() { v u(4); z u(4); return v; }\ne(r) { w = r + r.v + r.z; }",
         {{"a.w", 13}}},
        {"two parameters, one of them a call's scalar result",
         "m() { x u(4); a e(x, g(x)); }\ng(k) { return k * 2; }\ne(p, q) { w = p + q; }",
         {{"a.w", 15}}},
    };
    const std::vector<std::uint8_t> data = bitBytes("0101 0011 1001 0110 0001 0010");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto r = runBothWays(c.description, data);
        ASSERT_TRUE(r->compiled) << c.description;
        EXPECT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
        for (const auto& [path, value] : c.values) EXPECT_EQ(r->integer(path), value) << path;
    }
}

TEST(NameLookupTest, AacStreamsGiveTheSameTreeBothWays) {
    const std::string text(kel::syntaxengine::aacSyntaxText());
    for (const auto& [rate, channels] : std::vector<std::pair<int, int>>{{16000, 1}, {44100, 2}}) {
        const auto file = syntaxtest::makeAdts(syntaxtest::testMediaFolder(), rate, channels, {}, 0.3);
        ASSERT_FALSE(file.empty());
        const auto r = runBothWays(text + "\nm() { s main(); }\n", syntaxtest::readFile(file));
        ASSERT_TRUE(r->compiled);
        EXPECT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
    }
}

}  // namespace
