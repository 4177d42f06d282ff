#pragma once
// An ordered map from a value key to an owned parse node, ordered by the key's length and then
// by its integer value (codebooks and keyed arrays). Lookups go through a flat hash of the keys
// kept beside the map; on the plain paths (see setPlainPaths) they search the map.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "syntaxengine/ScalarValue.h"

namespace kel::syntaxengine {

class ParseNode;

class ValueTable {
public:
    ValueTable();
    ~ValueTable();
    ValueTable(ValueTable&&) noexcept;
    ValueTable& operator=(ValueTable&&) noexcept;

    // Null when a key of the same length and value is present (the new node is destroyed).
    ParseNode* insert(const ScalarValue& key, std::unique_ptr<ParseNode> node);
    ParseNode* find(const ScalarValue& key) const;
    // The same for a key of lengthBits bits whose integer value is value.
    ParseNode* find(std::uint32_t lengthBits, std::int32_t value) const;
    // False when no key of lengthBits bits is present (true for every length past 64).
    bool mayHoldLength(std::uint32_t lengthBits) const {
        return lengthBits == 0 || lengthBits > 64 || (m_lengths >> (lengthBits - 1) & 1u) != 0;
    }
    std::size_t size() const { return m_entries.size(); }
    // The longest key inserted, in bits.
    std::uint32_t longestKey() const { return m_longestKey; }

    struct Entry {
        ScalarValue key;
        std::unique_ptr<ParseNode> node;
    };
    using Key = std::pair<std::uint32_t, std::int32_t>;
    const std::map<Key, Entry>& entries() const { return m_entries; }

private:
    struct Slot {
        std::uint64_t key = 0;
        ParseNode* node = nullptr;  // null: an empty slot
    };
    void index(std::uint64_t key, ParseNode* node);

    std::map<Key, Entry> m_entries;
    // Open addressing with linear probing; a power of two in size, at most half full.
    std::vector<Slot> m_slots;
    std::size_t m_indexed = 0;
    std::uint64_t m_lengths = 0;  // bit n - 1 set: a key of n bits is present
    std::uint32_t m_longestKey = 0;
};

}  // namespace kel::syntaxengine
