/*
 * Compiles small syntax texts and checks the resulting trees, their line numbers and the exact
 * messages. The helpers wrap a text or a single expression, compile it into a DefinitionTable and
 * hand out pointers into the tree, which hold as long as the compiled result is kept. Failures are
 * checked as closely as successes: a bad construct is reported and dropped, and what stands around
 * it must still be in the table. Later tests cover adding to a filled table and texts of extreme
 * size.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VantilSamples.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/SyntaxNames.h"
#include "syntaxengine/SyntaxPrinter.h"

using kel::syntaxengine::DefinitionTable;
using kel::syntaxengine::SyntaxKind;
using kel::syntaxengine::SyntaxNode;
using kel::syntaxengine::SyntaxPrinter;

namespace {

// Keeps the messages in the order they arrive, since tests compare the whole list and not just
// whether something was reported.
class Messages : public kel::syntaxengine::CParseEngineCB {
public:
    void info(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

struct Compiled {
    bool ok = false;
    DefinitionTable table;
    Messages messages;
};

// The source name "t" is what stands before the line number in expected messages such as "t(2):
// bad statement". The result is on the heap, so the table and messages keep their address when
// ownership moves.
std::unique_ptr<Compiled> compile(const std::string& text) {
    auto result = std::make_unique<Compiled>();
    result->ok =
        kel::syntaxengine::compileSyntax(text.data(), text.size(), result->table, "t", &result->messages);
    return result;
}

// The body's first statement of a definition.
const SyntaxNode* body(const Compiled& compiled, const std::string& name) {
    const SyntaxNode* definition = compiled.table.find(name);
    return definition != nullptr && !definition->operands.empty() ? definition->operands[0].get() : nullptr;
}

// "m() { v = <expression>; }" and the expression as compiled.
struct CompiledExpression {
    // Held next to the pointer because it owns the tree that the pointer leads into.
    std::unique_ptr<Compiled> compiled;
    const SyntaxNode* expression = nullptr;
};
CompiledExpression expression(const std::string& text) {
    CompiledExpression result{compile("m() { v = " + text + "; }")};
    const SyntaxNode* assign = body(*result.compiled, "m");
    // An assignment has its target in operands[0] and its value in operands[1]. The expression
    // stays null if the text did not compile, which callers check before using it.
    if (result.compiled->ok && assign != nullptr && assign->kind == SyntaxKind::Assign) {
        result.expression = assign->operands[1].get();
    }
    return result;
}

TEST(CompileSyntaxTest, IntegerAndRealLiterals) {
    struct Case {
        const char* text;
        bool integer;
        double value;
    };
    // A leading 0 means octal, so "010" is 8, yet "09.5" is a real number although "09" alone is
    // refused. Integers keep their low 32 bits: 4294967297 is 2^32 + 1 and becomes 1.
    const Case cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"010", true, 8},
        {"0b101", true, 5},
        {"0d19", true, 19},
        {"0d007", true, 7},
        {"0x1F", true, 31},
        {"0xff", true, 255},
        {"4294967297", true, 1},
        {"0x100000002", true, 2},
        {"0d4294967296", true, 0},
        {"2147483648", true, -2147483648.0},  // the 32-bit pattern, read as signed
        {"1.", false, 1.0},
        {"1.5", false, 1.5},
        {"007.25", false, 7.25},
        {"09.5", false, 9.5},
    };
    for (const Case& c : cases) {
        const CompiledExpression e = expression(c.text);
        ASSERT_NE(e.expression, nullptr) << c.text;
        ASSERT_EQ(e.expression->kind, SyntaxKind::Literal) << c.text;
        EXPECT_EQ(e.expression->value->isInteger(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(e.expression->value->toDouble(), c.value) << c.text;
    }
    // A character that does not belong ends the literal: 0b10 2, 0 9, 0 X1.
    for (const char* text : {"0b102", "09", "0X1", "0B1", "0x", ".5"}) {
        EXPECT_FALSE(expression(text).compiled->ok) << text;
    }
}

TEST(CompileSyntaxTest, CommentsStringsNamesAndLines) {
    // Comments nest and count their lines; strings span lines without counting them.
    const auto compiled = compile(
        "m() {\n"
        "  a /* one /* two\n"
        " */ still comment\n"
        "  */ b(1);\n"
        "  s = 'x\n"
        "y';\n"
        "  If = 1; IF = 2; elsE = 3;\n"
        "  k u(1);\n"
        "}\n");
    ASSERT_TRUE(compiled->ok) << (compiled->messages.lines.empty() ? "" : compiled->messages.lines[0]);
    const SyntaxNode* field = body(*compiled, "m");
    ASSERT_NE(field, nullptr);
    // Nothing defines b, and the text still compiles: a type that is not a built-in reader becomes
    // an element field by name.
    EXPECT_EQ(field->kind, SyntaxKind::ElementField);
    EXPECT_EQ(field->text, "a");
    EXPECT_EQ(field->spec->typeName, "b");
    // The field carries the line of its name, although its type comes two lines later, after the
    // comment.
    EXPECT_EQ(field->line, 2);
    const SyntaxNode* text = field->next.get();
    EXPECT_EQ(text->line, 5);
    EXPECT_EQ(text->operands[1]->value->toText(), "x\ny");
    const SyntaxNode* names = text->next.get();
    EXPECT_EQ(SyntaxPrinter::expressionText(names->operands[0].get()), "If");
    // The target of an assignment is a reference node, and its first operand carries the name.
    EXPECT_EQ(names->next->operands[0]->operands[0]->text, "IF");
    const SyntaxNode* last = names->next->next->next.get();
    EXPECT_EQ(last->line, 7);  // on the eighth line, but the line feed inside the string does not count
    EXPECT_EQ(last->text, "k");

    // Reserved words are lower case only; // is no comment.
    EXPECT_FALSE(compile("m() { if = 1; }")->ok);
    EXPECT_FALSE(compile("m() { x u(1); // note\n }")->ok);
    EXPECT_TRUE(compile("/* only /* a */ comment */")->ok);
    // An empty text is a success with no definitions, not an error.
    EXPECT_TRUE(compile("")->ok);
    EXPECT_TRUE(compile("m() { _ = 1; _x_1 = _offset; }")->ok);
}

