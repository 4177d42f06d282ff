/*
 * Runs small descriptions over hand-made bytes and checks the resulting tree, the wording of
 * messages and the stream position, the last usually through a field read after the construct
 * under test. Most tests go through syntaxtest::run, while those that reuse a compiled table, a
 * root or a source call compileSyntax and parseBitstream themselves. Expected messages start with
 * the path of the element, then give in parentheses the name handed to the compiler and the line
 * within the description. Bit strings are grouped with spaces to show the field borders, and
 * bitBytes drops the spaces.
 */
#include <gtest/gtest.h>

#include <climits>
#include <latch>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MediaFiles.h"
#include "ParseRun.h"
#include "syntaxengine/ParseNode.h"
#include "syntaxengine/ParseTreePrinter.h"

using kel::syntaxengine::ParseNode;
using syntaxtest::bitBytes;
using syntaxtest::Callbacks;
using syntaxtest::run;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Matches a part of a line, for tests where other messages may come along or where only the core
// of the wording matters.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(ParseRunTest, FieldsReadTwiceAreDuplicates) {
    // The second read of x fails the parse, yet the node made by the first stays in the tree and
    // can still be queried.
    const auto r = run("m() { x u(1); x u(1); }", bitBytes("11"));
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->recorder.errors, std::vector<std::string>{". (t, 1): duplicate subelement"});
    EXPECT_EQ(r->integer("x"), 1);
}

TEST(ParseRunTest, NestedLoopsMakeArraysOfArrays) {
    // Each outer round adds one inner array, so the bits fill x row by row: 100 goes to x[0] and
    // 011 to x[1].
    const auto r = run("m() { repeat i = 2 { repeat j = 3 { x u(1); } } }", bitBytes("100 011"));
    ASSERT_TRUE(r->ok);
    const ParseNode* x = r->at("x");
    ASSERT_EQ(x->content(), ParseNode::Content::Array);
    ASSERT_EQ(x->array()->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(x->array()->get(i)->content(), ParseNode::Content::Array);
        EXPECT_EQ(x->array()->get(i)->array()->size(), 3u);
    }
    EXPECT_EQ(r->integer("x[0][0]"), 1);
    EXPECT_EQ(r->integer("x[0][2]"), 0);
    EXPECT_EQ(r->integer("x[1][1]"), 1);
    EXPECT_EQ(r->integer("x[1][2]"), 1);
    // The loop variables live only while their loop runs.
    EXPECT_EQ(r->at("i"), nullptr);
    EXPECT_EQ(r->at("j"), nullptr);
}

TEST(ParseRunTest, ParametersMissingAndExtra) {
    const auto r =
        run("m() { a e(5); b e(); c one(1, 2, 3); }\n"
            "e(p, q) { v = 1; }\none(p) { w = p; }",
            Bytes(3, 0));
    EXPECT_TRUE(r->ok);
    // b lacks both values but gets a single warning, which names the first missing parameter. In c
    // only the first of three values is taken, so w becomes 1.
    EXPECT_EQ(r->recorder.warnings, (std::vector<std::string>{".a (t, 1): no value given for parameter 'q'",
                                                              ".b (t, 1): no value given for parameter 'p'",
                                                              ".c (t, 1): 2 extra parameters ignored"}));
    EXPECT_EQ(r->integer("a.p"), 5);
    // A parameter without a value leaves no member behind, so the lookup gives null and not an
    // empty node.
    EXPECT_EQ(r->at("a.q"), nullptr);
    EXPECT_EQ(r->integer("c.w"), 1);
}

TEST(ParseRunTest, PublicFieldsOfSiblingsAreFoundPrivateOnesNot) {
    const std::string reader = "m() { public: a pub(); b use(); }\nuse() { w = v + 1; }\n";
    // The scope in force carries into called elements.
    const auto visible = run(reader + "pub() { v u(4); }", bitBytes("0101"));
    EXPECT_TRUE(visible->ok);
    EXPECT_EQ(visible->integer("b.w"), 6);
    const auto hidden = run(reader + "pub() { private: v u(4); }", bitBytes("0101"));
    EXPECT_FALSE(hidden->ok);
    EXPECT_EQ(hidden->recorder.errors,
              std::vector<std::string>{".b (t, 2): unknown variable 'v' referenced"});
}

TEST(ParseRunTest, WithoutCallbacksErrorsStillFlagTheNodes) {
    // The bits give y the value 5, and the ! makes the mismatch with 3 fail the parse. With no
    // callbacks the flags on the nodes are the only trace of where it failed, so they must be set
    // on y, on its element x and on the root.
    const auto r = run("m() { x e(); }\ne() { y u(4) == 3 !; }", bitBytes("0101"), Callbacks::No);
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(r->root->error);
    EXPECT_TRUE(r->at("x")->error);
    EXPECT_TRUE(r->at("x.y")->error);
    EXPECT_TRUE(r->recorder.errors.empty());
    const auto undefined = run("m() { x nothing(); }", Bytes(1), Callbacks::No);
    EXPECT_FALSE(undefined->ok);
}

TEST(ParseRunTest, RootSizeWarningUnlessSkipped) {
    // The last argument turns the root size check on: x uses 8 of the 16 bits. The mismatch is
    // only a warning, so ok stays true.
    const auto checked = run("m() { x u(8); }", Bytes(2), Callbacks::Yes, {}, false);
    EXPECT_TRUE(checked->ok);
    EXPECT_EQ(checked->recorder.warnings,
              std::vector<std::string>{".: size mismatch for element (actual 8 != 16 expected)"});
    const auto skipped = run("m() { x u(8); }", Bytes(2), Callbacks::Yes, {}, true);
    EXPECT_TRUE(skipped->recorder.warnings.empty());
    ASSERT_EQ(checked->recorder.diagnosticLines.size(), 2u);
    // rfind with position 0 tests for a prefix, which keeps the counts that follow out of the
    // comparison.
    EXPECT_EQ(checked->recorder.diagnosticLines[0].rfind("ParseNode: count=", 0), 0u);
    EXPECT_EQ(checked->recorder.diagnosticLines[1].rfind("ScalarValue: count=", 0), 0u);
}

