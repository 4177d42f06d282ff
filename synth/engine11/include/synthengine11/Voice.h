#pragma once
// One voice of the version 1.1 engine: an interpolated 8-bit sample through a resonant filter,
// with a filter envelope and an amplitude envelope. Levels, rates and gains are Q19.

#include <cstdint>

namespace kel::synth::engine11 {

inline constexpr std::uint32_t kVoiceActive = 1u << 20;
inline constexpr std::uint32_t kVoiceAttack = 1u << 19;

// An envelope moves towards its target by rate * (target - level) plus slope each sample.
struct EnvelopeSegment {
    std::int32_t target = 0;
    std::int32_t rate = 0;
    std::int32_t slope = 0;
};

struct Voice {
    std::uint32_t flags = 0;
    const std::int8_t* sample = nullptr;  // the engine's copy, with guard bytes
    std::int32_t loopStart = 0;           // 20.12
    std::int32_t loopEnd = 0;
    std::int32_t position = 0;
    std::int32_t increment = 0;
    std::int32_t filterMode = 0;
    std::int32_t cutoffBase = 0;
    std::int32_t damping = 0;  // negative
    std::int32_t filterDepth = 0;
    std::int32_t filterLevel = 0;
    std::int32_t filterCounter = 0;  // blocks until the next filter segment
    std::int32_t gainLeft = 0;
    std::int32_t gainRight = 0;
    std::int32_t amplitudeLevel = 0;
    std::int32_t amplitudeCounter = 0;
    EnvelopeSegment filterSegment;
    EnvelopeSegment filterNext;
    EnvelopeSegment amplitudeSegment;
    EnvelopeSegment amplitudeNext;
    std::int32_t band = 0;
    std::int32_t low = 0;
    std::int32_t previous = 0;
};

}  // namespace kel::synth::engine11
