#include "syntaxengine/AdtsHeader.h"

namespace kel::syntax {

namespace {

int field(BitReader& reader, int bits) {
    return static_cast<int>(reader.readBits(bits));
}

}  // namespace

AdtsFixedHeader readAdtsFixedHeader(BitReader& reader) {
    AdtsFixedHeader header;
    header.syncword = field(reader, 12);
    header.id = field(reader, 1);
    header.layer = field(reader, 2);
    header.protectionAbsent = field(reader, 1);
    header.profile = field(reader, 2);
    header.samplingFrequencyIndex = field(reader, 4);
    header.privateBit = field(reader, 1);
    header.channelConfiguration = field(reader, 3);
    header.originalCopy = field(reader, 1);
    header.home = field(reader, 1);
    return header;
}

AdtsVariableHeader readAdtsVariableHeader(BitReader& reader) {
    AdtsVariableHeader header;
    header.copyrightIdentificationBit = field(reader, 1);
    header.copyrightIdentificationStart = field(reader, 1);
    header.frameLength = field(reader, 13);
    header.adtsBufferFullness = field(reader, 11);
    header.numberOfRawDataBlocksInFrame = field(reader, 2);
    return header;
}

int adtsSamplingFrequency(int samplingFrequencyIndex) {
    static constexpr int kFrequencies[16] = {-1,    -1,    -1,    48000, 44100, 32000, 24000, 22050,
                                             16000, 12000, 11025, 8000,  -1,    -1,    -1,    -1};
    if (samplingFrequencyIndex < 0 || samplingFrequencyIndex > 15) return -1;
    return kFrequencies[samplingFrequencyIndex];
}

double adtsFrameDuration(int samplingFrequencyIndex) {
    return 1024.0 / adtsSamplingFrequency(samplingFrequencyIndex) * 1000.0;
}

}  // namespace kel::syntax
