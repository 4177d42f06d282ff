#pragma once
// A parse tree as text, one node a line: path, element type, start, size, value and flags.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "syntaxengine/ParseNode.h"

namespace kel::syntaxengine {

class ParseTreePrinter {
public:
    static std::string print(const ParseNode& root);
    // Line by line as it goes, so that a large tree's text is never held whole.
    static void print(const ParseNode& root, std::ostream& out);
    // For entries printed ahead and taken out of the tree: called at each empty slot of an
    // array with the array and the slot, to write what the slot held there.
    using EmptySlotWriter = std::function<void(const ParseNode& array, std::size_t index, std::ostream& out)>;
    static void print(const ParseNode& root, std::ostream& out, const EmptySlotWriter& emptySlot);
    // A node and everything below it, as print writes them at path ("" for the root).
    static void print(const ParseNode& node, const std::string& path, std::ostream& out);
};

}  // namespace kel::syntaxengine