// Results are compared as text because they can be integers, floats, strings or NaN.
struct ExpressionCase {
    const char* expression;
    const char* text;
};

TEST(ParseRunTest, OperatorsAndBuiltins) {
    // Integers are 32 bits wide and wrap: 0x7fffffff + 1 becomes -2147483648, and 1 << 33 shifts
    // by 33 mod 32 = 1, giving 2. Division cuts toward zero, and dividing by zero gives NaN
    // without failing the parse. Conversions from float saturate, with NaN becoming 0. The <
    // operator compares strings by text, so '2' < '10' is 0, whereas min and max rank them by
    // length, so 'x' is the smallest of 'ab', 'abc' and 'x'. A negative start in substr counts as
    // 0 and an overlong count is cut.
    const ExpressionCase cases[] = {
        {"1 + 'x'", "1x"},
        {"'2' < '10'", "0"},
        {"2 < 10", "1"},
        {"7 / 0", "NaN"},
        {"7 % 0", "NaN"},
        {"7.0 / 2", "3.5"},
        {"7.0 / 0", "NaN"},
        {"-7 / 2", "-3"},
        {"-7 % 2", "-1"},
        {"0x80000000 / -1", "-2147483648"},
        {"0x80000000 % -1", "0"},
        {"-0x80000000", "-2147483648"},
        {"abs(0x80000000)", "-2147483648"},
        {"abs(-5)", "5"},
        {"0x7fffffff + 1", "-2147483648"},
        {"1 << 33", "2"},
        {"-8 >> 1", "-4"},
        {"~0", "-1"},
        {"!3", "0"},
        {"2 && 'x'", "0"},
        {"in_range(-1, 0, 10)", "0"},
        {"in_range(5, 0, 10)", "1"},
        {"in_range(-1, 0, -1)", "1"},
        {"fourcc('moov')", "1836019574"},
        {"to_int('ab')", "24930"},
        {"len('abc')", "3"},
        {"len([1, 2, 3, 4])", "4"},
        {"len(5 : 7)", "7"},
        {"substr('hello', 1, 3)", "ell"},
        {"substr('hello', -2, 3)", "hel"},
        {"substr('hello', 3, 100)", "lo"},
        {"substr('hello', 9, 2)", ""},
        {"substr('hello', 1, -5)", ""},
        {"min([7, 5, 9])", "5"},
        {"max([7, 5, 9])", "9"},
        {"min([5])", "5"},
        {"max(['ab', 'abc', 'x'])", "abc"},
        {"min(['ab', 'abc', 'x'])", "x"},
        {"max(3, 8)", "8"},
        {"min('abc', 'de')", "de"},
        {"float(3)", "3"},
        {"int(3.9)", "3"},
        {"int(-3.9)", "-3"},
        {"int(3000000000.0)", "2147483647"},
        {"int(log(0 - 1.0))", "0"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-3"},
        {"round(9000000000.0)", "2147483647"},
        {"ceil(2.1)", "3"},
        {"floor(-2.1)", "-3"},
        {"floor(0 - 9000000000.0)", "-2147483648"},
        {"pow(2, 10)", "1024"},
        {"3 in list", "1"},
        {"'x' in list", "0"},
        {"_lsbfirst", "0"},
        {"_offset", "0"},
        {"_boundary", "0"},
    };
    for (const ExpressionCase& c : cases) {
        // Every expression gets a run of its own over empty data, so no result can depend on bits
        // or on an earlier case. The list is there for the cases that use the in operator.
        const auto r = run(std::string("m() { list = [1, 3]; v = ") + c.expression + "; }", {});
        ASSERT_TRUE(r->compiled) << c.expression;
        EXPECT_TRUE(r->ok) << c.expression << ": "
                           << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
        EXPECT_EQ(r->text("v"), c.text) << c.expression;
    }
}

TEST(ParseRunTest, SortCopiesScalarsInIntegerOrder) {
    // Four entries go in and three come out: the nested [9] is not a scalar and is left out of the
    // result.
    const auto r = run("m() { s = sort([3, -1, [9], 2]); }", {});
    ASSERT_TRUE(r->ok);
    const ParseNode* s = r->at("s");
    ASSERT_EQ(s->content(), ParseNode::Content::Array);
    ASSERT_EQ(s->array()->size(), 3u);
    EXPECT_EQ(r->text("s[0]"), "-1");
    EXPECT_EQ(r->text("s[1]"), "2");
    EXPECT_EQ(r->text("s[2]"), "3");
}

TEST(ParseRunTest, AFunctionThatReadsWarnsAndLeavesThePositionAfterItsField) {
    // f() takes the first byte and the position is not put back afterwards, so y gets the second
    // byte. Reading inside an expression draws a warning but does not fail the parse.
    const auto r = run("m() { v = f(); y u(8); }\nf() { x u(8); return x; }", Bytes{0x11, 0x22});
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->integer("v"), 0x11);
    EXPECT_EQ(r->integer("y"), 0x22);
    EXPECT_TRUE(contains(r->recorder.warnings, ". (t, 1): function call consumed input bits"));
}

