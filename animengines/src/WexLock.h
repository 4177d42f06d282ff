#pragma once
// The Wex engine's process-wide lock. It is taken before the PNG engine's lock, never after it.

#include <mutex>

namespace kel::animengines {

// Holds the engine's lock for one entry. A thread already inside the engine (its callback running)
// is refused, or, for the engine's own helpers, goes on under the lock it holds.
class WexEntry {
public:
    enum class Nested { Refuse, Allow };
    explicit WexEntry(Nested nested);
    ~WexEntry();
    WexEntry(const WexEntry&) = delete;
    WexEntry& operator=(const WexEntry&) = delete;

    bool refused() const { return m_refused; }
    static bool inside();

private:
    std::unique_lock<std::mutex> m_lock;
    bool m_refused = false;
};

}  // namespace kel::animengines
