/*
 * Renders syntax trees as text in two forms. printDefinitions and printTree drive a TreeWriter,
 * which appends to one buffer and indents two more spaces for each level it goes down;
 * expressionText folds an expression into a single line with the help of bareText and joined,
 * which call back into it for nested parts. What the operands hold depends on the node's kind, so
 * the switches in node, describe and bareText must agree with the way the tree is built.
 */
#include "syntaxengine/SyntaxPrinter.h"

#include <cstdio>

#include "syntaxengine/SyntaxNames.h"

namespace kel::syntaxengine {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a name; a value outside the enum falls through to "?".
const char* kindName(SyntaxKind kind) {
    switch (kind) {
        case SyntaxKind::Element:
            return "element";
        case SyntaxKind::Function:
            return "function";
        case SyntaxKind::ReaderField:
            return "field";
        case SyntaxKind::ElementField:
            return "element-field";
        case SyntaxKind::BuiltinCall:
            return "builtin";
        case SyntaxKind::Call:
            return "call";
        case SyntaxKind::Conditional:
            return "if";
        case SyntaxKind::Repeat:
            return "repeat";
        case SyntaxKind::While:
            return "while";
        case SyntaxKind::Assign:
            return "assign";
        case SyntaxKind::AssignSpecial:
            return "assign-special";
        case SyntaxKind::Notify:
            return "notify";
        case SyntaxKind::Jump:
            return "jump";
        case SyntaxKind::Return:
            return "return";
        case SyntaxKind::Exception:
            return "exception";
        case SyntaxKind::Operator:
            return "operator";
        case SyntaxKind::Literal:
            return "literal";
        case SyntaxKind::Reference:
            return "reference";
        case SyntaxKind::Segment:
            return "segment";
        case SyntaxKind::Special:
            return "special";
        case SyntaxKind::Clause:
            return "clause";
        case SyntaxKind::ArrayLiteral:
            return "array";
        case SyntaxKind::Enforce:
            return "enforce";
        case SyntaxKind::Public:
            return "public";
        case SyntaxKind::Private:
            return "private";
        case SyntaxKind::Grid:
            return "grid";
    }
    return "?";
}

std::string literalText(const ScalarValue& value) {
    switch (value.kind()) {
        case ScalarValue::String:
            return "'" + value.toText() + "'";
        case ScalarValue::Double: {
            char text[64];
            // The # flag keeps the decimal point and trailing zeros: 2.0 prints as 2.00000 and
            // cannot be mistaken for the integer 2.
            std::snprintf(text, sizeof text, "%#lg", value.toDouble());
            return text;
        }
        default:
            return value.toText();
    }
}

// The buffer is public because printDefinitions writes its headings into it between the trees.
class TreeWriter {
public:
    std::string out;

    // Follows the next links, so first stands for itself and its later siblings; the label is
    // repeated for each of them, and null writes nothing.
    void list(const SyntaxNode* first, int indent, const char* label) {
        for (const SyntaxNode* s = first; s != nullptr; s = s->next.get()) node(*s, indent, label);
    }

    // Writes the node's own line, then its children by kind. Cases that break go on to the shared
    // "length" line at the end; those that return skip it, and fields and grids have by then shown
    // extra under another label.
    void node(const SyntaxNode& n, int indent, const char* label) {
        out.append(static_cast<std::size_t>(indent), ' ');
        if (label != nullptr) out += std::string(label) + ": ";
        describe(n);
        const int in = indent + 2;
        switch (n.kind) {
            case SyntaxKind::Element:
            case SyntaxKind::Function:
                // A body is one operand, the head of a sibling chain; an empty body may have no
                // operand at all.
                if (!n.operands.empty()) list(n.operands[0].get(), in, nullptr);
                break;
            case SyntaxKind::ReaderField:
            case SyntaxKind::ElementField:
                if (n.extra) node(*n.extra, in, "size");
                if (n.spec) {
                    for (const auto& a : n.spec->arguments) node(*a, in, "argument");
                    if (n.spec->hasFilter) {
                        line(in, "filter '" + n.spec->filterName + "'");
                        for (const auto& a : n.spec->filterArguments) node(*a, in + 2, "argument");
                    }
                    for (const auto& c : n.spec->clauses) node(*c, in, nullptr);
                    // The label is a temporary string that lives until the node call returns,
                    // which is long enough because the text is copied into the buffer.
                    for (const auto& [name, value] : n.spec->attributes)
                        node(*value, in, ("attribute '" + name + "'").c_str());
                }
                return;
            case SyntaxKind::Conditional:
                // Operands alternate between condition and branch, and an odd count means a final
                // else. With three, 0 is a condition, 1 its "then" and 2 the "else"; with four, 2
                // is a second condition and 3 its "then".
                for (std::size_t i = 0; i < n.operands.size(); ++i) {
                    const bool last = i + 1 == n.operands.size();
                    if (i % 2 == 0 && !last) {
                        node(*n.operands[i], in, "condition");
                    } else {
                        list(n.operands[i].get(), in, i % 2 == 0 ? "else" : "then");
                    }
                }
                return;
            case SyntaxKind::Repeat:
                // The count is optional, but operand 0 must exist, even if it holds null for an
                // empty body.
                if (n.codeExpression) node(*n.codeExpression, in, "count");
                list(n.operands[0].get(), in, nullptr);
                return;
            case SyntaxKind::While:
                node(*n.operands[0], in, "condition");
                list(n.operands[1].get(), in, nullptr);
                return;
            case SyntaxKind::Reference:
                list(n.operands[0].get(), in, nullptr);
                break;
            case SyntaxKind::Grid:
                node(*n.codeExpression, in, "count");
                node(*n.extra, in, "bits");
                for (const auto& f : n.operands) node(*f, in, nullptr);
                return;
            default:
                // Operands here are separate expressions, not chains, so siblings are not
                // followed; null ones are skipped.
                for (const auto& o : n.operands) {
                    if (o) node(*o, in, nullptr);
                }
                break;
        }
        if (n.extra) node(*n.extra, in, "length");
    }

private:
    void line(int indent, const std::string& text) {
        out.append(static_cast<std::size_t>(indent), ' ');
        out += text + "\n";
    }

