#include "syntaxengine/CompileSyntax.h"

#include <climits>

#include "CompileState.h"
#include "VantilParser.hpp"

#define YYSTYPE VANTILSTYPE
#define YYLTYPE VANTILLTYPE
#include "VantilScanner.hpp"

int vantilparse(void* scanner, kel::syntax::CompileState* state);

namespace kel::syntax {

namespace {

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
    if (state.referenceForm && callbacks != nullptr) {
        state.plainMessage("input was not syntax");
        return false;
    }
    return !state.failed;
}

}  // namespace kel::syntax

namespace kel::syntax {

namespace {

void collectNames(const SyntaxNode* node, std::set<std::string>& names);

void collectAll(const std::vector<std::unique_ptr<SyntaxNode>>& nodes, std::set<std::string>& names) {
    for (const auto& node : nodes) collectNames(node.get(), names);
}

void collectNames(const SyntaxNode* node, std::set<std::string>& names) {
    // Lists run through next; everything else hangs below, only as deep as the text nests.
    for (; node != nullptr; node = node->next.get()) {
        if (node->kind == SyntaxKind::Segment && node->hasText) names.insert(node->text);
        collectNames(node->codeExpression.get(), names);
        collectNames(node->extra.get(), names);
        collectAll(node->operands, names);
        if (node->spec) {
            collectAll(node->spec->arguments, names);
            collectAll(node->spec->filterArguments, names);
            collectAll(node->spec->clauses, names);
            for (const auto& attribute : node->spec->attributes) collectNames(attribute.second.get(), names);
        }
    }
}

}  // namespace

std::set<std::string> referencedNames(const DefinitionTable& table) {
    std::set<std::string> names;
    for (const auto& [name, definition] : table) collectNames(definition.get(), names);
    return names;
}

}  // namespace kel::syntax
