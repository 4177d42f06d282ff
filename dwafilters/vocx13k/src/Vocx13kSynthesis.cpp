/*
 * Turns the parameters of a block into excitation and filters it into speech, for the decoder and
 * for the encoder's local copy. An excitation routine fills a buffer, synthesizeBlock filters it,
 * and the state's decoding flag picks either post-filtering or the extra weighted output. The
 * filter memories live in the state, so blocks must run in time order, and a block to be filtered
 * here may not exceed kFrameSamples.
 */
#include "Vocx13kSynthesis.h"

#include <algorithm>
#include <cmath>

#include "Vocx13kFilters.h"
#include "Vocx13kTables.h"

namespace kel::vocx13k {
namespace {

constexpr float kNoiseScale = 1.0f / 16384.0f;

// Each step floors toward minus infinity, so the three cannot be merged into one product. With
// gain 2.5 a draw of 3 goes 1, 1, 2, while -1 goes -1, -2, -5, before the scale by 1/16384.
float floorChain(float r, float gain) {
    float e = std::floor(r * 0.5f);
    e = std::floor(e * 1.375f);
    e = std::floor(e * gain);
    return e * kNoiseScale;
}

float energy(const float* x, int n) {
    float e = 0.0f;
    for (int i = 0; i < n; ++i) e += x[i] * x[i];
    return e;
}

// Powers base^k, k = 1..10, multiplied out in single precision.
struct Powers {
    float value[10];
    explicit constexpr Powers(float base) : value{} {
        float p = 1.0f;
        for (float& v : value) v = p *= base;
    }
};
constexpr Powers kZeroPowers(0.625f);
constexpr Powers kPolePowers(0.775f);

}  // namespace

void eighthRateExcitation(float* out, int n, float gain, uint16_t& random) {
    for (int i = 0; i < n; ++i) {
        random = nextRandom(random);
        out[i] = floorChain(static_cast<float>(drawOf(random)), gain);
    }
}

void quarterRateExcitation(float* out, int n, const float* gains, int subBlocks, uint16_t& random,
                           Vocx13kDecoderState& state) {
    float draws[kFrameSamples] = {};
    for (int i = 0; i < n; ++i) {
        random = nextRandom(random);
        draws[i] = static_cast<float>(drawOf(random));
    }
    convolutionFilter(draws, draws, n, state.noiseTaps, 21, state.noiseMemory, Memory::Update);
    // n must be a multiple of subBlocks: 160 samples in 5 sub-blocks give 32 each and sample 40
    // takes gains[1], but a remainder would index past the last gain.
    const int length = n / subBlocks;
    for (int i = 0; i < n; ++i) out[i] = floorChain(draws[i], gains[i / length]);
}

void codebookExcitation(float* out, int n, const float* codebook, const SubBlock* subBlocks, int count) {
    const int length = n / count;
    for (int s = 0; s < count; ++s)
        codeVector(codebook, subBlocks[s].index, length, subBlocks[s].gain, out + s * length);
}

void weightingCoefficients(const float* lpc, float factor, float* out) {
    float power = 1.0f;
    for (int k = 0; k < 10; ++k) out[k] = lpc[k] * (power *= factor);
}

void synthesizeBlock(const float* excitation, float* out, int n, const PitchParams& pitch, const float* lpc,
                     const Vocx13kConfig& config, Vocx13kDecoderState& state, float* weighted) {
    float lpcExcitation[kFrameSamples];
    longTermFilter(excitation, lpcExcitation, n, pitch.lag, pitch.frac, pitch.gain, state.pitch);
    if (!state.decoding) {
        float weighting[10];
        weightingCoefficients(lpc, config.weightingFactor, weighting);
        float scratch[kFrameSamples];
        // Both filters read lpcExcitation in one call; without a caller's buffer the weighted
        // output goes to scratch, so that its memory still moves on.
        allPoleFilterPair(lpcExcitation, out, lpc, state.lpcMemory, lpcExcitation,
                          weighted ? weighted : scratch, weighting, state.weightedMemory, n, Memory::Update);
        return;
    }
    // A pitch gain of 2.0 counts as 1.0 here, so the post-filter gain is at most 0.5.
    const float postGain = 0.5f * std::min(pitch.gain, 1.0f);
    if (config.pitchPostfilter) {
        float filtered[kFrameSamples];
        longTermFilter(lpcExcitation, filtered, n, pitch.lag, pitch.frac, postGain, state.pitchPost);
        const float in = energy(lpcExcitation, n);
        const float outEnergy = energy(filtered, n);
        // If either energy is zero the factor is 0 and the block turns silent, which also avoids a
        // division by zero.
        const float factor = in > 0.0f && outEnergy > 0.0f ? std::sqrt(in / outEnergy) : 0.0f;
        for (int i = 0; i < n; ++i) lpcExcitation[i] = filtered[i] * factor;
    }
    allPoleFilter(lpcExcitation, out, n, lpc, 10, state.lpcMemory, Memory::Update);
    if (config.formantPostfilter == 1) formantPostfilter(out, n, lpc, state);
}

void weightedResponse(const float* excitation, float* weighted, int n, const PitchParams& pitch,
                      const float* lpc, const Vocx13kConfig& config, const Vocx13kDecoderState& state) {
    // The long-term filter moves its memory on, so it gets a copy and the caller can try many
    // excitations from one unchanged state.
    Vocx13kPitchMemory pitchMemory = state.pitch;
    float lpcExcitation[kFrameSamples];
    longTermFilter(excitation, lpcExcitation, n, pitch.lag, pitch.frac, pitch.gain, pitchMemory);
    float weighting[10];
    weightingCoefficients(lpc, config.weightingFactor, weighting);
    float memory[10];
    std::copy(state.weightedMemory, state.weightedMemory + 10, memory);
    allPoleFilter(lpcExcitation, weighted, n, weighting, 10, memory, Memory::Keep);
}

void formantPostfilter(float* block, int n, const float* lpc, Vocx13kDecoderState& state) {
    float zeros[10];
    float poles[10];
    for (int k = 0; k < 10; ++k) {
        // allPoleFilter adds lpc times past outputs, so the filter over past inputs needs the
        // opposite sign to work against it.
        zeros[k] = -lpc[k] * kZeroPowers.value[k];
        poles[k] = lpc[k] * kPolePowers.value[k];
    }
    float filtered[kFrameSamples];
    zeroFilter(block, filtered, n, zeros, 10, state.formantZeroMemory, Memory::Update);
    allPoleFilter(filtered, filtered, n, poles, 10, state.formantPoleMemory, Memory::Update);
    // The tilt stage carries its last input into the next block.
    float previous = state.tiltMemory;
    for (int i = 0; i < n; ++i) {
        const float in = filtered[i];
        filtered[i] = in + state.tiltCoefficient * previous;
        previous = in;
    }
    state.tiltMemory = previous;
    const float in = energy(block, n);
    const float out = energy(filtered, n);
    // Moves a sixteenth of the way to the gain that would match the energies: from 1.0 toward 2.0
    // gives 1.0625. A silent block holds the old gain.
    if (in > 0.0f && out > 0.0f) state.postGain = 0.9375f * state.postGain + 0.0625f * std::sqrt(in / out);
    for (int i = 0; i < n; ++i) block[i] = filtered[i] * state.postGain;
}

}  // namespace kel::vocx13k
