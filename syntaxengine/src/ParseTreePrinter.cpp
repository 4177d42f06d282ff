/*
 * Prints a parse tree as text, one line per node, walking it depth first. A short-lived Writer
 * holds the output stream and, for one overload, a callback for null array entries. Its node
 * method prints the node's own line, then calls itself for the entries of the content, the
 * children and the members, in that order. The path grows with each step down, so a line shows its
 * place in the tree by itself.
 */
#include "syntaxengine/ParseTreePrinter.h"

#include <sstream>
#include <utility>

namespace kel::syntaxengine {

namespace {

std::string valueText(const ParseNode& node) {
    switch (node.content()) {
        case ParseNode::Content::Empty:
            return "-";
        case ParseNode::Content::Scalar: {
            const ScalarValue& value = *node.scalar();
            if (value.isString()) {
                std::string text = "'";
                for (char c : value.toText()) {
                    // The cast keeps bytes above 0x7F from becoming negative where char is signed.
                    // Quotes and bytes outside printable ASCII turn into hex: a'b is printed as
                    // 'a\x27b'.
                    const auto byte = static_cast<unsigned char>(c);
                    if (byte >= 0x20 && byte < 0x7F && c != '\'') {
                        text += c;
                    } else {
                        char escaped[8];
                        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                        text += escaped;
                    }
                }
                return text + "'";
            }
            return value.toText();
        }
        case ParseNode::Content::Array:
            return "array[" + std::to_string(node.array()->size()) + "]";
        case ParseNode::Content::Table:
            return "table[" + std::to_string(node.table()->size()) + "]";
        case ParseNode::Content::Grid:
            return "grid[" + std::to_string(node.grid()->count) + "]";
    }
    return "?";
}

class Writer {
public:
    Writer(std::ostream& out, const ParseTreePrinter::EmptySlotWriter* emptySlot)
        : m_out(out), m_emptySlot(emptySlot) {}

    void node(const ParseNode& n, const std::string& path) {
        // An empty path stands for the root, printed as a dot. The dot is not carried into the
        // paths below, so a child x is .x and its third entry .x[2].
        std::string line = (path.empty() ? "." : path) +
                           " type=" + (n.elementType().empty() ? "-" : n.elementType()) +
                           " start=" + std::to_string(n.start) + " size=" + std::to_string(n.size) +
                           " value=" + valueText(n);
        if (n.error) line += " error";
        if (n.isPublic) line += " public";
        if (!n.parsed) line += " unparsed";
        line += "\n";
        m_out << line;
        if (n.content() == ParseNode::Content::Array) {
            std::size_t i = 0;
            for (const auto& entry : *n.array()) {
                if (entry) {
                    node(*entry, path + "[" + std::to_string(i) + "]");
                } else if (m_emptySlot != nullptr && *m_emptySlot) {
                    (*m_emptySlot)(n, i, m_out);
                }
                // The index also advances over null entries, so printed indexes match array
                // positions whether or not a callback handled the gap.
                ++i;
            }
        } else if (n.content() == ParseNode::Content::Table) {
            for (const auto& [key, entry] : n.table()->entries()) {
                if (entry.node)
                    node(*entry.node,
                         path + "[" + entry.key.toText() + ":" + std::to_string(key.first) + "]");
            }
        }
        // Unnamed children show their element type in parentheses, so siblings of the same type
        // get the same path.
        for (const auto& child : n.children()) {
            if (child)
                node(*child,
                     path + "." + (child->hasName() ? child->name() : "(" + child->elementType() + ")"));
        }
        for (const auto& [name, member] : n.members()) {
            if (member) node(*member, path + "." + name.text());
        }
    }

private:
    std::ostream& m_out;
    const ParseTreePrinter::EmptySlotWriter* m_emptySlot;
};

}  // namespace

std::string ParseTreePrinter::print(const ParseNode& root) {
    std::ostringstream out;
    print(root, out);
    return std::move(out).str();
}

void ParseTreePrinter::print(const ParseNode& root, std::ostream& out) {
    Writer writer(out, nullptr);
    writer.node(root, "");
}

// Writer keeps only the address of the callback, which lives through this call; an empty callback
// acts as if none was given.
void ParseTreePrinter::print(const ParseNode& root, std::ostream& out, const EmptySlotWriter& emptySlot) {
    Writer writer(out, &emptySlot);
    writer.node(root, "");
}

void ParseTreePrinter::print(const ParseNode& node, const std::string& path, std::ostream& out) {
    Writer writer(out, nullptr);
    writer.node(node, path);
}

}  // namespace kel::syntaxengine
