/*
 * Converts between 16-bit PCM and mu-law bytes, one byte per sample, behind the codec object
 * interface. convert runs muLawEncode or muLawDecode on each sample and keeps no state between
 * calls, so it works without a prior setMode.
 */
#include "MuLawCodec.h"

#include <algorithm>
#include <cstring>

namespace kel::dwaformat {

uint8_t muLawEncode(int16_t sample) {
    int x = sample;
    const int sign = x < 0 ? 0x80 : 0;
    if (sign) x = -x;
    // Clipping to 32635 keeps the biased value within 15 bits, and the bias guarantees that bit 7
    // or a higher one is set. The highest set bit then picks the exponent: 1000 becomes 1132,
    // whose top bit is 10, so exponent 3, mantissa 1 and code 0xCE.
    x = std::min(x, 32635) + 132;
    int exponent = 7;
    for (int mask = 0x4000; (x & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (x >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

int16_t muLawDecode(uint8_t code) {
    const int u = ~code & 0xFF;
    const int exponent = (u >> 4) & 7;
    // Rebuilds the biased value and removes the bias: 0xCE gives (8 + 132) << 3, less 132, which
    // is 988 for an original 1000. The largest result is 32124, so the cast cannot overflow.
    const int magnitude = ((((u & 0x0F) << 3) + 132) << exponent) - 132;
    return static_cast<int16_t>(u & 0x80 ? -magnitude : magnitude);
}

bool MuLawCodec::setMode(const GUID& mode, uint32_t) {
    setError("");
    if (mode == kModeFixedFullNoRate) return true;
    setError("Unsupported rate set selected for mu-law codec");
    return false;
}

void MuLawCodec::getFormats(CodecFormat* pcm, CodecFormat* coded) {
    // The caller's modeNumber is read before the assignment and so survives it.
    if (pcm) *pcm = CodecFormat{kCodecPcm16, kModeFixedFullNoRate, 2, 1, 8000, 16, pcm->modeNumber};
    if (coded) *coded = CodecFormat{kCodecMuLaw, kModeFixedFullNoRate, 1, 1, 8000, 8, coded->modeNumber};
}

int MuLawCodec::convert(void* output, size_t outputBytes, const void* input, size_t inputBytes, int count,
                        bool encode, size_t* processed) {
    // count is in samples in both directions; a negative one converts nothing.
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (encode) {
        n = std::min({n, inputBytes / 2, outputBytes});
        const auto* in = static_cast<const uint8_t*>(input);
        auto* out = static_cast<uint8_t*>(output);
        for (size_t i = 0; i < n; ++i) {
            int16_t s;
            std::memcpy(&s, in + 2 * i, 2);
            out[i] = muLawEncode(s);
        }
    } else {
        n = std::min({n, inputBytes, outputBytes / 2});
        const auto* in = static_cast<const uint8_t*>(input);
        auto* out = static_cast<uint8_t*>(output);
        for (size_t i = 0; i < n; ++i) {
            const int16_t s = muLawDecode(in[i]);
            std::memcpy(out + 2 * i, &s, 2);
        }
    }
    if (processed) *processed = n;
    return static_cast<int>(n);
}

int MuLawCodec::countPackets(const uint8_t*, size_t length, size_t* leftover, int maxPackets) {
    size_t count = length;
    if (maxPackets > 0) count = std::min(count, static_cast<size_t>(maxPackets));
    if (leftover) *leftover = length - count;
    return static_cast<int>(std::min<size_t>(count, INT32_MAX));
}

}  // namespace kel::dwaformat
