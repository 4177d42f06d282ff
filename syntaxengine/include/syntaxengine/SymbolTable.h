#pragma once
// An ordered map from a name (compared byte for byte) to an owned object.

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kel::syntax {

template <class T>
class SymbolTable {
public:
    // Null when the name is already present (the new object is then destroyed).
    T* insert(const std::string& name, std::unique_ptr<T> target) {
        auto [it, inserted] = m_entries.try_emplace(name, nullptr);
        if (!inserted) return nullptr;
        it->second = std::move(target);
        return it->second.get();
    }
    T* find(std::string_view name) const {
        auto it = m_entries.find(name);
        return it == m_entries.end() ? nullptr : it->second.get();
    }
    bool contains(std::string_view name) const { return m_entries.find(name) != m_entries.end(); }
    std::unique_ptr<T> remove(std::string_view name) {
        auto it = m_entries.find(name);
        if (it == m_entries.end()) return nullptr;
        std::unique_ptr<T> target = std::move(it->second);
        m_entries.erase(it);
        return target;
    }
    std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    // std::less<> on strings compares as unsigned bytes.
    std::map<std::string, std::unique_ptr<T>, std::less<>> m_entries;
};

}  // namespace kel::syntax
