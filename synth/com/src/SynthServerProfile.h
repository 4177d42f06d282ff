#pragma once
// What tells the five synthesizer servers apart: names, identities, the engine's
// constants and which calls the version answers.

#include <span>
#include <string_view>

#include "synthcom/KelSynthInterfaces.h"
#include "synthengine/EngineVersion.h"

namespace kel::synth::server {

using namespace kel::synth::com;

struct SynthServerProfile {
    engine::EngineVersion version;
    std::string_view serverName;  // the library
    CLSID clsid;
    std::string_view progId;  // versioned; the version-independent one drops ".1"
    std::string_view versionIndependentProgId;
    std::string_view description;  // of the class and its ProgIDs
    GUID libid;
    std::string_view typeLibraryHelp;
    std::string_view banner;
    ULONG samplingRate;
    UINT samplesPerFrame;
    UINT maximumVoices;
    bool hybrid;         // IKELHybridSynth: polyphony modes over two pools
    bool dls;            // IKELSynthDLS
    bool masterBalance;  // doMasterBalance reaches the engine
    bool bendRange;      // doPitchBendRange reaches the engine
    bool drumPrograms;   // doProgramChange reaches channel 9
};

const SynthServerProfile& synthServerProfile(engine::EngineVersion version);
std::span<const SynthServerProfile> synthServerProfiles();

}  // namespace kel::synth::server