TEST(CompileSyntaxTest, PrecedenceAndTheLengthSuffix) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // The printer puts parentheses around each operation, so the tree's shape can be read from the
    // text. The colon binds loosest and groups to the right. "in" takes the whole of "a | b" on
    // its left but just a reference on its right, so "a in c | d" becomes "((a in c) | d)".
    const Case cases[] = {
        {"a + b : c", "((a + b) : c)"},
        {"a : b + c", "(a : (b + c))"},
        {"a + b : c : d", "((a + b) : (c : d))"},
        {"a || b && c", "(a || (b && c))"},
        {"a && b in c", "(a && (b in c))"},
        {"a | b in c.d[1]", "((a | b) in c.d[1])"},
        {"a in c | d", "((a in c) | d)"},
        {"a | b ^ c & d", "(a | (b ^ (c & d)))"},
        {"a == b < c", "(a == (b < c))"},
        {"a != b >= c", "(a != (b >= c))"},
        {"a < b << c", "(a < (b << c))"},
        {"a >> b + c", "(a >> (b + c))"},
        {"a + b * c", "(a + (b * c))"},
        {"a - b - c", "((a - b) - c)"},
        {"a / b % c", "((a / b) % c)"},
        {"-a * b", "((-a) * b)"},
        {"- - a", "(-(-a))"},
        {"!a && ~b", "((!a) && (~b))"},
        {"!a == b", "((!a) == b)"},
        {"(a + b) * c", "((a + b) * c)"},
        {"-(a + b)", "(-(a + b))"},
        {"len(x) + f(1, 2 * 3)", "(len(x) + f(1, (2 * 3)))"},
        {".r[i + 1].s", ".r[(i + 1)].s"},
        {"[1, a : 2, 'z']", "[1, (a : 2), 'z']"},
        {"_offset + 0x10", "(_offset + 16)"},
        {"0x3ffe8:18", "(262120 : 18)"},
    };
    for (const Case& c : cases) {
        const CompiledExpression e = expression(c.text);
        ASSERT_NE(e.expression, nullptr) << c.text;
        EXPECT_EQ(SyntaxPrinter::expressionText(e.expression), c.tree) << c.text;
    }
    // Parentheses take an operand without a length suffix.
    EXPECT_FALSE(expression("(a : b)").compiled->ok);
}

