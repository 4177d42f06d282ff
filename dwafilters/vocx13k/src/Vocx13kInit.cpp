#include <algorithm>

#include "Vocx13kState.h"
#include "Vocx13kTables.h"
#include "vocx13k/Vocx13k.h"

namespace kel::vocx {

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
    }
}

void vocx13kFree(Vocx13kEncoderState*, Vocx13kDecoderState*) {}

}  // namespace kel::vocx
