#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Vocx13kAnalysis.h"
#include "Vocx13kBits.h"
#include "Vocx13kDecoderSteps.h"
#include "Vocx13kEncoderSteps.h"
#include "Vocx13kFilters.h"
#include "Vocx13kQuant.h"
#include "Vocx13kRateDecision.h"
#include "Vocx13kSearchRows.h"
#include "Vocx13kSynthesis.h"
#include "Vocx13kTables.h"
#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {
namespace {

constexpr float kFailureExpansion[5] = {1.0f, 0.98f, 0.95f, 0.92f, 0.90f};

void clearCodes(Vocx13kFrame& frame) {
    const uint16_t seed = frame.seed, random = frame.encoderRandom;
    frame = Vocx13kFrame{};
    frame.seed = seed;
    frame.encoderRandom = random;
}

float encoderEnergy(const float* x, int n) {
    float e = 0.0f;
    for (int i = 0; i < n; ++i) e += x[i] * x[i];
    return e;
}

// Eighth rate: the one-bit LSP codes against the local decoder's previous LSPs, the gain code and
// the seed; then the local decoder runs the frame as the decoder would.
void encodeEighth(const float* lsp, const float* residual, Vocx13kFrame& frame, const Vocx13kConfig& config,
                  Vocx13kEncoderState& state, float* synthesis) {
    Vocx13kDecoderState& local = state.local;
    for (int i = 0; i < 10; ++i) {
        const float u = (lsp[i] - kLspBias[i]) - 0.90625f * (local.prevLsp[i] - kLspBias[i]);
        frame.lspCodes[i] = u >= 0.0f ? 1 : 0;
    }
    float x = std::sqrt(encoderEnergy(residual, 160) / 160.0f) * 0.5f * 1.2608f;
    const int level = state.snrIndex[0];
    if (level >= 4) {
        state.eighthLevelFlag = 1;
        x *= 0.5f;
    } else if (level >= 2) {
        if (state.eighthLevelFlag) x *= 0.5f;
    } else {
        state.eighthLevelFlag = 0;
    }
    int best = 0;
    float bestError = 0.0f;
    for (int code = 0; code < 4; ++code) {
        const float d = x - gainFromDb(eighthGainDb(local.gainIndex, code));
        const float error = std::min(d * d, 1e6f);
        if (code == 0 || error < bestError) {
            best = code;
            bestError = error;
        }
    }
    frame.cbGain[0] = best;
    frame.encoderRandom = nextRandom(frame.encoderRandom);
    packFrame(frame);
    while (frame.packet[1] == 0xFF && frame.packet[2] == 0xFF) {
        frame.encoderRandom &= static_cast<uint16_t>(~0x0008);
        packFrame(frame);
    }
    frame.encoderRandom = static_cast<uint16_t>(frame.packet[1] << 8 | frame.packet[2]);
    frame.seed = frame.encoderRandom;
    float quantised[10];
    decodeParameters(synthesis, frame, kRateEighth, config, local, quantised);
    state.fullRateSnr = 0.0f;
}

bool encodeQuarter(const float* quantisedLsp, const float* speech, Vocx13kFrame& frame,
                   const Vocx13kConfig& config, Vocx13kEncoderState& state, float* synthesis) {
    const float scale = std::pow(10.0f, -0.1f * state.predictionGain);
    for (int i = 0; i < 5; ++i) {
        const float x = std::sqrt(scale * encoderEnergy(speech + 32 * i, 32) / 32.0f) * 1.2608f;
        int code = 0;
        if (x > 0.01f)
            code = std::clamp(static_cast<int>(20.0f * std::log10(x) * 15.0f / 60.0f + 0.5f), 0, 15);
        frame.cbGain[i] = code;
    }
    // Gains that jump too far would be concealed by the decoder: the frame goes out at half rate.
    if (!quarterGainsPlausible(frame.cbGain)) return false;
    packFrame(frame);
    float lsp[10];
    std::copy(quantisedLsp, quantisedLsp + 10, lsp);
    decodeParameters(synthesis, frame, kRateQuarter, config, state.local, lsp);
    state.fullRateSnr = 0.0f;
    return true;
}

}  // namespace

