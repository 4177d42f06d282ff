#pragma once
// Lock levels and the check of their order. Each ordered lock has a level and may name its
// owner (a filter). A thread takes a Player lock only while it holds no other ordered lock;
// one owner's locks in rising level order (the same level again is allowed); a Graph lock
// before any lock of a lower rank; only leaves while it holds a Player or a Command lock;
// nothing while it holds a leaf. Locks of different owners below the graph are not ordered
// against each other: a thread delivering downstream takes the next filter's locks while it
// holds its own.
// Debug and ThreadSanitizer builds (KEL_LOCK_ORDER_CHECK) keep a per-thread list of held
// locks, report an inversion on stderr with both locks and abort. Other builds compile the
// check away.

#include <cstdint>

namespace kel::base {

enum class LockLevel : std::uint8_t {
    Unordered = 0,  // not checked
    Player,         // a player's own lock, taken outside the graph's: only leaves under it
    Graph,
    Filter,
    Receive,
    Streaming,
    Command,  // held around a call into a worker or an engine (a worker's access lock while a
              // command waits, the Wex engine's clients' lock): only leaves under it
    Leaf,     // guards a few fields; held for no call out
};

const char* lockLevelName(LockLevel level);

namespace lockorder {

#if defined(KEL_LOCK_ORDER_CHECK)
inline constexpr bool kChecked = true;
// Before a blocking acquisition: aborts on an inversion.
void check(const void* lock, LockLevel level, const void* owner);
// After an acquisition (blocking or not) and before a release.
void acquired(const void* lock, LockLevel level, const void* owner);
void released(const void* lock);
#else
inline constexpr bool kChecked = false;
inline void check(const void*, LockLevel, const void*) {}
inline void acquired(const void*, LockLevel, const void*) {}
inline void released(const void*) {}
#endif

}  // namespace lockorder

}  // namespace kel::base
