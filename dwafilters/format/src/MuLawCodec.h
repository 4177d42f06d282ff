/*
 * Declares the mu-law sample functions and the codec object that wraps them. The object adds no
 * fields of its own, and its figures are constants because each sample takes exactly one byte.
 */
#pragma once
// The G.711 mu-law codec object (bias 132, the standard's segments, bits inverted).

#include <cstdint>

#include "CodecObjectBase.h"

namespace kel::dwaformat {

uint8_t muLawEncode(int16_t sample);
int16_t muLawDecode(uint8_t code);

class MuLawCodec final : public CodecObjectBase {
public:
    MuLawCodec() : CodecObjectBase(false) {}
    bool setMode(const GUID& mode, uint32_t modeNumber) override;
    void getFormats(CodecFormat* pcm, CodecFormat* coded) override;
    int getPayloadSize(int) override { return 1; }
    std::string getName() override { return "G.711 mu-law"; }
    int getVersion() override { return 1; }
    // 8000 samples a second at 8 bits each.
    int getBitRate() override { return 64000; }
    int convert(void* output, size_t outputBytes, const void* input, size_t inputBytes, int count,
                bool encode, size_t* processed) override;
    // Each byte is a packet, so leftover is nonzero only when a positive maxPackets stops the
    // count early.
    int countPackets(const uint8_t*, size_t length, size_t* leftover, int maxPackets) override;
};

}  // namespace kel::dwaformat
