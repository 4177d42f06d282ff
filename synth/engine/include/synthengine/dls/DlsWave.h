#pragma once
// DLS waves as pool A samples: signed 8-bit data that ends at its loop's end, followed by
// guard samples that repeat the loop's start, so that the interpolator reads across the loop
// seam and never past the data. A wave without a usable loop gets a two-sample silent loop
// after its end and so ends in silence.

#include <cstdint>
#include <optional>
#include <vector>

#include "synthengine/dls/RiffChunk.h"

namespace kel::synth::engine {

struct DlsLoop {
    std::uint32_t start = 0;  // samples
    std::uint32_t length = 0;
};

// The sample parameters of a "wsmp" chunk.
struct DlsSampleParams {
    int unityNote = 60;
    int fineTune = 0;       // cents
    std::int32_t gain = 0;  // centibels * 65536
    std::optional<DlsLoop> loop;
};

enum class DlsChunkCheck : std::uint8_t { Sound, Malformed };

// The parameters of a "wsmp" chunk's data; Malformed when its fields or loops run past it.
DlsChunkCheck readDlsSampleParams(RiffBytes data, DlsSampleParams& params);

struct DlsWaveData {
    std::vector<std::int8_t> samples;  // length samples, then kGuardSamples guard samples
    std::int32_t length = 0;
    std::int32_t loopStart = 0;  // samples
    std::int32_t loopEnd = 0;
    bool truncated = false;  // longer than a sample can play; the rest was dropped
};

// Converts PCM of 8 (unsigned) or 16 (signed, little-endian) bits per sample.
DlsWaveData convertDlsWave(RiffBytes pcm, int bitsPerSample, std::optional<DlsLoop> loop);

// Root rate of a sample recorded at `sampleRate` that sounds its own pitch at `unityNote`
// (limited to 1..128) detuned by `fineTune` cents; saturates instead of wrapping.
std::uint32_t dlsRootRate(int unityNote, int fineTune, std::uint32_t sampleRate);

}  // namespace kel::synth::engine
