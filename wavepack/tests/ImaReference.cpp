/*
 * Computes IMA ADPCM with plain branches, to give expected values for the coder's tests.
 * refImaEncode picks a code and then runs refImaDecode on the same state, so its predictor is what
 * a decoder would output. refImaStream does this over a whole signal, passing only the step index
 * from one block to the next.
 */
#include "ImaReference.h"

#include <algorithm>

namespace {

const int kSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the code without its sign bit, so eight entries are enough.
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int refImaDecode(RefImaState& state, int code) {
    const int step = kSteps[state.index];
    int difference = 0;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    // Added for every code, so even code 0 moves the predictor once the step is 8 or more.
    difference += step >> 3;
    if (code & 8) difference = -difference;

    state.predictor += difference;
    if (state.predictor > 32767) state.predictor = 32767;
    if (state.predictor < -32768) state.predictor = -32768;
    state.index += kIndexAdjust[code & 7];
    if (state.index < 0) state.index = 0;
    if (state.index > 88) state.index = 88;
    return state.predictor;
}

// At index 0 the step is 7. From predictor 0, sample -5 sets the sign, is below 7, takes 3 and
// then 1, and gives code 11; decoding that moves the predictor to -4.
int refImaEncode(RefImaState& state, int sample) {
    int difference = sample - state.predictor;
    int code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    int tempStep = kSteps[state.index];
    if (difference >= tempStep) {
        code |= 4;
        difference -= tempStep;
    }
    tempStep >>= 1;
    if (difference >= tempStep) {
        code |= 2;
        difference -= tempStep;
    }
    tempStep >>= 1;
    if (difference >= tempStep) code |= 1;
    refImaDecode(state, code);
    return code;
}

RefImaStream refImaStream(std::span<const std::int16_t> input, std::size_t samplesPerBlock) {
    RefImaStream stream;
    int index = 0;
    for (std::size_t start = 0; start < input.size(); start += samplesPerBlock) {
        stream.blockStartIndex.push_back(index);
        RefImaState state{input[start], index};
        // The first sample is stored in the block as it is, without any coding error.
        stream.samples.push_back(input[start]);
        // Only the last block can be short, and no block follows it to carry its index to.
        const std::size_t end = std::min(start + samplesPerBlock, input.size());
        for (std::size_t i = start + 1; i < end; ++i) {
            refImaEncode(state, input[i]);
            stream.samples.push_back(static_cast<std::int16_t>(state.predictor));
        }
        index = state.index;
    }
    return stream;
}
