#pragma once
// What the Vantil parser and scanner share while one text compiles, and the pieces the parser's
// rules build before they become syntax nodes.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/SyntaxNode.h"

namespace kel::syntaxengine {

class CParseEngineCB;

struct Token {
    std::string text;
    std::uint32_t integer = 0;
    double real = 0.0;
};

using NodeList = std::vector<std::unique_ptr<SyntaxNode>>;

struct StatementList {
    std::unique_ptr<SyntaxNode> head;
    SyntaxNode* tail = nullptr;
    void append(std::unique_ptr<SyntaxNode> statement);
};

struct NameList {
    std::vector<std::string> names;
};

struct ClauseList {
    NodeList clauses;
    bool enforce = false;
};

struct AttributeList {
    std::vector<std::pair<std::string, std::unique_ptr<SyntaxNode>>> attributes;
};

// The condition-and-block pairs of an if with its elsif parts; a dropped (empty) block leaves
// the conditional to be dropped.
struct ConditionalParts {
    NodeList operands;
    bool dropped = false;
};

// Thrown by the scanner's fatal-error hook; the compilation then fails.
struct ScannerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CompileState {
public:
    CompileState(DefinitionTable& table, std::string sourceName, CParseEngineCB* callbacks);

    // Formats a message with the source name and line in front when line >= 0.
    void message(int line, const std::string& text);
    void plainMessage(const std::string& text);

    std::unique_ptr<SyntaxNode> node(SyntaxKind kind, int line) const;
    // Bounds expression depth: a node deeper than kMaxExpressionDepth is reported (once per
    // expression) and replaced by the literal 0.
    std::unique_ptr<SyntaxNode> bound(std::unique_ptr<SyntaxNode> expression);

    void addDefinition(const Token& name, int line, NameList* parameters, StatementList* body);
    void addReference(std::unique_ptr<SyntaxNode> reference);

    bool failed = false;
    bool referenceForm = false;
    int line = 1;
    int commentDepth = 0;
    int commentLine = 0;
    const std::string& sourceName() const { return *m_source; }

private:
    DefinitionTable& m_table;
    std::shared_ptr<const std::string> m_source;
    CParseEngineCB* m_callbacks;
};

}  // namespace kel::syntaxengine
