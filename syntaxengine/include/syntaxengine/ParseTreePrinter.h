#pragma once
// A parse tree as text, one node a line: path, element type, start, size, value and flags.

#include <string>

#include "syntaxengine/ParseNode.h"

namespace kel::syntax {

class ParseTreePrinter {
public:
    static std::string print(const ParseNode& root);
};

}  // namespace kel::syntax
