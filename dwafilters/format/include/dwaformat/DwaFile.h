#pragma once
// The Dwa speech file (a RIFF form with a 150-byte 'fmt ' record, 'vrat' and 'data' of packets) and
// the WAV file of the file generator, written and read through the RIFF layer.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dwaformat/CodecIds.h"
#include "dwaformat/RiffStream.h"

namespace kel::dwaformat {

inline constexpr uint32_t kDwaHeaderBytes = 194;
inline constexpr uint32_t kDwaPacketCountPos = 182;
inline constexpr uint32_t kDwaTextCap = 64 * 1024;  // 'text' chunks are read up to this many bytes

// The 150-byte format record of a codec and mode from the codec table (version: the stream's codec
// version word).
std::vector<uint8_t> dwaFormatRecord(const GUID& codec, uint16_t version, const GUID& mode);

// Writes the header as the generator does: writeRiffHeader, then 'fmt ', 'vrat' and an empty 'data'
// each appended with setRiffChunk over the whole file. Packets then go at kDwaHeaderBytes.
void writeDwaHeader(RiffStream& stream, const GUID& codec, uint16_t version, const GUID& mode,
                    const char formType[4] = "DWAV");
// The trailer fix-up after `packetBytes` bytes of packets: pad byte, packet count, 'data' length and
// RIFF length.
void finishDwaFile(RiffStream& stream, uint32_t packetCount, uint32_t packetBytes);

struct DwaPacket {
    uint32_t position;  // of the rate byte (or of the payload without one)
    uint32_t length;
};

struct DwaFileInfo {
    std::string formType;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    GUID codec{};
    uint16_t codecVersion = 0;
    std::string codecName;
    uint16_t averageBitRate = 0;
    uint16_t packetSize = 0;
    uint16_t blockSize = 0;
    uint16_t sampleRate = 0;
    uint16_t sampleBits = 0;
    uint32_t rateMapCount = 0;
    uint8_t rateMap[8][2] = {};  // {payload bytes, rate byte}
    bool hasVrat = false;
    uint32_t variableRate = 0;
    uint32_t vratPackets = 0;
    std::string label;  // 'labl'
    std::string text;   // 'text', at most kDwaTextCap bytes
    bool hasConfig = false;
    uint16_t config = 0;  // 'cnfg'
    uint32_t dataPosition = 0;
    uint32_t dataLength = 0;
    std::vector<DwaPacket> packets;
};

// No RIFF file, or a RIFF file of another form type than the one asked for.
struct NotDwaFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a Dwa file of the given form type; throws NotDwaFileError for another RIFF form and
// std::runtime_error with a text on malformed files.
DwaFileInfo readDwaFile(RiffStream& stream, const char formType[4] = "DWAV");

// The optional chunks alone, each searched and read afresh (nullopt: no such chunk): the label of
// 'labl' (its first 48 bytes, zero bytes as spaces, others outside 32..127 as '.', no trailing
// spaces), the text of 'text' up to its first zero byte, the word of 'cnfg'.
std::optional<std::string> readDwaLabel(RiffStream& stream);
std::optional<std::string> readDwaText(RiffStream& stream);
std::optional<uint16_t> readDwaConfig(RiffStream& stream);

// The WAV layout of the generator: "WAVE", 'fmt ' with the wave format block, empty 'data'. The data
// starts at the returned position; finishWaveFile writes the pad byte and the lengths.
uint32_t writeWaveHeader(RiffStream& stream, const std::vector<uint8_t>& formatBlock);
void finishWaveFile(RiffStream& stream, uint32_t dataPosition, uint32_t dataBytes);

}  // namespace kel::dwaformat