float quantiseCodebookGain(float g, bool predicted, int& code, int& sign, Vocx13kDecoderState& local) {
    const float magnitude = std::fabs(g);
    const float db = magnitude > 0.01f ? 20.0f * std::log10(magnitude) : -40.0f;
    sign = magnitude > 0.01f ? (g < 0.0f ? 1 : 0) : 1;
    int dbCode;
    if (predicted) {
        const int prediction = predictedGainDb(local.gainHistory, 0) + 6;
        code = std::clamp(static_cast<int>((db - prediction + 6.0f) * 7.0f / 28.0f + 0.5f), 0, 7);
        dbCode = predictedGainDb(local.gainHistory, code);
    } else {
        code = std::clamp(static_cast<int>(db * 15.0f / 60.0f + 0.5f), 0, 15);
        dbCode = 4 * code;
    }
    rememberGain(local, dbCode);
    return sign ? -gainFromDb(dbCode) : gainFromDb(dbCode);
}

int pitchGainCode(float beta) {
    const int m = static_cast<int>(4.0f * beta);
    return m <= 0 ? -1 : std::min(m, 8) - 1;
}

void expandForFailures(float* lpc, int failures) {
    const float g = kFailureExpansion[std::clamp(failures, 0, 4)];
    float power = 1.0f;
    for (int k = 0; k < 10; ++k) lpc[k] *= (power *= g);
}

void takeRootSearch(bool found, float* lsp, Vocx13kEncoderState& state) {
    if (found) {
        std::copy(lsp, lsp + 10, state.lastGoodLsp);
        state.rootFailures = std::max(state.rootFailures - 1, 0);
    } else {
        std::copy(state.lastGoodLsp, state.lastGoodLsp + 10, lsp);
        state.rootFailures = std::min(state.rootFailures + 1, 4);
    }
}

