#pragma once
// The state of one parse run and the interpreter of compiled descriptions.

#include <cstdint>
#include <memory>
#include <string>

#include "syntaxengine/BitSource.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/ParseNode.h"

namespace kel::syntax {

class ParseContext {
public:
    ParseContext(BitSource& source, const DefinitionTable& table, CParseEngineCB* callbacks);

    ParseNode* root = nullptr;
    bool publicScope = false;

    // Calls and references.
    void invokeElement(ParseNode& node, bool skipSizeCheck);
    ParseNode* findOrAddSubelement(const std::string& name);
    ParseNode* resolveReference(const SyntaxNode& reference, bool create);
    void checkPatterns(ParseNode& node);
    std::string getElementPath(const ParseNode* node, bool withLocation = true) const;
    std::uint64_t getBoundary() const;

    // Expressions.
    std::unique_ptr<ParseNode> evaluateExpression(const SyntaxNode* expression);
    bool requireScalar(const ParseNode& node);
    bool requireArray(const ParseNode& node);

    // Statements: 0 ran to the end, n > 0 leaves n loops, -1 ends the element body.
    int executeStatements(const SyntaxNode* first);

private:
    void error(const std::string& text);
    void warning(const std::string& text);
    void report(const ParseNode* node, bool isError, const std::string& text);
    bool failed() const { return m_current != nullptr && m_current->error; }
    std::unique_ptr<ParseNode> newNode() const { return ParseNode::allocate(m_lsbFirst); }
    std::unique_ptr<ParseNode> scalarNode(ScalarValue value) const;
    std::unique_ptr<ParseNode> emptyNode() const { return newNode(); }
    ParseNode* searchAncestors(ParseNode* start, const std::string& name, bool& isChild) const;
    ParseNode* searchPublic(ParseNode* node, const std::string& name, const ParseNode* exclude, bool& isChild,
                            int depth) const;

    std::unique_ptr<ParseNode> evaluateNested(const SyntaxNode* expression);
    const ParseNode* constantValue(const SyntaxNode& expression);
    std::unique_ptr<ParseNode> applyOperator(int code, const ParseNode& left, const ParseNode* right);
    std::unique_ptr<ParseNode> callElement(const SyntaxNode& call);
    std::unique_ptr<ParseNode> callBuiltin(const SyntaxNode& call);
    std::unique_ptr<ParseNode> builtinSearch(const SyntaxNode& call);
    std::unique_ptr<ParseNode> builtinCodebook(const SyntaxNode& call);
    std::unique_ptr<ParseNode> builtinMinMax(const SyntaxNode& call, bool isMax);
    bool integerArgument(const SyntaxNode& call, std::size_t index, std::int32_t& value,
                         const std::string& message);
    ScalarValue readBits(std::uint64_t position, std::uint64_t bits, bool lsbFirst);

    int executeStatement(const SyntaxNode& statement);
    int executeField(const SyntaxNode& field);
    int executeRepeat(const SyntaxNode& loop);
    int executeWhile(const SyntaxNode& loop);
    int executeGrid(const SyntaxNode& grid);
    void setLoopVariable(const std::string& name, std::uint64_t count);
    bool sizeArgument(const SyntaxNode* expression, std::uint64_t& value, const char* what);
    void readField(const SyntaxNode& field, ParseNode& node);
    bool withinBoundary(std::uint64_t bits);
    void moveTo(std::uint64_t position) { m_source.setPosition(position); }

    BitSource& m_source;
    const DefinitionTable& m_table;
    CParseEngineCB* m_callbacks;
    ParseNode* m_current = nullptr;
    const SyntaxNode* m_statement = nullptr;
    bool m_lsbFirst = false;
    int m_lastProgress = 100;
    int m_callDepth = 0;
    int m_nesting = 0;
    bool m_buildingConstant = false;
};

}  // namespace kel::syntax
