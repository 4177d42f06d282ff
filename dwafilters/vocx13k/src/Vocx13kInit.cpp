/*
 * Gives the payload length for a rate byte and brings encoder and decoder states to their starting
 * values. The encoder carries a decoder state of its own in `local`, so both pass through
 * resetDecoderState and differ there in the `decoding` flag. The band filters are designed here
 * once and kept as autocorrelations for the rate decision.
 */
#include <algorithm>

#include "Vocx13kRateDecision.h"
#include "Vocx13kState.h"
#include "Vocx13kTables.h"
#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

// Zero is a valid length, while -1 marks an unknown rate byte, so check for a negative result
// before using it as a size.
int vocx13kPayloadSize(int rateByte) {
    switch (rateByte) {
        case kRateBlank:
        case kRateErasure:
            return 0;
        case kRateEighth:
            return 3;
        case kRateQuarter:
            return 7;
        case kRateHalf:
            return 16;
        case kRateFull:
            return 34;
        default:
            return -1;
    }
}

void resetDecoderState(Vocx13kDecoderState& state, int decoding) {
    state = Vocx13kDecoderState{};
    state.decoding = decoding;
    std::copy(kLspBias, kLspBias + 10, state.prevLsp);
    // Eleven stored values unfold into 21 symmetric taps; k = 10 writes the middle tap twice with
    // the same value.
    for (int k = 0; k <= 10; ++k) {
        state.noiseTaps[k] = kNoiseShapingHalf[k];
        state.noiseTaps[20 - k] = kNoiseShapingHalf[k];
    }
    state.erasureRandom = kErasureRandomStart;
}

void vocx13kInit(Vocx13kEncoderState* encoder, Vocx13kDecoderState* decoder, const Vocx13kConfig& config) {
    if (decoder) resetDecoderState(*decoder, 1);
    if (encoder) {
        *encoder = Vocx13kEncoderState{};
        resetDecoderState(encoder->local, 0);
        encoder->preNumerator[0] = -2.0f;
        encoder->preNumerator[1] = 1.0f;
        encoder->preDenominator[0] = 1.88f;
        encoder->preDenominator[1] = -0.8836f;
        float bands[2][17];
        designRateFilters(encoder->analysisTaps, bands[0], bands[1]);
        for (int b = 0; b < 2; ++b) {
            for (int k = 0; k < 17; ++k) {
                // Autocorrelation of the band's taps at shift k; firstPassRate combines it with
                // the frame's autocorrelation and so needs no filtering.
                float sum = 0.0f;
                for (int n = 0; n + k < 17; ++n) sum += bands[b][n] * bands[b][n + k];
                encoder->bandAutocorrelation[b][k] = sum;
            }
        }
        for (int i = 0; i < 10; ++i) {
            encoder->lastGoodLsp[i] = 0.1f * (i + 1);
            encoder->prevUnquantisedLsp[i] = kLspBias[i];
        }
        const float signal[2] = {3200000.0f, 320000.0f};
        for (int b = 0; b < 2; ++b) {
            // The noise starts at the ceiling openLoop allows, so the first frame's minimum pulls
            // it down to the measured band energy.
            encoder->noise[b] = 5059644.0f;
            encoder->signal[b] = signal[b];
            encoder->bandEnergy[b] = signal[b];
            encoder->bandSnr[b] = signal[b] / encoder->noise[b];
        }
        encoder->prevRate = 1;
        encoder->prevFirstPassRate = 1;
        encoder->threshold = config.rateThreshold;
        encoder->target = config.targetRate;
        encoder->targetCopy = config.targetRate;
        encoder->fullRateSnr = 1.0f;
        // Starting at 0 would make averageRateControl judge a window with no frames counted.
        encoder->windowCounter = 400;
    }
}

void vocx13kFree(Vocx13kEncoderState*, Vocx13kDecoderState*) {}

}  // namespace kel::vocx13k
