#pragma once
// The PNG engine: one run at a time per process, decoding non-interlaced PNGs of up to 321 x 321
// pixels into a short text header and one byte per sample rows (see EngineProtocol.h for events).
// Every entry takes the engine's lock; an entry from inside the engine's own callback is refused.

#include <cstddef>
#include <cstdint>

#include "animengines/EngineProtocol.h"

namespace kel::animengines {

// Lends the inflater window (only the first 32768 bytes are used). Returns 0 when taken, 1 when
// the buffer is too small (the engine then has no window and aborts every run).
int pngdec_set_window(std::uint8_t* buffer, std::size_t size);

// Starts a run; a run still busy first receives PNG_KEL_ABORT with its own handle.
void pngdec_decode(EngineHandle handle, EngineCallback callback);

// The same with a window for this run only (the lent window stays as it is): for clients that
// decode on behalf of their own clients and must not leave their buffer to the next run.
void pngdec_decode_window(EngineHandle handle, EngineCallback callback, std::uint8_t* window,
                          std::size_t size);

// The current run ends with PNG_KEL_ABORT at its next continuation.
void pngdec_abort();

// Ends run `runId` at once with PNG_KEL_ABORT when it is still the current run; a superseded or
// finished run is left alone. For clients that drive the engine on behalf of their own clients.
void pngdec_abort_run(std::uint32_t runId);

// The continuation of every request and yield.
void pngdec_run(std::uint32_t runId);

}  // namespace kel::animengines
