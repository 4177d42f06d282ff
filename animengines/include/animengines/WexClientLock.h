#pragma once
// The lock the Wex engine's clients in a process share. The engine holds one stream at a time,
// and a client's wex_engine_init drops the stream of another: a client holds this lock around
// every use of the engine (its init, decode, renders and the release of its buffers), so that no
// other client's init comes in between and the engine's events reach it under the same lock.
// Taken before the engine's own lock, never inside the engine's callback; a command lock in the
// suite's lock order: held around calls into the engine, only leaves under it.

#include "base/CriticalSection.h"

namespace kel::animengines {

using WexClientMutex = kel::base::OrderedMutex<kel::base::LockLevel::Command>;

WexClientMutex& wexClientLock();

}  // namespace kel::animengines