namespace {

// out[n] = h[0] x[n] + h[1] x[n - 1] + ... + h[min(n, 19)] x[n - min(n, 19)], n < 40, each sum
// added in that order (a sample's sum is one lane here).
void convolveTwentyTaps(const float* __restrict h, const float* __restrict x, float* __restrict out) {
    for (int n = 0; n < 40; ++n) out[n] = 0.0f;
    for (int k = 0; k < 20; ++k) {
        const float hk = h[k];
        for (int n = k; n < 40; ++n) out[n] += hk * x[n - k];
    }
}

void encodeHalfOrFull(int rate, const float* quantisedLsp, const float (*lpc)[10],
                      const float* weightedSpeech, Vocx13kFrame& frame, const Vocx13kConfig& config,
                      Vocx13kEncoderState& state, float* synthesis) {
    Vocx13kDecoderState& local = state.local;
    const SearchRows& rows = searchRows();
    constexpr int kLanes = CandidateRows::kLanes;
    const bool full = rate == kRateFull;
    const int perBlock = full ? 4 : 1;
    const int length = 40 / perBlock;
    const float* codebook = full ? kFullRateCodebook : kHalfRateCodebook;
    float targetEnergy = 0.0f, errorEnergy = 0.0f;
    PitchParams pitch;
    float lastGain = 0.0f;

    for (int p = 0; p < 4; ++p) {
        float weighting[10];
        weightingCoefficients(lpc[p], config.weightingFactor, weighting);
        const float* sw = weightedSpeech + 40 * p;

        // Pitch target: weighted speech minus the weighted synthesis filter's ringing.
        // The impulse response h of the weighted synthesis filter is made beside the first half
        // of the ringing, in one run of two filters.
        const float zeros[40] = {};
        float ringing[40];
        float memory[10];
        std::copy(local.weightedMemory, local.weightedMemory + 10, memory);
        float h[20];
        const float impulse[20] = {1.0f};
        float none[10] = {};
        allPoleFilterPair(zeros, ringing, weighting, memory, impulse, h, weighting, none, 20, Memory::Update);
        allPoleFilter(zeros + 20, ringing + 20, 20, weighting, 10, memory, Memory::Keep);
        float target[40];
        for (int n = 0; n < 40; ++n) target[n] = sw[n] - ringing[n];

        // Pitch search over the long-term filter's memory, tau = 15..145, lane i being tau = 15 + i.
        // Each lane's sums take the very additions, in the same order, of a filter run and a
        // correlation lag by lag, so the rows vectorise and the sums are the same numbers.
        constexpr int kLags = 131;
        const float* past = local.pitch.history;  // 150 samples, oldest first
        alignas(32) float fresh[kLanes] = {};     // the newest history sample of each lag
        for (int i = 0; i < kLags; ++i) fresh[i] = past[135 - i];
        // tau = 15 straight from the history: its last 15 samples, then nothing.
        float recent[40] = {};
        std::copy(past + 135, past + 150, recent);
        float first[40];
        convolveTwentyTaps(h, recent, first);
        CandidateRows bank;
        buildCandidateRows(h, first, fresh, kLanes, 40, rows, bank);
        // Lags shorter than the block repeat their filtered excitation: rows 15 and later get the
        // row tau samples up added to their lags below 40, in copies of the rows' first 32 lanes.
        alignas(32) float repeated[25][32];
        const float* shortRows[40];
        for (int n = 0; n < 40; ++n) {
            if (n < 15) {
                shortRows[n] = bank.row[n];
                continue;
            }
            float* row = repeated[n - 15];
            std::copy(bank.row[n], bank.row[n] + 32, row);
            for (int i = 0; i <= n - 15; ++i) row[i] += bank.row[n - 15 - i][i];
            shortRows[n] = row;
        }
        alignas(32) float correlation[kLanes] = {}, energies[kLanes];
        std::fill(energies, energies + kLanes, 0.01f);
        rows.correlateAndSquare(correlation, energies, target, shortRows, 40, 0, 32);
        rows.correlateAndSquare(correlation, energies, target, bank.row, 40, 32, kLanes);
        // c^2 / E of each lag with c > 0 and inside tau = 17..143 (the best so far is never below 0,
        // so -1 never beats it), lane by lane.
        float ratio[kLanes];
        for (int i = 0; i < kLanes; ++i) {
            const float c = correlation[i];
            ratio[i] = c > 0.0f ? c * c / energies[i] : -1.0f;
        }
        std::fill(ratio, ratio + 2, -1.0f);
        std::fill(ratio + 129, ratio + kLanes, -1.0f);

        int bestLag = 0, bestHalf = 0;
        float bestC = 0.0f, bestE = 1.0f, bestRatio = 0.0f;
        scanForBest(
            2, 129, [&](int i) { return ratio[i] > bestRatio; },
            [&](int i) {
                bestRatio = ratio[i];
                bestLag = 15 + i;
                bestHalf = 0;
                bestC = correlation[i];
                bestE = energies[i];
            });
        if (config.fractionalPitch) {
            // Half-sample lags j + 1/2, j = 17..139, in lane j - 15.
            float halfC[kLanes], halfE[kLanes], halfRatio[kLanes];
            std::fill(halfRatio, halfRatio + kLanes, -1.0f);
            for (int i = 2; i < 125; ++i) {
                const float c = (correlation[i] + correlation[i + 1]) * 0.54338896f -
                                (correlation[i - 1] + correlation[i + 2]) * 0.031076932f;
                const float en = (energies[i] + energies[i + 1]) * 0.5f;
                halfC[i] = c;
                halfE[i] = en;
                halfRatio[i] = c > 0.0f ? c * c / en : -1.0f;
            }
            scanForBest(
                2, 125, [&](int i) { return halfRatio[i] > bestRatio; },
                [&](int i) {
                    bestRatio = halfRatio[i];
                    bestLag = 15 + i;
                    bestHalf = 1;
                    bestC = halfC[i];
                    bestE = halfE[i];
                });
        }
        int gainCode = 0, lagCode = 0, half = 0;
        const int code = bestLag != 0 ? pitchGainCode(bestC / bestE) : -1;
        if (code >= 0) {
            gainCode = code;
            lagCode = bestLag - 16;
            half = bestHalf;
        }
        frame.pitchGain[p] = gainCode;
        frame.pitchLag[p] = lagCode;
        frame.pitchFrac[p] = half;
        pitch = decodePitch(gainCode, lagCode, half);

        // The filtered codebook by sample, entry across: each entry is the one before it shifted
        // by a sample with its new first value filtered in, so a sample row takes the row above
        // moved by one entry (the same additions as a filter run entry by entry).
        alignas(32) float codebookEnergy[136] = {};  // past entry 127: none, never taken
        for (int j = 0; j < perBlock; ++j) {
            const int k = p * perBlock + j;
            const float* swSub = sw + j * length;

            // Codebook target: weighted speech minus the response to the pitch contribution alone.
            const float zeroInput[40] = {};
            float response[40];
            weightedResponse(zeroInput, response, length, pitch, lpc[p], config, local);
            float x[40];
            for (int n = 0; n < length; ++n) x[n] = swSub[n] - response[n];

            // Every entry's cross-correlation with the target at once, each summed in sample order.
            alignas(32) float cross[136] = {};
            if (j == 0) {
                float c0[40], firstEntry[40];
                codeVector(codebook, 0, 40, 1.0f, c0);
                convolveTwentyTaps(h, c0, firstEntry);
                alignas(32) float newest[128];
                for (int d = 0; d < 128; ++d) newest[d] = codebook[(128 - d) & 127];
                buildCandidateRows(h, firstEntry, newest, 128, length, rows, bank);
                std::fill(codebookEnergy, codebookEnergy + 128, 0.0f);
                rows.correlateAndSquare(cross, codebookEnergy, x, bank.row, length, 0, 128);
            } else {
                rows.correlate(cross, x, bank.row, length, 0, 128);
            }
            int bestIndex = 0;
            float bestCross = 0.0f, bestEnergy = 1.0f;
            // Both tests always made (no branch), so that a run of them vectorises; an energy that
            // is NaN fails the second as it fails "not above 0".
            const auto beats = [&](int d) {
                const float c = cross[d];
                return (codebookEnergy[d] > 0.0f) &
                       (c * c * bestEnergy > bestCross * bestCross * codebookEnergy[d]);
            };
            const auto take = [&](int d) {
                bestIndex = d;
                bestCross = cross[d];
                bestEnergy = codebookEnergy[d];
            };
            // Entries 1..127, then 0.
            scanForBest(1, 128, beats, take);
            if (beats(0)) take(0);
            const float g = bestCross / bestEnergy;
            int code = 0, sign = 0;
            const float gain = quantiseCodebookGain(g, full && j == 3, code, sign, local);
            frame.cbGain[k] = code;
            frame.cbSign[k] = sign;
            frame.cbIndex[k] = transmittedIndex(bestIndex, sign);

            float excitation[40], weighted[40];
            codeVector(codebook, bestIndex, length, gain, excitation);
            synthesizeBlock(excitation, synthesis + 40 * p + j * length, length, pitch, lpc[p], config, local,
                            weighted);
            for (int n = 0; n < length; ++n) {
                targetEnergy += target[j * length + n] * target[j * length + n];
                const float err = swSub[n] - weighted[n];
                errorEnergy += err * err;
            }
            lastGain = gain;
        }
    }
    const float snr = 10.0f * std::log10((1e-8f + targetEnergy) / (1e-8f + errorEnergy));
    state.fullRateSnr = std::isfinite(snr) ? snr : 0.0f;
    local.prevGainMagnitude = std::fabs(lastGain);
    local.eighthCount = 0;
    local.erasureCount = 0;
    rememberPitch(local, pitch);
    std::transform(quantisedLsp, quantisedLsp + 10, kLspBias, local.lspResidual, std::minus<float>());
    finishFrame(synthesis, rate, quantisedLsp, local);
    packFrame(frame);
}

}  // namespace

