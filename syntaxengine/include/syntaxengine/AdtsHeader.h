#pragma once
// The fixed and variable parts of an ADTS frame header (ISO/IEC 14496-3, 1.A.3.2), 56 bits.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "syntaxengine/BitReader.h"

namespace kel::syntaxengine {

constexpr int kAdtsSyncword = 0xFFF;
// Header bytes without and with the 16-bit CRC that follows when protection_absent is 0.
constexpr int kAdtsHeaderBytes = 7;
constexpr int kAdtsHeaderBytesWithCrc = 9;

struct AdtsFixedHeader {
    int syncword = 0;
    int id = 0;  // 0 MPEG-4, 1 MPEG-2
    int layer = 0;
    int protectionAbsent = 0;
    int profile = 0;
    int samplingFrequencyIndex = 0;
    int privateBit = 0;
    int channelConfiguration = 0;
    int originalCopy = 0;
    int home = 0;

    bool operator==(const AdtsFixedHeader&) const = default;
};

struct AdtsVariableHeader {
    int copyrightIdentificationBit = 0;
    int copyrightIdentificationStart = 0;
    int frameLength = 0;  // bytes, header included
    int adtsBufferFullness = 0;
    int numberOfRawDataBlocksInFrame = 0;

    bool operator==(const AdtsVariableHeader&) const = default;
};

// Read the fields in stream order and advance the reader past them (28 bits each).
AdtsFixedHeader readAdtsFixedHeader(BitReader& reader);
AdtsVariableHeader readAdtsVariableHeader(BitReader& reader);

// The fixed header at the start of `bytes`; none without the syncword there or when its 28 bits
// do not fit.
std::optional<AdtsFixedHeader> adtsFixedHeaderAt(std::span<const std::uint8_t> bytes);
// The 13-bit aac_frame_length of the header at the start of `bytes`; -1 without the syncword and
// layer 0 there or when the 7 header bytes do not fit.
int adtsFrameLength(std::span<const std::uint8_t> bytes);
// The size of the header at the start of `bytes`: 7, or 9 with the CRC.
int adtsHeaderLength(std::span<const std::uint8_t> bytes);
// The 2-byte AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1) of a stream with this header: the audio
// object type (profile + 1, 5 bits), the sampling frequency index (4 bits), the channel
// configuration (4 bits) and a GASpecificConfig of three 0 bits (1024-sample frames, no core
// coder, no extension).
std::array<std::uint8_t, 2> adtsAudioSpecificConfig(const AdtsFixedHeader& header);

// The fixed header of an MPEG-4 ADTS stream without CRC that carries what an AudioSpecificConfig
// describes; with explicit SBR or PS signalling the header names the core object and frequency.
enum class AdtsConfigFault {
    None,
    CutShort,          // the config ends inside a field
    NoFrequencyIndex,  // an explicit frequency, which ADTS cannot name
    ObjectType,        // an audio object type other than 1-4
    ProgramConfig,     // channel configuration 0: the layout is in a program config element
};
AdtsConfigFault adtsFixedHeaderFromConfig(std::span<const std::uint8_t> config, AdtsFixedHeader& out);

// The header bytes of a frame of `frameLength` bytes (header included, at most 0x1FFF) with one
// raw data block: 7 bytes; the CRC, when protection_absent is 0, is the caller's.
std::array<std::uint8_t, kAdtsHeaderBytes> adtsHeaderBytes(const AdtsFixedHeader& header, int frameLength,
                                                           int bufferFullness = 0x7FF);

// Hz for sampling_frequency_index 3 to 11 (48000 to 8000); -1 for every other index.
int adtsSamplingFrequency(int samplingFrequencyIndex);
// 1024 samples in ms for the index's frequency (negative for the indices without one).
double adtsFrameDuration(int samplingFrequencyIndex);

}  // namespace kel::syntaxengine
