#include "syntaxengine/ParseNode.h"

namespace kel::syntax {

namespace {
const std::string kNoName;
}

ParseNode::ParseNode(bool lsbFirst) : lsbFirst(lsbFirst) {}

ParseNode::~ParseNode() = default;

std::unique_ptr<ParseNode> ParseNode::allocate(bool lsbFirst) {
    return std::make_unique<ParseNode>(lsbFirst);
}

const std::string& ParseNode::name() const {
    return m_name ? *m_name : kNoName;
}

void ParseNode::clearContent() {
    m_content = Content::Empty;
    m_scalar.reset();
    m_array.reset();
    m_table.reset();
    m_grid.reset();
}

ScalarValue& ParseNode::setScalar(ScalarValue value) {
    clearContent();
    m_content = Content::Scalar;
    m_scalar = ScalarValue::allocate(std::move(value));
    return *m_scalar;
}

PtrArray<ParseNode>& ParseNode::makeArray() {
    clearContent();
    m_content = Content::Array;
    m_array = std::make_unique<PtrArray<ParseNode>>();
    return *m_array;
}

ValueTable& ParseNode::makeTable() {
    clearContent();
    m_content = Content::Table;
    m_table = std::make_unique<ValueTable>();
    return *m_table;
}

void ParseNode::makeGrid(Grid grid) {
    clearContent();
    m_content = Content::Grid;
    m_grid = grid;
}

ParseNode* ParseNode::findChild(std::string_view name) const {
    for (const auto& child : m_children) {
        if (child && child->m_name && *child->m_name == name) return child.get();
    }
    return nullptr;
}

void ParseNode::copyContentFrom(const ParseNode& other) {
    switch (other.m_content) {
        case Content::Empty:
            clearContent();
            break;
        case Content::Scalar:
            setScalar(*other.m_scalar);
            break;
        case Content::Array: {
            // Build aside first: the other node may be one of this node's own entries.
            auto entries = std::make_unique<PtrArray<ParseNode>>();
            std::uint64_t position = 0;
            for (const auto& entry : *other.m_array) {
                std::unique_ptr<ParseNode> copied = entry ? entry->copy() : nullptr;
                if (copied) copied->index = position;
                entries->push(std::move(copied));
                ++position;
            }
            clearContent();
            m_content = Content::Array;
            m_array = std::move(entries);
            for (const auto& entry : *m_array) {
                if (entry) entry->parent = this;
            }
            break;
        }
        case Content::Table: {
            auto table = std::make_unique<ValueTable>();
            for (const auto& [key, entry] : other.m_table->entries()) {
                ParseNode* copied = table->insert(entry.key, entry.node ? entry.node->copy() : nullptr);
                if (copied) copied->parent = nullptr;
            }
            clearContent();
            m_content = Content::Table;
            m_table = std::move(table);
            for (const auto& [key, entry] : m_table->entries()) {
                if (entry.node) entry.node->parent = this;
            }
            break;
        }
        case Content::Grid:
            makeGrid(*other.m_grid);
            break;
    }
}

ParseNode& ParseNode::operator=(const ParseNode& other) {
    if (this != &other) copyContentFrom(other);
    return *this;
}

std::unique_ptr<ParseNode> ParseNode::copy() const {
    auto node = allocate(lsbFirst);
    node->m_name = m_name;
    node->m_elementType = m_elementType;
    node->start = start;
    node->size = size;
    node->index = index;
    node->error = error;
    node->isPublic = isPublic;
    node->parsed = parsed;
    node->enforced = enforced;
    node->copyContentFrom(*this);
    for (const auto& child : m_children) {
        if (!child || !child->m_name) continue;
        auto copied = child->copy();
        copied->parent = node.get();
        node->m_members.insert(*child->m_name, std::move(copied));
    }
    for (const auto& [memberName, member] : m_members) {
        if (!member) continue;
        auto copied = member->copy();
        copied->parent = node.get();
        node->m_members.insert(memberName, std::move(copied));
    }
    for (const auto& argument : m_arguments) node->m_arguments.push(argument ? argument->copy() : nullptr);
    for (const Expectation& expectation : m_expectations) {
        node->m_expectations.push_back(
            {expectation.op, expectation.operand ? expectation.operand->copy() : nullptr});
    }
    return node;
}

}  // namespace kel::syntax