TEST(ParseRunTest, SearchFindsThePatternAndRestoresThePosition) {
    // The step of 8 tries bits 0, 8, 16 and 24, and at 24 the twelve bits FF F match. That x then
    // reads the first byte shows that the search did not move the position. The second search
    // finds nothing and gives the end of the data, 6 * 8 = 48.
    const auto r = run("m() { p = search(0xFFF:12, 8); x u(8); q = search(0xABC:12, 8); }",
                       Bytes{0x00, 0x00, 0x00, 0xFF, 0xF1, 0x50});
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->integer("p"), 24);
    EXPECT_EQ(r->integer("x"), 0);
    EXPECT_EQ(r->integer("q"), 48);  // not found: the boundary
    // Each entry breaks one argument: a step of 0, -8 or 3, then a pattern of length 0, one
    // without a length and one that is a string. Exactly one error is expected, so a failure must
    // not be reported again on its way out.
    for (const char* bad : {"search(0xFFF:12, 0)", "search(0xFFF:12, -8)", "search(0xFFF:12, 3)",
                            "search(0xFFF:0, 8)", "search(0xFFF, 8)", "search('x':8, 8)"}) {
        const auto failed = run(std::string("m() { p = ") + bad + "; }", Bytes(4));
        EXPECT_FALSE(failed->ok) << bad;
        EXPECT_EQ(failed->recorder.errors.size(), 1u) << bad;
    }
}

TEST(ParseRunTest, CodebooksAndCodewords) {
    // Keys and values alternate, and a key is a code with its length in bits: 0x2:2 is the code 10
    // and stands for 61.
    const std::string book = "t = codebook([0x0:1, 60, 0x2:2, 61, 0x3:2, 62]);";
    const auto msb = run("m() { " + book + " repeat = 3 { c cw(t); } }", bitBytes("0 11 10"));
    ASSERT_TRUE(msb->ok);
    EXPECT_EQ(msb->integer("c[0]"), 60);
    EXPECT_EQ(msb->integer("c[1]"), 62);
    EXPECT_EQ(msb->integer("c[2]"), 61);
    // The size of a codeword node is the length of the code matched, here the two bits 11.
    EXPECT_EQ(msb->at("c[1]")->size, 2u);
    // LSB-first: bits are taken from the low end of each byte and code bit i is the i-th bit read.
    const auto lsb = run("m() { _lsbfirst = 1; t = codebook([0x1:2, 7, 0x0:1, 8]); a cw(t); b cw(t); }",
                         Bytes{0b00000010});
    ASSERT_TRUE(lsb->ok);
    EXPECT_EQ(lsb->integer("a"), 8);
    EXPECT_EQ(lsb->integer("b"), 7);  // bits 1 then 0: code 1, length 2

    // The only code is 11, so the bits 01 match no entry and the parse fails.
    const auto miss = run("m() { t = codebook([0x3:2, 1]); c cw(t); d u(2); }", bitBytes("01"));
    EXPECT_FALSE(miss->ok);
    EXPECT_EQ(miss->recorder.errors, std::vector<std::string>{". (t, 1): codebook match failure"});
    // Entries are counted in pairs from 0, so the key 2, which has no length, belongs to entry 1.
    const auto noLength = run("m() { t = codebook([0x1:1, 1, 2, 3]); }", {});
    EXPECT_EQ(noLength->recorder.errors,
              std::vector<std::string>{". (t, 1): scalar with length expected for codebook entry 1 key"});
    // A length of 33 is refused with the same message as a missing one.
    const auto tooLong = run("m() { t = codebook([0x1:33, 1]); }", {});
    EXPECT_EQ(tooLong->recorder.errors,
              std::vector<std::string>{". (t, 1): scalar with length expected for codebook entry 0 key"});
    const auto notTable = run("m() { t = 1; c cw(t); }", Bytes(1));
    EXPECT_EQ(notTable->recorder.errors, std::vector<std::string>{". (t, 1): table reference expected"});
}

TEST(ParseRunTest, OpenLoopsRunToTheBoundary) {
    // A count of * and a count of 0 both mean an open loop. The boundary is the end of the
    // enclosing sized element, not of the data: body covers 24 bits, so the loop reads 2, 3 and 4
    // and leaves 5 for tail.
    for (const char* count : {"*", "0"}) {
        const auto r = run(std::string("m() { h u(8); body : 24 frame(); tail u(8); }\nframe() { repeat = ") +
                               count + " { x u(8); } }",
                           Bytes{1, 2, 3, 4, 5});
        ASSERT_TRUE(r->ok) << count;
        EXPECT_EQ(r->at("body.x")->array()->size(), 3u) << count;
        EXPECT_EQ(r->integer("body.x[2]"), 4);
        EXPECT_EQ(r->integer("tail"), 5);
    }
    // A round that reads nothing would never reach the boundary.
    const auto idle = run("m() { repeat = * { v = 1; } x u(8); }", Bytes{9});
    EXPECT_TRUE(idle->ok);
    // The loop ended without using input, so x still gets the first byte.
    EXPECT_EQ(idle->integer("x"), 9);
    EXPECT_EQ(idle->recorder.warnings,
              std::vector<std::string>{". (t, 1): open loop read no bits in a round; ending it"});
}

TEST(ParseRunTest, JumpLeavesLoops) {
    // A plain jump leaves only the inner loop. Each of the three outer rounds therefore reads two
    // bits, which uses up all six.
    const auto one =
        run("m() { repeat i = 3 { repeat j = 3 { x u(1); if j == 1 { jump; } } } }", bitBytes("111111"));
    ASSERT_TRUE(one->ok);
    EXPECT_EQ(one->at("x")->array()->size(), 3u);
    EXPECT_EQ(one->at("x[0]")->array()->size(), 2u);
    // jump 2 leaves both loops after the first two bits, so x has a single row and y reads the
    // third bit, 0.
    const auto two = run("m() { repeat i = 3 { repeat j = 3 { x u(1); if j == 1 { jump 2; } } } y u(1); }",
                         bitBytes("1101"));
    ASSERT_TRUE(two->ok);
    EXPECT_EQ(two->at("x")->array()->size(), 1u);
    EXPECT_EQ(two->integer("y"), 0);
    const auto negative = run("m() { repeat = 2 { jump -1; } }", {});
    EXPECT_FALSE(negative->ok);
}

