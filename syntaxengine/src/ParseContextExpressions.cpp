// Expressions: operators, special variables, element calls and built-in functions.

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ParseContext.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/SyntaxNames.h"

namespace kel::syntaxengine {

namespace {

constexpr int kCodebook = 14;

// An array or codebook built from literals only: its value is the same in every parse run.
bool isConstant(const SyntaxNode& expression) {
    if (expression.extra && !isConstant(*expression.extra)) return false;
    auto operandsConstant = [&] {
        return std::all_of(expression.operands.begin(), expression.operands.end(),
                           [](const auto& operand) { return operand && isConstant(*operand); });
    };
    switch (expression.kind) {
        case SyntaxKind::Literal:
            return expression.value != nullptr;
        case SyntaxKind::ArrayLiteral:
            return operandsConstant();
        case SyntaxKind::Operator:
            return expression.code != OpIn && !expression.operands.empty() && operandsConstant();
        case SyntaxKind::BuiltinCall:
            return expression.code == kCodebook && expression.operands.size() == 1 && operandsConstant();
        default:
            return false;
    }
}

// Deepest nesting of expression evaluation and statement lists taken together.
constexpr int kMaxNesting = 2000;

std::int32_t wrap(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}
std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

std::int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// Integer quotient and remainder in 32 bits where INT_MIN / -1 wraps and INT_MIN % -1 is 0.
std::int32_t quotient(std::int32_t a, std::int32_t b) {
    if (b == -1) return wrap(0u - bits(a));
    return a / b;
}
std::int32_t remainder(std::int32_t a, std::int32_t b) {
    if (b == -1) return 0;
    return a % b;
}

}  // namespace

ScalarValue* Value::ownScalar() {
    if (m_borrowed != nullptr) {
        m_scalar = *m_borrowed;
        m_borrowed = nullptr;
    }
    if (!m_scalar) {
        if (m_node == nullptr || m_node->scalar() == nullptr) return nullptr;
        m_lsbFirst = m_node->lsbFirst;
        m_scalar = *m_node->scalar();
        m_node = nullptr;
        m_owned.reset();
    }
    return &*m_scalar;
}

void Value::detach() {
    if (!m_scalar && m_owned == nullptr && m_node != nullptr && m_node->scalar() != nullptr) ownScalar();
}

void Value::own() {
    detach();
    if (m_owned == nullptr && m_node != nullptr) {
        m_owned = m_node->copy();
        m_node = m_owned.get();
    }
}

std::unique_ptr<ParseNode> Value::toNode() && {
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
        target.clearContent();
    }
}

