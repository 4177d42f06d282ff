#pragma once
// An ordered map from a name (compared byte for byte) to an owned object. The key is a string
// or an interned Name; with Names, findKey and removeKey compare pointers instead of texts.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntaxengine/Name.h"
#include "syntaxengine/SlotAllocator.h"

namespace kel::syntax {

template <class T, class Key = std::string>
class SymbolTable {
public:
    using Entry = std::pair<Key, std::unique_ptr<T>>;

    // Null when the name is already present (the new object is then destroyed).
    T* insert(const Key& name, std::unique_ptr<T> target) {
        // Room for a few members at once: growing one by one costs an allocation each time.
        if (m_entries.empty()) m_entries.reserve(4);
        auto it = lowerBound(name);
        if (it != m_entries.end() && std::string_view(it->first) == std::string_view(name)) return nullptr;
        return m_entries.emplace(it, name, std::move(target))->second.get();
    }
    T* find(std::string_view name) const {
        auto it = lowerBound(name);
        return it != m_entries.end() && std::string_view(it->first) == name ? it->second.get() : nullptr;
    }
    bool contains(std::string_view name) const {
        auto it = lowerBound(name);
        return it != m_entries.end() && std::string_view(it->first) == name;
    }
    std::unique_ptr<T> remove(std::string_view name) {
        auto it = lowerBound(name);
        if (it == m_entries.end() || std::string_view(it->first) != name) return nullptr;
        std::unique_ptr<T> target =
            std::move(m_entries[static_cast<std::size_t>(it - m_entries.cbegin())].second);
        m_entries.erase(it);
        return target;
    }
    // The same as find and remove, for a key of the table's own kind: interned names are
    // compared by pointer, a few at a time without the ordered search.
    T* findKey(const Key& key) const {
        if constexpr (std::is_same_v<Key, Name>) {
            if (m_entries.size() <= kLinearSearch) {
                for (const Entry& entry : m_entries)
                    if (entry.first == key) return entry.second.get();
                return nullptr;
            }
            auto it = lowerBound(key);
            return it != m_entries.end() && it->first == key ? it->second.get() : nullptr;
        } else {
            return find(key);
        }
    }
    std::unique_ptr<T> removeKey(const Key& key) { return remove(key); }

    std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    static constexpr std::size_t kLinearSearch = 8;

    // A sorted vector: a parse node holds a handful of members, and one contiguous block is
    // searched and grown far more cheaply than a tree of separately allocated nodes.
    // std::string_view compares as unsigned bytes.
    auto lowerBound(std::string_view name) const {
        return std::lower_bound(
            m_entries.cbegin(), m_entries.cend(), name,
            [](const Entry& entry, std::string_view key) { return std::string_view(entry.first) < key; });
    }

    std::vector<Entry, SlotAllocator<Entry>> m_entries;
};

}  // namespace kel::syntax