TEST(ParseRunTest, SizedElementsKeepTheirFailuresAndDecideWhereParsingGoesOn) {
    const std::string description = "m() { a : 16 e(); b u(8); }\ne() { x u(8); exception 'bad ' + x; }";
    // The exception is raised after x has read 7, but the size of a confines the failure: a is
    // flagged, the parse goes on at bit 16 and skips 0xAA, and ok stays true. The message is the
    // text of the exception alone, with no path before it.
    const auto r = run(description, Bytes{0x07, 0xAA, 0x42});
    EXPECT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors.back());
    EXPECT_TRUE(r->at("a")->error);
    EXPECT_EQ(r->integer("b"), 0x42);
    EXPECT_EQ(r->recorder.errors, std::vector<std::string>{"bad 7"});

    const auto mismatch = run("m() { a : 16 e(); b u(8); }\ne() { x u(8); }", Bytes{1, 2, 3});
    EXPECT_TRUE(mismatch->ok);
    EXPECT_EQ(mismatch->recorder.warnings,
              std::vector<std::string>{".a: size mismatch for element (actual 8 != 16 expected)"});
    // The declared 16 bits decide where b starts, not the 8 that were read, so b is the third
    // byte.
    EXPECT_EQ(mismatch->integer("b"), 3);

    // Callbacks that decline sized elements: the element is skipped, not parsed.
    const auto declined =
        run("m() { a : 16 e(); b u(8); }\ne() { x u(8); }", Bytes{1, 2, 3}, Callbacks::Yes, {}, true, false);
    EXPECT_TRUE(declined->ok);
    EXPECT_FALSE(declined->at("a")->parsed);
    EXPECT_EQ(declined->at("a.x"), nullptr);
    EXPECT_EQ(declined->integer("b"), 3);

    // An unsized element that fails fails its caller.
    const auto unsized = run("m() { a e(); b u(8); }\ne() { x u(8) == 0 !; }", Bytes{1, 2});
    // Without a size there is no known place to go on from, so the failure ends m() before b is
    // read.
    EXPECT_FALSE(unsized->ok);
    EXPECT_EQ(unsized->at("b"), nullptr);
    // A size beyond the boundary is cut.
    const auto cut = run("m() { a : 64 e(); }\ne() { x u(8); }", Bytes{1, 2});
    EXPECT_TRUE(contains(cut->recorder.warnings, ". (t, 1): element size out of bounds"));
    // The 64 bits asked for shrink to the 16 that the data holds.
    EXPECT_EQ(cut->at("a")->size, 16u);
}

TEST(ParseRunTest, Readers) {
    // s() reads two's complement: 1111 is -1, 0111 is 7 and a lone 1 is -1. A width of 0 uses no
    // bits and gives 0.
    const auto s = run("m() { a s(4); b s(4); c s(1); d u(3); e u(0); }", bitBytes("1111 0111 1 101"));
    ASSERT_TRUE(s->ok);
    EXPECT_EQ(s->integer("a"), -1);
    EXPECT_EQ(s->integer("b"), 7);
    EXPECT_EQ(s->integer("c"), -1);
    EXPECT_EQ(s->integer("d"), 5);
    EXPECT_EQ(s->integer("e"), 0);

    // The four bits of p push the strings off the byte grid, so the readers must work at any bit
    // position. Each uni() unit is 16 bits with the low byte first: 68 00 is "h".
    const auto text = run(
        "m() { p u(4); a str(3); b uni(2); z str(2); }",
        bitBytes("1010 01000001 01000010 01000011 01101000 00000000 00000000 00000000 01000100 00000000"));
    ASSERT_TRUE(text->ok) << (text->recorder.errors.empty() ? "" : text->recorder.errors[0]);
    EXPECT_EQ(text->text("a"), "ABC");
    // Both units are still consumed, otherwise z would start too early and not read "D".
    EXPECT_EQ(text->text("b"), "h");  // the second unit is 0 and ends the text
    EXPECT_EQ(text->text("z"), "D");

    const auto half = run("m() { x f(16); }", Bytes(2));
    EXPECT_FALSE(half->ok);
    EXPECT_EQ(half->recorder.errors, std::vector<std::string>{". (t, 1): invalid size for floating point"});
    // The node stays in the tree after the failure, with a size of 0 because no bits were taken.
    EXPECT_EQ(half->at("x")->size, 0u);

    // After x only one byte is left for a string of two, which is an error and does not give a
    // shorter string.
    const auto past = run("m() { x u(8); y str(2); }", Bytes{1, 2});
    EXPECT_FALSE(past->ok);
    EXPECT_EQ(past->recorder.errors, std::vector<std::string>{". (t, 1): string exceeds data boundary"});
    // With no data the node for x exists but holds no value. The temporary Run lives until the end
    // of the full expression, so the node is still valid when content() is called.
    EXPECT_EQ(run("m() { x ue(); y se(); }", {})->at("x")->content(), ParseNode::Content::Empty);
}

