// Statements; the field readers are in ParseContextFields.cpp.

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "ParseContext.h"
#include "syntaxengine/SyntaxNames.h"

namespace kel::syntaxengine {

namespace {

// Bounds how deep executeStatements may call itself through conditionals and loops, so that deep
// nesting ends in an error and not in an exhausted stack.
constexpr int kMaxStatementNesting = 2000;

}  // namespace

// Runs a linked list of statements until one fails or returns a code other than 0. A positive code
// is the number of loops still to be left, and -1 comes from a return statement. Conditionals hand
// the code through unchanged, while executeRepeat and executeWhile take one off a positive code
// and pass -1 on.
int ParseContext::executeStatements(const SyntaxNode* first) {
    if (m_nesting >= kMaxStatementNesting) {
        error("statements nested too deeply");
        return 0;
    }
    ++m_nesting;
    int code = 0;
    for (const SyntaxNode* statement = first; statement != nullptr; statement = statement->next.get()) {
        if (failed()) break;
        const std::uint64_t size = m_source.getSize();
        if (size != 0 && m_callbacks != nullptr) {
            const std::uint64_t position = std::min(m_source.getPosition(), size);
            // Position times 100 could overflow 64 bits, hence the 128-bit product. The position
            // is capped at the size, so the result stays within 0 to 100, and the callback is
            // called when the whole percentage has changed.
            const int percent = static_cast<int>(static_cast<unsigned __int128>(position) * 100 / size);
            if (percent != m_lastProgress) {
                m_lastProgress = percent;
                m_callbacks->progress(percent);
            }
        }
        m_statement = statement;
        code = executeStatement(*statement);
        if (code != 0) break;
    }
    --m_nesting;
    return code;
}

int ParseContext::executeStatement(const SyntaxNode& statement) {
    switch (statement.kind) {
        case SyntaxKind::ReaderField:
        case SyntaxKind::ElementField:
            return executeField(statement);
        case SyntaxKind::Conditional: {
            const auto& parts = statement.operands;
            // Operands are condition and body in turn, with an optional else body at the end. With
            // 5 operands the conditions are at 0 and 2 and i ends at 4, the else body; with 4
            // operands i also ends at 4 and nothing is left to run.
            std::size_t i = 0;
            for (; i + 1 < parts.size(); i += 2) {
                const auto condition = evaluateExpression(parts[i].get());
                if (failed() || condition.content() != ParseNode::Content::Scalar) return 0;
                if (condition.scalar()->toBool()) return executeStatements(parts[i + 1].get());
            }
            if (i < parts.size()) return executeStatements(parts[i].get());
            return 0;
        }
        case SyntaxKind::Repeat:
            return executeRepeat(statement);
        case SyntaxKind::While:
            return executeWhile(statement);
        case SyntaxKind::Assign: {
            // Held apart from the tree: finding the target may make nodes in the one read.
            auto value = evaluateExpression(statement.operands[1].get());
            value.own();
            if (failed()) return 0;
            ParseNode* target = resolveReference(*statement.operands[0], true);
            if (target == nullptr) return 0;
            // Asked before the value is moved out, since its content can't be relied on
            // afterwards.
            const bool array = value.content() == ParseNode::Content::Array;
            if (plainPaths()) {
                value.assignTo(*target);
            } else {
                std::move(value).moveTo(*target);
            }
            if (m_callbacks != nullptr) m_callbacks->notify(*target, array ? ArrayAssigned : ScalarAssigned);
            return 0;
        }
        case SyntaxKind::AssignSpecial: {
            if (statement.operands[0]->text != "_lsbfirst") {
                error("special variable does not exist or support changes");
                return 0;
            }
            const auto value = evaluateExpression(statement.operands[1].get());
            if (failed() || !requireScalar(value)) return 0;
            // Affects the reads that follow, in fields as well as in 'next', 'search' and codeword
            // matching.
            m_lsbFirst = value.scalar()->toBool();
            return 0;
        }
        case SyntaxKind::Notify:
            if (m_callbacks != nullptr && !statement.operands.empty()) {
                const auto value = evaluateExpression(statement.operands[0].get());
                if (!failed() && value.content() == ParseNode::Content::Scalar) {
                    m_callbacks->info(value.scalar()->toText());
                }
            }
            return 0;
        case SyntaxKind::Jump: {
            // A bare jump leaves one loop. A count of 2 makes the inner loop return 1 and the
            // outer one 0, so the statements after the outer loop run; a count of 0 has no effect.
            // Negative counts are refused because -1 is the code for a return.
            if (statement.operands.empty()) return 1;
            const auto value = evaluateExpression(statement.operands[0].get());
            if (failed() || !requireScalar(value)) return 0;
            const std::int32_t loops = value.scalar()->toInteger();
            if (loops < 0) {
                error("negative jump count " + std::to_string(loops));
                return 0;
            }
            return loops;
        }
        case SyntaxKind::Return:
            if (!statement.operands.empty()) {
                const auto value = evaluateExpression(statement.operands[0].get());
                if (!failed()) value.assignTo(*m_current);
            }
            return -1;
        case SyntaxKind::Exception: {
            std::string text;
            if (m_callbacks != nullptr && !statement.operands.empty()) {
                const auto value = evaluateExpression(statement.operands[0].get());
                if (value.content() == ParseNode::Content::Scalar) text = value.scalar()->toText();
            }
            m_current->error = true;
            if (m_callbacks != nullptr) m_callbacks->error(text);
            return 0;
        }
        case SyntaxKind::Public:
            publicScope = true;
            return 0;
        case SyntaxKind::Private:
            publicScope = false;
            return 0;
        case SyntaxKind::Grid:
            return executeGrid(statement);
        default:
            error("not a valid statement");
            return 0;
    }
}

// Leaves value untouched on failure, so callers must stop when it returns false. On success value
// lies between 0 and 2^31 - 1, which lets readField multiply it by 16 and executeGrid multiply two
// of them in 64 bits.
bool ParseContext::sizeArgument(const SyntaxNode* expression, std::uint64_t& value, const char* what) {
    const auto node = evaluateExpression(expression);
    if (failed()) return false;
    if (node.content() != ParseNode::Content::Scalar || !node.scalar()->isInteger()) {
        error(std::string("integer expected for ") + what);
        return false;
    }
    const std::int32_t n = node.scalar()->toInteger();
    if (n < 0) {
        error(std::string("negative ") + what + " " + std::to_string(n));
        return false;
    }
    value = static_cast<std::uint64_t>(n);
    return true;
}

// Reads one field into a node: a reader takes its bits through readField, an element type is run
// by invokeElement. Size and expected values are worked out first, the source is read next, and
// attributes are evaluated last. The code is 0 on all paths, so a field can't start a jump;
// failures travel through the error flags.
int ParseContext::executeField(const SyntaxNode& field) {
    ParseNode* node = nullptr;
    std::unique_ptr<ParseNode> temporary;
    if (field.hasText) {
        node = findOrAddSubelement(field.name);
        if (node == nullptr) return 0;
    } else {
        // A field without a name still needs a node to read into. It has the current element as
        // parent but isn't added to it, and it is gone when this method returns.
        temporary = newNode();
        temporary->parent = m_current;
        node = temporary.get();
    }
    const std::uint64_t start = m_source.getPosition();
    std::uint64_t size = 0;
    if (field.extra) {
        const auto sizeNode = evaluateExpression(field.extra.get());
        if (failed()) return 0;
        if (sizeNode.content() == ParseNode::Content::Scalar) {
            const std::int32_t n = sizeNode.scalar()->toInteger();
            if (n < 0) {
                error("negative element size " + std::to_string(n));
                return 0;
            }
            size = static_cast<std::uint64_t>(n);
        }
    }
    const std::uint64_t boundary = getBoundary();
    // A size of 0 stands for none given. A size reaching past the boundary is cut, not refused:
    // start 90, size 20 and boundary 100 leave 10.
    if (boundary != 0 && start + size > boundary) {
        warning("element size out of bounds");
        size = boundary > start ? boundary - start : 0;
    }
    if (field.spec && !field.spec->clauses.empty()) {
        // The first clause decides for the whole field whether expectations are enforced. Their
        // operands are evaluated before the read, and checkPatterns runs after it.
        node->enforced = field.spec->clauses.front()->enforce;
        for (const auto& clause : field.spec->clauses) {
            auto operand =
                evaluateExpression(clause->operands.empty() ? nullptr : clause->operands[0].get()).toNode();
            if (failed()) return 0;
            node->expectations().push_back({clause->code, std::move(operand)});
        }
    }
    node->start = start;
    if (field.kind == SyntaxKind::ReaderField) {
        node->size = size;
        readField(field, *node);
        // A reader's size is the distance it moved, whatever was declared; a failed read puts the
        // position back, which makes it 0.
        const std::uint64_t position = m_source.getPosition();
        node->size = position >= start ? position - start : 0;
        if (!failed()) {
            if (m_callbacks != nullptr) m_callbacks->notify(*node, FieldRead);
            checkPatterns(*node);
        }
        if (node->error) m_current->error = true;
    } else {
        for (const auto& argument : field.spec->arguments) {
            auto value = evaluateExpression(argument.get()).toNode();
            if (failed()) return 0;
            node->arguments().push(std::move(value));
        }
        node->parsed = false;
        node->setElementType(field.spec->type);
        node->size = size;
        // An element of known size may be put off: if the callback returns false, it is stepped
        // over and not run here. Without a declared size it has to run now, because its end isn't
        // known otherwise.
        if (size == 0 || m_callbacks == nullptr || m_callbacks->parseSizedElement(*node)) {
            invokeElement(*node, false);
            // An error inside an element of declared size isn't passed to the parent here; the end
            // is known, so reading can go on behind it.
            if (node->error && size == 0) m_current->error = true;
        }
        // A declared size wins over what the element consumed, so bits it left unread are skipped;
        // otherwise the size found by the parse is used.
        moveTo(start + (size != 0 ? size : node->size));
    }
    if (!node->error && field.spec) {
        const auto& attributes = field.spec->attributes;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            auto value = evaluateExpression(attributes[i].second.get()).toNode();
            if (failed()) break;
            const Name& name = field.spec->attributeNames[i];
            value->setName(name);
            value->parent = node;
            node->addMember(name, std::move(value));
        }
    }
    return 0;
}

