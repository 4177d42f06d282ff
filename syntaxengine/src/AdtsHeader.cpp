/*
 * Converts between ADTS header bits, the header structs and the two-byte audio configuration. The
 * fixed and the variable header are 28 bits each, read one after the other from the same reader,
 * and together fill 7 bytes. The two read functions check nothing; the functions that take raw
 * bytes test size and syncword where they need to.
 */
#include "syntaxengine/AdtsHeader.h"

namespace kel::syntaxengine {

namespace {

int field(BitReader& reader, int bits) {
    return static_cast<int>(reader.readBits(bits));
}

}  // namespace

// The order of the reads is the order of the fields in the stream. The reader ends 28 bits further
// on, where readAdtsVariableHeader must begin.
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
    // Four bytes are enough for the 28 bits of the fixed header.
    if (bytes.size() < 4) return std::nullopt;
    BitReader reader(bytes);
    const AdtsFixedHeader header = readAdtsFixedHeader(reader);
    if (header.syncword != kAdtsSyncword) return std::nullopt;
    return header;
}

// Gives -1 for too few bytes, a wrong syncword or a nonzero layer. The length is returned as read
// and may exceed bytes.size().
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

// Packs 5 bits of object type, 4 of frequency index and 4 of channels, then three zero bits.
// Profile 1, index 4 and 2 channels give object type 2 and the bytes 0x12 0x10.
std::array<std::uint8_t, 2> adtsAudioSpecificConfig(const AdtsFixedHeader& header) {
    const unsigned objectType = static_cast<unsigned>(header.profile + 1) & 0x1F;
    const unsigned index = static_cast<unsigned>(header.samplingFrequencyIndex) & 0x0F;
    const unsigned channels = static_cast<unsigned>(header.channelConfiguration) & 0x0F;
    return {static_cast<std::uint8_t>(objectType << 3 | index >> 1),
            static_cast<std::uint8_t>((index & 1) << 7 | channels << 3)};
}

// Writes out only when it returns None; on a fault the caller's header is unchanged.
AdtsConfigFault adtsFixedHeaderFromConfig(std::span<const std::uint8_t> config, AdtsFixedHeader& out) {
    BitReader reader(config);
    bool cut = false;
    auto bits = [&](int count) {
        // Once a read would pass the end, cut stays set and further reads give 0, so one test
        // after several reads is enough.
        if (reader.position() + static_cast<std::uint64_t>(count) > reader.sizeInBits()) cut = true;
        return cut ? 0 : field(reader, count);
    };
    auto objectType = [&] {
        const int type = bits(5);
        // 31 is an escape: six more bits follow, counted from 32.
        return type == 31 ? 32 + bits(6) : type;
    };
    int type = objectType();
    const int frequencyIndex = bits(4);
    // Tested before the index is used, since a 0 from a cut read would look like a real one. Index
    // 15 announces an explicit frequency, which an ADTS header cannot hold.
    if (cut) return AdtsConfigFault::CutShort;
    if (frequencyIndex == 15) return AdtsConfigFault::NoFrequencyIndex;
    const int channels = bits(4);
    // Types 5 and 29 put an extension frequency before the core's object type. It is skipped, with
    // its 24 explicit bits if the index is 15, and the index and channels read earlier are kept.
    // Type 5, index 7, extension index 4, then type 2 yields profile 1 with index 7.
    if (type == 5 || type == 29) {
        if (bits(4) == 15) {
            bits(16);
            bits(8);
        }
        type = objectType();
    }
    if (cut) return AdtsConfigFault::CutShort;
    // The profile field has two bits and holds the type minus 1, so only types 1 to 4 fit.
    if (type < 1 || type > 4) return AdtsConfigFault::ObjectType;
    if (channels == 0) return AdtsConfigFault::ProgramConfig;
    out = AdtsFixedHeader{};
    out.syncword = kAdtsSyncword;
    out.protectionAbsent = 1;
    out.profile = type - 1;
    out.samplingFrequencyIndex = frequencyIndex;
    out.channelConfiguration = channels;
    return AdtsConfigFault::None;
}

std::array<std::uint8_t, kAdtsHeaderBytes> adtsHeaderBytes(const AdtsFixedHeader& header, int frameLength,
                                                           int bufferFullness) {
    const auto bit = [](int value) { return static_cast<unsigned>(value) & 1u; };
    const auto length = static_cast<unsigned>(frameLength) & 0x1FFFu;
    const auto fullness = static_cast<unsigned>(bufferFullness) & 0x7FFu;
    const auto channels = static_cast<unsigned>(header.channelConfiguration) & 7u;
    // The 13-bit length spans three bytes: 300 puts 0 in the fourth, 37 in the fifth and the
    // remaining 4 in the top bits of the sixth.
    return {
        0xFF,
        static_cast<std::uint8_t>(0xF0 | bit(header.id) << 3 |
                                  (static_cast<unsigned>(header.layer) & 3u) << 1 |
                                  bit(header.protectionAbsent)),
        static_cast<std::uint8_t>((static_cast<unsigned>(header.profile) & 3u) << 6 |
                                  (static_cast<unsigned>(header.samplingFrequencyIndex) & 0xFu) << 2 |
                                  bit(header.privateBit) << 1 | channels >> 2),
        static_cast<std::uint8_t>((channels & 3u) << 6 | bit(header.originalCopy) << 5 |
                                  bit(header.home) << 4 | length >> 11),
        static_cast<std::uint8_t>(length >> 3),
        static_cast<std::uint8_t>((length & 7u) << 5 | fullness >> 6),
        static_cast<std::uint8_t>((fullness & 0x3Fu) << 2),
    };
}

int adtsSamplingFrequency(int samplingFrequencyIndex) {
    static constexpr int kFrequencies[16] = {-1,    -1,    -1,    48000, 44100, 32000, 24000, 22050,
                                             16000, 12000, 11025, 8000,  -1,    -1,    -1,    -1};
    if (samplingFrequencyIndex < 0 || samplingFrequencyIndex > 15) return -1;
    return kFrequencies[samplingFrequencyIndex];
}

// Only indexes 3 to 11 give a usable duration, as the others have rate -1; scan adds durations
// only after isSupportedFrame has refused those. Index 3 gives 1024 / 48000 s, about 21.33 ms.
double adtsFrameDuration(int samplingFrequencyIndex) {
    return 1024.0 / adtsSamplingFrequency(samplingFrequencyIndex) * 1000.0;
}

}  // namespace kel::syntaxengine
