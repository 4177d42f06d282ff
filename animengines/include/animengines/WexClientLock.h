#pragma once
// The lock the Wex engine's clients in a process share. The engine holds one stream at a time,
// and a client's wex_engine_init drops the stream of another: a client holds this lock around
// every use of the engine (its init, decode, renders and the release of its buffers), so that no
// other client's init comes in between and the engine's events reach it under the same lock.
// Taken before the engine's own lock, never inside the engine's callback.

#include <mutex>

namespace kel::animengines {

std::mutex& wexClientLock();

}  // namespace kel::animengines
