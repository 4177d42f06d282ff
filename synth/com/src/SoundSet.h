#pragma once
// The sample ROM that a server's engine plays.

#include "SynthServerProfile.h"
#include "synthengine/SampleRom.h"

namespace kel::synth::server {

struct SoundSet {
    const engine::RomA* poolA = nullptr;  // the two-pool versions only
    const engine::RomB* poolB = nullptr;
};

// Built on first use and kept until the server library is unloaded, which happens only
// when no object is left to play it. Throws std::bad_alloc when memory runs out. A server's
// build (KEL_SYNTH_SERVER_VERSION) links only its own version's ROM and gives nothing for the
// other versions; synthcomsoundsets serves every version.
SoundSet builtInSoundSet(engine::EngineVersion version);

}  // namespace kel::synth::server
