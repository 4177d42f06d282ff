#pragma once
// The DLS instrument loader of the version 4.4 engine, as a server object uses it.
//
// The server's pool A is a DlsVoicePool over its sound set's pool A ROM (in place of
// createVoicePool); its instance is created over &DlsVoicePool::pool() and destroyed before it.
// loadDlsBank adds the instruments of a DLS Level 1 or 2 bank image to the process's banks 114
// (drums) and 115 (melodic) at their program slots, and every server object sees them;
// unloadDlsBanks empties both banks. A server answers S_OK for Loaded, S_FALSE for
// PartiallyLoaded, E_INVALIDARG for Malformed and E_OUTOFMEMORY for OutOfMemory. Both calls
// take each pool's lock in turn and may run while pools play: the memory of unloaded
// instruments stays until no voice reads it.

#include <cstdint>
#include <span>

#include "synthengine/dls/DlsLibrary.h"
#include "synthengine/dls/DlsLoadResult.h"
#include "synthengine/dls/DlsVoicePool.h"

namespace kel::synth::engine {

// The image is read during the call only.
DlsLoadResult loadDlsBank(std::span<const std::uint8_t> image, DlsLibrary& library = DlsLibrary::shared());
void unloadDlsBanks(DlsLibrary& library = DlsLibrary::shared());

}  // namespace kel::synth::engine
