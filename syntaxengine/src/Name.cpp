#include "syntaxengine/Name.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace kel::syntaxengine {

namespace {

constexpr unsigned filterBitOf(std::string_view text) {
    // FNV-1a: names are short, and the bit is worked out once for each name.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 29;
    return static_cast<unsigned>(hash & 255u);
}

struct Names {
    std::mutex mutex;
    std::deque<Name::Entry> entries;  // never moved: names point into it
    std::unordered_map<std::string_view, const Name::Entry*> index;

    const Name::Entry* intern(std::string_view text) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (auto it = index.find(text); it != index.end()) return it->second;
        Name::Entry& entry = entries.emplace_back();
        entry.text.assign(text);
        entry.filterBit = filterBitOf(text);
        index.emplace(entry.text, &entry);
        return &entry;
    }
};

Names& names() {
    static Names* all = new Names();  // never destroyed: names live as long as the process
    return *all;
}

}  // namespace

// A name made while other statics start only takes its address.
const Name::Entry Name::kEmpty{std::string(), filterBitOf({})};

Name::Name(std::string_view text) : m_entry(text.empty() ? &kEmpty : names().intern(text)) {}

}  // namespace kel::syntaxengine
