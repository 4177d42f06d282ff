#include "syntaxengine/CompileSyntax.h"

#include <climits>

#include "CompileState.h"
#include "VantilParser.hpp"

#define YYSTYPE VANTILSTYPE
#define YYLTYPE VANTILLTYPE
#include "VantilScanner.hpp"

int vantilparse(void* scanner, kel::syntaxengine::CompileState* state);

namespace kel::syntaxengine {

namespace {

// Calls visit with every node of a definition and of what hangs below it.
template <class Node, class Visit>
void visitNodes(Node* node, const Visit& visit) {
    // Lists run through next; everything else hangs below, only as deep as the text nests.
    for (; node != nullptr; node = node->next.get()) {
        visit(*node);
        visitNodes<Node>(node->codeExpression.get(), visit);
        visitNodes<Node>(node->extra.get(), visit);
        for (const auto& operand : node->operands) visitNodes<Node>(operand.get(), visit);
        if (node->spec) {
            for (const auto& argument : node->spec->arguments) visitNodes<Node>(argument.get(), visit);
            for (const auto& argument : node->spec->filterArguments) visitNodes<Node>(argument.get(), visit);
            for (const auto& clause : node->spec->clauses) visitNodes<Node>(clause.get(), visit);
            for (const auto& attribute : node->spec->attributes)
                visitNodes<Node>(attribute.second.get(), visit);
        }
    }
}

// Gives a node its names as interned ones, for the lookups of parse runs.
void internNames(SyntaxNode& node) {
    node.name = Name(node.text);
    node.parameterNames.assign(node.parameters.begin(), node.parameters.end());
    if (node.spec) {
        SubelementSpec& spec = *node.spec;
        spec.type = Name(spec.typeName);
        spec.attributeNames.clear();
        for (const auto& attribute : spec.attributes) spec.attributeNames.emplace_back(attribute.first);
    }
}

// Frees the scanner on every way out, exceptions included.
class Scanner {
public:
    explicit Scanner(CompileState& state) {
        if (vantillex_init_extra(&state, &m_scanner) != 0) m_scanner = nullptr;
    }
    ~Scanner() {
        if (m_scanner != nullptr) vantillex_destroy(m_scanner);
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    yyscan_t get() const { return m_scanner; }

private:
    yyscan_t m_scanner = nullptr;
};

}  // namespace

bool compileSyntax(const char* text, std::uint64_t length, DefinitionTable& table,
                   const std::string& sourceName, CParseEngineCB* callbacks) {
    CompileState state(table, sourceName, callbacks);
    // The scanner copies the text with two bytes of its own behind it into an int-sized buffer.
    if (length > static_cast<std::uint64_t>(INT_MAX) - 2) {
        state.plainMessage(sourceName + ": syntax text of " + std::to_string(length) +
                           " bytes is longer than the scanner takes");
        return false;
    }
    try {
        Scanner scanner(state);
        if (scanner.get() == nullptr) {
            state.plainMessage("out of dynamic memory in yy_create_buffer()");
            return false;
        }
        vantil_scan_bytes(text != nullptr ? text : "", static_cast<int>(length), scanner.get());
        if (vantilparse(scanner.get(), &state) != 0) state.failed = true;
    } catch (const ScannerFailure&) {
        state.failed = true;
    }
    for (const auto& entry : table) visitNodes<SyntaxNode>(entry.second.get(), internNames);
    if (state.referenceForm && callbacks != nullptr) {
        state.plainMessage("input was not syntax");
        return false;
    }
    return !state.failed;
}

std::set<std::string> referencedNames(const DefinitionTable& table) {
    std::set<std::string> names;
    for (const auto& [name, definition] : table) {
        visitNodes<const SyntaxNode>(definition.get(), [&names](const SyntaxNode& node) {
            if (node.kind == SyntaxKind::Segment && node.hasText) names.insert(node.text);
        });
    }
    return names;
}

}  // namespace kel::syntaxengine
