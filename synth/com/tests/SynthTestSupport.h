#pragma once
// What the synthesizer server tests share: the servers by name, and a scoped setting of
// the registry store.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "SynthServerProfile.h"
#include "synthtest/SignalMeasure.h"
#include "testsupport/ScopedEnv.h"

namespace kel::synth {
using namespace kel::synth::engine;
using namespace kel::synth::server;

inline void PrintTo(const SynthServerProfile& profile, std::ostream* out) {
    *out << profile.serverName;
}

}  // namespace kel::synth

namespace kel::synth::test {

inline std::string profileName(const ::testing::TestParamInfo<SynthServerProfile>& info) {
    return std::string(info.param.serverName);
}

inline std::string serverPath(const SynthServerProfile& profile) {
    return std::string(KEL_SYNTH_SERVER_DIR) + "/" + std::string(profile.serverName) + ".so";
}

using testsupport::ScopedEnv;

}  // namespace kel::synth::test
