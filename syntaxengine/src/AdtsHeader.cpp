#include "syntaxengine/AdtsHeader.h"

namespace kel::syntaxengine {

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

std::optional<AdtsFixedHeader> adtsFixedHeaderAt(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    BitReader reader(bytes);
    const AdtsFixedHeader header = readAdtsFixedHeader(reader);
    if (header.syncword != kAdtsSyncword) return std::nullopt;
    return header;
}

int adtsFrameLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kAdtsHeaderBytes) return -1;
    BitReader reader(bytes);
    const AdtsFixedHeader header = readAdtsFixedHeader(reader);
    if (header.syncword != kAdtsSyncword || header.layer != 0) return -1;
    return readAdtsVariableHeader(reader).frameLength;
}

int adtsHeaderLength(std::span<const std::uint8_t> bytes) {
    // protection_absent is the last bit of the second byte.
    return bytes.size() >= 2 && (bytes[1] & 0x01) == 0 ? kAdtsHeaderBytesWithCrc : kAdtsHeaderBytes;
}

std::array<std::uint8_t, 2> adtsAudioSpecificConfig(const AdtsFixedHeader& header) {
    const unsigned objectType = static_cast<unsigned>(header.profile + 1) & 0x1F;
    const unsigned index = static_cast<unsigned>(header.samplingFrequencyIndex) & 0x0F;
    const unsigned channels = static_cast<unsigned>(header.channelConfiguration) & 0x0F;
    return {static_cast<std::uint8_t>(objectType << 3 | index >> 1),
            static_cast<std::uint8_t>((index & 1) << 7 | channels << 3)};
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

}  // namespace kel::syntaxengine