TEST(ParseRunTest, FloatsMatchPythonsStructPacking) {
    const std::string python = syntaxtest::findProgram("python3");
    ASSERT_FALSE(python.empty());
    // The < in the format asks for little-endian values without padding, so the output is 4 + 8 +
    // 4 + 8 = 24 bytes and f() can read the fields back to back. Python serves as an independent
    // reference for the encoding.
    const syntaxtest::ToolResult packed =
        syntaxtest::runTool({python, "-c",
                             "import struct,sys; sys.stdout.buffer.write(struct.pack('<fdfd', 3.14159, "
                             "-2.5e-10, -0.75, 1e300))"});
    ASSERT_EQ(packed.exitCode, 0);
    const Bytes data(packed.output.begin(), packed.output.end());
    ASSERT_EQ(data.size(), 24u);
    const auto r = run("m() { a f(32); b f(64); c f(32); d f(64); }", data);
    ASSERT_TRUE(r->ok);
    // 3.14159 has no exact 32-bit form, so the expected value goes through float before it is
    // widened. -0.75 is exact in both widths and needs no such step.
    EXPECT_DOUBLE_EQ(r->at("a")->scalar()->toDouble(), static_cast<double>(3.14159f));
    EXPECT_DOUBLE_EQ(r->at("b")->scalar()->toDouble(), -2.5e-10);
    EXPECT_DOUBLE_EQ(r->at("c")->scalar()->toDouble(), -0.75);
    EXPECT_DOUBLE_EQ(r->at("d")->scalar()->toDouble(), 1e300);
}

TEST(ParseRunTest, GridsAreCutToTheBoundary) {
    // The grid asks for 100 cells of 8 bits, but 40 bytes hold only 320 / 8 = 40 of them. Too many
    // cells is a warning.
    const auto r = run("m() { g grid(100, 8) { e u(8); } }", Bytes(40));
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->recorder.warnings,
              std::vector<std::string>{". (t, 1): grid size out of bounds - truncating to 40 entries"});
    ASSERT_EQ(r->at("g")->content(), ParseNode::Content::Grid);
    EXPECT_EQ(r->at("g")->grid()->count, 40u);
    EXPECT_EQ(r->at("g")->size, 320u);
    // A cell size of 0 and a negative count cannot be cut to something usable, so both fail the
    // parse.
    EXPECT_FALSE(run("m() { g grid(4, 0) { e u(8); } }", Bytes(4))->ok);
    EXPECT_FALSE(run("m() { g grid(-4, 8) { e u(8); } }", Bytes(4))->ok);
}

TEST(ParseRunTest, BitOrderSetInACalleeStaysAfterItReturns) {
    // Taken from the top of the byte, x would be 0. The value 1 shows that the order set inside
    // lsb() outlived the call.
    const auto r = run("m() { v = lsb(); x u(4); w = _lsbfirst; }\nlsb() { _lsbfirst = 1; }", Bytes{0x01});
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->integer("x"), 1);  // the low nibble first
    EXPECT_EQ(r->integer("w"), 1);
}

TEST(ParseRunTest, ValuesFromDataAreCheckedBeforeUse) {
    struct Case {
        const char* description;
        const char* error;
    };
    // These values pass the compiler and can only be refused while parsing. Writing and reading
    // past the end of an array differ: x[1] = 1 makes room for the entry, while reading x[5]
    // afterwards reports an unknown variable. The element that calls itself is stopped by a
    // nesting limit of 64.
    const Case cases[] = {
        {"m() { x u(-1); }", ". (t, 1): negative field size -1"},
        {"m() { x : -8 e(); }\ne() { y u(1); }", ". (t, 1): negative element size -8"},
        {"m() { repeat = -1 { x u(1); } }", ". (t, 1): negative loop count -1"},
        {"m() { repeat = 'a' { x u(1); } }", ". (t, 1): integer expected for loop count"},
        {"m() { x[-1] = 1; }", ". (t, 1): index out of range"},
        {"m() { x[2000000000] = 1; }", ". (t, 1): index out of range"},
        {"m() { x[1] = 1; y = x[5]; }", ". (t, 1): unknown variable 'x[5]' referenced"},
        {"m() { x = 1; y = x[0]; }", ". (t, 1): unexpected reference qualifier"},
        {"m() { y = x['a']; }", ". (t, 1): unknown variable 'x' referenced"},
        {"m() { v = next(-3); }", ". (t, 1): negative bit count -3 for 'next'"},
        {"m() { v = 5 : -1; }", ". (t, 1): negative length -1"},
        {"m() { x m(); }", "element calls nested deeper than 64"},
        {"m() { v = _nothing; }", ". (t, 1): special variable does not exist or cannot be referenced"},
        {"m() { _offset = 1; }", ". (t, 1): special variable does not exist or support changes"},
    };
    for (const Case& c : cases) {
        // Eight zero bytes leave bits to spare, so the value under test causes the failure and not
        // a lack of data.
        const auto r = run(c.description, Bytes(8));
        ASSERT_TRUE(r->compiled) << c.description;
        EXPECT_FALSE(r->ok) << c.description;
        // A partial match is used because the nesting error is listed here without its leading
        // path.
        EXPECT_TRUE(contains(r->recorder.errors, c.error))
            << c.description << ": " << (r->recorder.errors.empty() ? "no error" : r->recorder.errors[0]);
    }
}

