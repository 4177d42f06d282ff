/*
 * Codes 16-bit samples as 4-bit IMA ADPCM and back, in blocks that open with a four-byte header:
 * the first sample in little-endian order, the step index and a zero byte. encodeOne and decodeOne
 * work on the same ImaState and must move its predictor and step index alike, since the encoder
 * measures each difference from what the decoder will have rebuilt. The block functions take a
 * fresh predictor from each block's first sample. The step index runs on from block to block when
 * encoding, through the caller's variable, and comes from the header when decoding.
 */
#include "wavepack/ImaAdpcm.h"

#include <algorithm>
#include <array>

namespace kel::wavepack {

namespace {

constexpr std::array<int, kImaMaxStepIndex + 1> kStepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Bit 3 of a code is the sign and has no say in the step, so the second half repeats the first:
// codes 7 and 15 both raise the index by 8.
constexpr std::array<int, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The clamp keeps the index inside kStepTable: from 86, code 7 would lead to 94 and gives 88
// instead.
inline int nextStepIndex(int stepIndex, unsigned code) {
    return std::clamp(stepIndex + kIndexTable[code & 15], 0, kImaMaxStepIndex);
}

inline int clampSample(int value) {
    return std::clamp(value, -32768, 32767);
}

// Masks instead of conditions: on noisy input the comparisons are unpredictable, and compilers keep
// the conditional subtractions as branches.
inline unsigned encodeOne(ImaState& state, int sample) {
    const int step = kStepTable[state.stepIndex];
    const int signedDiff = sample - state.predictor;
    // All ones for a negative difference, otherwise zero; (x ^ mask) - mask then negates x or
    // leaves it as it is.
    const int signMask = signedDiff >> 31;
    int diff = (signedDiff ^ signMask) - signMask;
    // delta adds up the same truncated parts as decodeOne. With step 16 and diff 21 it starts at
    // 2, takes 16 (5 left), skips 8, takes 4 and ends at 22 with code 5.
    int delta = step >> 3;

    const int mask2 = -static_cast<int>(diff >= step);
    diff -= step & mask2;
    delta += step & mask2;
    const int mask1 = -static_cast<int>(diff >= (step >> 1));
    diff -= (step >> 1) & mask1;
    delta += (step >> 1) & mask1;
    const int mask0 = -static_cast<int>(diff >= (step >> 2));
    delta += (step >> 2) & mask0;

    const unsigned code = (static_cast<unsigned>(signMask) & 8) | (static_cast<unsigned>(mask2) & 4) |
                          (static_cast<unsigned>(mask1) & 2) | (static_cast<unsigned>(mask0) & 1);
    state.predictor = clampSample(state.predictor + ((delta ^ signMask) - signMask));
    state.stepIndex = nextStepIndex(state.stepIndex, code);
    return code;
}

inline int decodeOne(ImaState& state, unsigned code) {
    const int step = kStepTable[state.stepIndex];
    int delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;
    state.predictor = clampSample((code & 8) ? state.predictor - delta : state.predictor + delta);
    state.stepIndex = nextStepIndex(state.stepIndex, code);
    return state.predictor;
}

}  // namespace

std::uint8_t imaEncodeSample(ImaState& state, int sample) {
    return static_cast<std::uint8_t>(encodeOne(state, sample));
}

std::int16_t imaDecodeSample(ImaState& state, std::uint8_t code) {
    return static_cast<std::int16_t>(decodeOne(state, code));
}

// samples must hold at least one sample and block at least the header; stepIndex is read for the
// header and left at the value for the next block.
void imaEncodeBlock(std::span<const std::int16_t> samples, std::span<std::uint8_t> block, int& stepIndex) {
    const std::size_t present = samples.size();
    const std::int16_t first = samples[0];
    block[0] = static_cast<std::uint8_t>(first & 0xff);
    block[1] = static_cast<std::uint8_t>((first >> 8) & 0xff);
    block[2] = static_cast<std::uint8_t>(stepIndex);
    block[3] = 0;

    ImaState state{first, stepIndex};
    const std::size_t codeBytes = block.size() - kImaBlockHeaderSize;
    std::uint8_t* out = block.data() + kImaBlockHeaderSize;
    // Code pair k holds samples 2k + 1 and 2k + 2.
    const std::size_t fullPairs = std::min(codeBytes, (present - 1) / 2);
    const std::int16_t* in = samples.data() + 1;
    for (std::size_t k = 0; k < fullPairs; ++k) {
        const unsigned low = encodeOne(state, in[2 * k]);
        const unsigned high = encodeOne(state, in[2 * k + 1]);
        out[k] = static_cast<std::uint8_t>(low | (high << 4));
    }
    // Past the input, the tail holds the last sample given.
    const int last = samples[present - 1];
    for (std::size_t k = fullPairs; k < codeBytes; ++k) {
        // The low half can still be a given sample: with 4 present there is one full pair, and k =
        // 1 codes samples[3] low and padding high.
        const std::size_t lowAt = 2 * k + 1;
        const unsigned low = encodeOne(state, lowAt < present ? samples[lowAt] : last);
        const unsigned high = encodeOne(state, last);
        out[k] = static_cast<std::uint8_t>(low | (high << 4));
    }
    stepIndex = state.stepIndex;
}

// Writes one sample from the header and two per code byte, so samples must have room for 505 with
// a 256-byte block.
void imaDecodeBlock(std::span<const std::uint8_t> block, std::span<std::int16_t> samples) {
    const auto first = static_cast<std::int16_t>(block[0] | (block[1] << 8));
    // The header byte can be as high as 255, which would index past kStepTable.
    ImaState state{first, std::min<int>(block[2], kImaMaxStepIndex)};
    samples[0] = first;
    const std::size_t codeBytes = block.size() - kImaBlockHeaderSize;
    const std::uint8_t* in = block.data() + kImaBlockHeaderSize;
    std::int16_t* out = samples.data() + 1;
    for (std::size_t k = 0; k < codeBytes; ++k) {
        const unsigned byte = in[k];
        out[2 * k] = static_cast<std::int16_t>(decodeOne(state, byte & 15));
        out[2 * k + 1] = static_cast<std::int16_t>(decodeOne(state, byte >> 4));
    }
}

}  // namespace kel::wavepack
