#include "SoundSet.h"

#include <memory>

#include "synthrom/SoundSetRom.h"

namespace kel::synth::server {

using namespace kel::synth::engine;

namespace {

// A damaged image (it is checked when loaded) gives no ROM, which the engine refuses.
template <EngineVersion version>
SoundSet soundSetOf() {
    static const std::unique_ptr<rom::SoundSetRom> rom = rom::SoundSetRom::create<version>();
    if (!rom) return {};
    return {rom->poolA(), &rom->poolB()};
}

}  // namespace

#ifdef KEL_SYNTH_SERVER_VERSION

// A server plays the one version it is built for and carries only that version's ROM.
SoundSet builtInSoundSet(EngineVersion version) {
    constexpr auto kServerVersion = static_cast<EngineVersion>(KEL_SYNTH_SERVER_VERSION);
    if (version != kServerVersion) return {};
    return soundSetOf<kServerVersion>();
}

#else

SoundSet builtInSoundSet(EngineVersion version) {
    return withEngineVersion(version, [](auto v) { return soundSetOf<decltype(v)::value>(); });
}

#endif

}  // namespace kel::synth::server
