#pragma once
// A parse tree as text, one node a line: path, element type, start, size, value and flags.

#include <ostream>
#include <string>

#include "syntaxengine/ParseNode.h"

namespace kel::syntax {

class ParseTreePrinter {
public:
    static std::string print(const ParseNode& root);
    // Line by line as it goes, so that a large tree's text is never held whole.
    static void print(const ParseNode& root, std::ostream& out);
};

}  // namespace kel::syntax
