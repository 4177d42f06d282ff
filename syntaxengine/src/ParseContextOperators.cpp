// Built-in functions and the order of two values: where values read from the data are
// compared. The operators themselves are in ParseContextExpressions.cpp.

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "ParseContext.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/SyntaxNames.h"

namespace kel::syntaxengine {

namespace {

using arith::bits;
using arith::wrap;

// Converting a double outside the range of int32 is undefined in C++, so NaN becomes 0 and the
// rest is held at the nearest limit before the cast: 3e9 gives 2147483647. Inside the range the
// cast drops the fraction, which the rounding in callBuiltin relies on.
std::int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Yields -1, 0 or 1, or kUnordered when a NaN takes part in a comparison of doubles; without that
// test a NaN would pass for equal. The strings flag wins if both flags are set. The result of
// compare() is reduced to its sign, since the library promises no particular magnitude. Without a
// flag both sides are compared as signed 32-bit integers, so -1 comes before 0.
int ParseContext::orderOf(const ScalarValue& a, const ScalarValue& b, bool strings, bool doubles) {
    if (strings) {
        const int c = a.toText().compare(b.toText());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (doubles) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        if (std::isnan(x) || std::isnan(y)) return kUnordered;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const std::int32_t x = a.toInteger();
    const std::int32_t y = b.toInteger();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Picks the function by the call's code and evaluates arguments from left to right, at the moment
// they are needed. A missing argument or one of the wrong kind reports an error and gives an empty
// node as the value. After an evaluation, failed() has to be asked before the value is used.
Value ParseContext::callBuiltin(const SyntaxNode& call) {
    const auto& args = call.operands;
    // Arguments are held apart from the tree: a later argument may call an element.
    auto argument = [&](std::size_t i) -> std::optional<Value> {
        // A missing argument is nullopt and has to be tested before it is dereferenced; cases that
        // check args.empty() first can skip that test for argument 0.
        if (i >= args.size()) return std::nullopt;
        Value value = evaluateExpression(args[i].get());
        value.detach();
        return value;
    };
    switch (call.code) {
        case BuiltinLen: {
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
        case BuiltinSubstr: {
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
            // Out-of-range values are cut to fit, not rejected: on "abcdef", position 4 and length
            // 10 give "ef", and a negative position starts at 0. The start is settled first
            // because the room left for the length, size - from, depends on it and must not be
            // negative for std::clamp.
            const std::int64_t from = std::clamp<std::int64_t>(position, 0, size);
            const std::int64_t n = std::clamp<std::int64_t>(count, 0, size - from);
            return scalarValue(ScalarValue(
                std::string_view(text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(n))));
        }
        case BuiltinToInt: {  // and fourcc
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
            // The bytes of the text become one bit field, 8 bits per byte, so a four-byte text
            // gives 32 bits. The size check above keeps this product within 32 bits.
            return scalarValue(ScalarValue::bitField(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                     static_cast<std::uint32_t>(text.size() * 8), 0));
        }
        case BuiltinBits: {
            if (args.empty() || args[0]->kind != SyntaxKind::Reference) {
                error("element reference expected");
                return emptyNode();
            }
            // The element itself is looked up, not its value, since the answer comes from the
            // node's size. executeField stores a declared size before the element is read, so the
            // size counts only once parsed is set.
            const ParseNode* node = resolveReference(*args[0], false);
            if (node == nullptr) return emptyNode();
            if (!node->parsed) {
                error("element not yet parsed");
                return emptyNode();
            }
            return scalarValue(ScalarValue::fromRaw(static_cast<std::uint32_t>(node->size)));
        }
        case BuiltinAbs: {
            const auto x = argument(0);
            if (!x) {
                error("expression expected");
                return emptyNode();
            }
            if (failed() || !requireScalar(*x)) return emptyNode();
            const std::int32_t v = x->scalar()->toInteger();
            // Negating in unsigned arithmetic avoids signed overflow: -5 gives 5, while
            // -2147483648 has no positive counterpart and comes back unchanged.
            return scalarValue(ScalarValue(v < 0 ? wrap(0u - bits(v)) : v));
        }
        case BuiltinNext: {
            std::int32_t n = 0;
            if (!integerArgument(call, 0, n, "bit count expected for argument to 'next'")) return emptyNode();
            if (n < 0) {
                error("negative bit count " + std::to_string(n) + " for 'next'");
                return emptyNode();
            }
            return scalarValue(readBits(m_source.getPosition(), static_cast<std::uint64_t>(n), m_lsbFirst));
        }
        case BuiltinSearch:
            return builtinSearch(call);
        case BuiltinInRange: {
            std::int32_t v = 0;
            std::int32_t lo = 0;
            std::int32_t hi = 0;
            if (!integerArgument(call, 0, v, "value to compare expected for first argument to 'in_range'") ||
                !integerArgument(call, 1, lo, "range start expected for second argument to 'in_range'") ||
                !integerArgument(call, 2, hi, "range end expected for third argument to 'in_range'")) {
                return emptyNode();
            }
            // Both ends belong to the range, and the comparison is unsigned. So -1 counts as
            // 4294967295: it lies outside 0 to 10 but inside 5 to -1.
            return scalarValue(ScalarValue(bits(lo) <= bits(v) && bits(v) <= bits(hi) ? 1 : 0));
        }
        case BuiltinCodebook:
            return builtinCodebook(call);
        case BuiltinMin:
        case BuiltinMax:
            return builtinMinMax(call, call.code == BuiltinMax);
        case BuiltinSort: {
            const auto x = argument(0);
            if (!x) {
                error("expected array reference");
                return emptyNode();
            }
            if (failed() || !requireArray(x->content())) return emptyNode();
            // Entries that are empty or not scalar are left out, so the result may be shorter than
            // the argument. The pointers lead into the array held by x, which must live until the
            // copies are made.
            std::vector<const ParseNode*> scalars;
            for (const auto& entry : *x->array()) {
                if (entry && entry->content() == ParseNode::Content::Scalar) scalars.push_back(entry.get());
            }
            // Ordered by integer value; the stable sort keeps entries with equal values in their
            // old order.
            std::stable_sort(scalars.begin(), scalars.end(), [](const ParseNode* l, const ParseNode* r) {
                return l->scalar()->toInteger() < r->scalar()->toInteger();
            });
            auto sorted = newNode();
            PtrArray<ParseNode>& entries = sorted->makeArray();
            for (const ParseNode* entry : scalars) {
                // The new array owns copies, so the argument is left as it was. The index is taken
                // before the push, when size() is still the slot the copy will get.
                auto copied = entry->copy();
                copied->parent = sorted.get();
                copied->index = entries.size();
                entries.push(std::move(copied));
            }
            return Value::of(std::move(sorted));
        }
        case BuiltinFloat:
        case BuiltinInt:
        case BuiltinRound:
        case BuiltinLog:
        case BuiltinCeil:
        case BuiltinFloor: {
            const auto x = argument(0);
            if (!x) {
                error("expression expected");
                return emptyNode();
            }
            if (failed() || !requireScalar(*x)) return emptyNode();
            const double v = x->scalar()->toDouble();
            switch (call.code) {
                case BuiltinFloat:
                    return scalarValue(ScalarValue(v));
                case BuiltinInt:
                    return scalarValue(ScalarValue(x->scalar()->toInteger()));
                case BuiltinRound:
                    // Halves go away from zero, because 0.5 is added on the side of the sign and
                    // saturate() cuts the fraction: 2.5 becomes 3, -2.5 becomes -3, and 2.4
                    // becomes 2.9 and then 2.
                    return scalarValue(ScalarValue(saturate(v > 0 ? v + 0.5 : v - 0.5)));
                case BuiltinLog:
                    return scalarValue(ScalarValue(std::log(v)));
                case BuiltinCeil:
                    return scalarValue(ScalarValue(saturate(std::ceil(v))));
                default:  // floor
                    return scalarValue(ScalarValue(saturate(std::floor(v))));
            }
        }
        case BuiltinPow: {
            const auto a = argument(0);
            if (!a) {
                error("expression expected");
                return emptyNode();
            }
            if (failed() || !requireScalar(*a)) return emptyNode();
            // Evaluated after the base has passed its checks, so a bad base is reported without
            // running the exponent's expression.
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

// Looks for a bit pattern from the current position on, at multiples of the alignment, and leaves
// the position where it was. The result is the absolute bit position of the first match, or the
// boundary if there is none.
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
    // Detached before the next evaluation, which may change the tree the pattern came from.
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
    // A power of two has a single bit set, so clearing the lowest one leaves 0: 8 & 7 is 0, but 6
    // & 5 is 4. The rounding by mask further down works for such steps alone.
    if (step < 1 || (bits(step) & (bits(step) - 1)) != 0) {
        error("alignment " + std::to_string(step) + " in 'search' is not a power of two");
        return emptyNode();
    }
    const std::uint64_t boundary = getBoundary();
    const std::uint64_t mask = static_cast<std::uint64_t>(step) - 1;
    const std::uint64_t position = m_source.getPosition();
    // Rounded up to a multiple of the alignment: with step 8, position 13 gives (13 + 7) & ~7 =
    // 16, and 16 stays 16.
    std::uint64_t candidate = (position + mask) & ~mask;
    const std::int32_t wanted = pattern.scalar()->toInteger();
    const std::uint64_t sourceEnd = m_source.getSize();
    std::uint64_t result = boundary;
    // The whole pattern has to fit before the boundary, and also before the end of the source,
    // which may come earlier. With boundary 64, width 32 and step 8 the last candidate tried is
    // 32.
    while (candidate + static_cast<std::uint64_t>(width) <= boundary) {
        if (candidate + static_cast<std::uint64_t>(width) > sourceEnd) break;
        if (readBits(candidate, static_cast<std::uint64_t>(width), m_lsbFirst).toInteger() == wanted) {
            result = candidate;
            break;
        }
        candidate += static_cast<std::uint64_t>(step);
    }
    // The probing reads may have moved the source, so the old position is put back after a hit as
    // well as after a miss.
    m_source.setPosition(position);
    return scalarValue(ScalarValue::fromRaw(static_cast<std::uint32_t>(result)));
}

// Turns a flat array of key, value, key, value into the table that readField searches for
// codewords. Values are copied into the table and get the new node as parent, so the argument
// array keeps its own entries.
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
    // Pair p takes entries 2p and 2p + 1. The bound keeps the value index inside the array, so 5
    // entries make 2 pairs and a key left over at the end is ignored.
    for (std::size_t pair = 0; pair * 2 + 1 < entries.size(); ++pair) {
        const ParseNode* key = entries.get(pair * 2);
        const ParseNode* value = entries.get(pair * 2 + 1);
        // Codes are built in 32 bits, so longer keys could never match.
        if (key == nullptr || key->content() != ParseNode::Content::Scalar || key->scalar()->length() == 0 ||
            key->scalar()->length() > 32) {
            error("scalar with length expected for codebook entry " + std::to_string(pair) + " key");
            // The loop ends at the first bad key with the error set; the pairs before it stay in
            // the table that is returned.
            break;
        }
        auto copied = value != nullptr ? value->copy() : newNode();
        copied->parent = result.get();
        table.insert(*key->scalar(), std::move(copied));
    }
    return Value::of(std::move(result));
}

// Takes either one array or two values and follows the same rule for both: if a string takes part,
// the longer or shorter text is chosen, otherwise the integer values decide. Length counts, not
// alphabetical order, so the maximum of "zz" and "abc" is "abc". On a tie the earlier value stays.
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
        // One string is enough to make the whole array compare by text length, numbers included
        // through their text, and the result is then a string.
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
    // The first value must stay valid while the second argument is evaluated, which may alter the
    // tree.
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
