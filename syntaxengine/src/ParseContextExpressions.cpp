// Expressions: literals, references, special variables, element calls and operators; built-in
// functions and the comparison of two values are in ParseContextOperators.cpp.

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ParseContext.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/SyntaxNames.h"

namespace kel::syntaxengine {

namespace {

// An array or codebook built from literals only: its value is the same in every parse run.
bool isConstant(const SyntaxNode& expression) {
    // The length expression has to be constant as well, because evaluating the expression applies
    // that length to its value.
    if (expression.extra && !isConstant(*expression.extra)) return false;
    auto operandsConstant = [&] {
        // A missing operand makes the whole expression non-constant, while an empty list counts as
        // constant, so an array literal without elements can be shared too.
        return std::all_of(expression.operands.begin(), expression.operands.end(),
                           [](const auto& operand) { return operand && isConstant(*operand); });
    };
    switch (expression.kind) {
        case SyntaxKind::Literal:
            return expression.value != nullptr;
        case SyntaxKind::ArrayLiteral:
            return operandsConstant();
        case SyntaxKind::Operator:
            // The in operator is left out because its second operand is resolved as a reference,
            // which depends on the run's tree.
            return expression.code != OpIn && !expression.operands.empty() && operandsConstant();
        case SyntaxKind::BuiltinCall:
            return expression.code == BuiltinCodebook && expression.operands.size() == 1 &&
                   operandsConstant();
        default:
            return false;
    }
}

// Deepest nesting of expression evaluation and statement lists taken together.
constexpr int kMaxNesting = 2000;

using arith::bits;
using arith::wrap;

// Integer quotient and remainder in 32 bits where INT_MIN / -1 wraps and INT_MIN % -1 is 0.
std::int32_t quotient(std::int32_t a, std::int32_t b) {
    // Dividing INT_MIN by -1 overflows in C++, so -1 is handled by an unsigned negation: 0 -
    // 0x80000000 is 0x80000000 again, which is INT_MIN. A zero divisor must be ruled out by the
    // caller, as applyOperator does for both helpers.
    if (b == -1) return wrap(0u - bits(a));
    return a / b;
}
std::int32_t remainder(std::int32_t a, std::int32_t b) {
    // INT_MIN % -1 is undefined in C++ just like the division, and a remainder by -1 is 0 for
    // every dividend. Otherwise the sign follows the dividend: -7 % 3 is -1.
    if (b == -1) return 0;
    return a % b;
}

}  // namespace

// Brings the scalar into m_scalar, whether it was borrowed, read from a node or already there, and
// gives null for arrays and empty values. Clearing the old source keeps a value from having two
// scalars at once, which toNode and assignTo rely on.
ScalarValue* Value::ownScalar() {
    if (m_borrowed != nullptr) {
        m_scalar = *m_borrowed;
        m_borrowed = nullptr;
    }
    if (!m_scalar) {
        if (m_node == nullptr || m_node->scalar() == nullptr) return nullptr;
        // The bit order and the scalar are taken before the node is let go: m_node may point at
        // the node in m_owned, which the reset frees.
        m_lsbFirst = m_node->lsbFirst;
        m_scalar = *m_node->scalar();
        m_node = nullptr;
        m_owned.reset();
    }
    return &*m_scalar;
}

void Value::detach() {
    // Only a scalar in a node that this value does not own needs the copy. A borrowed literal
    // outlives the run, and an owned node cannot be changed by others. Arrays are still read in
    // place afterwards; own() is for those.
    if (!m_scalar && m_owned == nullptr && m_node != nullptr && m_node->scalar() != nullptr) ownScalar();
}

void Value::own() {
    // Scalars are dealt with first, so that they end up in place and cost no node. Only an array
    // or an empty node that belongs to someone else is left to copy below.
    detach();
    if (m_owned == nullptr && m_node != nullptr) {
        m_owned = m_node->copy();
        m_node = m_owned.get();
    }
}

std::unique_ptr<ParseNode> Value::toNode() && {
    // A node made for the result is handed over as it is, and only a node read from elsewhere is
    // copied. The value must not be used afterwards, since m_node still points at the node given
    // away. A value that holds nothing becomes an empty node.
    if (m_owned) return std::move(m_owned);
    if (m_node != nullptr) return m_node->copy();
    auto node = ParseNode::allocate(m_lsbFirst);
    if (m_scalar) node->setScalar(std::move(*m_scalar));
    if (m_borrowed != nullptr) node->setScalar(*m_borrowed);
    return node;
}

void Value::assignTo(ParseNode& target) const {
    if (m_scalar) {
        target.setScalar(*m_scalar);
    } else if (m_borrowed != nullptr) {
        target.setScalar(*m_borrowed);
    } else if (m_node != nullptr) {
        target = *m_node;
    } else {
        // No value at all also counts as content: the target is emptied and does not keep what it
        // had.
        target.clearContent();
    }
}

void Value::moveTo(ParseNode& target) && {
    if (m_scalar) {
        target.setScalar(std::move(*m_scalar));
        // Resetting leaves a value without content, where a moved-from scalar would still be
        // reported as one by content().
        m_scalar.reset();
    } else {
        assignTo(target);
    }
}

bool ParseContext::requireScalar(const Value& value) {
    if (value.content() == ParseNode::Content::Scalar) return true;
    error("expected scalar reference");
    return false;
}

bool ParseContext::requireArray(ParseNode::Content content) {
    if (content == ParseNode::Content::Array) return true;
    error("expected array reference");
    return false;
}

// Evaluates the expression and then, for a scalar result, the optional length expression that goes
// with it. Errors still return a value, often an empty node, so callers have to ask failed()
// before they use the result.
Value ParseContext::evaluateExpression(const SyntaxNode* expression) {
    // The recursion uses the call stack, so the depth is bounded here. The counter is raised
    // around each nested evaluation and lowered right after it; an early return between the two
    // would leave the count too high for the rest of the run.
    if (m_nesting >= kMaxNesting) {
        error("expression nested too deeply");
        return emptyNode();
    }
    ++m_nesting;
    auto result = evaluateNested(expression);
    --m_nesting;
    if (expression != nullptr && expression->extra && result.content() == ParseNode::Content::Scalar &&
        !failed()) {
        // The length expression can call elements that change or free the node just read, so the
        // scalar is copied out before it runs.
        result.detach();
        // The length counts one level more than the expression itself: with m_nesting at 10 on
        // entry, the check for the length sees 11 and its own evaluation runs at 12.
        ++m_nesting;
        const auto length = evaluateExpression(expression->extra.get());
        --m_nesting;
        if (!failed() && length.content() == ParseNode::Content::Scalar) {
            const std::int32_t n = length.scalar()->toInteger();
            if (n < 0) {
                error("negative length " + std::to_string(n));
                return emptyNode();
            }
            // ownScalar copies a borrowed literal first, so the new length stays with this result
            // and does not reach the description's shared value.
            result.ownScalar()->setLength(static_cast<std::uint32_t>(n));
        }
    }
    return result;
}

const ParseNode* ParseContext::constantValue(const SyntaxNode& expression) {
    // Values are built most significant bit first; a description that turns that off evaluates
    // its literals anew.
    if (m_lsbFirst || m_buildingConstant) return nullptr;
    // The outcome is settled once per expression, whichever thread comes first, and the others
    // wait for it. A null result is remembered too, so expressions that are not constant are
    // examined a single time.
    std::call_once(expression.constantOnce, [&] {
        if (!isConstant(expression)) return;
        // Evaluated apart from this run, so that nothing of it reaches the run's callbacks; an
        // expression that fails there is left to every run to evaluate and report.
        MemoryBitSource none(nullptr, 0);
        ParseContext context(none, m_table, nullptr);
        // The separate context needs a current node, because failed() looks for the error flag
        // there. Without one, a failed evaluation would go on as if it had succeeded.
        ParseNode scope;
        context.m_current = &scope;
        context.m_buildingConstant = true;
        auto value = context.evaluateExpression(&expression).toNode();
        if (scope.error) return;
        value->shareContent();
        expression.constantValue = std::move(value);
    });
    return expression.constantValue.get();
}

Value ParseContext::evaluateNested(const SyntaxNode* expression) {
    if (expression == nullptr) {
        error("expression expected");
        return emptyNode();
    }
    switch (expression->kind) {
        case SyntaxKind::Literal:
            // Read in place: the description's values are shared with other runs and threads,
            // and a value that changes takes a copy first.
            return Value::borrowing(*expression->value, m_lsbFirst);
        case SyntaxKind::Reference: {
            const ParseNode* found = resolveReference(*expression, false);
            if (found == nullptr) return emptyNode();
            // The node is read where it stands, so a caller that evaluates anything else before
            // using the value has to detach it first.
            return Value::of(*found);
        }
        case SyntaxKind::Special: {
            const std::string& name = expression->text;
            if (name == "_offset")
                return scalarValue(ScalarValue::fromRaw(static_cast<std::uint32_t>(m_source.getPosition())));
            if (name == "_boundary")
                return scalarValue(ScalarValue::fromRaw(static_cast<std::uint32_t>(getBoundary())));
            if (name == "_lsbfirst") return scalarValue(ScalarValue(m_lsbFirst ? 1 : 0));
            error("special variable does not exist or cannot be referenced");
            return emptyNode();
        }
        case SyntaxKind::Operator: {
            if (expression->code == OpIn) {
                auto left = evaluateExpression(expression->operands[0].get());
                if (failed() || !requireScalar(left)) return emptyNode();
                // The left scalar is held apart from the tree before the array is looked up, as
                // its text is needed until the search ends.
                left.detach();
                const ParseNode* array = resolveReference(*expression->operands[1], false);
                if (array == nullptr || !requireArray(array->content())) return emptyNode();
                const std::string& text = left.scalar()->toText();
                for (const auto& entry : *array->array()) {
                    // Entries are compared by text, so scalars of different types match when they
                    // read the same. Unset entries and nested arrays are passed over, and an empty
                    // array gives 0.
                    if (entry && entry->content() == ParseNode::Content::Scalar &&
                        entry->scalar()->toText() == text) {
                        return scalarValue(ScalarValue(1));
                    }
                }
                return scalarValue(ScalarValue(0));
            }
            auto left = evaluateExpression(expression->operands[0].get());
            if (failed()) return emptyNode();
            if (expression->operands.size() == 1)
                return applyOperator(expression->code, left.scalar(), nullptr, false);
            // The right operand may call elements that change what the left one read.
            if (plainPaths() || expression->operands[1]->mayCall) left.detach();
            // The right operand is evaluated for every binary operator, the logical ones included:
            // with 0 on the left of a logical and, calls on the right still run and their errors
            // still count.
            const auto right = evaluateExpression(expression->operands[1].get());
            if (failed()) return emptyNode();
            return applyOperator(expression->code, left.scalar(), right.scalar(), true);
        }
        case SyntaxKind::ArrayLiteral: {
            if (const ParseNode* constant = constantValue(*expression)) return Value::of(*constant);
            auto array = newNode();
            PtrArray<ParseNode>& entries = array->makeArray();
            for (const auto& element : expression->operands) {
                // toNode gives each entry a node of its own, so an entry taken from a variable
                // does not follow later changes to it.
                auto value = evaluateExpression(element.get()).toNode();
                if (failed()) return emptyNode();
                value->parent = array.get();
                // Taken before the push, so the first entry gets index 0. The parent pointer stays
                // valid when the array is returned, because only its owner changes and the node
                // does not move.
                value->index = entries.size();
                entries.push(std::move(value));
            }
            return Value::of(std::move(array));
        }
        case SyntaxKind::BuiltinCall:
            if (expression->code == BuiltinCodebook) {
                if (const ParseNode* constant = constantValue(*expression)) return Value::of(*constant);
            }
            return callBuiltin(*expression);
        case SyntaxKind::Call:
            return callElement(*expression);
        default:
            error("not a valid expression");
            return emptyNode();
    }
}

// Runs an element as a function and returns its node as the value. The node gets the current node
// as parent but is not added to its children, so the call can look upwards while the tree does not
// gain an element.
Value ParseContext::callElement(const SyntaxNode& call) {
    auto node = newNode();
    node->parent = m_current;
    node->start = m_source.getPosition();
    node->size = 0;
    node->setElementType(call.name);
    for (const auto& argument : call.operands) {
        // Arguments are evaluated while the caller is still the current node, and are passed as
        // separate nodes, so the called element works on its own copies.
        auto value = evaluateExpression(argument.get()).toNode();
        if (failed()) return emptyNode();
        node->arguments().push(std::move(value));
    }
    const std::uint64_t before = m_source.getPosition();
    invokeElement(*node, false);
    // failed() looks only at the current node, so an error inside the call has to be carried over
    // for the enclosing expression to stop.
    if (node->error && m_current != nullptr) m_current->error = true;
    // This only reports the moved position; the source is not set back, and parsing goes on from
    // where the call left it.
    if (m_source.getPosition() != before) warning("function call consumed input bits");
    return Value::of(std::move(node));
}

bool ParseContext::integerArgument(const SyntaxNode& call, std::size_t index, std::int32_t& value,
                                   const std::string& message) {
    if (index >= call.operands.size()) {
        error(message);
        return false;
    }
    const auto node = evaluateExpression(call.operands[index].get());
    // An argument that failed to evaluate gets no second message. The output is written only on
    // success, so callers must test the result before using it.
    if (failed()) return false;
    if (node.content() != ParseNode::Content::Scalar || !node.scalar()->isInteger()) {
        error(message);
        return false;
    }
    value = node.scalar()->toInteger();
    return true;
}

// Applies one operator to scalars that are already evaluated. Strings take precedence over doubles
// for addition, and doubles over integers where an operator has a double form; the remaining
// operators convert both sides to 32-bit integers.
Value ParseContext::applyOperator(int code, const ScalarValue* left, const ScalarValue* right,
                                  bool hasRight) {
    if (left == nullptr) {
        error("expected scalar reference");
        return emptyNode();
    }
    const bool unary = code == OpNegate || code == OpComplement || code == OpNot;
    if (!unary && (!hasRight || right == nullptr)) {
        error(hasRight ? "expected scalar reference" : "expression expected");
        return emptyNode();
    }
    const ScalarValue& a = *left;
    const ScalarValue* b = unary ? nullptr : right;
    const bool strings = b != nullptr && (a.isString() || b->isString());
    const bool doubles = b != nullptr ? (a.isDouble() || b->isDouble()) : a.isDouble();
    auto integer = [&](std::uint32_t v) { return scalarValue(ScalarValue(wrap(v))); };
    auto truth = [&](bool v) { return scalarValue(ScalarValue(v ? 1 : 0)); };
    switch (code) {
        case OpAdd:
            if (strings) {
                ScalarValue text(std::string_view(a.toText()));
                text.appendText(b->toText());
                return scalarValue(std::move(text));
            }
            if (doubles) return scalarValue(ScalarValue(a.toDouble() + b->toDouble()));
            // Added as unsigned numbers, where overflow is defined to wrap: 2147483647 + 1 gives
            // -2147483648. Subtraction, negation and multiplication work the same way.
            return integer(bits(a.toInteger()) + bits(b->toInteger()));
        case OpSubtract:
            if (doubles) return scalarValue(ScalarValue(a.toDouble() - b->toDouble()));
            return integer(bits(a.toInteger()) - bits(b->toInteger()));
        case OpNegate:
            if (doubles) return scalarValue(ScalarValue(-a.toDouble()));
            return integer(0u - bits(a.toInteger()));
        case OpMultiply:
            if (doubles) return scalarValue(ScalarValue(a.toDouble() * b->toDouble()));
            return integer(bits(a.toInteger()) * bits(b->toInteger()));
        case OpDivide:
            if (doubles) {
                // Division by zero is a result and not an error. The result is a string, so an
                // addition that follows joins texts instead of adding numbers.
                if (b->toDouble() == 0.0) return scalarValue(ScalarValue(std::string_view("NaN")));
                return scalarValue(ScalarValue(a.toDouble() / b->toDouble()));
            }
            if (b->toInteger() == 0) return scalarValue(ScalarValue(std::string_view("NaN")));
            return scalarValue(ScalarValue(quotient(a.toInteger(), b->toInteger())));
        case OpRemainder:
            if (b->toInteger() == 0) return scalarValue(ScalarValue(std::string_view("NaN")));
            return scalarValue(ScalarValue(remainder(a.toInteger(), b->toInteger())));
        case OpAnd:
            return integer(bits(a.toInteger()) & bits(b->toInteger()));
        case OpOr:
            return integer(bits(a.toInteger()) | bits(b->toInteger()));
        case OpXor:
            return integer(bits(a.toInteger()) ^ bits(b->toInteger()));
        case OpComplement:
            return integer(~bits(a.toInteger()));
        case OpLogicalAnd:
            return truth(a.toInteger() != 0 && b->toInteger() != 0);
        case OpLogicalOr:
            return truth(a.toInteger() != 0 || b->toInteger() != 0);
        case OpNot:
            return truth(a.toInteger() == 0);
        case OpShiftLeft:
            // The count is taken modulo 32, since shifting by 32 or more is undefined in C++: 33
            // shifts by 1, and -1, as 4294967295, shifts by 31. The left shift is done unsigned,
            // the right shift on the signed value so that -8 >> 1 gives -4.
            return integer(bits(a.toInteger()) << (bits(b->toInteger()) % 32));
        case OpShiftRight:
            return scalarValue(ScalarValue(a.toInteger() >> (bits(b->toInteger()) % 32)));
        case OpLess:
        case OpGreater:
        case OpEqual:
        case OpNotEqual:
        case OpLessEqual:
        case OpGreaterEqual: {
            // Compared where the fuzz build watches comparisons of values read from the data.
            const int order = orderOf(a, *b, strings, doubles);
            // This has to come before the order is tested: kUnordered is 2, which would pass as
            // greater below. With NaN on either side only "not equal" is true.
            if (order == kUnordered) return truth(code == OpNotEqual);
            switch (code) {
                case OpLess:
                    return truth(order < 0);
                case OpGreater:
                    return truth(order > 0);
                case OpEqual:
                    return truth(order == 0);
                case OpNotEqual:
                    return truth(order != 0);
                case OpLessEqual:
                    return truth(order <= 0);
                default:
                    return truth(order >= 0);
            }
        }
        default:
            error("not a valid expression");
            return emptyNode();
    }
}

// Reads bits at any position without disturbing the run, since the source's position is put back
// before the value is built.
ScalarValue ParseContext::readBits(std::uint64_t position, std::uint64_t count, bool lsbFirst) {
    const std::uint64_t saved = m_source.getPosition();
    m_source.setPosition(position);
    // The phase is the place of the first bit within its byte: position 13 with an initial phase
    // of 0 gives 5, and with an initial phase of 3 gives 0.
    const int phase =
        static_cast<int>((position + static_cast<std::uint64_t>(m_source.initialBitPhase())) % 8);
    // Only what the source holds is read; the rest of a longer field reads as 0.
    const std::uint64_t size = m_source.getSize();
    // Testing first keeps the unsigned subtraction from wrapping to a huge count when the position
    // lies past the end.
    const std::uint64_t available = position < size ? size - position : 0;
    const std::uint64_t reading = std::min(count, available);
    // Short reads (every search candidate) stay off the heap.
    std::uint8_t small[16] = {};
    std::vector<std::uint8_t> large;
    std::uint8_t* buffer = small;
    // The extra byte leaves room for a field that starts inside a byte: 10 bits from phase 7 touch
    // 3 bytes, not 2. Up to 120 bits fit the 16 bytes (15 + 1); 121 bits need 17 and go to the
    // heap.
    if ((reading + 7) / 8 + 1 > sizeof small) {
        large.assign(static_cast<std::size_t>((reading + 7) / 8 + 1), 0);
        buffer = large.data();
    }
    const std::uint64_t delivered = m_source.read(buffer, reading);
    m_source.setPosition(saved);
    ScalarValue value = ScalarValue::bitField(buffer, static_cast<std::uint32_t>(delivered),
                                              static_cast<std::uint32_t>(phase), lsbFirst);
    // With 100 bits in the source, 8 bits asked for at position 96 deliver 4, and the value is
    // then lengthened to 8. The cap keeps a larger count from being cut to its low 32 bits.
    if (delivered != count)
        value.setLength(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)));
    return value;
}

}  // namespace kel::syntaxengine
