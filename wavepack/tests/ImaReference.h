#pragma once
// A plain IMA ADPCM model written out from the IMA recommended practice, kept apart from the coder's
// own code so that the two can be compared.

#include <cstdint>
#include <span>
#include <vector>

struct RefImaState {
    int predictor = 0;
    int index = 0;
};

int refImaDecode(RefImaState& state, int code);
// Returns the code; the state advances as the decoder's does.
int refImaEncode(RefImaState& state, int sample);

// What a decoder reconstructs for each given sample when the samples are coded in blocks of
// samplesPerBlock, each block restarting at its first sample with the step index carried over.
// Also returns the step index at the start of every block.
struct RefImaStream {
    std::vector<std::int16_t> samples;
    std::vector<int> blockStartIndex;
};
RefImaStream refImaStream(std::span<const std::int16_t> input, std::size_t samplesPerBlock);
