/*
 * Turns one received packet into one frame of output samples. The codes are unpacked, the packet
 * is checked, and a failed check changes the rate to erasure; one decoder per rate then builds an
 * excitation block by block and runs it through the synthesis filters. The decoders share one
 * state: LSPs, gains, pitch and filter memories of the previous frame feed the next one. A common
 * last step stores the rate and LSPs, so until then the state still describes the previous frame.
 * The encoder runs the same steps on its own copy of the state.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "Vocx13kBits.h"
#include "Vocx13kDecoderSteps.h"
#include "Vocx13kFilters.h"
#include "Vocx13kQuant.h"
#include "Vocx13kState.h"
#include "Vocx13kSynthesis.h"
#include "Vocx13kTables.h"
#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {
namespace {

constexpr PitchParams kNoPitch{};

}  // namespace

// Reserved bits set, an unknown rate byte, implausible LSPs or quarter-rate gain jumps.
bool acceptPacket(const Vocx13kFrame& frame, float* lsp) {
    const int rate = frame.packet[0];
    const uint8_t* data = frame.packet + 1;
    switch (rate) {
        case kRateBlank:
        case kRateErasure:
            return true;
        case kRateEighth:
            // Blank, erasure and eighth rate return without writing lsp; their decoders fill it
            // themselves.
            return (data[2] & 0xF0) == 0;
        case kRateQuarter:
            if (data[6] & 0xC0) return false;
            break;
        case kRateHalf:
            break;
        case kRateFull:
            if (data[32] & 0xC0) return false;
            break;
        default:
            return false;
    }
    dequantiseLspVq(frame.lspCodes, lsp);
    if (!lspPlausible(lsp, rate)) return false;
    return rate != kRateQuarter || quarterGainsPlausible(frame.cbGain);
}

// Compares LSPs three apart at quarter rate and four apart at half and full rate, as a tight
// cluster means a very sharp resonance. The limits on lsp[9] are exclusive, while a distance equal
// to the minimum passes.
bool lspPlausible(const float* lsp, int rate) {
    if (rate == kRateQuarter) {
        if (lsp[9] <= 0.7f || lsp[9] >= 0.97f) return false;
        for (int i = 3; i < 10; ++i) {
            if (std::fabs(lsp[i] - lsp[i - 3]) < 0.08f) return false;
        }
        return true;
    }
    if (lsp[9] <= 0.66f || lsp[9] >= 0.985f) return false;
    for (int i = 4; i < 10; ++i) {
        if (std::fabs(lsp[i] - lsp[i - 4]) < 0.0931f) return false;
    }
    return true;
}

// The second test catches spikes that the step test lets through: codes 0, 8, 0 have steps of only
// 8, but a second difference of 0 - 16 + 0 = -16, so the frame is rejected.
bool quarterGainsPlausible(const int* c) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(c[i + 1] - c[i]) > 10) return false;
    }
    for (int i = 1; i < 4; ++i) {
        if (std::abs(c[i + 1] - 2 * c[i] + c[i - 1]) > 12) return false;
    }
    return true;
}

// A dequantised codebook gain enters the gain history (dB) and the gain-index pair.

void rememberGain(Vocx13kDecoderState& state, int db) {
    // Shifted oldest first; the other order would copy the newest value over both older ones.
    state.gainHistory[2] = state.gainHistory[1];
    state.gainHistory[1] = state.gainHistory[0];
    state.gainHistory[0] = static_cast<float>(db);
    state.gainIndex[1] = state.gainIndex[0];
    state.gainIndex[0] = db;
}

void rememberPitch(Vocx13kDecoderState& state, const PitchParams& pitch) {
    state.prevPitchGain = pitch.gain;
    state.prevPitchLag = pitch.lag;
    state.prevPitchFrac = pitch.frac == 0 ? 0 : 1;
}

// Only whether the lag was fractional is remembered, so any nonzero fraction comes back as 2.
// Callers remember the capped result again, so a gain once lowered stays lowered through a run of
// blank or erased frames.
PitchParams previousPitch(const Vocx13kDecoderState& state, float cap) {
    PitchParams pitch;
    pitch.gain = std::min(state.prevPitchGain, cap);
    pitch.lag = state.prevPitchLag;
    pitch.frac = state.prevPitchFrac ? 2 : 0;
    return pitch;
}

void subframeLpc(const Vocx13kDecoderState& state, const float* lsp, int subframes, float (*lpc)[10]) {
    for (int s = 0; s < subframes; ++s) {
        float between[10];
        interpolateLsp(state.prevLsp, lsp, lspInterpolationWeight(s, subframes), between);
        lspToLpc(between, lpc[s]);
    }
}

namespace {

// Feeds silence through the filters, so the output is just the ringing of their memories and the
// repeated pitch. Gain indices and the eighth-rate and erasure counters stay as they were.
void decodeBlank(float* out, const Vocx13kConfig& config, Vocx13kDecoderState& state, float* lsp) {
    const PitchParams pitch = previousPitch(state, 1.0f);
    std::copy(state.prevLsp, state.prevLsp + 10, lsp);
    float lpc[10];
    lspToLpc(lsp, lpc);
    const float excitation[kFrameSamples] = {};
    synthesizeBlock(excitation, out, kFrameSamples, pitch, lpc, config, state);
    // The next eighth-rate or erasure frame ramps its gain up from 0.
    state.prevGainMagnitude = 0.0f;
    rememberPitch(state, pitch);
}

void decodeEighth(float* out, const Vocx13kFrame& frame, const Vocx13kConfig& config,
                  Vocx13kDecoderState& state, float* lsp) {
    dequantiseLspEighth(frame.lspCodes, state.lspResidual, lsp);
    enforceLspSpacing(lsp);
    // Smoothing is light at first; once ten eighth-rate frames have been counted since the counter
    // was 0, nine tenths of the previous LSPs are kept.
    const float h = state.eighthCount > 9 ? 0.9f : 0.125f;
    for (int i = 0; i < 10; ++i) lsp[i] = h * state.prevLsp[i] + (1.0f - h) * lsp[i];
    float lpc[1][10];
    subframeLpc(state, lsp, 1, lpc);

    const int db = eighthGainDb(state.gainIndex, frame.cbGain[0]);
    // Shifts the index pair without rememberGain, so the dB history behind the full-rate
    // prediction is untouched. It must follow eighthGainDb, which reads the old pair.
    state.gainIndex[1] = state.gainIndex[0];
    state.gainIndex[0] = db;
    const float previous = state.prevGainMagnitude;
    const float middle = (gainFromDb(db) + previous) * 0.5f;

    // The encoder sets the seed to these same packet bits before its local run, so both sides
    // start from the same number.
    uint16_t random = frame.seed;
    for (int b = 0; b < 8; ++b) {
        // Ramps from the previous gain to halfway towards the new one. With previous 8 and a
        // decoded gain of 16, middle is 12 and the blocks get 8.5, 9, ... 12.
        const float gain = ((b + 1) * middle + (7 - b) * previous) / 8.0f;
        float excitation[20];
        eighthRateExcitation(excitation, 20, gain, random);
        synthesizeBlock(excitation, out + 20 * b, 20, kNoPitch, lpc[0], config, state);
    }
    state.prevGainMagnitude = middle;
    state.eighthCount++;
    state.erasureCount = 0;
    state.erasureRandom = random;
    rememberPitch(state, kNoPitch);
}

void decodeQuarter(float* out, const Vocx13kFrame& frame, const Vocx13kConfig& config,
                   Vocx13kDecoderState& state, const float* lsp) {
    float lpc[4][10];
    subframeLpc(state, lsp, 4, lpc);
    float g[5];
    for (int i = 0; i < 5; ++i) {
        const int db = 4 * frame.cbGain[i];
        rememberGain(state, db);
        g[i] = gainFromDb(db);
    }
    // Spreads five gains over eight half blocks, two per block. Gains 10, 20, 30, 40, 50 become
    // 10, 14, 20, 28, 32, 40, 46, 50.
    const float gains[4][2] = {{g[0], 0.6f * g[0] + 0.4f * g[1]},
                               {g[1], 0.2f * g[1] + 0.8f * g[2]},
                               {0.8f * g[2] + 0.2f * g[3], g[3]},
                               {0.4f * g[3] + 0.6f * g[4], g[4]}};
    const uint8_t* data = frame.packet + 1;
    // The 16-bit seed is gathered from the packet's own bits (4 + 6 + 1 + 5), so the encoder has
    // to pack the frame before it runs this decoder.
    uint16_t random = static_cast<uint16_t>((data[2] & 0x0F) << 12 | (data[3] >> 2) << 6 |
                                            (data[0] & 1) << 5 | data[1] >> 3);
    for (int b = 0; b < 4; ++b) {
        float excitation[40];
        quarterRateExcitation(excitation, 40, gains[b], 2, random, state);
        synthesizeBlock(excitation, out + 40 * b, 40, kNoPitch, lpc[b], config, state);
    }
    state.prevGainMagnitude = g[4];
    state.eighthCount = 0;
    state.erasureCount = 0;
    state.erasureRandom = random;
    rememberPitch(state, kNoPitch);
}

void decodeHalfOrFull(float* out, const Vocx13kFrame& frame, const Vocx13kConfig& config,
                      Vocx13kDecoderState& state, const float* lsp) {
    const bool full = frame.packet[0] == kRateFull;
    const int perBlock = full ? 4 : 1;
    const float* codebook = full ? kFullRateCodebook : kHalfRateCodebook;
    float lpc[4][10];
    subframeLpc(state, lsp, 4, lpc);
    PitchParams pitch;
    for (int p = 0; p < 4; ++p) {
        pitch = decodePitch(frame.pitchGain[p], frame.pitchLag[p], frame.pitchFrac[p]);
        SubBlock sub[4];
        for (int j = 0; j < perBlock; ++j) {
            const int k = p * perBlock + j;
            // The fourth gain of each full-rate block is coded relative to the gain history, so
            // every gain must be remembered before the next is decoded. The others are in steps of
            // 4 dB: code 15 is 60 dB.
            const int db =
                full && j == 3 ? predictedGainDb(state.gainHistory, frame.cbGain[k]) : 4 * frame.cbGain[k];
            rememberGain(state, db);
            sub[j].gain = frame.cbSign[k] ? -gainFromDb(db) : gainFromDb(db);
            sub[j].index = receivedIndex(frame.cbIndex[k], frame.cbSign[k]);
        }
        float excitation[40];
        codebookExcitation(excitation, 40, codebook, sub, perBlock);
        synthesizeBlock(excitation, out + 40 * p, 40, pitch, lpc[p], config, state);
        state.prevGainMagnitude = std::fabs(sub[perBlock - 1].gain);
    }
    state.eighthCount = 0;
    state.erasureCount = 0;
    rememberPitch(state, pitch);
}

// Conceals a lost frame by fading what the state holds, harder with each erasure in a row. The
// first keeps the LSP residual and gain index and caps the pitch gain near 0.9; from the fourth
// on, the residual shrinks by 0.7, the index drops by 6 dB and the pitch gain is 0.
void decodeErasure(float* out, const Vocx13kConfig& config, Vocx13kDecoderState& state, float* lsp) {
    static const float kDecay[4] = {1.0f, 0.9f, 0.9f, 0.7f};
    static const float kPitchCap[4] = {0.8984375f, 0.6015625f, 0.3007812f, 0.0f};
    const int n = std::clamp(state.erasureCount, 0, 3);
    for (int i = 0; i < 10; ++i) {
        state.lspResidual[i] *= kDecay[n];
        lsp[i] = 0.90625f * state.lspResidual[i] + kLspBias[i];
    }
    enforceLspSpacing(lsp);
    for (int i = 0; i < 10; ++i) lsp[i] = 0.125f * lsp[i] + 0.875f * state.prevLsp[i];
    float lpc[10];
    lspToLpc(lsp, lpc);
    const PitchParams pitch = previousPitch(state, kPitchCap[n]);

    state.erasureRandom = nextRandom(state.erasureRandom);
    int index = state.erasureRandom & 127;
    if (!(state.prevRate == kRateEighth && state.gainIndex[0] <= 13)) {
        state.gainIndex[0] = std::max(0, state.gainIndex[0] - (n <= 2 ? n : 2 * n));
    }
    const float previous = state.prevGainMagnitude;
    const float middle = (gainFromDb(std::clamp(state.gainIndex[0], 0, 60)) + previous) * 0.5f;
    for (int b = 0; b < 4; ++b) {
        const SubBlock sub{((b + 1) * middle + (3 - b) * previous) / 4.0f, index};
        float excitation[40];
        codebookExcitation(excitation, 40, kFullRateCodebook, &sub, 1);
        synthesizeBlock(excitation, out + 40 * b, 40, pitch, lpc, config, state);
        // Each higher entry starts one sample earlier in the circular codebook, so going back 40
        // continues where this block ended. The mask wraps it: 10 - 40 becomes 98.
        index = (index - 40) & 127;
    }
    state.prevGainMagnitude = middle;
    state.erasureCount = std::min(n + 1, 3);
    rememberPitch(state, pitch);
}

bool allFinite(const float* x, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) return false;
    }
    return true;
}

// Covers the memories carried into the next frame, since a value can go bad there while this
// frame's output is still finite.
bool stateFinite(const Vocx13kDecoderState& s) {
    return allFinite(s.lpcMemory, 10) && allFinite(s.weightedMemory, 10) && allFinite(s.pitch.history, 150) &&
           allFinite(s.pitchPost.history, 150) && allFinite(s.formantZeroMemory, 10) &&
           allFinite(s.formantPoleMemory, 10) && allFinite(s.noiseMemory, 20) &&
           std::isfinite(s.tiltMemory) && std::isfinite(s.postGain) && std::isfinite(s.prevGainMagnitude) &&
           allFinite(s.lspResidual, 10) && allFinite(s.prevLsp, 10);
}

}  // namespace

void finishFrame(float* output, int rate, const float* lsp, Vocx13kDecoderState& state) {
    state.prevRate = rate;
    std::copy(lsp, lsp + 10, state.prevLsp);
    // Extreme packets repeated (pitch gain 2 on a short lag) can overflow the recursive filters; such a
    // frame is silent and the decoder starts over from its initial state.
    if (!allFinite(output, kFrameSamples) || !stateFinite(state)) {
        // Has to come after the rate and LSPs are stored, or the bad frame's values would
        // overwrite the fresh state.
        resetDecoderState(state, state.decoding);
        std::fill(output, output + kFrameSamples, 0.0f);
    }
}

void decodeParameters(float* output, const Vocx13kFrame& frame, int rate, const Vocx13kConfig& config,
                      Vocx13kDecoderState& state, float* lsp) {
    switch (rate) {
        case kRateBlank:
            decodeBlank(output, config, state, lsp);
            break;
        case kRateEighth:
            decodeEighth(output, frame, config, state, lsp);
            break;
        case kRateQuarter:
            // These rates code their LSPs without the residual, so it is set here for a following
            // eighth-rate or erasure frame, which starts from it.
            std::transform(lsp, lsp + 10, kLspBias, state.lspResidual, std::minus<float>());
            decodeQuarter(output, frame, config, state, lsp);
            break;
        case kRateHalf:
        case kRateFull:
            std::transform(lsp, lsp + 10, kLspBias, state.lspResidual, std::minus<float>());
            decodeHalfOrFull(output, frame, config, state, lsp);
            break;
        default:
            decodeErasure(output, config, state, lsp);
            break;
    }
    finishFrame(output, rate, lsp, state);
}

void vocx13kDecodeFrame(float* output, Vocx13kFrame& frame, const Vocx13kConfig& config,
                        Vocx13kDecoderState& state) {
    unpackFrame(frame);
    float lsp[10];
    int rate = frame.packet[0];
    // A rejected packet is concealed like a lost one. frame.packet keeps its rate byte; frame.rate
    // tells the caller what was really decoded.
    if (!acceptPacket(frame, lsp)) rate = kRateErasure;
    frame.rate = rate;
    decodeParameters(output, frame, rate, config, state, lsp);
}

}  // namespace kel::vocx13k
