/*
 * Picks each frame's rate, from 1 to 4, in two passes. firstPassRate compares the energy of two
 * bands with running noise estimates. finalRate then measures pitch, zero crossings, prediction
 * gain and spectral change, refreshes the noise and SNR rows that the next first pass reads, and
 * may change the rate when reduced-rate mode is on. A slow loop moves the SNR threshold so that
 * the average rate nears the target. For one frame, firstPassRate must run first, because it fills
 * the band energies that finalRate smooths.
 */
#include "Vocx13kRateDecision.h"

#include <algorithm>
#include <cmath>

#include "Vocx13kSearchRows.h"

namespace kel::vocx13k {
namespace {

// Hamming-windowed sinc low-pass with cut-off fc (in units of the sampling rate), 17 taps.
void windowedSinc(double fc, double* h) {
    for (int n = 0; n < 17; ++n) {
        const int m = n - 8;
        // At the centre the quotient would be 0 / 0, so its limit 2 fc is used.
        const double sinc = m == 0 ? 2.0 * fc : std::sin(2.0 * M_PI * fc * m) / (M_PI * m);
        h[n] = sinc * (0.54 - 0.46 * std::cos(2.0 * M_PI * n / 16.0));
    }
}

float safeLog10(double x) {
    // The floor turns zero or negative input into -30 instead of minus infinity or NaN.
    return static_cast<float>(std::log10(std::max(x, 1e-30)));
}

// One row per SNR index, as multiples of the noise: energy up to the first gives rate 1, up to the
// second rate 3, above it rate 4. In row 0 with noise 100 the limits are 700 and 900.
const float kThresholds[8][2] = {{7.0f, 9.0f},  {7.0f, 12.6f}, {8.0f, 17.0f},  {8.6f, 18.5f},
                                 {8.9f, 19.4f}, {9.4f, 20.9f}, {11.0f, 25.5f}, {15.8f, 39.8f}};

int clampRate(int rate, const Vocx13kConfig& config) {
    // std::clamp needs low <= high; if the configured limits cross, the minimum wins.
    return std::clamp(rate, config.minRate, std::max(config.minRate, config.maxRate));
}

}  // namespace

void designRateFilters(float* analysis, float* lowBand, float* highBand) {
    double h[17];
    windowedSinc(0.175, h);
    for (int n = 0; n < 17; ++n) analysis[n] = static_cast<float>(h[n]);
    analysis[8] = 0.35f;
    analysis[0] = analysis[16] = 0.002725f;

    windowedSinc(0.21875, h);
    for (int n = 0; n < 17; ++n) lowBand[n] = static_cast<float>(h[n]);
    lowBand[8] = 0.4375f;
    lowBand[0] = lowBand[16] = -0.055577f;

    windowedSinc(0.25625, h);
    // Negating the low-pass and setting its centre to 1 - 2 * 0.25625 = 0.4875 makes a high-pass.
    for (int n = 0; n < 17; ++n) highBand[n] = static_cast<float>(-h[n]);
    highBand[8] = 0.4875f;
    highBand[7] = highBand[9] = -0.318065f;
    highBand[0] = highBand[16] = -0.012295f;
}

int firstPassRate(Vocx13kEncoderState& state, const Vocx13kConfig& config, FrameFeatures& features) {
    const float* r = features.r;
    int rate = 1;
    for (int b = 0; b < 2; ++b) {
        const float* h = state.bandAutocorrelation[b];
        // Energy of the filtered frame from autocorrelations alone; the factor 2 covers the
        // negative lags, which equal the positive ones. Needs r[0] to r[16].
        float e = r[0] * h[0];
        for (int k = 1; k <= 16; ++k) e += 2.0f * r[k] * h[k];
        features.bandEnergy[b] = e;
        const int row = std::clamp(state.snrIndex[b], 0, 7);
        const float n = state.noise[b];
        const int bandRate = e <= kThresholds[row][0] * n ? 1 : e <= kThresholds[row][1] * n ? 3 : 4;
        rate = std::max(rate, bandRate);
    }
    // A fall from 4 to 1 passes through 3. That 3 is stored below, so the next quiet frame can
    // reach 1.
    if (state.prevFirstPassRate == 4 && rate == 1) rate = 3;
    if (state.frameCounter == 0) rate = 4;
    rate = clampRate(rate, config);
    state.prevFirstPassRate = rate;
    state.prevRate = rate;
    return rate;
}

namespace {

void openLoop(Vocx13kEncoderState& state, const FrameFeatures& f) {
    // Decimated, low-passed residual: 60 earlier values, then 80 new ones.
    float filtered[160];
    const float* h = state.analysisTaps;
    float buffer[16 + 160];
    // The memory is newest first and the buffer oldest first, hence the reversed index.
    for (int k = 0; k < 16; ++k) buffer[15 - k] = state.analysisMemory[k];
    std::copy(f.residual, f.residual + 160, buffer + 16);
    // Only the samples kept by the decimation are filtered.
    for (int n = 0; n < 160; n += 2) {
        float v = 0.0f;
        for (int k = 0; k < 17; ++k) v += h[k] * buffer[16 + n - k];
        filtered[n] = v;
    }
    for (int k = 0; k < 16; ++k) state.analysisMemory[k] = buffer[16 + 159 - k];
    float x[140];
    std::copy(state.analysisHistory, state.analysisHistory + 60, x);
    for (int m = 0; m < 80; ++m) x[60 + m] = filtered[2 * m];
    // The newest 60 decimated values become the next frame's past, enough for the longest lag, 59.
    std::copy(x + 80, x + 140, state.analysisHistory);

    // The correlation of every lag tau = 10..59 at once (lane tau - 10), each summed over m in
    // order: lane t of row m is x[50 + m - t], read forwards from the samples reversed.
    float reversed[160] = {};
    // Row m, lane t reads reversed[89 - m + t]. With 64 lanes the index goes up to 152, so the
    // zeros after the 140 samples are needed; lanes 50 to 63 are ignored.
    for (int j = 0; j < 140; ++j) reversed[j] = x[139 - j];
    const float* rows[80];
    for (int m = 0; m < 80; ++m) rows[m] = reversed + 89 - m;
    float correlation[64] = {};
    searchRows().correlate(correlation, x + 60, rows, 80, 0, 64);
    // With no positive correlation the lag stays 10 and the ratio 0; on a tie the shorter lag
    // wins.
    float best = 0.0f;
    int lag = 10;
    for (int tau = 10; tau <= 59; ++tau) {
        const float c = correlation[tau - 10];
        if (c > best) {
            best = c;
            lag = tau;
        }
    }
    float e0 = 0.0f, e1 = 0.0f;
    for (int m = 0; m < 80; ++m) {
        e0 += x[60 + m] * x[60 + m];
        e1 += x[60 + m - lag] * x[60 + m - lag];
    }
    // Dividing by the mean of both energies keeps the ratio at about 1 or below, and the small
    // constant avoids 0 / 0 in silence.
    state.pitchCorrelation = best / ((e0 + e1) * 0.5f + 5e-9f);
    state.pitchLag = lag;

    float mean = 0.0f;
    for (int n = 0; n < 160; ++n) mean += f.speech[n];
    mean /= 160.0f;
    int crossings = 0;
    for (int n = 1; n < 160; ++n) {
        if ((f.speech[n - 1] - mean) * (f.speech[n] - mean) < 0.0f) ++crossings;
    }
    state.zeroCrossings = crossings;

    float predicted = 0.0f;
    for (int k = 1; k <= 10; ++k) predicted += f.lpc[k - 1] * f.r[k];
    // A perfect prediction (no error left) counts as 80 dB.
    const float rest = std::max(f.r[0] - predicted, f.r[0] * 1e-8f);
    const float gain = std::max(0.0f, 10.0f * safeLog10(f.r[0] / rest));
    // Mixes in the previous frame's raw gain, so predictionGain must be overwritten afterwards: a
    // new 16 after 8 gives 13. A positive decrease means prediction got worse.
    const float smoothed = 0.625f * gain + 0.375f * state.predictionGain;
    state.predictionGainDecrease = state.predictionGainSmoothed - smoothed;
    state.predictionGainSmoothed = smoothed;
    state.predictionGain = gain;

    float d = 0.0f;
    for (int i = 0; i < 10; ++i) {
        const float diff = f.lsp[i] - state.prevUnquantisedLsp[i];
        d += diff * diff;
    }
    state.spectralChange = 0.625f * d + 0.375f * state.spectralChangeRaw;
    state.spectralChangeRaw = d;
    std::copy(f.lsp, f.lsp + 10, state.prevUnquantisedLsp);

    for (int b = 0; b < 2; ++b) state.bandEnergy[b] = 0.6f * state.bandEnergy[b] + 0.4f * f.bandEnergy[b];

    const float rho = state.pitchCorrelation;
    // Nine weakly voiced frames in a row count as background, and the noise then climbs 3 % or at
    // least 1 per frame. Holding the count at 9 keeps that going until voicing returns.
    state.lowVoicingCount = rho < 0.38f ? state.lowVoicingCount + 1 : 0;
    if (state.lowVoicingCount >= 9) {
        state.lowVoicingCount = 9;
        for (float& n : state.noise) n = std::max(1.03f * n, n + 1.0f);
    } else if (state.speechSeen) {
        for (int b = 0; b < 2; ++b) {
            if (state.snrIndex[b] > 3 && state.noise[b] < state.bandEnergy[b]) {
                state.noise[b] = std::max(1.00547f * state.noise[b], state.noise[b] + 1.0f);
            }
        }
    }
    // Noise rises slowly but drops at once to the smoothed band energy. The positive floors below
    // also keep the SNR division valid.
    for (int b = 0; b < 2; ++b) state.noise[b] = std::min(state.noise[b], state.bandEnergy[b]);
    state.noise[0] = std::clamp(state.noise[0], 10.0f, 5059644.0f);
    state.noise[1] = std::clamp(state.noise[1], 5.0f, 5059644.0f);

    state.highVoicingCount = rho > 0.5f ? state.highVoicingCount + 1 : 0;
    // Six strongly voiced frames in a row mark speech as seen. The signal level then decays so
    // that an old peak fades, while the maximum below lifts it again.
    if (state.highVoicingCount > 5) {
        state.speechSeen = 1;
        for (float& s : state.signal) s *= 0.97f;
    }
    for (int b = 0; b < 2; ++b) {
        state.signal[b] = std::max(state.signal[b], state.bandEnergy[b]);
        state.bandSnr[b] = state.signal[b] / state.noise[b];
    }

    for (int b = 0; b < 2; ++b) {
        int index;
        if (state.speechSeen) {
            const float ratio = state.bandSnr[b];
            // A ratio of 10000 gives 2 * 4 - 4 = 4. Before speech is seen the noise alone decides:
            // 1000 in band 0 gives (65 - 30 - 20) * 0.2 = 3.
            index = ratio > 0.0f ? static_cast<int>(2.0f * safeLog10(ratio) - 4.0f) : 0;
        } else if (state.noise[b] > 0.0f) {
            const float ceiling = b == 0 ? 65.0f : 55.0f;
            index = static_cast<int>((ceiling - 10.0f * safeLog10(state.noise[b]) - 20.0f) * 0.2f);
        } else {
            index = 7;
        }
        state.snrIndex[b] = std::clamp(index, 0, 7);
    }
}

int reducedRate(Vocx13kEncoderState& state, const Vocx13kConfig& config, const FrameFeatures& f, int rate) {
    const float rho = state.pitchCorrelation;
    const int crossings = state.zeroCrossings;
    bool unvoiced = false;
    if (!config.reducedRateHold) {
        unvoiced = !(rho > 0.5f && crossings < 80) && !(rho < 0.25f && crossings < 45) &&
                   state.predictionGain < 15.0f && 5.190283f * rho - 0.092413f * crossings + 3.091836f < 0.0f;
        // voicingFlag still describes the previous frame here, so an unvoiced frame right after a
        // voiced one gets 3 rather than 2; update the flag only afterwards.
        if (unvoiced && rate != 1) rate = state.voicingFlag ? 3 : 2;
        state.voicingFlag = rho >= 0.5f && crossings <= 59 ? 1 : 0;
    }
    const float energy = 10.0f * safeLog10(0.625f * f.r[0] + 0.375f * state.lastR0);
    state.lastR0 = f.r[0];
    state.energyDb = energy;
    state.energyAverage = 0.8825f * state.energyAverage + 0.1175f * energy;
    if (rate != 1 && !unvoiced) {
        // A frame well below the running level with a steady spectrum needs fewer bits: average 60
        // and energy 50 give rate 3, energy 44 gives rate 2.
        const float drop = state.energyAverage - energy;
        if (drop > 9.0f && state.spectralChange < 0.02f) {
            rate = drop > 15.0f ? 2 : 3;
        } else if (!(rate == 4 && (state.fullRateSnr <= state.threshold || rho <= 0.4f ||
                                   state.predictionGainDecrease >= 5.0f))) {
            // Rate 4 survives only with a low SNR, weak pitch or a sharp fall in prediction gain.
            // A higher threshold therefore keeps more frames at rate 4.
            rate = 3;
        }
    }
    return clampRate(rate, config);
}

// Adds histogram bins from the nearest distance outward until they reach `frames`; returns the bins used.
int binsFor(const int* histogram, int frames) {
    // Bins {5, 10, 20, 40} and 12 frames give 2, since 5 + 10 covers them; zero or negative
    // `frames` gives 0.
    int sum = 0, used = 0;
    while (used < 4 && sum < frames) sum += histogram[used++];
    return used;
}

void averageRateControl(Vocx13kEncoderState& state, const Vocx13kConfig& config, int rate) {
    // Rate 1 frames neither count nor advance the window, so the average covers the other rates
    // alone.
    if (rate == 1) return;
    if (state.windowCounter > 0) {
        --state.windowCounter;
        const float snr = state.fullRateSnr, t = state.threshold;
        if (rate == 4) (snr <= t ? state.fullLow : state.fullHigh)++;
        if (rate == 3) (snr > t ? state.halfHigh : state.halfLow)++;
        if (rate == 2) state.quarterCount++;
        if (rate >= 3) {
            const float distance = snr <= t ? t - snr : snr - t;
            const int bin = distance < 1.0f ? 0 : distance < 2.0f ? 1 : distance < 3.0f ? 2 : 3;
            (snr <= t ? state.lowHistogram : state.highHistogram)[bin]++;
        }
        return;
    }
    // This frame closes the window of 400 and is not counted itself.
    state.windowCounter = 400;
    const int full = state.fullLow + state.fullHigh, half = state.halfHigh + state.halfLow;
    const float bits = 14.4f * full + 7.2f * half + 3.6f * state.quarterCount;
    const float average = bits * 0.0025f;
    if (config.reducedRateMode != 0) {
        // Frames to move between rates 4 and 3, each worth 14.4 - 7.2 = 7.2. With 200 full, 200
        // half and target 9, (4320 - 3600) / 7.2 = 100.
        const int excess = static_cast<int>((bits - 400.0f * state.target) * 0.1388889f);
        if (average > 1.02f * state.target) {
            // Lowering the threshold past the nearest low bins sends about that many frames to
            // rate 3; the other branch does the reverse. Within 2 % of the target nothing moves.
            state.threshold -= binsFor(state.lowHistogram, excess);
        } else if (average < 0.98f * state.target) {
            state.threshold += binsFor(state.highHistogram, -excess);
        }
        state.threshold = std::clamp(state.threshold, 6.0f, 25.0f);
    }
    state.fullLow = state.fullHigh = state.halfHigh = state.halfLow = state.quarterCount = 0;
    std::fill(state.lowHistogram, state.lowHistogram + 4, 0);
    std::fill(state.highHistogram, state.highHistogram + 4, 0);
}

}  // namespace

int finalRate(Vocx13kEncoderState& state, const Vocx13kConfig& config, const FrameFeatures& features,
              int rate) {
    // Runs in every mode, because the next firstPassRate depends on the noise and SNR rows it
    // leaves behind.
    openLoop(state, features);
    if (config.reducedRateMode != 0) rate = reducedRate(state, config, features, rate);
    averageRateControl(state, config, rate);
    state.prevRate = rate;
    return rate;
}

}  // namespace kel::vocx13k
