#pragma once
// Compiles a Vantil syntax text into a table of element and function definitions.

#include <cstdint>
#include <set>
#include <string>

#include "syntaxengine/SymbolTable.h"
#include "syntaxengine/SyntaxNode.h"

namespace kel::syntaxengine {

class CParseEngineCB;

// Element name to its definition (kind 1 or 2); the empty name holds the reference of a text
// that is one reference in braces.
using DefinitionTable = SymbolTable<SyntaxNode>;

// Deepest expression the compiler builds; deeper ones are reported and fail the compilation.
constexpr int kMaxExpressionDepth = 256;

// True when no message was issued. Messages go to callbacks->info (none without callbacks),
// prefixed with sourceName and the line where it applies. Definitions compiled before an error
// stay in the table.
bool compileSyntax(const char* text, std::uint64_t length, DefinitionTable& table,
                   const std::string& sourceName, CParseEngineCB* callbacks);

// Every name that a reference anywhere in the table reads or writes through (each segment of
// each reference). A node whose name is not among them is never looked up by a parse run.
std::set<std::string> referencedNames(const DefinitionTable& table);

}  // namespace kel::syntaxengine
