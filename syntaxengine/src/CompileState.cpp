/*
 * Collects what the parser's rules produce while one syntax text compiles: it chains statements,
 * limits how deep expressions nest, and stores finished definitions in the table. Expressions pass
 * through bound from the inside out, since it works from the depth and mayCall already set on the
 * parts. A body that reads data is stored as an element, any other as a function. Both message
 * methods mark the compilation as failed, with or without callbacks to tell.
 */
#include "CompileState.h"

#include <algorithm>

#include "syntaxengine/CParseEngineCB.h"

namespace kel::syntaxengine {

namespace {

// Declared ahead because it and statementReadsData call each other to reach nested blocks.
bool readsData(const SyntaxNode* list);

bool statementReadsData(const SyntaxNode& statement) {
    switch (statement.kind) {
        case SyntaxKind::ReaderField:
        case SyntaxKind::ElementField:
        case SyntaxKind::Grid:
            return true;
        case SyntaxKind::Conditional:
            // Blocks sit at the odd positions, and last for an else.
            for (std::size_t i = 0; i < statement.operands.size(); ++i) {
                // Operands run condition, block, condition, block, else. With five of them the
                // blocks are 1, 3 and, as the last, 4; with four they are 1 and 3.
                const bool isBlock = i % 2 == 1 || i + 1 == statement.operands.size();
                if (isBlock && readsData(statement.operands[i].get())) return true;
            }
            return false;
        // A Repeat keeps its body in operand 0, a While in operand 1 behind the condition.
        case SyntaxKind::Repeat:
            return readsData(statement.operands[0].get());
        case SyntaxKind::While:
            return readsData(statement.operands[1].get());
        default:
            return false;
    }
}

// Whether any statement of a list, at any depth, is a field or a grid.
bool readsData(const SyntaxNode* list) {
    for (const SyntaxNode* s = list; s != nullptr; s = s->next.get()) {
        if (statementReadsData(*s)) return true;
    }
    return false;
}

// Whether the expression or one below it calls an element; parts not compiled through bound
// (literals and special variables aside) count as calls.
bool callsAnElement(const SyntaxNode& expression) {
    auto calls = [](const SyntaxNode* part) { return part != nullptr && part->mayCall; };
    if (expression.kind == SyntaxKind::Call || calls(expression.extra.get()) ||
        calls(expression.codeExpression.get())) {
        return true;
    }
    for (const auto& operand : expression.operands) {
        if (calls(operand.get()) && expression.kind != SyntaxKind::Reference) return true;
    }
    // Operand 0 of a reference is its list of segments, not an expression. Its own mayCall is
    // therefore passed over above, and the index expressions of each segment are asked instead.
    if (expression.kind == SyntaxKind::Reference) {
        for (const SyntaxNode* s = expression.operands[0].get(); s != nullptr; s = s->next.get()) {
            for (const auto& index : s->operands)
                if (calls(index.get())) return true;
        }
    }
    return false;
}

int depthOf(const SyntaxNode* node) {
    return node != nullptr ? node->depth : 0;
}

}  // namespace

// Appends in constant time: head owns the whole chain through next, and tail only points at its
// last statement. A null statement, as left by a dropped one, is ignored.
void StatementList::append(std::unique_ptr<SyntaxNode> statement) {
    if (!statement) return;
    // Taken before the move below leaves statement null.
    SyntaxNode* added = statement.get();
    if (tail != nullptr) {
        tail->next = std::move(statement);
    } else {
        head = std::move(statement);
    }
    tail = added;
}

CompileState::CompileState(DefinitionTable& table, std::string sourceName, CParseEngineCB* callbacks)
    : m_table(table),
      m_source(std::make_shared<const std::string>(std::move(sourceName))),
      m_callbacks(callbacks) {}

void CompileState::message(int where, const std::string& text) {
    plainMessage(*m_source + "(" + std::to_string(where) + "): " + text);
}

void CompileState::plainMessage(const std::string& text) {
    // Set before the callback check, so a compilation without callbacks fails as well.
    failed = true;
    if (m_callbacks != nullptr) m_callbacks->info(text);
}

std::unique_ptr<SyntaxNode> CompileState::node(SyntaxKind kind, int where) const {
    return std::make_unique<SyntaxNode>(kind, m_source, where);
}

std::unique_ptr<SyntaxNode> CompileState::bound(std::unique_ptr<SyntaxNode> expression) {
    int below = std::max(depthOf(expression->extra.get()), depthOf(expression->codeExpression.get()));
    for (const auto& operand : expression->operands) below = std::max(below, depthOf(operand.get()));
    // Segments do not go through the operand loop's depth in a useful way, so the index
    // expressions inside them are measured one by one.
    if (expression->kind == SyntaxKind::Reference) {
        for (const SyntaxNode* s = expression->operands[0].get(); s != nullptr; s = s->next.get()) {
            for (const auto& index : s->operands) below = std::max(below, depthOf(index.get()));
        }
    }
    // A node lies one deeper than its deepest part: parts of depth 2 and 4 give 5.
    expression->depth = below + 1;
    expression->mayCall = callsAnElement(*expression);
    if (expression->depth <= kMaxExpressionDepth) return expression;
    // A placeholder at the limit: every expression built on it is replaced in turn, silently.
    const bool reported = below > kMaxExpressionDepth;
    // The first node over the limit has parts of exactly kMaxExpressionDepth and is reported. A
    // node built on a placeholder sees kMaxExpressionDepth + 1 and stays quiet, which gives one
    // message per expression.
    if (!reported) message(expression->line, "expression nested too deeply");
    auto placeholder = node(SyntaxKind::Literal, expression->line);
    placeholder->value = ScalarValue::allocate(ScalarValue(0));
    placeholder->value->toText();  // read in place by runs, as every literal
    placeholder->depth = kMaxExpressionDepth + 1;
    // The tree that was too deep is freed here, as nothing else owns it.
    return placeholder;
}

void CompileState::addDefinition(const Token& name, int where, NameList* parameters, StatementList* body) {
    // Takes over both raw pointers at once, so the early returns below free them too.
    std::unique_ptr<NameList> names(parameters);
    std::unique_ptr<StatementList> statements(body);
    if (!statements->head) {
        message(where, "empty element/function: '" + name.text + "'");
        return;
    }
    // The first definition of a name stays in the table; a later one is reported and discarded.
    if (m_table.contains(name.text)) {
        message(where, "multiply defined element/function: '" + name.text + "'");
        return;
    }
    // Has to be worked out before the statements are moved into the definition below.
    const bool element = readsData(statements->head.get());
    auto definition = node(element ? SyntaxKind::Element : SyntaxKind::Function, where);
    definition->text = name.text;
    definition->hasText = true;
    definition->parameters = std::move(names->names);
    definition->operands.push_back(std::move(statements->head));
    m_table.insert(name.text, std::move(definition));
}

void CompileState::addReference(std::unique_ptr<SyntaxNode> reference) {
    // Tells compileSyntax that the text was a reference rather than definitions; with callbacks
    // present it then refuses the text.
    referenceForm = true;
    m_table.insert("", std::move(reference));
}

}  // namespace kel::syntaxengine
