#pragma once
// An ordered map from a name (compared byte for byte) to an owned object. The key is a string
// or an interned Name; with Names, findKey and removeKey compare pointers instead of texts.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntaxengine/Name.h"
#include "syntaxengine/SlotAllocator.h"

namespace kel::syntaxengine {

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
        T* added = m_entries.emplace(it, name, std::move(target))->second.get();
        if constexpr (std::is_same_v<Key, Name>) indexAdded(name, added);
        return added;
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
        if constexpr (std::is_same_v<Key, Name>) rebuildIndex();
        return target;
    }
    // The same as find and remove, for a key of the table's own kind: interned names are
    // compared by pointer, a few by walking them and more through a hash of the names.
    T* findKey(const Key& key) const {
        if constexpr (std::is_same_v<Key, Name>) {
            if (m_index.empty()) {
                for (const Entry& entry : m_entries)
                    if (entry.first == key) return entry.second.get();
                return nullptr;
            }
            const std::size_t mask = m_index.size() - 1;
            for (std::size_t at = hashOf(key) & mask;; at = (at + 1) & mask) {
                const IndexSlot& slot = m_index[at];
                if (slot.id == key.id()) return slot.target;
                if (slot.id == nullptr) return nullptr;
            }
        } else {
            return find(key);
        }
    }
    std::unique_ptr<T> removeKey(const Key& key) { return remove(key); }

    std::size_t size() const { return m_entries.size(); }
    void clear() {
        m_entries.clear();
        m_index.clear();
    }

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    static constexpr std::size_t kLinearSearch = 8;

    // With names as keys and more than kLinearSearch entries, an open-addressed hash from each
    // name's identity to its object, at most half full; the objects never move, so growing the
    // sorted entries leaves it valid. Empty while the table is small.
    struct IndexSlot {
        const void* id = nullptr;
        T* target = nullptr;
    };
    static std::size_t hashOf(const Name& name) {
        // Names are entries of one list; their addresses differ in the middle bits.
        const auto bits = reinterpret_cast<std::uintptr_t>(name.id());
        return static_cast<std::size_t>((bits >> 3) * 0x9E3779B97F4A7C15ull >> 32);
    }
    void indexAdded(const Name& name, T* target) {
        if (m_entries.size() <= kLinearSearch) return;
        if (m_entries.size() * 2 > m_index.size()) {
            rebuildIndex();
            return;
        }
        place(name.id(), hashOf(name), target);
    }
    void rebuildIndex() {
        m_index.clear();
        if (m_entries.size() <= kLinearSearch) return;
        // Half full at most: adts_frame's ~60 members take 128 slots, 2 KB, which still come
        // from the slot pool, not the general heap.
        std::size_t capacity = 32;
        while (capacity < m_entries.size() * 2) capacity *= 2;
        m_index.assign(capacity, IndexSlot{});
        for (const Entry& entry : m_entries) place(entry.first.id(), hashOf(entry.first), entry.second.get());
    }
    void place(const void* id, std::size_t hash, T* target) {
        const std::size_t mask = m_index.size() - 1;
        std::size_t at = hash & mask;
        while (m_index[at].id != nullptr) at = (at + 1) & mask;
        m_index[at] = {id, target};
    }

    // A sorted vector: a parse node holds a handful of members, and one contiguous block is
    // searched and grown far more cheaply than a tree of separately allocated nodes.
    // std::string_view compares as unsigned bytes.
    auto lowerBound(std::string_view name) const {
        return std::lower_bound(
            m_entries.cbegin(), m_entries.cend(), name,
            [](const Entry& entry, std::string_view key) { return std::string_view(entry.first) < key; });
    }

    std::vector<Entry, SlotAllocator<Entry>> m_entries;
    std::vector<IndexSlot, SlotAllocator<IndexSlot>> m_index;
};

}  // namespace kel::syntaxengine
