/*
 * Builds, shares and copies the nodes of a parse tree. A node holds one kind of content at a time,
 * and switching kinds clears the previous one first. Arrays and tables are copied on write:
 * shareContent marks them, copyContentFrom then hands on the same container, and ownArray or
 * ownTable must be called before changing one so that the change stays with this node. Adding
 * children and members also feeds name bits that run up the parent chain, so a node's name and
 * visibility must be settled before it is added.
 */
#include "syntaxengine/ParseNode.h"

#include "SlotPool.h"

namespace kel::syntaxengine {

namespace {

// Deep copies whose entries point to owner.
std::shared_ptr<PtrArray<ParseNode>> copyArray(const PtrArray<ParseNode>& from, ParseNode* owner) {
    // The container and its control block share one allocation from the slot pool. Null entries
    // are pushed as null, so every position in the copy still matches.
    auto entries = std::allocate_shared<PtrArray<ParseNode>>(SlotAllocator<PtrArray<ParseNode>>());
    std::uint64_t position = 0;
    for (const auto& entry : from) {
        std::unique_ptr<ParseNode> copied = entry ? entry->copy() : nullptr;
        if (copied) {
            copied->index = position;
            copied->parent = owner;
        }
        entries->push(std::move(copied));
        ++position;
    }
    return entries;
}

std::shared_ptr<ValueTable> copyTable(const ValueTable& from, ParseNode* owner) {
    auto table = std::allocate_shared<ValueTable>(SlotAllocator<ValueTable>());
    for (const auto& [key, entry] : from.entries()) {
        ParseNode* copied = table->insert(entry.key, entry.node ? entry.node->copy() : nullptr);
        if (copied) copied->parent = owner;
    }
    return table;
}
}  // namespace
ParseNode::ParseNode(bool lsbFirst) : lsbFirst(lsbFirst) {}

ParseNode::~ParseNode() = default;

void* ParseNode::operator new(std::size_t size) {
    return detail::takeSlot(size);
}

void ParseNode::operator delete(void* pointer, std::size_t size) {
    detail::giveSlot(pointer, size);
}

std::unique_ptr<ParseNode> ParseNode::allocate(bool lsbFirst) {
    return std::make_unique<ParseNode>(lsbFirst);
}

// Leaves name, position, children and members alone. The shared flag goes too, since it speaks
// only of the array or table being released.
void ParseNode::clearContent() {
    m_content = Content::Empty;
    m_scalar.reset();
    m_array.reset();
    m_table.reset();
    m_grid.reset();
    m_sharedContent = false;
}

ScalarValue& ParseNode::setScalar(ScalarValue value) {
    if (m_content == Content::Scalar) {
        // A variable set again keeps its place.
        *m_scalar = std::move(value);
        return *m_scalar;
    }
    clearContent();
    m_content = Content::Scalar;
    return m_scalar.emplace(std::move(value));
}

PtrArray<ParseNode>& ParseNode::makeArray() {
    clearContent();
    m_content = Content::Array;
    m_array = std::allocate_shared<PtrArray<ParseNode>>(SlotAllocator<PtrArray<ParseNode>>());
    return *m_array;
}

// Call only while the content is an array, as m_array is dereferenced unchecked. In the copy that
// replaces a shared array, nested arrays and tables that are themselves marked shared stay shared,
// so each level is split only when it is changed.
PtrArray<ParseNode>& ParseNode::ownArray() {
    if (m_sharedContent) {
        m_array = copyArray(*m_array, this);
        m_sharedContent = false;
    }
    return *m_array;
}

ValueTable& ParseNode::makeTable() {
    clearContent();
    m_content = Content::Table;
    m_table = std::allocate_shared<ValueTable>(SlotAllocator<ValueTable>());
    return *m_table;
}

ValueTable& ParseNode::ownTable() {
    if (m_sharedContent) {
        m_table = copyTable(*m_table, this);
        m_sharedContent = false;
    }
    return *m_table;
}

// Goes through array entries and table nodes, not through children or members. Calling toText
// fills the text caches ahead of sharing, so later calls find the text ready instead of writing to
// a scalar that several nodes hold.
void ParseNode::shareContent() {
    if (m_content == Content::Scalar) {
        m_scalar->toText();
    } else if (m_content == Content::Array) {
        m_sharedContent = true;
        for (const auto& entry : *m_array) {
            if (entry) entry->shareContent();
        }
    } else if (m_content == Content::Table) {
        m_sharedContent = true;
        for (const auto& [key, entry] : m_table->entries()) {
            entry.key.toText();
            if (entry.node) entry.node->shareContent();
        }
    }
}

void ParseNode::makeGrid(Grid grid) {
    clearContent();
    m_content = Content::Grid;
    m_grid = grid;
}

ParseNode* ParseNode::addChild(std::unique_ptr<ParseNode> child) {
    ParseNode* added = child.get();
    m_children.push_back(std::move(child));
    if (added != nullptr && added->m_hasName) noteName(added->m_name, *added);
    return added;
}

ParseNode* ParseNode::addMember(const Name& name, std::unique_ptr<ParseNode> member) {
    ParseNode* added = m_members.insert(name, std::move(member));
    if (added != nullptr) noteName(name, *added);
    return added;
}

// Each name maps to one bit, and different names can share a bit: a clear bit rules a name out, a
// set bit only says it may be there. Nodes that are not public are recorded in m_names alone.
void ParseNode::noteName(const Name& name, const ParseNode& added) {
    const NameBit bit = nameBit(name);
    m_names[bit.word] |= bit.mask;
    if (!added.isPublic) return;
    // What a search finds through the node added, up through every public ancestor: a public
    // node's public names are always also its parent's, so the walk ends where nothing is new.
    NameBits reach = added.m_reachable;
    reach[bit.word] |= bit.mask;
    // For example, a public node added to a public parent inside a non-public grandparent marks
    // both of them; the walk then stops and the great-grandparent stays as it was.
    for (ParseNode* node = this; node != nullptr; node = node->parent) {
        bool changed = false;
        for (std::size_t i = 0; i < reach.size(); ++i) {
            changed |= (node->m_reachable[i] | reach[i]) != node->m_reachable[i];
            node->m_reachable[i] |= reach[i];
        }
        if (!changed || !node->isPublic) break;
    }
}

// Returns the first match in the order the children were added; m_members is not searched.
ParseNode* ParseNode::findChild(std::string_view name) const {
    for (const auto& child : m_children) {
        if (child && child->m_hasName && std::string_view(child->m_name) == name) return child.get();
    }
    return nullptr;
}

ParseNode* ParseNode::findChildKey(const Name& name) const {
    for (const auto& child : m_children) {
        if (child && child->m_hasName && child->m_name == name) return child.get();
    }
    return nullptr;
}

void ParseNode::copyContentFrom(const ParseNode& other) {
    switch (other.m_content) {
        case Content::Empty:
            clearContent();
            break;
        case Content::Scalar:
            // The argument is copied before setScalar clears anything, so the value survives even
            // if clearing destroys the other node.
            setScalar(*other.m_scalar);
            break;
        case Content::Array: {
            // Build aside first: the other node may be one of this node's own entries.
            const bool shared = other.m_sharedContent;
            auto entries = shared ? other.m_array : copyArray(*other.m_array, this);
            clearContent();
            m_content = Content::Array;
            m_array = std::move(entries);
            // Set after clearContent, which resets the flag. Both nodes now carry the mark, and
            // whichever changes the array first makes its own copy.
            m_sharedContent = shared;
            break;
        }
        case Content::Table: {
            const bool shared = other.m_sharedContent;
            auto table = shared ? other.m_table : copyTable(*other.m_table, this);
            clearContent();
            m_content = Content::Table;
            m_table = std::move(table);
            m_sharedContent = shared;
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

// Named children turn into members of the copy, while unnamed ones are left out. The parent of the
// copy itself is left to the caller.
std::unique_ptr<ParseNode> ParseNode::copy() const {
    auto node = allocate(lsbFirst);
    node->m_name = m_name;
    node->m_hasName = m_hasName;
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
        if (!child || !child->m_hasName) continue;
        auto copied = child->copy();
        copied->parent = node.get();
        node->addMember(child->m_name, std::move(copied));
    }
    for (const auto& [memberName, member] : m_members) {
        if (!member) continue;
        auto copied = member->copy();
        copied->parent = node.get();
        node->addMember(memberName, std::move(copied));
    }
    for (const auto& argument : m_arguments) node->m_arguments.push(argument ? argument->copy() : nullptr);
    for (const Expectation& expectation : m_expectations) {
        node->m_expectations.push_back(
            {expectation.op, expectation.operand ? expectation.operand->copy() : nullptr});
    }
    return node;
}

}  // namespace kel::syntaxengine