void Value::moveTo(ParseNode& target) && {
    if (m_scalar) {
        target.setScalar(std::move(*m_scalar));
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

Value ParseContext::evaluateExpression(const SyntaxNode* expression) {
    if (m_nesting >= kMaxNesting) {
        error("expression nested too deeply");
        return emptyNode();
    }
    ++m_nesting;
    auto result = evaluateNested(expression);
    --m_nesting;
    if (expression != nullptr && expression->extra && result.content() == ParseNode::Content::Scalar &&
        !failed()) {
        result.detach();
        ++m_nesting;
        const auto length = evaluateExpression(expression->extra.get());
        --m_nesting;
        if (!failed() && length.content() == ParseNode::Content::Scalar) {
            const std::int32_t n = length.scalar()->toInteger();
            if (n < 0) {
                error("negative length " + std::to_string(n));
                return emptyNode();
            }
            result.ownScalar()->setLength(static_cast<std::uint32_t>(n));
        }
    }
    return result;
}

const ParseNode* ParseContext::constantValue(const SyntaxNode& expression) {
    // Values are built most significant bit first; a description that turns that off evaluates
    // its literals anew.
    if (m_lsbFirst || m_buildingConstant) return nullptr;
    std::call_once(expression.constantOnce, [&] {
        if (!isConstant(expression)) return;
        // Evaluated apart from this run, so that nothing of it reaches the run's callbacks; an
        // expression that fails there is left to every run to evaluate and report.
        MemoryBitSource none(nullptr, 0);
        ParseContext context(none, m_table, nullptr);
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
                left.detach();
                const ParseNode* array = resolveReference(*expression->operands[1], false);
                if (array == nullptr || !requireArray(array->content())) return emptyNode();
                const std::string& text = left.scalar()->toText();
                for (const auto& entry : *array->array()) {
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
            const auto right = evaluateExpression(expression->operands[1].get());
            if (failed()) return emptyNode();
            return applyOperator(expression->code, left.scalar(), right.scalar(), true);
        }
        case SyntaxKind::ArrayLiteral: {
            if (const ParseNode* constant = constantValue(*expression)) return Value::of(*constant);
            auto array = newNode();
            PtrArray<ParseNode>& entries = array->makeArray();
            for (const auto& element : expression->operands) {
                auto value = evaluateExpression(element.get()).toNode();
                if (failed()) return emptyNode();
                value->parent = array.get();
                value->index = entries.size();
                entries.push(std::move(value));
            }
            return Value::of(std::move(array));
        }
        case SyntaxKind::BuiltinCall:
            if (expression->code == kCodebook) {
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
            return integer(bits(a.toInteger()) << (bits(b->toInteger()) % 32));
        case OpShiftRight:
            return scalarValue(ScalarValue(a.toInteger() >> (bits(b->toInteger()) % 32)));
        case OpLess:
        case OpGreater:
        case OpEqual:
        case OpNotEqual:
        case OpLessEqual:
        case OpGreaterEqual: {
            int order = 0;
            if (strings) {
                const int c = a.toText().compare(b->toText());
                order = c < 0 ? -1 : (c > 0 ? 1 : 0);
            } else if (doubles) {
                const double x = a.toDouble();
                const double y = b->toDouble();
                order = x < y ? -1 : (x > y ? 1 : 0);
                if (std::isnan(x) || std::isnan(y)) return truth(code == OpNotEqual);
            } else {
                const std::int32_t x = a.toInteger();
                const std::int32_t y = b->toInteger();
                order = x < y ? -1 : (x > y ? 1 : 0);
            }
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

Value ParseContext::callElement(const SyntaxNode& call) {
    auto node = newNode();
    node->parent = m_current;
    node->start = m_source.getPosition();
    node->size = 0;
    node->setElementType(call.name);
    for (const auto& argument : call.operands) {
        auto value = evaluateExpression(argument.get()).toNode();
        if (failed()) return emptyNode();
        node->arguments().push(std::move(value));
    }
    const std::uint64_t before = m_source.getPosition();
    invokeElement(*node, false);
    if (node->error && m_current != nullptr) m_current->error = true;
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
    if (failed()) return false;
    if (node.content() != ParseNode::Content::Scalar || !node.scalar()->isInteger()) {
        error(message);
        return false;
    }
    value = node.scalar()->toInteger();
    return true;
}

ScalarValue ParseContext::readBits(std::uint64_t position, std::uint64_t count, bool lsbFirst) {
    const std::uint64_t saved = m_source.getPosition();
    m_source.setPosition(position);
    const int phase =
        static_cast<int>((position + static_cast<std::uint64_t>(m_source.initialBitPhase())) % 8);
    // Only what the source holds is read; the rest of a longer field reads as 0.
    const std::uint64_t size = m_source.getSize();
    const std::uint64_t available = position < size ? size - position : 0;
    const std::uint64_t reading = std::min(count, available);
    // Short reads (every search candidate) stay off the heap.
    std::uint8_t small[16] = {};
    std::vector<std::uint8_t> large;
    std::uint8_t* buffer = small;
    if ((reading + 7) / 8 + 1 > sizeof small) {
        large.assign(static_cast<std::size_t>((reading + 7) / 8 + 1), 0);
        buffer = large.data();
    }
    const std::uint64_t delivered = m_source.read(buffer, reading);
    m_source.setPosition(saved);
    ScalarValue value = ScalarValue::bitField(buffer, static_cast<std::uint32_t>(delivered),
                                              static_cast<std::uint32_t>(phase), lsbFirst);
    if (delivered != count)
        value.setLength(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)));
    return value;
}

Value ParseContext::callBuiltin(const SyntaxNode& call) {
    const auto& args = call.operands;
    // Arguments are held apart from the tree: a later argument may call an element.
    auto argument = [&](std::size_t i) -> std::optional<Value> {
        if (i >= args.size()) return std::nullopt;
        Value value = evaluateExpression(args[i].get());
        value.detach();
        return value;
    };
    switch (call.code) {
        case 0: {  // len
            if (args.empty()) {
                error("array or value expected");
                return emptyNode();
            }
            const auto x = argument(0);
            if (failed()) return emptyNode();
            if (x->content() == ParseNode::Content::Scalar) {
                const ScalarValue& v = *x->scalar();
                return scalarValue(ScalarValue::fromRaw(v.isDouble() ? 0 : v.length()));
            }
            if (x->content() == ParseNode::Content::Array) {
                return scalarValue(ScalarValue::fromRaw(static_cast<std::uint32_t>(x->array()->size())));
            }
            error("scalar or array expected");
            return emptyNode();
        }
        case 1: {  // substr
            if (args.empty()) {
                error("string expected for first argument to 'substr'");
                return emptyNode();
            }
            const auto s = argument(0);
            if (failed()) return emptyNode();
            if (s->content() != ParseNode::Content::Scalar) {
                error("string expected for first argument to 'substr'");
                return emptyNode();
            }
            std::int32_t position = 0;
            std::int32_t count = 0;
            if (!integerArgument(call, 1, position,
                                 "starting position expected for second argument to 'substr'")) {
                return emptyNode();
            }
            if (!integerArgument(call, 2, count,
                                 "substring length expected for third argument to 'substr'")) {
                return emptyNode();
            }
            const std::string& text = s->scalar()->toText();
            const std::int64_t size = static_cast<std::int64_t>(text.size());
            const std::int64_t from = std::clamp<std::int64_t>(position, 0, size);
            const std::int64_t n = std::clamp<std::int64_t>(count, 0, size - from);
            return scalarValue(ScalarValue(
                std::string_view(text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(n))));
        }
        case 4: {  // to_int, fourcc
            if (args.empty()) {
                error("value expected for first argument to 'to_int' or 'fourcc'");
                return emptyNode();
            }
            const auto x = argument(0);
            if (failed() || !requireScalar(*x)) return emptyNode();
            const std::string text = x->scalar()->toText();
            if (text.size() > UINT32_MAX / 8) {
                error("value expected for first argument to 'to_int' or 'fourcc'");
                return emptyNode();
            }
            return scalarValue(ScalarValue::bitField(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                     static_cast<std::uint32_t>(text.size() * 8), 0));
        }
        case 6: {  // bits
            if (args.empty() || args[0]->kind != SyntaxKind::Reference) {
                error("element reference expected");
                return emptyNode();
            }
            const ParseNode* node = resolveReference(*args[0], false);
            if (node == nullptr) return emptyNode();
            if (!node->parsed) {
                error("element not yet parsed");
                return emptyNode();
            }
            return scalarValue(ScalarValue::fromRaw(static_cast<std::uint32_t>(node->size)));
        }
        case 10: {  // abs
            const auto x = argument(0);
            if (!x) {
                error("expression expected");
                return emptyNode();
            }
            if (failed() || !requireScalar(*x)) return emptyNode();
            const std::int32_t v = x->scalar()->toInteger();
            return scalarValue(ScalarValue(v < 0 ? wrap(0u - bits(v)) : v));
        }
        case 11: {  // next
            std::int32_t n = 0;
            if (!integerArgument(call, 0, n, "bit count expected for argument to 'next'")) return emptyNode();
            if (n < 0) {
                error("negative bit count " + std::to_string(n) + " for 'next'");
                return emptyNode();
            }
            return scalarValue(readBits(m_source.getPosition(), static_cast<std::uint64_t>(n), m_lsbFirst));
        }
        case 12:
            return builtinSearch(call);
        case 13: {  // in_range
            std::int32_t v = 0;
            std::int32_t lo = 0;
            std::int32_t hi = 0;
            if (!integerArgument(call, 0, v, "value to compare expected for first argument to 'in_range'") ||
                !integerArgument(call, 1, lo, "range start expected for second argument to 'in_range'") ||
                !integerArgument(call, 2, hi, "range end expected for third argument to 'in_range'")) {
                return emptyNode();
            }
            return scalarValue(ScalarValue(bits(lo) <= bits(v) && bits(v) <= bits(hi) ? 1 : 0));
        }
        case kCodebook:
            return builtinCodebook(call);
        case 15:
        case 16:
            return builtinMinMax(call, call.code == 16);
        case 17: {  // sort
            const auto x = argument(0);
            if (!x) {
                error("expected array reference");
                return emptyNode();
            }
            if (failed() || !requireArray(x->content())) return emptyNode();
            std::vector<const ParseNode*> scalars;
            for (const auto& entry : *x->array()) {
                if (entry && entry->content() == ParseNode::Content::Scalar) scalars.push_back(entry.get());
            }
            std::stable_sort(scalars.begin(), scalars.end(), [](const ParseNode* l, const ParseNode* r) {
                return l->scalar()->toInteger() < r->scalar()->toInteger();
            });
            auto sorted = newNode();
            PtrArray<ParseNode>& entries = sorted->makeArray();
            for (const ParseNode* entry : scalars) {
                auto copied = entry->copy();
                copied->parent = sorted.get();
                copied->index = entries.size();
                entries.push(std::move(copied));
            }
            return Value::of(std::move(sorted));
        }
        case 18:
        case 19:
        case 20:
        case 21:
        case 23:
        case 24: {  // float, int, round, log, ceil, floor
            const auto x = argument(0);
            if (!x) {
                error("expression expected");
                return emptyNode();
            }
            if (failed() || !requireScalar(*x)) return emptyNode();
            const double v = x->scalar()->toDouble();
            switch (call.code) {
                case 18:
                    return scalarValue(ScalarValue(v));
                case 19:
                    return scalarValue(ScalarValue(x->scalar()->toInteger()));
                case 20:
                    return scalarValue(ScalarValue(saturate(v > 0 ? v + 0.5 : v - 0.5)));
                case 21:
                    return scalarValue(ScalarValue(std::log(v)));
                case 23:
                    return scalarValue(ScalarValue(saturate(std::ceil(v))));
                default:
                    return scalarValue(ScalarValue(saturate(std::floor(v))));
            }
        }
        case 22: {  // pow
            const auto a = argument(0);
            if (!a) {
                error("expression expected");
                return emptyNode();
            }
            if (failed() || !requireScalar(*a)) return emptyNode();
            const auto b = argument(1);
            if (!b) {
                error("expression expected");
                return emptyNode();
            }
            if (failed() || !requireScalar(*b)) return emptyNode();
            return scalarValue(ScalarValue(std::pow(a->scalar()->toDouble(), b->scalar()->toDouble())));
        }
        default:  // to_str, to_uni, upcase, to_ue, to_se, to_cw: not evaluated, no value
            return emptyNode();
    }
}

Value ParseContext::builtinSearch(const SyntaxNode& call) {
    const char* patternMessage = "qualified pattern expected for first argument to 'search'";
    if (call.operands.empty()) {
        error(patternMessage);
        return emptyNode();
    }
    const SyntaxNode& patternExpression = *call.operands[0];
    // The pattern without its suffix, then the suffix, which gives the width.
    auto pattern = evaluateNested(&patternExpression);
    if (failed()) return emptyNode();
    if (pattern.content() != ParseNode::Content::Scalar || !pattern.scalar()->isInteger() ||
        !patternExpression.extra) {
        error(patternMessage);
        return emptyNode();
    }
    pattern.detach();
    auto widthNode = evaluateExpression(patternExpression.extra.get());
    widthNode.detach();
    if (failed()) return emptyNode();
    if (widthNode.content() != ParseNode::Content::Scalar || !widthNode.scalar()->isInteger()) {
        error("bad pattern qualifier in first argument to 'search'");
        return emptyNode();
    }
    std::int32_t step = 0;
    if (!integerArgument(call, 1, step, "alignment value expected for second argument to 'search'")) {
        return emptyNode();
    }
    const std::int32_t width = widthNode.scalar()->toInteger();
    if (width < 1) {
        error("pattern width " + std::to_string(width) + " in 'search' is below 1");
        return emptyNode();
    }
    if (step < 1 || (bits(step) & (bits(step) - 1)) != 0) {
        error("alignment " + std::to_string(step) + " in 'search' is not a power of two");
        return emptyNode();
    }
    const std::uint64_t boundary = getBoundary();
    const std::uint64_t mask = static_cast<std::uint64_t>(step) - 1;
    const std::uint64_t position = m_source.getPosition();
    std::uint64_t candidate = (position + mask) & ~mask;
    const std::int32_t wanted = pattern.scalar()->toInteger();
    const std::uint64_t sourceEnd = m_source.getSize();
    std::uint64_t result = boundary;
    while (candidate + static_cast<std::uint64_t>(width) <= boundary) {
        if (candidate + static_cast<std::uint64_t>(width) > sourceEnd) break;
        if (readBits(candidate, static_cast<std::uint64_t>(width), m_lsbFirst).toInteger() == wanted) {
            result = candidate;
            break;
        }
        candidate += static_cast<std::uint64_t>(step);
    }
    m_source.setPosition(position);
    return scalarValue(ScalarValue::fromRaw(static_cast<std::uint32_t>(result)));
}

Value ParseContext::builtinCodebook(const SyntaxNode& call) {
    if (call.operands.empty()) {
        error("array expected for argument to 'codebook'");
        return emptyNode();
    }
    const auto array = evaluateExpression(call.operands[0].get());
    if (failed()) return emptyNode();
    if (array.content() != ParseNode::Content::Array) {
        error("array expected for argument to 'codebook'");
        return emptyNode();
    }
    auto result = newNode();
    ValueTable& table = result->makeTable();
    const PtrArray<ParseNode>& entries = *array.array();
    for (std::size_t pair = 0; pair * 2 + 1 < entries.size(); ++pair) {
        const ParseNode* key = entries.get(pair * 2);
        const ParseNode* value = entries.get(pair * 2 + 1);
        // Codes are built in 32 bits, so longer keys could never match.
        if (key == nullptr || key->content() != ParseNode::Content::Scalar || key->scalar()->length() == 0 ||
            key->scalar()->length() > 32) {
            error("scalar with length expected for codebook entry " + std::to_string(pair) + " key");
            break;
        }
        auto copied = value != nullptr ? value->copy() : newNode();
        copied->parent = result.get();
        table.insert(*key->scalar(), std::move(copied));
    }
    return Value::of(std::move(result));
}

Value ParseContext::builtinMinMax(const SyntaxNode& call, bool isMax) {
    if (call.operands.empty()) {
        error("expected array or scalar");
        return emptyNode();
    }
    auto first = evaluateExpression(call.operands[0].get());
    if (failed()) return emptyNode();
    if (first.content() == ParseNode::Content::Array) {
        std::vector<const ScalarValue*> values;
        for (const auto& entry : *first.array()) {
            if (entry && entry->content() == ParseNode::Content::Scalar) values.push_back(entry->scalar());
        }
        if (values.empty()) {
            error("no values in array");
            return emptyNode();
        }
        const bool anyString =
            std::any_of(values.begin(), values.end(), [](const ScalarValue* v) { return v->isString(); });
        const ScalarValue* best = values[0];
        for (const ScalarValue* v : values) {
            const bool better =
                anyString ? (isMax ? v->toText().size() > best->toText().size()
                                   : v->toText().size() < best->toText().size())
                          : (isMax ? v->toInteger() > best->toInteger() : v->toInteger() < best->toInteger());
            if (better) best = v;
        }
        if (anyString) return scalarValue(ScalarValue(std::string_view(best->toText())));
        return scalarValue(*best);
    }
    if (first.content() != ParseNode::Content::Scalar) {
        error("expected array or scalar");
        return emptyNode();
    }
    if (call.operands.size() < 2) {
        error("expected array or scalar");
        return emptyNode();
    }
    first.detach();
    const auto second = evaluateExpression(call.operands[1].get());
    if (failed() || !requireScalar(second)) return emptyNode();
    const ScalarValue& a = *first.scalar();
    const ScalarValue& b = *second.scalar();
    bool takeSecond = false;
    if (a.isString() || b.isString()) {
        takeSecond = isMax ? b.toText().size() > a.toText().size() : b.toText().size() < a.toText().size();
    } else {
        takeSecond = isMax ? b.toInteger() > a.toInteger() : b.toInteger() < a.toInteger();
    }
    return scalarValue(takeSecond ? b : a);
}

}  // namespace kel::syntaxengine
