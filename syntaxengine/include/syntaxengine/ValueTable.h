#pragma once
// An ordered map from a value key to an owned parse node, ordered by the key's length and then
// by its integer value (codebooks and keyed arrays).

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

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
    std::map<Key, Entry> m_entries;
    std::uint32_t m_longestKey = 0;
};

}  // namespace kel::syntaxengine