TEST(CompileSyntaxTest, NodeKindsCodesAndDefinitionKinds) {
    const auto compiled = compile(
        "deep() { if 1 { repeat = 2 { while 0 { x u(1); } } } }\n"
        "grids() { g grid(4, 8) { e u(8); } }\n"
        "calls() { h header(1); }\n"
        "pure(a, b) { if a { v = b; } else { return fourcc('moov') + len(a) + foo(b); } }\n"
        "readers() { a str(1); b uni(1); c u(1); d s(1); e ue(); f se(); g cw(t); h f(32); - : 8 other(); }\n"
        "loops() { repeat = * { x u(1); } repeat i = n - 1 { y u(1); } }\n");
    ASSERT_TRUE(compiled->ok);
    // A field at whatever depth makes the definition an element, here one inside an if, a repeat
    // and a while. A field of another element's type counts as well. With assignments and returns
    // alone it is a function.
    EXPECT_EQ(compiled->table.find("deep")->kind, SyntaxKind::Element);
    EXPECT_EQ(compiled->table.find("grids")->kind, SyntaxKind::Element);
    EXPECT_EQ(compiled->table.find("calls")->kind, SyntaxKind::Element);
    const SyntaxNode* pure = compiled->table.find("pure");
    EXPECT_EQ(pure->kind, SyntaxKind::Function);
    EXPECT_EQ(pure->parameters, (std::vector<std::string>{"a", "b"}));

    const SyntaxNode* conditional = body(*compiled, "pure");
    // Condition, then-branch and else-branch. The else-branch's first statement is the return,
    // whose operand is the sum taken next.
    ASSERT_EQ(conditional->operands.size(), 3u);
    const SyntaxNode* sum = conditional->operands[2]->operands[0].get();
    EXPECT_EQ(SyntaxPrinter::expressionText(sum), "((fourcc('moov') + len(a)) + foo(b))");
    // The sum groups to the left, so fourcc is two levels down and foo is the right operand at the
    // top.
    const SyntaxNode* fourcc = sum->operands[0]->operands[0].get();
    EXPECT_EQ(fourcc->kind, SyntaxKind::BuiltinCall);
    EXPECT_EQ(fourcc->code, 4);
    EXPECT_EQ(sum->operands[1]->kind, SyntaxKind::Call);

    std::vector<int> codes;
    std::vector<SyntaxKind> kinds;
    for (const SyntaxNode* f = body(*compiled, "readers"); f != nullptr; f = f->next.get()) {
        kinds.push_back(f->kind);
        codes.push_back(f->code);
    }
    // The codes number the readers in the order this text uses them: str, uni, u, s, ue, se, cw,
    // f. The last 0 belongs to the element field and equals the code of str, so the code says
    // something only together with the kind.
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(kinds.back(), SyntaxKind::ElementField);
    const SyntaxNode* anonymous = body(*compiled, "readers");
    while (anonymous->next) anonymous = anonymous->next.get();
    // A field named "-" has no text. Its length, the 8 after the colon, is in extra.
    EXPECT_FALSE(anonymous->hasText);
    EXPECT_EQ(anonymous->extra->value->toInteger(), 8);

    const SyntaxNode* open = body(*compiled, "loops");
    EXPECT_EQ(open->kind, SyntaxKind::Repeat);
    // "repeat = *" is stored as a literal 0 without a counter name. In "repeat i = n - 1" the same
    // node is the count expression and also carries the name i.
    EXPECT_EQ(open->codeExpression->kind, SyntaxKind::Literal);
    EXPECT_EQ(open->codeExpression->value->toInteger(), 0);
    EXPECT_FALSE(open->codeExpression->hasText);
    EXPECT_EQ(open->next->codeExpression->text, "i");
    EXPECT_EQ(SyntaxPrinter::expressionText(open->next->codeExpression.get()), "(n - 1)");
}

TEST(CompileSyntaxTest, FieldSpecifications) {
    const auto compiled =
        compile("m() { x : 4 * 2 u(8) @ flt(1, 2) == 0x47, < 9 ! { unit = 'ms'; scale = 2; }; y u(1) > 0; }");
    ASSERT_TRUE(compiled->ok);
    const SyntaxNode* x = body(*compiled, "m");
    EXPECT_EQ(SyntaxPrinter::expressionText(x->extra.get()), "(4 * 2)");
    EXPECT_EQ(x->spec->typeName, "u");
    EXPECT_TRUE(x->spec->hasFilter);
    EXPECT_EQ(x->spec->filterName, "flt");
    EXPECT_EQ(x->spec->filterArguments.size(), 2u);
    ASSERT_EQ(x->spec->clauses.size(), 2u);
    EXPECT_EQ(x->spec->clauses[0]->code, kel::syntaxengine::OpEqual);
    // The "!" is written once, after the last clause, and is recorded on the first clause and on
    // the field. Code that looks at the second clause alone will not see it.
    EXPECT_TRUE(x->spec->clauses[0]->enforce);
    EXPECT_FALSE(x->spec->clauses[1]->enforce);
    EXPECT_TRUE(x->enforce);
    EXPECT_EQ(x->spec->clauses[1]->code, kel::syntaxengine::OpLess);
    ASSERT_EQ(x->spec->attributes.size(), 2u);
    EXPECT_EQ(x->spec->attributes[1].first, "scale");
    const SyntaxNode* y = x->next.get();
    EXPECT_FALSE(y->enforce);
    EXPECT_EQ(y->spec->clauses[0]->code, kel::syntaxengine::OpGreater);
}