void ParseContext::setLoopVariable(const Name& name, std::uint64_t count) {
    ParseNode* variable = findMember(*m_current, name);
    if (variable == nullptr) {
        auto created = newNode();
        created->setName(name);
        created->parent = m_current;
        created->isPublic = publicScope;
        variable = m_current->addMember(name, std::move(created));
    }
    variable->setScalar(ScalarValue::fromRaw(static_cast<std::uint32_t>(count)));
}

// A count of 0 means an open loop, which runs until the position equals the boundary; a positive
// count limits the rounds. The round number lives in a frame on the element. Once the frame is
// pushed, the loop is left through break, not return, so that the frame is popped at the end.
int ParseContext::executeRepeat(const SyntaxNode& loop) {
    const auto countNode = evaluateExpression(loop.codeExpression.get());
    if (failed()) return 0;
    if (countNode.content() != ParseNode::Content::Scalar || !countNode.scalar()->isInteger()) {
        error("integer expected for loop count");
        return 0;
    }
    const std::int32_t n = countNode.scalar()->toInteger();
    if (n < 0) {
        error("negative loop count " + std::to_string(n));
        return 0;
    }
    ParseNode* element = m_current;
    const bool named = loop.codeExpression->hasText;
    const Name& variable = loop.codeExpression->name;
    if (named) setLoopVariable(variable, 0);
    element->loopFrames().push_back(0);
    // An index, not a reference: nested loops push onto the same vector, which may move its
    // storage.
    const std::size_t frame = element->loopFrames().size() - 1;
    int code = 0;
    while (!element->error) {
        const std::uint64_t iteration = element->loopFrames()[frame];
        const std::uint64_t before = m_source.getPosition();
        if (n == 0) {
            if (before == getBoundary()) break;
        } else if (iteration >= static_cast<std::uint64_t>(n)) {
            break;
        }
        if (named) setLoopVariable(variable, iteration);
        code = executeStatements(loop.operands[0].get());
        if (code != 0) break;
        // A round that reads nothing would repeat without end in an open loop, so the loop stops
        // with a warning. Counted loops may have rounds without reads.
        if (n == 0 && !element->error && m_source.getPosition() == before) {
            warning("open loop read no bits in a round; ending it");
            break;
        }
        ++element->loopFrames()[frame];
    }
    if (named) element->members().removeKey(variable);
    element->loopFrames().pop_back();
    // One loop has now been left: 3 becomes 2 for the next loop outside, and 1 becomes 0, so the
    // statements after this loop run.
    if (code > 1) return code - 1;
    if (code == -1) return -1;
    return 0;
}

