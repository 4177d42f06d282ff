/*
 * Keeps one test ROM per engine version and hands out pointers into it, so a returned set stays
 * valid until static destruction at exit.
 */
#include "SoundSet.h"

#include "TestRom.h"

namespace kel::synth {

namespace {

template <EngineVersion version>
SoundSet soundSetOf() {
    // Each instantiation has its own rom, built on the first request for that version; C++ makes
    // this initialization thread-safe.
    static const TestRom rom(version);
    const bool twoPools = engineVersionInfo(version).design == PoolDesign::TwoPools;
    return {twoPools ? &rom.poolA() : nullptr, &rom.poolB()};
}

}  // namespace

SoundSet builtInSoundSet(EngineVersion version) {
    switch (version) {
        case EngineVersion::V44:
            return soundSetOf<EngineVersion::V44>();
        case EngineVersion::V41:
            return soundSetOf<EngineVersion::V41>();
        case EngineVersion::V40:
            return soundSetOf<EngineVersion::V40>();
        case EngineVersion::V30:
            return soundSetOf<EngineVersion::V30>();
        case EngineVersion::V22:
            break;
    }
    return soundSetOf<EngineVersion::V22>();
}

}  // namespace kel::synth
