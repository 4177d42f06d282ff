#pragma once
// What the synthesizer server tests share: the servers by name, and a scoped setting of
// the registry store.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "SynthServerProfile.h"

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

// Sets an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

inline std::int64_t peak(std::span<const std::int32_t> samples) {
    std::int64_t result = 0;
    for (std::int32_t s : samples) result = std::max<std::int64_t>(result, s < 0 ? -std::int64_t{s} : s);
    return result;
}

// Interleaved stereo: one channel's samples.
inline std::vector<std::int32_t> channelOf(std::span<const std::int32_t> frames, int channel) {
    std::vector<std::int32_t> result;
    for (std::size_t i = static_cast<std::size_t>(channel); i < frames.size(); i += 2)
        result.push_back(frames[i]);
    return result;
}

}  // namespace kel::synth::test