struct MessageCase {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
};

TEST(CompileSyntaxTest, EveryFailureIsReportedAndTheRestStillCompiles) {
    // The minus signs nest to the right, so the parser has to stack all 300 before it can reduce
    // one, and its stack runs out.
    std::string deepUnary = "m() { v = " + std::string(300, '-') + "a; }";
    // This chain groups to the left and is reduced as it is read, so the parser's stack stays
    // small. The tree grows by a level per term, though, and is refused by a separate depth limit.
    std::string longChain = "m() { v = a";
    for (int i = 0; i < 1000; ++i) longChain += " + a";
    longChain += "; w u(1); }";
    // Dropping a construct can empty what encloses it: the empty while loop leaves m without a
    // body, so both are reported. The text with a NUL is given its length of 32, because a string
    // built from the bare literal would end at the NUL.
    const MessageCase cases[] = {
        {"second main",
         "main() { x u(1); }\nmain() { y u(1); }",
         {"t(2): multiply defined element/function: 'main'"}},
        {"empty definition", "e() { }\nf() { x u(1); }", {"t(1): empty element/function: 'e'"}},
        {"empty repeat", "m() { repeat = 3 { } x u(1); }", {"t(1): empty REPEAT loop"}},
        {"empty while", "m() {\n while 1 { } x u(1); }", {"t(2): empty WHILE loop"}},
        {"empty if", "m() { if 1 { } x u(1); }", {"t(1): empty IF conditional block"}},
        {"empty elsif",
         "m() { if 1 { x u(1); }\n elsif 2 { } y u(1); }",
         {"t(2): empty ELSIF conditional block"}},
        {"empty else", "m() { if 1 { x u(1); } else\n { } y u(1); }", {"t(1): empty ELSE conditional block"}},
        {"a body left empty by a dropped block",
         "m() { while 1 { } }",
         {"t(1): empty WHILE loop", "t(1): empty element/function: 'm'"}},
        {"bad statement", "m() { x u(1);\n y u(4) + ;\n z u(1); }", {"syntax error", "t(2): bad statement"}},
        {"two bad statements",
         "m() { a b c;\n x u(1);\n d e f; }",
         {"syntax error", "t(1): bad statement", "syntax error", "t(3): bad statement"}},
        {"nesting beyond the parser's states", deepUnary, {"memory exhausted"}},
        {"expression chain too deep", longChain, {"t(1): expression nested too deeply"}},
        {"unterminated comment", "m() { x u(1); }\n/* open /* */", {"t(2): unterminated comment"}},
        {"NUL in the text",
         std::string("m() { x u(1);\0 y u(1); z u(1); }", 32),
         {"syntax error", "t(1): bad statement"}},
        {"error with no statement end", "m() { x u(1) }", {"syntax error"}},
        {"reference form", "{ a.b[1] }", {"input was not syntax"}},
        {"top-level garbage", "m() { x u(1); } 42", {"syntax error"}},
    };
    for (const MessageCase& c : cases) {
        const auto compiled = compile(c.text);
        EXPECT_FALSE(compiled->ok) << c.name;
        EXPECT_EQ(compiled->messages.lines, c.messages) << c.name;
    }

    // What survives: the first main, the definitions around dropped constructs.
    const auto twice = compile(cases[0].text);
    EXPECT_EQ(body(*twice, "main")->text, "x");
    const auto emptyLoop = compile(cases[2].text);
    EXPECT_EQ(body(*emptyLoop, "m")->kind, SyntaxKind::ReaderField);
    const auto bad = compile(cases[8].text);
    const SyntaxNode* first = body(*bad, "m");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    // Recovery skips to the end of the bad statement: y is lost and z follows x directly.
    EXPECT_EQ(first->next->text, "z");
    EXPECT_EQ(compile(cases[1].text)->table.find("e"), nullptr);
}

