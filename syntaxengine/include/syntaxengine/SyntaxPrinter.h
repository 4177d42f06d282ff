#pragma once
// Compiled syntax as text: the definition table for people and expressions in one line.

#include <string>

#include "syntaxengine/CompileSyntax.h"

namespace kel::syntaxengine {

class SyntaxPrinter {
public:
    // Each definition with its kind and parameters, then its tree: one node a line with kind,
    // code, name and line, indented under the node it belongs to.
    static std::string printDefinitions(const DefinitionTable& table);
    // A statement list (through next) or a single expression, indented by indent spaces.
    static std::string printTree(const SyntaxNode& node, int indent);
    // An expression in one line with every operation in parentheses: "(a + (b * c))"; a length
    // suffix shows as "(a : 8)".
    static std::string expressionText(const SyntaxNode* expression);
};

}  // namespace kel::syntaxengine
