// Runs a sequence of packets through one decoder state. Input: a settings byte (bit 0 pitch
// post-filter, bit 1 formant post-filter), then packets, each a length byte (payload bytes, taken
// modulo 35), the rate byte and the payload. Output and state must stay finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vocx13k/Vocx13k.h"

using namespace kel::vocx13k;

namespace {

void requireFinite(const float* x, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Vocx13kConfig config;
    config.pitchPostfilter = data[0] & 1;
    config.formantPostfilter = (data[0] >> 1) & 1;
    Vocx13kDecoderState state;
    vocx13kInit(nullptr, &state, config);
    Vocx13kFrame frame;
    float out[kFrameSamples];
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t length = data[at] % kMaxPacketBytes;
        std::memset(frame.packet, 0, sizeof frame.packet);
        const size_t available = size - at - 1;
        const size_t copied = 1 + (length < available - 1 ? length : available - 1);
        std::memcpy(frame.packet, data + at + 1, copied);
        at += 1 + copied;
        vocx13kDecodeFrame(out, frame, config, state);
        requireFinite(out, kFrameSamples);
        requireFinite(state.pitch.history, 150);
        requireFinite(state.pitchPost.history, 150);
        requireFinite(state.lpcMemory, 10);
        requireFinite(state.formantPoleMemory, 10);
        requireFinite(&state.postGain, 1);
        const int rate = frame.rate;
        if (vocx13kPayloadSize(rate) < 0 || (rate != frame.packet[0] && rate != kRateErasure)) std::abort();
    }
    vocx13kFree(nullptr, &state);
    return 0;
}
