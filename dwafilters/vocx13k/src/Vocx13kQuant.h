#pragma once
// Parameter quantisers shared by the encoder and the decoder, and the codec's random generator.

#include <cmath>
#include <cstdint>

namespace kel::vocx13k {

// state = (521 * state + 259) mod 65536; a draw is the new state read as a signed 16-bit value.
inline uint16_t nextRandom(uint16_t state) {
    return static_cast<uint16_t>(521u * state + 259u);
}
inline int drawOf(uint16_t state) {
    return static_cast<int16_t>(state);
}

// Rounds half up for positive values and truncates toward zero otherwise (floor(value + 0.5) or
// trunc(value), zeros keeping their sign). Below 2^23 in size through a conversion to int, which
// needs no library call; larger values, infinities and NaN are whole numbers or stay as they are.
inline float roundPositiveHalfUp(float value) {
    constexpr float kWhole = 8388608.0f;  // 2^23: every float this large is a whole number
    if (value > 0.0f) {
        const float t = value + 0.5f;
        return t < kWhole ? static_cast<float>(static_cast<int32_t>(t)) : t;
    }
    return std::fabs(value) < kWhole ? std::copysign(static_cast<float>(static_cast<int32_t>(value)), value)
                                     : value;
}

// LSPs from the five split-VQ indices (cumulative differences).
void dequantiseLspVq(const int codes[5], float lsp[10]);
// Eighth rate: residual = 0.90625 * residual +- 0.02 per one-bit code; LSP = residual + bias.
void dequantiseLspEighth(const int codes[10], float residual[10], float lsp[10]);
// Spaces the LSPs at least 0.02 apart inside [0.02, 0.98].
void enforceLspSpacing(float lsp[10]);

struct PitchParams {
    float gain = 0.0f;
    int lag = 0;
    int frac = 0;  // quarter samples: 0 or 2
};
// Lag code 0 means no pitch: lag 143, no half sample, and gain 0 for gain code 0.
PitchParams decodePitch(int gainCode, int lagCode, int halfSample);

// dB of a 3-bit full-rate gain code, predicted from the last three gains (dB, newest first).
int predictedGainDb(const float history[3], int code);
// dB of the 2-bit eighth-rate gain code from the last two integer gains.
int eighthGainDb(const int pair[2], int code);

// A negative gain is sent as index + 89 (mod 128) with the sign bit set.
inline int transmittedIndex(int index, int sign) {
    return sign ? (index + 89) & 127 : index & 127;
}
inline int receivedIndex(int transmitted, int sign) {
    return sign ? (transmitted + 39) & 127 : transmitted & 127;
}

// out[i] = gain * codebook[(128 - index + i) mod 128], i = 0..n-1.
void codeVector(const float* codebook, int index, int n, float gain, float* out);

}  // namespace kel::vocx13k
