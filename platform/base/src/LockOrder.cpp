/*
 * Names lock levels and, when KEL_LOCK_ORDER_CHECK is defined, aborts the process on an
 * out-of-order lock. check belongs before a lock is taken, so that an inversion is reported rather
 * than deadlocking; acquired and released then keep the thread's own list in step. Unordered locks
 * are never listed.
 */
#include "base/LockOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kel::base {

const char* lockLevelName(LockLevel level) {
    switch (level) {
        case LockLevel::Unordered:
            return "unordered";
        case LockLevel::Player:
            return "player";
        case LockLevel::Graph:
            return "graph";
        case LockLevel::Filter:
            return "filter";
        case LockLevel::Receive:
            return "receive";
        case LockLevel::Streaming:
            return "streaming";
        case LockLevel::Command:
            return "command";
        case LockLevel::Leaf:
            return "leaf";
    }
    return "?";
}

#if defined(KEL_LOCK_ORDER_CHECK)

namespace lockorder {

namespace {

struct Held {
    const void* lock;
    LockLevel level;
    const void* owner;
};

// Locks the thread holds, in acquisition order; a recursive entry appears once per entry.
thread_local std::vector<Held> t_held;

[[noreturn]] void report(const void* lock, LockLevel level, const Held& blocking) {
    std::fprintf(stderr, "lock order inverted: taking %s lock %p while holding %s lock %p\n",
                 lockLevelName(level), lock, lockLevelName(blocking.level), blocking.lock);
    std::fflush(stderr);
    std::abort();
}

// Under a Leaf lock nothing may be taken, and under a Command or Player lock only a Leaf. Player
// may not be taken under any listed lock, and Graph only under Graph. The remaining levels are
// compared only between locks of the same owner, so two owners' locks may nest either way.
bool inverted(const Held& held, LockLevel level, const void* owner) {
    if (held.level == LockLevel::Leaf) return true;
    if (held.level == LockLevel::Command || held.level == LockLevel::Player) return level != LockLevel::Leaf;
    if (level == LockLevel::Player) return true;
    if (level == LockLevel::Graph) return held.level != LockLevel::Graph;
    return held.owner == owner && held.level > level;
}

}  // namespace

void check(const void* lock, LockLevel level, const void* owner) {
    if (level == LockLevel::Unordered) return;
    // Entering a lock again never blocks.
    if (std::any_of(t_held.begin(), t_held.end(), [&](const Held& h) { return h.lock == lock; })) return;
    for (const Held& held : t_held)
        if (inverted(held, level, owner)) report(lock, level, held);
}

void acquired(const void* lock, LockLevel level, const void* owner) {
    if (level == LockLevel::Unordered) return;
    t_held.push_back({lock, level, owner});
}

void released(const void* lock) {
    // Locks may be left in any order: the last entry of this one goes.
    for (auto it = t_held.rbegin(); it != t_held.rend(); ++it) {
        if (it->lock == lock) {
            // A reverse iterator's base() lies one past its element, so stepping on first yields
            // the element itself.
            t_held.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace lockorder

#endif

}  // namespace kel::base