TEST(ParseRunTest, DeepRecursionThroughExpressionsEndsWithAnError) {
    // f() is the leftmost operand, so every call recurses before a single addition can be done,
    // with 250 additions left pending at each level. The parse has to end with an error before the
    // stack runs out.
    std::string chain = "f()";
    for (int i = 0; i < 250; ++i) chain += " + 1";
    const auto r = run("m() { v = f(); }\nf() { return " + chain + "; }", Bytes(4));
    ASSERT_TRUE(r->compiled);
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(r->recorder.errors.empty());
    // A loop whose count comes from data cannot make an array past the cap.
    const auto loop = run("m() { n u(32); repeat = n { x u(0); } }", Bytes{0x7F, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(loop->ok);
    EXPECT_TRUE(contains(loop->recorder.errors, ". (t, 1): index out of range"));
    EXPECT_EQ(loop->at("x")->array()->size(), kel::syntaxengine::PtrArray<ParseNode>::kMaxGrowIndex);
    // A peek far past the data allocates only what the data holds.
    const auto peek = run("m() { v = next(2000000000); }", Bytes{0xFF});
    EXPECT_TRUE(peek->ok);
    // The scalar keeps the length that was asked for, while its storage covers just the one byte
    // present.
    EXPECT_EQ(peek->at("v")->scalar()->length(), 2000000000u);
    EXPECT_EQ(peek->at("v")->scalar()->bytes().size(), 1u);
}

TEST(ParseRunTest, NextPeeksWithoutMoving) {
    // Neither peek moves the position, so x still reads the first four bits, 0xA. Peeking at 100
    // bits when 16 exist is no error, and the result keeps the length 100.
    const auto r = run("m() { v = next(12); w = next(100); x u(4); }", Bytes{0xAB, 0xCD});
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->integer("v"), 0xABC);
    EXPECT_EQ(r->at("w")->scalar()->length(), 100u);
    EXPECT_EQ(r->integer("x"), 0xA);
}

TEST(ParseRunTest, MessagesProgressAndEvents) {
    Bytes data(200, 0);
    const auto r = run("m() { notify '%s%n %d'; repeat = 200 { x u(8) < 1; } }", data);
    ASSERT_TRUE(r->ok);
    // The text reaches the callback unchanged, so its percent signs are never taken as format
    // specifiers.
    EXPECT_EQ(r->recorder.infos, std::vector<std::string>{"%s%n %d"});
    ASSERT_FALSE(r->recorder.percents.empty());
    EXPECT_EQ(r->recorder.percents.front(), 0);
    // The last field starts at byte 199 of 200, which is 99.5 percent and is cut to 99. No closing
    // 100 follows.
    EXPECT_EQ(r->recorder.percents.back(), 99);
    // The first and the last event both belong to the root, so they enclose whatever the fields
    // report in between.
    EXPECT_EQ(r->recorder.events.front(), (std::pair<std::string, int>{"m", 3}));
    EXPECT_EQ(r->recorder.events.back(), (std::pair<std::string, int>{"m", 4}));
    // Nothing to divide by: no progress for an empty source.
    const auto empty = run("m() { v = 1; }", {});
    EXPECT_TRUE(empty->ok);
    EXPECT_TRUE(empty->recorder.percents.empty());
}

TEST(ParseRunTest, ReferencesIntoArraysAndTables) {
    // a[2] is assigned before a[0], so the array has to grow past slots that are still unset. The
    // key 3:4 is a value with a length, which makes k a table looked up by key and not an array. y
    // is 5 + 1 = 6.
    const auto r =
        run("m() { a[2] = 5; a[0] = 1; k[3:4] = 'x'; repeat i = 2 { v u(4); s = v; } y = a[2] + a[0]; z = "
            "k[3:4]; }",
            bitBytes("0011 0101"));
    ASSERT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
    EXPECT_EQ(r->integer("y"), 6);
    EXPECT_EQ(r->text("z"), "x");
    EXPECT_EQ(r->integer("s"), 5);  // v names the entry of the running iteration
}

// Constant arrays and codebooks are built once per compiled description and shared by the
// values assigned from them: changing one of those values must change neither the next value
// taken from the same literal nor what a later run over the same compiled description sees.
TEST(ParseRunTest, ChangingAValueTakenFromAConstantLeavesTheConstantAlone) {
    // Each round takes the same literals afresh and changes its copies: 1 + 10 = 11, 2 + 10 = 12
    // and, for code 1, 5 + 10 = 15. If a change reached the constant, the second round would start
    // from 11 and end at 21. The added entry 0x1:2 must be visible in the changed table, because d
    // reads the bits 01.
    const std::string description =
        "m() { repeat i = 2 {\n"
        "  a[i] = [1, [2, 3]];\n"
        "  a[i][1][0] = a[i][1][0] + 10;\n"
        "  a[i][0] = a[i][0] + 10;\n"
        "  t[i] = codebook([0x1:1, 5, 0x0:2, 6]);\n"
        "  t[i][0x1:1] = t[i][0x1:1] + 10;\n"
        "  t[i][0x1:2] = 7;\n"
        "  c cw(t[i]);\n"
        "  d cw(t[i]);\n"
        "} }";
    // The table is compiled once, outside the loop over the runs, because constants that leaked
    // from the first run could show up only in a second run over the same table.
    kel::syntaxengine::DefinitionTable table;
    syntaxtest::Recorder compileMessages;
    ASSERT_TRUE(kel::syntaxengine::compileSyntax(description.data(), description.size(), table, "t",
                                                 &compileMessages));
    // Each round reads 1 for c and then 01 for d, so both rounds see the same three bits.
    const Bytes data = bitBytes("1 01 1 01");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        kel::syntaxengine::MemoryBitSource source(data.data(), data.size());
        std::unique_ptr<ParseNode> root;
        syntaxtest::Recorder recorder;
        ASSERT_TRUE(kel::syntaxengine::parseBitstream(source, table, root, nullptr, "m", {}, &recorder, true))
            << (recorder.errors.empty() ? "" : recorder.errors[0]);
        // a was assigned and is found among the members, while c and d were read from the bits and
        // are children.
        const kel::syntaxengine::PtrArray<ParseNode>& a = *root->members().find("a")->array();
        const kel::syntaxengine::PtrArray<ParseNode>& c = *root->findChild("c")->array();
        const kel::syntaxengine::PtrArray<ParseNode>& d = *root->findChild("d")->array();
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE("i " + std::to_string(i));
            EXPECT_EQ(a.get(i)->array()->get(0)->scalar()->toInteger(), 11);
            EXPECT_EQ(a.get(i)->array()->get(1)->array()->get(0)->scalar()->toInteger(), 12);
            EXPECT_EQ(a.get(i)->array()->get(1)->array()->get(1)->scalar()->toInteger(), 3);
            EXPECT_EQ(c.get(i)->scalar()->toInteger(), 15);
            EXPECT_EQ(d.get(i)->scalar()->toInteger(), 7);
        }
    }
}

