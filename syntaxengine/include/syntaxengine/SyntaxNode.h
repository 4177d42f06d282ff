#pragma once
// One node of a compiled Vantil syntax tree. Statement, argument and segment lists run through
// next; everything else hangs from operands, extra and codeExpression.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "syntaxengine/Name.h"
#include "syntaxengine/ScalarValue.h"
#include "syntaxengine/SubelementSpec.h"

namespace kel::syntaxengine {

class ParseNode;

enum class SyntaxKind : int {
    Element = 1,       // definition whose body reads data
    Function = 2,      // definition whose body reads nothing
    ReaderField = 3,   // field read by a built-in reader; code: reader id
    ElementField = 4,  // field read by an element
    BuiltinCall = 5,   // code: function id; operands: arguments
    Call = 6,          // element or function called in an expression; operands: arguments
    Conditional = 7,   // operands: condition, block, ..., and an else block
    Repeat = 8,        // codeExpression: count (text: loop variable); operands: block
    While = 9,         // operands: condition, block
    Assign = 10,       // operands: reference, value
    AssignSpecial = 11,
    Notify = 12,
    Jump = 13,
    Return = 14,
    Exception = 15,
    Operator = 16,   // code: operator code; operands: one or two
    Literal = 17,    // value
    Reference = 18,  // operands: first segment
    Segment = 19,    // text: name (none for a leading '.'); operands: indexes; next: next segment
    Special = 21,    // text: name with its underscore
    Clause = 22,     // code: operator code; operands: expression
    ArrayLiteral = 23,
    Enforce = 24,
    Public = 25,
    Private = 26,
    Grid = 27,  // text: name; codeExpression: entry count; extra: bits per entry; operands: fields
};

class SyntaxNode {
public:
    SyntaxNode(SyntaxKind kind, std::shared_ptr<const std::string> source, int line);
    // Destroys the list that follows through next without recursing along it.
    ~SyntaxNode();
    SyntaxNode(const SyntaxNode&) = delete;
    SyntaxNode& operator=(const SyntaxNode&) = delete;

    const std::string& sourceName() const { return *m_source; }
    const std::shared_ptr<const std::string>& source() const { return m_source; }

    SyntaxKind kind;
    int line;
    std::string text;
    bool hasText = false;
    int code = 0;
    std::unique_ptr<SyntaxNode> codeExpression;
    std::unique_ptr<ScalarValue> value;
    std::vector<std::unique_ptr<SyntaxNode>> operands;
    std::unique_ptr<SyntaxNode> next;
    std::unique_ptr<SyntaxNode> extra;
    bool enforce = false;
    std::unique_ptr<SubelementSpec> spec;
    std::vector<std::string> parameters;  // definitions
    // text and parameters as interned names, for the lookups of a parse run (set when the
    // description is compiled)
    Name name;
    std::vector<Name> parameterNames;
    int depth = 1;  // expressions: levels of operands below and including this one
    // Expressions: false when evaluating this one calls no element, so that it cannot change
    // the tree (set when the description is compiled; true until then).
    bool mayCall = true;

    // The value of a constant array or codebook expression, built by the first parse that
    // evaluates it and shared read-only by every parse after it (null when it is not constant).
    mutable std::once_flag constantOnce;
    mutable std::unique_ptr<const ParseNode> constantValue;

private:
    std::shared_ptr<const std::string> m_source;
};

}  // namespace kel::syntaxengine
