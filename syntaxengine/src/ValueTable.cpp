#include "syntaxengine/ValueTable.h"

#include "syntaxengine/ParseNode.h"

namespace kel::syntaxengine {

ValueTable::ValueTable() = default;
ValueTable::~ValueTable() = default;
ValueTable::ValueTable(ValueTable&&) noexcept = default;
ValueTable& ValueTable::operator=(ValueTable&&) noexcept = default;

ParseNode* ValueTable::insert(const ScalarValue& key, std::unique_ptr<ParseNode> node) {
    const Key k{key.length(), key.toInteger()};
    auto [it, inserted] = m_entries.try_emplace(k);
    if (!inserted) return nullptr;
    it->second.key = key;
    it->second.node = std::move(node);
    if (key.length() > m_longestKey) m_longestKey = key.length();
    return it->second.node.get();
}

ParseNode* ValueTable::find(const ScalarValue& key) const {
    return find(key.length(), key.toInteger());
}

ParseNode* ValueTable::find(std::uint32_t lengthBits, std::int32_t value) const {
    auto it = m_entries.find(Key{lengthBits, value});
    return it == m_entries.end() ? nullptr : it->second.node.get();
}

}  // namespace kel::syntaxengine
