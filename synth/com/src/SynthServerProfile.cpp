/*
 * Holds the fixed identity and abilities of the five synthesizer servers in one constant table and
 * looks them up by engine version. Registration takes its CLSID, ProgIDs and library id from here,
 * and a synthesizer object keeps a reference to its entry for as long as it lives. That is sound
 * because the table has static storage and is never changed or moved. The span gives the whole
 * table in its order, which lets the tests run once for each server.
 */
#include "SynthServerProfile.h"

#include <algorithm>
#include <array>

namespace kel::synth::server {

using namespace kel::synth::engine;

namespace {

// The rates, block sizes, voice counts and hybrid flags repeat what the engine's own version
// information says, and must be changed together with it; KelSynthTest compares the two. A block
// lasts samplesPerFrame / samplingRate: 128 / 32000 is 4 ms for V40, and 440 / 44100 is just under
// 10 ms for V44. The CLSIDs, library ids and ProgIDs are written to the registry, so clients find
// a server by these exact values. The V44 entry must stay first, as the lookup falls back to it.
constexpr std::array<SynthServerProfile, 5> kProfiles = {{
    {
        .version = EngineVersion::V44,
        .serverName = "tonalis44",
        .clsid = kClsidOrgel44,
        .progId = "Norvane.kel.Orgel44.1",
        .versionIndependentProgId = "Norvane.kel.Orgel44",
        .description = "Norvane KEL 4.4 Synth",
        .libid = kLibidOrgel44,
        .typeLibraryHelp = "orgel44 1.0 Type Library",
        .banner = "Vorsyn v4.4 2005-02-25",
        .samplingRate = 44100,
        .samplesPerFrame = 440,
        .maximumVoices = 72,
        .hybrid = true,
        .dls = true,
        .masterBalance = true,
        .bendRange = true,
        .drumPrograms = true,
    },
    {
        .version = EngineVersion::V41,
        .serverName = "tonalis41",
        .clsid = kClsidOrgel41,
        .progId = "Norvane.kel.Orgel41.1",
        .versionIndependentProgId = "Norvane.kel.Orgel41",
        .description = "Norvane KEL 4.1 Synth",
        .libid = kLibidOrgel41,
        .typeLibraryHelp = "orgel41 1.0 Type Library",
        .banner = "Vorsyn v4.1 2003-12-05",
        .samplingRate = 44100,
        .samplesPerFrame = 440,
        .maximumVoices = 72,
        .hybrid = true,
        .dls = false,
        .masterBalance = true,
        .bendRange = true,
        .drumPrograms = true,
    },
    {
        .version = EngineVersion::V40,
        .serverName = "tonalis40",
        .clsid = kClsidOrgel40,
        .progId = "Norvane.kel.Orgel40.1",
        .versionIndependentProgId = "Norvane.kel.Orgel40",
        .description = "Norvane KEL 4.0 Synth",
        .libid = kLibidOrgel40,
        .typeLibraryHelp = "orgel40 1.0 Type Library",
        .banner = "Vorsyn v4.0 2003-5-22",
        .samplingRate = 32000,
        .samplesPerFrame = 128,
        .maximumVoices = 72,
        .hybrid = false,
        .dls = false,
        .masterBalance = true,
        .bendRange = true,
        .drumPrograms = true,
    },
    {
        .version = EngineVersion::V30,
        .serverName = "tonalis30",
        .clsid = kClsidOrgel30,
        .progId = "Norvane.kel.Orgel30.1",
        .versionIndependentProgId = "Norvane.kel.Orgel30",
        .description = "Norvane KEL 3.0 Synth",
        .libid = kLibidOrgel30,
        .typeLibraryHelp = "orgel30 1.0 Type Library",
        .banner = "Vorsyn v3.0 2002-10-29",
        .samplingRate = 32000,
        .samplesPerFrame = 128,
        .maximumVoices = 32,
        .hybrid = false,
        .dls = false,
        .masterBalance = false,
        .bendRange = true,
        .drumPrograms = false,
    },
    {
        .version = EngineVersion::V22,
        .serverName = "tonalis22",
        .clsid = kClsidOrgel22,
        .progId = "Norvane.kel.Orgel22.1",
        .versionIndependentProgId = "Norvane.kel.Orgel22",
        .description = "Norvane KEL 2.X Synth",
        .libid = kLibidOrgel22,
        .typeLibraryHelp = "orgel22 1.0 Type Library",
        .banner = "Vorsyn v2.2 2001-06-15",
        .samplingRate = 22050,
        .samplesPerFrame = 128,
        .maximumVoices = 16,
        .hybrid = false,
        .dls = false,
        .masterBalance = false,
        .bendRange = false,
        .drumPrograms = false,
    },
}};

}  // namespace

// Searches the table in order and returns a reference into it, not a copy. A value that matches no
// entry, such as one cast from an unknown number, gets the V44 profile instead of an error, so a
// caller cannot tell a failed lookup from a real V44.
const SynthServerProfile& synthServerProfile(EngineVersion version) {
    const auto* found = std::find_if(kProfiles.begin(), kProfiles.end(),
                                     [&](const SynthServerProfile& p) { return p.version == version; });
    return found != kProfiles.end() ? *found : kProfiles.front();
}

std::span<const SynthServerProfile> synthServerProfiles() {
    return kProfiles;
}

}  // namespace kel::synth::server