    void describe(const SyntaxNode& n) {
        out += std::string(kindName(n.kind)) + " kind " + std::to_string(static_cast<int>(n.kind));
        switch (n.kind) {
            case SyntaxKind::ReaderField:
                out += " code " + std::to_string(n.code) + " (" + std::string(readerName(n.code)) + ")";
                break;
            case SyntaxKind::ElementField:
                out += " type '" + n.spec->typeName + "'";
                break;
            case SyntaxKind::BuiltinCall:
            case SyntaxKind::Operator:
            case SyntaxKind::Clause:
                out += " code " + std::to_string(n.code);
                // Clauses use the operator codes, so they can show a symbol. A builtin's code
                // belongs to a different table, where the symbol would mislead.
                if (n.kind != SyntaxKind::BuiltinCall)
                    out += " (" + std::string(operatorSymbol(n.code)) + ")";
                break;
            default:
                break;
        }
        // A repeat keeps its variable name on the count expression instead of in its own text, so
        // it is handled before the general name.
        if (n.kind == SyntaxKind::Repeat) {
            if (n.codeExpression && n.codeExpression->hasText)
                out += " variable '" + n.codeExpression->text + "'";
        } else if (n.hasText) {
            out += " '" + n.text + "'";
        } else if (n.kind == SyntaxKind::ReaderField || n.kind == SyntaxKind::ElementField) {
            // The dash marks a field without a name, which keeps it apart from one whose name is
            // empty.
            out += " -";
        } else if (n.kind == SyntaxKind::Segment) {
            out += " (root)";
        }
        if (n.kind == SyntaxKind::Literal && n.value) out += " value " + literalText(*n.value);
        if (n.enforce) out += " enforced";
        if (n.kind == SyntaxKind::Element || n.kind == SyntaxKind::Function) {
            out += " parameters (";
            for (std::size_t i = 0; i < n.parameters.size(); ++i) out += (i ? ", " : "") + n.parameters[i];
            out += ")";
        }
        out += " line " + std::to_string(n.line) + "\n";
    }
};

std::string joined(const std::vector<std::unique_ptr<SyntaxNode>>& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) text += ", ";
        text += SyntaxPrinter::expressionText(list[i].get());
    }
    return text;
}

// Leaves out the node's extra part, which expressionText adds around the result.
std::string bareText(const SyntaxNode& n) {
    switch (n.kind) {
        case SyntaxKind::Operator: {
            const std::string symbol(operatorSymbol(n.code));
            // Parentheses go around each operation, so nesting shows without knowing precedence: a
            // + b * c becomes (a + (b * c)), and a single operand gives (!a).
            if (n.operands.size() == 1)
                return "(" + symbol + SyntaxPrinter::expressionText(n.operands[0].get()) + ")";
            return "(" + SyntaxPrinter::expressionText(n.operands[0].get()) + " " + symbol + " " +
                   SyntaxPrinter::expressionText(n.operands[1].get()) + ")";
        }
        case SyntaxKind::Literal:
            return n.value ? literalText(*n.value) : "?";
        case SyntaxKind::Reference: {
            std::string text;
            // Segments are joined by dots, and a root segment supplies its own, so root, a, b
            // gives ".a.b" while a, b gives "a.b". Indexes follow their segment, as in "a[1].b".
            for (const SyntaxNode* s = n.operands[0].get(); s != nullptr; s = s->next.get()) {
                if (!s->hasText) {
                    text += ".";  // the root
                    continue;
                }
                if (!text.empty() && text.back() != '.') text += ".";
                text += s->text;
                for (const auto& index : s->operands)
                    text += "[" + SyntaxPrinter::expressionText(index.get()) + "]";
            }
            return text;
        }
        case SyntaxKind::Special:
            return n.text;
        case SyntaxKind::BuiltinCall:
        case SyntaxKind::Call:
            return n.text + "(" + joined(n.operands) + ")";
        case SyntaxKind::ArrayLiteral:
            return "[" + joined(n.operands) + "]";
        default:
            return std::string("<") + kindName(n.kind) + ">";
    }
}

}  // namespace

std::string SyntaxPrinter::printDefinitions(const DefinitionTable& table) {
    TreeWriter writer;
    for (const auto& [name, definition] : table) {
        writer.out += "definition '" + name + "'\n";
        writer.node(*definition, 2, nullptr);
    }
    return writer.out;
}

// Goes through list, so the siblings after the node are printed as well.
std::string SyntaxPrinter::printTree(const SyntaxNode& node, int indent) {
    TreeWriter writer;
    writer.list(&node, indent, nullptr);
    return writer.out;
}

std::string SyntaxPrinter::expressionText(const SyntaxNode* expression) {
    if (expression == nullptr) return "<none>";
    std::string text = bareText(*expression);
    if (expression->extra) text = "(" + text + " : " + expressionText(expression->extra.get()) + ")";
    return text;
}

}  // namespace kel::syntaxengine