// Uses frames and codes as executeRepeat does, but tests a condition before each round, so the
// body may not run at all. The frame is pushed before the first test. A condition that isn't
// scalar ends the loop like a false one.
int ParseContext::executeWhile(const SyntaxNode& loop) {
    ParseNode* element = m_current;
    element->loopFrames().push_back(0);
    const std::size_t frame = element->loopFrames().size() - 1;
    int code = 0;
    while (!element->error) {
        const auto condition = evaluateExpression(loop.operands[0].get());
        if (failed() || condition.content() != ParseNode::Content::Scalar) break;
        if (!condition.scalar()->toBool()) break;
        code = executeStatements(loop.operands[1].get());
        if (code != 0) break;
        ++element->loopFrames()[frame];
    }
    element->loopFrames().pop_back();
    if (code > 1) return code - 1;
    if (code == -1) return -1;
    return 0;
}

// Records a grid without reading its entries: the node gets the count and a raw pointer into the
// syntax tree, which must outlive it, and the position moves past all the bits at once. Zero bits
// per entry are refused because the truncation divides by that number.
int ParseContext::executeGrid(const SyntaxNode& grid) {
    ParseNode* node = findOrAddSubelement(grid.name);
    if (node == nullptr) return 0;
    const std::uint64_t start = m_source.getPosition();
    std::uint64_t count = 0;
    std::uint64_t bitsPerEntry = 0;
    if (!sizeArgument(grid.codeExpression.get(), count, "grid entry count")) return 0;
    if (!sizeArgument(grid.extra.get(), bitsPerEntry, "grid entry bits")) return 0;
    if (bitsPerEntry < 1) {
        error("grid entries need at least 1 bit");
        return 0;
    }
    std::uint64_t size = count * bitsPerEntry;  // both below 2^31
    const std::uint64_t boundary = getBoundary();
    if (boundary != 0 && start + size > boundary) {
        // Cut to whole entries: 10 entries of 12 bits from position 0 need 120 bits, but with
        // boundary 100 there is room for 8, so the size becomes 96 and the last 4 bits aren't
        // covered.
        count = boundary > start ? (boundary - start) / bitsPerEntry : 0;
        size = count * bitsPerEntry;
        char text[96];
        std::snprintf(text, sizeof text, "grid size out of bounds - truncating to %" PRIu64 " entries",
                      count);
        warning(text);
    }
    node->makeGrid(
        {static_cast<std::uint32_t>(count), grid.operands.empty() ? nullptr : grid.operands[0].get()});
    node->start = start;
    node->size = size;
    moveTo(start + size);
    return 0;
}

}  // namespace kel::syntaxengine