void vocx13kEncodeFrame(float* window, Vocx13kFrame& frame, const Vocx13kConfig& config,
                        Vocx13kEncoderState& state, float* synthesis) {
    clearCodes(frame);

    // Pre-filter: a second-order high-pass on the new samples.
    float* fresh = window + 60;
    zeroFilter(fresh, fresh, 160, state.preNumerator, 2, state.preNumeratorMemory, Memory::Update);
    allPoleFilter(fresh, fresh, 160, state.preDenominator, 2, state.preDenominatorMemory, Memory::Update);
    for (int n = 0; n < 160; ++n) fresh[n] *= 0.94614536f;

    float r[18], lpc[10], lsp[10];
    analyseLpc(fresh, r, lpc);
    expandForFailures(lpc, state.rootFailures);
    takeRootSearch(lpcToLsp(lpc, lsp), lsp, state);

    FrameFeatures features;
    features.r = r;
    features.lpc = lpc;
    features.lsp = lsp;
    features.speech = window;
    int rate = firstPassRate(state, config, features);

    // Quantised LSPs (eighth rate: as the decoder will find them) and the LPC of each subframe.
    Vocx13kDecoderState& local = state.local;
    float quantised[10];
    if (rate == kRateEighth) {
        int codes[10];
        float residual[10];
        std::copy(local.lspResidual, local.lspResidual + 10, residual);
        for (int i = 0; i < 10; ++i) {
            const float u = (lsp[i] - kLspBias[i]) - 0.90625f * (local.prevLsp[i] - kLspBias[i]);
            codes[i] = u >= 0.0f ? 1 : 0;
        }
        dequantiseLspEighth(codes, residual, quantised);
        enforceLspSpacing(quantised);
        const float h = local.eighthCount > 9 ? 0.9f : 0.125f;
        for (int i = 0; i < 10; ++i) quantised[i] = h * local.prevLsp[i] + (1.0f - h) * quantised[i];
    } else {
        float weights[10];
        lspWeights(lpc, lsp, r, weights);
        quantiseLspVq(lsp, weights, frame.lspCodes);
        dequantiseLspVq(frame.lspCodes, quantised);
    }
    const int subframes = rate == kRateEighth ? 1 : 4;
    float subLpc[4][10];
    subframeLpc(local, quantised, subframes, subLpc);

    // Residual and weighted speech of window samples 0..159.
    float residual[160], weightedSpeech[160];
    const int span = 160 / subframes;
    for (int s = 0; s < subframes; ++s) {
        float negated[10], weighting[10];
        for (int k = 0; k < 10; ++k) negated[k] = -subLpc[s][k];
        weightingCoefficients(subLpc[s], config.weightingFactor, weighting);
        zeroFilter(window + s * span, residual + s * span, span, negated, 10, state.residualMemory,
                   Memory::Update);
        allPoleFilter(residual + s * span, weightedSpeech + s * span, span, weighting, 10,
                      state.weightingMemory, Memory::Update);
    }
    features.residual = residual;
    rate = finalRate(state, config, features, rate);
    // A quarter-rate frame whose LSPs the decoder would reject goes out at half rate.
    if (rate == kRateQuarter && !lspPlausible(quantised, kRateQuarter)) rate = kRateHalf;
    frame.rate = rate;

    switch (rate) {
        case kRateEighth:
            encodeEighth(lsp, residual, frame, config, state, synthesis);
            break;
        case kRateQuarter:
            if (encodeQuarter(quantised, window, frame, config, state, synthesis)) break;
            std::fill(frame.cbGain, frame.cbGain + 5, 0);
            frame.rate = rate = kRateHalf;
            [[fallthrough]];
        default:
            encodeHalfOrFull(rate, quantised, subLpc, weightedSpeech, frame, config, state, synthesis);
            break;
    }
    ++state.frameCounter;
}

}  // namespace kel::vocx13k