// A value read from the tree is the value as it was read, also when a later operand or argument
// of the same expression calls a function that changes it, and when an assignment makes room
// for its target around the node it read.
TEST(ParseRunTest, AValueReadStaysAsReadWhileTheRestOfItsExpressionRuns) {
    struct Case {
        const char* expression;
        std::int64_t expected;
    };
    // The expected values are spelled out operand by operand to show which x each one saw. x
    // starts as 1 and bump() makes it 2, so x + bump() is 1 + 2, but bump() + x is 2 + 2. If pow
    // looked at x only after bump() had run, it would give 4 and not 1.
    const Case cases[] = {
        {"x + bump()", 1 + 2},         {"bump() + x", 2 + 2},        {"x * 10 + bump()", 10 + 2},
        {"min(x, bump())", 1},         {"max(bump(), x)", 2},        {"pow(x, bump())", 1},
        {"x - bump() + x", 1 - 2 + 2}, {"(x == 1) + bump()", 1 + 2}, {"f() + bump() + f()", 1 + 2 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::string description =
            "bump() { x = x + 1; return x; }\n"
            "f() { return x; }\n"
            "m() { public: x = 1; y = " +
            std::string(c.expression) + "; }";
        const auto r = run(description, {});
        ASSERT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
        EXPECT_EQ(r->integer("y"), c.expected);
        // A final value of 2 shows that bump() ran exactly once.
        EXPECT_EQ(r->integer("x"), 2);
    }
    // a[300] = a[0] makes the array grow while its source sits inside that same array. b must keep
    // 8 after t[2][1] changes to 9, so it cannot share the entry. t[3] = t puts a table into
    // itself and must take it as it was before slot 3 existed, which is why n is 3.
    const auto grown =
        run("m() { a[0] = 5; t[2] = [7, 8]; a[300] = a[0]; b = t[2]; t[2][1] = 9; t[3] = t; n = len(t[3]); }",
            {});
    ASSERT_TRUE(grown->ok) << (grown->recorder.errors.empty() ? "" : grown->recorder.errors[0]);
    EXPECT_EQ(grown->integer("a[300]"), 5);
    EXPECT_EQ(grown->integer("b[1]"), 8);
    EXPECT_EQ(grown->integer("t[2][1]"), 9);
    EXPECT_EQ(grown->integer("n"), 3);
}

// Entries taken out of the tree are printed where they stood; a run names what it reads.
TEST(ParseTreePrinterTest, EmptySlotsPrintWhatTheWriterGives) {
    const auto r = run("m() { repeat i = 3 { e : 8 g(); } } g() { v u(8); }", Bytes{1, 2, 3});
    ASSERT_TRUE(r->ok);
    const std::string whole = kel::syntaxengine::ParseTreePrinter::print(*r->root);
    ParseNode& array = *r->root->findChild("e");
    std::string middle;
    {
        // The text of the entry has to be taken before the slot is emptied, and with the path it
        // has in the full tree, or the pieces would not join up to the same output.
        std::ostringstream text;
        kel::syntaxengine::ParseTreePrinter::print(*array.array()->get(1), ".e[1]", text);
        middle = text.str();
    }
    // Only the slot is emptied. The array keeps its length, so the later entries keep their
    // indexes and the printer meets the gap at index 1.
    array.ownArray().at(1)->reset();
    std::ostringstream printed;
    kel::syntaxengine::ParseTreePrinter::print(
        *r->root, printed, [&](const ParseNode& from, std::size_t index, std::ostream& out) {
            // The callback must be told which array and which index the gap belongs to, since that
            // is all a writer has to find the saved text.
            EXPECT_EQ(&from, &array);
            EXPECT_EQ(index, 1u);
            out << middle;
        });
    EXPECT_EQ(printed.str(), whole);
    // The entry keeps its place in the whole stream: the second byte starts at bit 8.
    EXPECT_NE(middle.find(".e[1].v type=- start=8 size=8 value=2\n"), std::string::npos) << middle;

    kel::syntaxengine::DefinitionTable table;
    // The expected set holds no names of fields read (a, h), of what is called (k, f), of m itself
    // or of the unused parameter r. The assigned d is in it, as is o from the trailing block after
    // the sized element, but n from that block is not.
    const std::string text =
        "m(p) { a u(8); if b[c] == p.q { d = e + f(g); } h : 8 k(l) == w { n = o; }; } f(r) { return s; }";
    ASSERT_TRUE(kel::syntaxengine::compileSyntax(text.data(), text.size(), table, "t", nullptr));
    EXPECT_EQ(kel::syntaxengine::referencedNames(table),
              (std::set<std::string>{"b", "c", "d", "e", "g", "l", "o", "p", "q", "s", "w"}));
}

// The first runs of a freshly compiled description build its constants while racing each other.
TEST(ParseRunTest, ThreadsRunningAFreshDescriptionAtOnceShareItsConstants) {
    const std::string description =
        "m() { t = codebook([0x1:1, 5, 0x0:2, 6, 0x1:2, 7]); w = [10, 20];\n"
        "  repeat = 3 { c cw(t); } s = c[0] + c[1] + c[2] + w[1]; }";
    kel::syntaxengine::DefinitionTable table;
    syntaxtest::Recorder compileMessages;
    ASSERT_TRUE(kel::syntaxengine::compileSyntax(description.data(), description.size(), table, "t",
                                                 &compileMessages));
    // The codes are 1 for 5, 00 for 6 and 01 for 7, and w[1] adds 20: the first input gives 5 + 6
    // + 7 + 20 = 38 and the second 7 + 5 + 5 + 20 = 37.
    const std::vector<Bytes> inputs = {bitBytes("1 00 01"), bitBytes("01 1 1"), bitBytes("00 00 00")};
    const std::vector<std::int64_t> sums = {38, 37, 38};
    // A thread whose parse fails leaves its 0 here, which equals none of the sums and so fails the
    // check below.
    std::vector<std::int64_t> seen(8, 0);
    std::vector<std::string> printed(seen.size());
    // The latch counts all the threads, so none begins before the last has arrived. Without it the
    // first could finish building the constants before the others start, and there would be no
    // race to test.
    std::latch start(static_cast<std::ptrdiff_t>(seen.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // t is copied because the loop changes it. All else is taken by reference: each thread
        // writes only its own slots of seen and printed, which are never resized, and the join
        // below comes before the locals go away.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            const Bytes& data = inputs[t % inputs.size()];
            kel::syntaxengine::MemoryBitSource source(data.data(), data.size());
            std::unique_ptr<ParseNode> root;
            if (kel::syntaxengine::parseBitstream(source, table, root, nullptr, "m", {}, nullptr, true)) {
                seen[t] = root->members().find("s")->scalar()->toInteger();
                // Printing reads the text of the shared values and keys.
                printed[t] = kel::syntaxengine::ParseTreePrinter::print(*root);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < seen.size(); ++t) {
        EXPECT_EQ(seen[t], sums[t % sums.size()]) << "thread " << t;
        // Threads that ran the same input must print the same text, so each is held against the
        // first thread with that input: threads 3 and 6 against thread 0.
        EXPECT_EQ(printed[t], printed[t % inputs.size()]) << "thread " << t;
    }
    EXPECT_NE(printed[0].find("t[1:2]"), std::string::npos) << printed[0];
}

TEST(CParseEngineTest, CompilesParsesAndRunsAgainOverAnExistingRoot) {
    kel::syntaxengine::CParseEngine engine;
    const std::string good = "frame(n) { public: x u(4); y u(4) == n; }";
    engine.compile(good.data(), good.size());
    const std::string bad = "frame() { }";
    try {
        // A failed compile throws and must leave the earlier definitions in place, since the parse
        // below still runs the good frame.
        engine.compile(bad.data(), bad.size());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ERROR: unable to compile AAC syntax!");
    }
    // 0x35 gives x = 3 and y = 5, and y equals the 5 passed in for n. All 8 bits are used, so the
    // root size check, which is on here, gives no warning.
    const std::uint8_t data[] = {0x35};
    engine.setSource(data, sizeof data);
    ASSERT_NE(engine.source(), nullptr);
    EXPECT_EQ(engine.source()->getSize(), 8u);

    syntaxtest::Recorder recorder;
    std::unique_ptr<ParseNode> root;
    EXPECT_TRUE(kel::syntaxengine::parseBitstream(*engine.source(), engine.definitions(), root, nullptr,
                                                  "frame", {kel::syntaxengine::ScalarValue(5)}, &recorder,
                                                  false));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->findChild("x")->scalar()->toInteger(), 3);
    EXPECT_TRUE(recorder.warnings.empty());

    // A second run over the same root: its fields are read again, so they are duplicates.
    engine.source()->setPosition(0);
    // The existing root goes in as the starting node, so no element name is passed. The position
    // was set back first because the earlier run had used up all the bits.
    EXPECT_FALSE(kel::syntaxengine::parseBitstream(*engine.source(), engine.definitions(), root, root.get(),
                                                   nullptr, {}, &recorder, false));
    // The parentheses hold no name because engine.compile is given only the text and its size.
    EXPECT_EQ(recorder.errors, std::vector<std::string>{". (, 1): duplicate subelement"});

    // An undefined root fails, and the root still reaches the caller.
    std::unique_ptr<ParseNode> other;
    EXPECT_FALSE(kel::syntaxengine::parseBitstream(*engine.source(), engine.definitions(), other, nullptr,
                                                   "nothing", {}, nullptr, false));
    // A caller without callbacks depends on this: the root exists even after the failure and
    // carries the error flag.
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->error);
}

TEST(MemoryBitSourceTest, DeliversTheBytesCoveringTheBits) {
    const std::uint8_t data[] = {0x12, 0x34, 0x56};
    kel::syntaxengine::MemoryBitSource source(data, sizeof data);
    std::uint8_t buffer[4] = {};
    // Bits 4 to 15 lie in the first two bytes, and those are delivered whole and unshifted: the
    // buffer starts with 0x12, not 0x23. The return value counts bits, and the position moves on
    // by 12 to 16.
    source.setPosition(4);
    EXPECT_EQ(source.read(buffer, 12), 12u);
    EXPECT_EQ(buffer[0], 0x12);
    EXPECT_EQ(buffer[1], 0x34);
    EXPECT_EQ(source.getPosition(), 16u);
    // The request is cut to the 8 bits that are left, so one byte is written although 100 bits
    // were asked for.
    EXPECT_EQ(source.read(buffer, 100), 8u);
    EXPECT_EQ(buffer[0], 0x56);
    EXPECT_EQ(source.read(buffer, 1), 0u);
    // A position beyond the 24 bits is accepted, and reading there delivers nothing.
    source.setPosition(1000);
    EXPECT_EQ(source.read(buffer, 8), 0u);
}

}  // namespace
