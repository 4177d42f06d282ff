#pragma once
// Lock levels and the check of their order. Each ordered lock has a level; a thread takes
// locks in rising level order (the same level again is allowed: along a chain of filters the
// upstream one's lock is held while the downstream one's is taken). Taking a lock of a lower
// level than one the thread holds, or any ordered lock while it holds a leaf, is an inversion:
// debug and ThreadSanitizer builds (KEL_LOCK_ORDER_CHECK) keep a per-thread list of held locks,
// report an inversion on stderr with both locks and abort. Other builds compile the check away.

#include <cstdint>

namespace kel::base {

enum class LockLevel : std::uint8_t {
    Unordered = 0,  // not checked
    Graph,
    Filter,
    Receive,
    Streaming,
    Leaf,  // guards a few fields; held for no call out
};

const char* lockLevelName(LockLevel level);

namespace lockorder {

#if defined(KEL_LOCK_ORDER_CHECK)
inline constexpr bool kChecked = true;
// Before a blocking acquisition: aborts on an inversion.
void check(const void* lock, LockLevel level);
// After an acquisition (blocking or not) and before a release.
void acquired(const void* lock, LockLevel level);
void released(const void* lock);
#else
inline constexpr bool kChecked = false;
inline void check(const void*, LockLevel) {}
inline void acquired(const void*, LockLevel) {}
inline void released(const void*) {}
#endif

}  // namespace lockorder

}  // namespace kel::base
