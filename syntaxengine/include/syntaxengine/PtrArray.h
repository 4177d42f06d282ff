#pragma once
// A growable array of owned objects; a slot may be empty.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "syntaxengine/SlotAllocator.h"

namespace kel::syntaxengine {

template <class T>
class PtrArray {
public:
    // Indexes from data reach at most this many entries: at() refuses any index at or above it.
    static constexpr std::size_t kMaxGrowIndex = std::size_t{1} << 20;

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

    T* push(std::unique_ptr<T> item) {
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }
    // The slot at index, growing the array with empty slots up to it. Null (no slot) for an
    // index at or beyond kMaxGrowIndex.
    std::unique_ptr<T>* at(std::uint64_t index) {
        if (index >= kMaxGrowIndex) return nullptr;
        if (index >= m_items.size()) m_items.resize(static_cast<std::size_t>(index) + 1);
        return &m_items[static_cast<std::size_t>(index)];
    }
    T* get(std::size_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
    void insert(std::size_t index, std::unique_ptr<T> item) {
        if (index > m_items.size()) index = m_items.size();
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    }
    void clear() { m_items.clear(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::unique_ptr<T>, SlotAllocator<std::unique_ptr<T>>> m_items;
};

}  // namespace kel::syntaxengine
