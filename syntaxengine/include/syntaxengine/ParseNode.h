#pragma once
// One node of the tree a parse run builds: a scalar, an array, a keyed table or a grid, with
// its children (fields read), members (parameters, variables, attributes) and flags.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "syntaxengine/Name.h"
#include "syntaxengine/PoolStatistics.h"
#include "syntaxengine/PtrArray.h"
#include "syntaxengine/ScalarValue.h"
#include "syntaxengine/SlotAllocator.h"
#include "syntaxengine/SymbolTable.h"
#include "syntaxengine/ValueTable.h"

namespace kel::syntaxengine {

class SyntaxNode;

class ParseNode {
public:
    enum class Content { Empty = 0, Scalar = 1, Array = 2, Table = 3, Grid = 4 };

    struct Grid {
        std::uint32_t count = 0;
        const SyntaxNode* layout = nullptr;  // field statements of the syntax tree, not owned
    };
    struct Expectation {
        int op = 0;
        std::unique_ptr<ParseNode> operand;
    };

    explicit ParseNode(bool lsbFirst = false);
    ~ParseNode();
    ParseNode(const ParseNode&) = delete;
    // Replaces only the content with a deep copy of the other node's.
    ParseNode& operator=(const ParseNode& other);

    // From the engine's slot pool (see SlotPool.cpp), not the general heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size);

    static std::unique_ptr<ParseNode> allocate(bool lsbFirst = false);
    // A deep copy without parent and loop frames; children become members of the copy.
    std::unique_ptr<ParseNode> copy() const;

    Content content() const { return m_content; }
    void clearContent();
    ScalarValue* scalar() const { return m_scalar ? &*m_scalar : nullptr; }
    ScalarValue& setScalar(ScalarValue value);
    const PtrArray<ParseNode>* array() const { return m_array.get(); }
    PtrArray<ParseNode>& makeArray();
    // The array of an Array node to change: a copy of its own first when the array is shared.
    PtrArray<ParseNode>& ownArray();
    const ValueTable* table() const { return m_table.get(); }
    ValueTable& makeTable();
    // The table of a Table node to change: a copy of its own first when the table is shared.
    ValueTable& ownTable();
    // Marks the arrays and tables of this node and of every node in them as shared: a copy then
    // takes them as they are instead of copying them, until it changes them. The nodes must
    // not change after this (constant values shared between parse runs and threads); their
    // values' text is made here, so that reading it later writes nothing.
    void shareContent();
    const Grid* grid() const { return m_grid ? &*m_grid : nullptr; }
    void makeGrid(Grid grid);

    bool hasName() const { return m_hasName; }
    const std::string& name() const { return m_name.text(); }
    const Name& nameKey() const { return m_name; }
    void setName(Name name) {
        m_name = name;
        m_hasName = true;
    }
    const std::string& elementType() const { return m_elementType.text(); }
    const Name& elementTypeKey() const { return m_elementType; }
    void setElementType(Name type) { m_elementType = type; }

    std::uint64_t start = 0;
    std::uint64_t size = 0;
    ParseNode* parent = nullptr;
    std::uint64_t index = 0;
    bool error = false;
    bool isPublic = false;
    bool parsed = true;
    bool lsbFirst = false;
    bool enforced = false;

    using Children = std::vector<std::unique_ptr<ParseNode>, SlotAllocator<std::unique_ptr<ParseNode>>>;
    using LoopFrames = std::vector<std::uint64_t, SlotAllocator<std::uint64_t>>;
    using Expectations = std::vector<Expectation, SlotAllocator<Expectation>>;

    Children& children() { return m_children; }
    const Children& children() const { return m_children; }
    ParseNode* findChild(std::string_view name) const;
    // The same, comparing interned names instead of texts.
    ParseNode* findChildKey(const Name& name) const;
    // Adds a child or member and records its name for mayHoldName; null when a member of that
    // name is already present.
    ParseNode* addChild(std::unique_ptr<ParseNode> child);
    ParseNode* addMember(const Name& name, std::unique_ptr<ParseNode> member);

    // A name as one bit of a node's name filter.
    struct NameBit {
        std::size_t word = 0;
        std::uint64_t mask = 0;
    };
    static NameBit nameBit(const Name& name) {
        return {name.filterBit() >> 6, std::uint64_t{1} << (name.filterBit() & 63u)};
    }
    // False when no member or child of this node was added under the name (through addChild
    // and addMember); true may also mean another name of the same bit.
    bool mayHoldName(NameBit bit) const { return (m_names[bit.word] & bit.mask) != 0; }
    // False when a search for public names through this node (its public members and children,
    // and what its public children reach in turn) cannot find the name; true may also mean
    // another name of the same bit. Private parts of the tree below leave no bits here.
    bool mayReachName(NameBit bit) const { return (m_reachable[bit.word] & bit.mask) != 0; }

    using Members = SymbolTable<ParseNode, Name>;
    Members& members() { return m_members; }
    const Members& members() const { return m_members; }
    PtrArray<ParseNode>& arguments() { return m_arguments; }
    const PtrArray<ParseNode>& arguments() const { return m_arguments; }
    Expectations& expectations() { return m_expectations; }
    const Expectations& expectations() const { return m_expectations; }
    LoopFrames& loopFrames() { return m_loopFrames; }
    const LoopFrames& loopFrames() const { return m_loopFrames; }

private:
    void copyContentFrom(const ParseNode& other);
    // Records a child or member just added under the name: in this node's own names, and when
    // the node added is public, in the public names of this node and of its public ancestors.
    void noteName(const Name& name, const ParseNode& added);

    Content m_content = Content::Empty;
    // Held in the node: most nodes are fields or variables with a scalar, and a value of its
    // own would cost a second slot to take, touch and give back.
    mutable std::optional<ScalarValue> m_scalar;
    std::shared_ptr<PtrArray<ParseNode>> m_array;
    std::shared_ptr<ValueTable> m_table;
    bool m_sharedContent = false;
    std::optional<Grid> m_grid;
    bool m_hasName = false;
    Name m_name;
    Name m_elementType;
    Children m_children;
    Members m_members;
    PtrArray<ParseNode> m_arguments;
    Expectations m_expectations;
    LoopFrames m_loopFrames;
    using NameBits = std::array<std::uint64_t, 4>;
    NameBits m_names{};
    NameBits m_reachable{};
    PoolTicket<true> m_ticket;
};

}  // namespace kel::syntaxengine