TEST(CompileSyntaxTest, ReferenceFormWithAndWithoutCallbacks) {
    const std::string text = "{ .a.b[2] }";
    DefinitionTable table;
    EXPECT_TRUE(kel::syntaxengine::compileSyntax(text.data(), text.size(), table, "", nullptr));
    // A bare reference has no name of its own, so it is stored under the empty one.
    const SyntaxNode* reference = table.find("");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(SyntaxPrinter::expressionText(reference), ".a.b[2]");

    Messages messages;
    DefinitionTable withCallbacks;
    // With callbacks the same text counts as a failure and is reported, but the reference is
    // stored all the same. The result alone does not tell whether the table was filled.
    EXPECT_FALSE(kel::syntaxengine::compileSyntax(text.data(), text.size(), withCallbacks, "", &messages));
    EXPECT_NE(withCallbacks.find(""), nullptr);
    EXPECT_EQ(messages.lines, std::vector<std::string>{"input was not syntax"});

    // Without callbacks a failure is still a failure.
    DefinitionTable silent;
    const std::string broken = "m() { x u(1) }";
    EXPECT_FALSE(kel::syntaxengine::compileSyntax(broken.data(), broken.size(), silent, "", nullptr));
}

TEST(CompileSyntaxTest, ASecondTextAddsToTheSameTable) {
    Messages messages;
    DefinitionTable table;
    const std::string first = "main() { x u(1); }";
    const std::string second = "other() { y u(2); }\nmain() { z u(3); }";
    ASSERT_TRUE(kel::syntaxengine::compileSyntax(first.data(), first.size(), table, "one", &messages));
    // The call fails for the second main, but other is already in the table and stays. The first
    // main is kept, as its field x shows, and each definition remembers the source it came from.
    EXPECT_FALSE(kel::syntaxengine::compileSyntax(second.data(), second.size(), table, "two", &messages));
    EXPECT_EQ(messages.lines, std::vector<std::string>{"two(2): multiply defined element/function: 'main'"});
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find("main")->operands[0]->text, "x");
    EXPECT_EQ(table.find("other")->sourceName(), "two");
}

TEST(CompileSyntaxTest, RefusesATextLongerThanTheScannerTakesWithoutReadingIt) {
    Messages messages;
    DefinitionTable table;
    const char text[] = "m() { x u(1); }";
    // The claimed size is 2^33 bytes, while the array has 16. The refusal must therefore come from
    // the number alone, since reading on would run past the array.
    EXPECT_FALSE(kel::syntaxengine::compileSyntax(text, std::uint64_t{1} << 33, table, "big", &messages));
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], "big: syntax text of 8589934592 bytes is longer than the scanner takes");
    EXPECT_EQ(table.size(), 0u);
}

// Each statement owns the next one, so plain recursive destruction would use a stack frame per
// statement and overflow on a list this long. The same goes for the list of 50,001 values and the
// reference with 20,000 parts.
TEST(CompileSyntaxTest, LongStatementListsAndChainsCompileAndDieWithoutDeepRecursion) {
    std::string text = "m() {";
    for (int i = 0; i < 100000; ++i) text += " x" + std::to_string(i) + " u(1);";
    text += " v = [";
    for (int i = 0; i < 50000; ++i) text += std::to_string(i) + ",";
    text += "0]; r = a";
    for (int i = 0; i < 20000; ++i) text += ".b[1]";
    text += "; }";
    const auto compiled = compile(text);
    EXPECT_TRUE(compiled->ok);
    int statements = 0;
    for (const SyntaxNode* s = body(*compiled, "m"); s != nullptr; s = s->next.get()) ++statements;
    // The 100,000 fields and the two assignments to v and r.
    EXPECT_EQ(statements, 100002);
    // Printing has to cope with the same lengths, so it is run here too.
    EXPECT_FALSE(SyntaxPrinter::printDefinitions(compiled->table).empty());
}

TEST(CompileSyntaxTest, SampleTextsCompileAsExpected) {
    for (const auto& [name, text] : syntaxtest::vantilSamples()) {
        const auto compiled = compile(text);
        // Two samples are meant to compile. The others must fail and also say why, so a failure
        // without a message breaks the test, as does a message on a good sample.
        const bool good = name == "frame" || name == "everything";
        EXPECT_EQ(compiled->ok, good) << name;
        EXPECT_EQ(compiled->messages.lines.empty(), good) << name;
    }
}

}  // namespace
