/*
 * Serializes entry into the engine with one mutex and a per-thread flag, so a nested entry never
 * relocks and only the outermost clears the flag.
 */
#include "WexLock.h"

namespace kel::animengines {
namespace {

std::mutex g_wexLock;
thread_local bool t_insideWex = false;

}  // namespace

WexEntry::WexEntry(Nested nested) {
    if (t_insideWex) {
        m_refused = nested == Nested::Refuse;
        return;
    }
    m_lock = std::unique_lock<std::mutex>(g_wexLock);
    t_insideWex = true;
}

WexEntry::~WexEntry() {
    if (m_lock.owns_lock()) t_insideWex = false;
}

bool WexEntry::inside() {
    return t_insideWex;
}

}  // namespace kel::animengines
