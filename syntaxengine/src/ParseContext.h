#pragma once
// The state of one parse run and the interpreter of compiled descriptions.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "syntaxengine/BitSource.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/ParseNode.h"

namespace kel::syntaxengine {

// Whether parse runs on this thread take the plain paths (see setPlainPaths).
bool plainPaths();

// The language's integers as 32-bit patterns and back: arithmetic wraps.
namespace arith {
inline std::int32_t wrap(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}
inline std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}
}  // namespace arith

// What an expression evaluates to: a scalar held in place, a node of the tree (or a shared
// constant) read where it stands, or a node made for the result. Reading a variable copies
// nothing; a node is made only when the value has to live on in the tree.
class Value {
public:
    Value() = default;  // no value
    Value(ScalarValue scalar, bool lsbFirst) : m_scalar(std::move(scalar)), m_lsbFirst(lsbFirst) {}
    // A scalar that outlives the run and never changes (a literal of the description), read in
    // place until the value is changed.
    static Value borrowing(const ScalarValue& scalar, bool lsbFirst) {
        Value value;
        value.m_borrowed = &scalar;
        value.m_lsbFirst = lsbFirst;
        return value;
    }
    static Value of(const ParseNode& node) {
        Value value;
        value.m_node = &node;
        return value;
    }
    static Value of(std::unique_ptr<ParseNode> node) {
        Value value;
        value.m_node = node.get();
        value.m_owned = std::move(node);
        return value;
    }

    ParseNode::Content content() const {
        if (m_scalar || m_borrowed != nullptr) return ParseNode::Content::Scalar;
        return m_node != nullptr ? m_node->content() : ParseNode::Content::Empty;
    }
    // The scalar of a Scalar value, else null.
    const ScalarValue* scalar() const {
        if (m_scalar) return &*m_scalar;
        if (m_borrowed != nullptr) return m_borrowed;
        return m_node != nullptr ? m_node->scalar() : nullptr;
    }
    // The scalar to change: the value takes a copy of its own first when it reads a node.
    ScalarValue* ownScalar();
    const PtrArray<ParseNode>* array() const { return m_node != nullptr ? m_node->array() : nullptr; }
    // The node read or made, null for a scalar held in place.
    const ParseNode* node() const { return m_node; }
    // Stops reading the tree: a scalar read from a node becomes a copy held in place, so that
    // whatever runs next cannot change or free it under this value.
    void detach();
    // Stops reading the tree whatever the value is: a node read from it is copied.
    void own();
    // A node of its own with this value, as a copy of a node read from the tree would be.
    std::unique_ptr<ParseNode> toNode() &&;
    // Gives the target this value's content.
    void assignTo(ParseNode& target) const;
    // The same, handing over a scalar held in place instead of copying it.
    void moveTo(ParseNode& target) &&;

private:
    std::optional<ScalarValue> m_scalar;
    const ScalarValue* m_borrowed = nullptr;
    const ParseNode* m_node = nullptr;
    std::unique_ptr<ParseNode> m_owned;
    bool m_lsbFirst = false;
};

class ParseContext {
public:
    ParseContext(BitSource& source, const DefinitionTable& table, CParseEngineCB* callbacks);

    ParseNode* root = nullptr;
    bool publicScope = false;

    // Calls and references.
    void invokeElement(ParseNode& node, bool skipSizeCheck);
    ParseNode* findOrAddSubelement(const Name& name);
    ParseNode* resolveReference(const SyntaxNode& reference, bool create);
    void checkPatterns(ParseNode& node);
    std::string getElementPath(const ParseNode* node, bool withLocation = true) const;
    std::uint64_t getBoundary() const;

    // Expressions.
    Value evaluateExpression(const SyntaxNode* expression);
    bool requireScalar(const Value& value);
    bool requireArray(ParseNode::Content content);

    // Statements: 0 ran to the end, n > 0 leaves n loops, -1 ends the element body.
    int executeStatements(const SyntaxNode* first);

private:
    void error(const std::string& text);
    void warning(const std::string& text);
    void report(const ParseNode* node, bool isError, const std::string& text);
    bool failed() const { return m_current != nullptr && m_current->error; }
    std::unique_ptr<ParseNode> newNode() const { return ParseNode::allocate(m_lsbFirst); }
    std::unique_ptr<ParseNode> scalarNode(ScalarValue value) const;
    Value scalarValue(ScalarValue value) const { return Value(std::move(value), m_lsbFirst); }
    Value emptyNode() const { return Value::of(newNode()); }
    // The definition of an element type, or null.
    const SyntaxNode* findDefinition(const Name& type);
    ParseNode* searchAncestors(ParseNode* start, const Name& name, bool& isChild) const;
    ParseNode* searchPublic(ParseNode* node, const Name& name, ParseNode::NameBit bit,
                            const ParseNode* exclude, bool& isChild, int depth) const;

    Value evaluateNested(const SyntaxNode* expression);
    const ParseNode* constantValue(const SyntaxNode& expression);
    // Null operands are values that are not scalars; right is given for binary operators.
    Value applyOperator(int code, const ScalarValue* left, const ScalarValue* right, bool hasRight);
    // -1, 0 or 1 as a is less than, equal to or greater than b (as texts, doubles or integers),
    // kUnordered when either is NaN.
    static constexpr int kUnordered = 2;
    static int orderOf(const ScalarValue& a, const ScalarValue& b, bool strings, bool doubles);
    Value callElement(const SyntaxNode& call);
    Value callBuiltin(const SyntaxNode& call);
    Value builtinSearch(const SyntaxNode& call);
    Value builtinCodebook(const SyntaxNode& call);
    Value builtinMinMax(const SyntaxNode& call, bool isMax);
    bool integerArgument(const SyntaxNode& call, std::size_t index, std::int32_t& value,
                         const std::string& message);
    ScalarValue readBits(std::uint64_t position, std::uint64_t bits, bool lsbFirst);

    int executeStatement(const SyntaxNode& statement);
    int executeField(const SyntaxNode& field);
    int executeRepeat(const SyntaxNode& loop);
    int executeWhile(const SyntaxNode& loop);
    int executeGrid(const SyntaxNode& grid);
    void setLoopVariable(const Name& name, std::uint64_t count);
    bool sizeArgument(const SyntaxNode* expression, std::uint64_t& value, const char* what);
    void readField(const SyntaxNode& field, ParseNode& node);
    bool withinBoundary(std::uint64_t bits);
    void moveTo(std::uint64_t position) { m_source.setPosition(position); }
    // A member or child of the node by name: interned names compared, or on the plain paths
    // the texts.
    static ParseNode* findMember(const ParseNode& node, const Name& name);
    static ParseNode* findChild(const ParseNode& node, const Name& name);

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
    std::unordered_map<const void*, const SyntaxNode*> m_definitions;
};

}  // namespace kel::syntaxengine
