/*
 * Stores parse nodes under a key made of a bit length and a value. m_entries owns the nodes, while
 * m_slots is an open-addressed index of plain pointers into it that insert fills and find probes.
 * With plainPaths() on, find searches the map instead, so both must give the same answers.
 */
#include "syntaxengine/ValueTable.h"

#include "ParseContext.h"
#include "syntaxengine/ParseNode.h"

namespace kel::syntaxengine {

namespace {

// The value goes through uint32 first; a negative one would otherwise be sign-extended over the
// length in the upper half.
std::uint64_t packed(std::uint32_t lengthBits, std::int32_t value) {
    return std::uint64_t{lengthBits} << 32 | static_cast<std::uint32_t>(value);
}

std::size_t slotOf(std::uint64_t key, std::size_t mask) {
    // Fibonacci hashing: codebook keys differ mostly in their low bits.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

ValueTable::ValueTable() = default;
ValueTable::~ValueTable() = default;
ValueTable::ValueTable(ValueTable&&) noexcept = default;
ValueTable& ValueTable::operator=(ValueTable&&) noexcept = default;

// A duplicate key returns null, keeps the earlier node and destroys the new one.
ParseNode* ValueTable::insert(const ScalarValue& key, std::unique_ptr<ParseNode> node) {
    const Key k{key.length(), key.toInteger()};
    auto [it, inserted] = m_entries.try_emplace(k);
    if (!inserted) return nullptr;
    it->second.key = key;
    it->second.node = std::move(node);
    if (key.length() > m_longestKey) m_longestKey = key.length();
    if (key.length() >= 1 && key.length() <= 64) m_lengths |= std::uint64_t{1} << (key.length() - 1);
    // A null node is found as absent either way; it takes no slot.
    if (it->second.node) index(packed(k.first, k.second), it->second.node.get());
    return it->second.node.get();
}

void ValueTable::index(std::uint64_t key, ParseNode* node) {
    // The index stays at most half full, so a probe reaches an empty slot and ends. With 16 slots
    // the ninth node doubles them to 32. Sizes stay powers of two, as the mask requires.
    if ((m_indexed + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        m_indexed = 0;
        for (const Slot& slot : old) {
            if (slot.node != nullptr) index(slot.key, slot.node);
        }
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = slotOf(key, mask);
    while (m_slots[at].node != nullptr) at = (at + 1) & mask;
    m_slots[at] = Slot{key, node};
    ++m_indexed;
}

ParseNode* ValueTable::find(const ScalarValue& key) const {
    return find(key.length(), key.toInteger());
}

ParseNode* ValueTable::find(std::uint32_t lengthBits, std::int32_t value) const {
    if (plainPaths()) {
        auto it = m_entries.find(Key{lengthBits, value});
        return it == m_entries.end() ? nullptr : it->second.node.get();
    }
    if (m_slots.empty()) return nullptr;
    const std::uint64_t key = packed(lengthBits, value);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = slotOf(key, mask);; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.node == nullptr) return nullptr;
        if (slot.key == key) return slot.node;
    }
}

}  // namespace kel::syntaxengine
