/*
 * Writes and reads Dwa files, and writes the WAV layout, on top of the RIFF chunk functions. A
 * writer calls the header function first, stores its data at the position behind the header, and
 * then calls the matching finish function, which fills in the lengths. The reader locates the
 * chunks, decodes the format record into DwaFileInfo and then walks 'data' to list the packets.
 * Numbers are stored low byte first.
 */
#include "dwaformat/DwaFile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "dwaformat/CodecObject.h"
#include "dwaformat/CodecTable.h"

namespace kel::dwaformat {
namespace {

// Stores the low 16 bits only; 14000 (0x36B0) becomes B0 36.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    // The upper half is widened before the shift, which would otherwise run into the sign bit of
    // an int.
    return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16;
}

// The first three fields are numbers and go low byte first; the last eight bytes are copied in
// order.
void putGuid(uint8_t* p, const GUID& g) {
    put32(p, g.Data1);
    put16(p + 4, g.Data2);
    put16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}

GUID getGuid(const uint8_t* p) {
    GUID g{};
    g.Data1 = get32(p);
    g.Data2 = get16(p + 4);
    g.Data3 = get16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

bool isVocx(const GUID& codec) {
    return codec == kCodecVocxVexlon || codec == kCodecVocxThrift;
}

void writeU32At(RiffStream& stream, uint32_t position, uint32_t value) {
    uint8_t b[4];
    put32(b, value);
    stream.seek(position);
    stream.write(b, 4);
}

// A chunk's data, at most `cap` bytes of it.
std::vector<uint8_t> readChunk(RiffStream& stream, uint32_t position, uint32_t length, uint32_t cap) {
    // The length comes from the file, so the cap also bounds the allocation. The result may be
    // shorter than the cap, and callers must check before indexing.
    std::vector<uint8_t> data(std::min(length, cap));
    stream.seek(position);
    if (!data.empty()) stream.read(data.data(), static_cast<uint32_t>(data.size()));
    return data;
}

}  // namespace

// Builds the record at fixed offsets that readDwaFile uses too. A codec or mode without a table
// row leaves its name, bit rate and packet size zero.
std::vector<uint8_t> dwaFormatRecord(const GUID& codec, uint16_t version, const GUID& mode) {
    std::vector<uint8_t> r(150, 0);
    r[0] = isVocx(codec) ? 1 : 2;
    putGuid(&r[2], codec);
    put16(&r[18], version);
    const DwaCodecEntry* entry = findCodec(codec);
    const DwaModeEntry* modeEntry = entry ? findMode(*entry, mode) : nullptr;
    // Fills bytes 20 to 99. A name of 80 characters would have no terminator, which is why the
    // reader bounds its length with strnlen.
    if (entry) std::strncpy(reinterpret_cast<char*>(&r[20]), entry->name, 80);
    if (modeEntry) {
        put16(&r[100], modeEntry->averageBitRate);
        put16(&r[102], modeEntry->maxPacketBytes);
    }
    put16(&r[104], 160);
    put16(&r[106], 8000);
    put16(&r[108], 16);
    if (isVocx(codec)) {
        put32(&r[110], 4);
        // Pairs of payload bytes and rate byte: rate byte 4 announces 34 payload bytes, a packet
        // of 35 with the rate byte itself.
        const uint8_t map[8] = {3, 1, 7, 2, 16, 3, 34, 4};
        std::memcpy(&r[114], map, 8);
    }
    return r;
}

// Needs an empty stream, because the constants in the header depend on this order and these sizes:
// 12 bytes RIFF header, 8 + 150 for 'fmt ' (170), 8 + 8 for 'vrat' (186), 8 for the 'data' header
// (194). The packet count at 182 is the second word of 'vrat'.
void writeDwaHeader(RiffStream& stream, const GUID& codec, uint16_t version, const GUID& mode,
                    const char formType[4]) {
    writeRiffHeader(stream, formType);
    const std::vector<uint8_t> record = dwaFormatRecord(codec, version, mode);
    setRiffChunk(stream, "fmt ", nullptr, record.data(), 150, 0, 0);
    uint8_t vrat[8] = {};
    put32(vrat, mode == kModeVariable || mode == kModeHalfMax ? 1 : 0);
    setRiffChunk(stream, "vrat", nullptr, vrat, 8, 0, 0);
    setRiffChunk(stream, "data", nullptr, nullptr, 0, 0, 0);
}

// The pad byte counts in the RIFF length but not in the 'data' length. With 15 packet bytes the
// end is 209, padded to 210, so 'data' gets 15 and RIFF gets 202.
void finishDwaFile(RiffStream& stream, uint32_t packetCount, uint32_t packetBytes) {
    uint64_t end = uint64_t{kDwaHeaderBytes} + packetBytes;
    if (packetBytes & 1) {
        stream.seek(static_cast<uint32_t>(end));
        stream.write("", 1);
        ++end;
    }
    if (end > UINT32_MAX) throw std::runtime_error("Dwa file too long");
    writeU32At(stream, kDwaPacketCountPos, packetCount);
    writeU32At(stream, kDwaHeaderBytes - 4, packetBytes);
    writeU32At(stream, 4, static_cast<uint32_t>(end - 8));
    // The maximum keeps a stream that is already longer at its size.
    stream.size = std::max(stream.size, static_cast<uint32_t>(end));
}

std::optional<std::string> readDwaLabel(RiffStream& stream) {
    // The search region starts behind the RIFF header, so the stream must hold at least 12 bytes.
    uint32_t pos = 12, length = stream.size - 12;
    if (!findRiffChunk(stream, "labl", pos, length)) return std::nullopt;
    std::string label;
    for (uint8_t c : readChunk(stream, pos, length, 48))
        label += c == 0 ? ' ' : (c < 32 || c > 127) ? '.' : static_cast<char>(c);
    // For a label of spaces only, npos + 1 is 0 and the whole string is erased: the result is an
    // empty label, not nullopt.
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

std::optional<std::string> readDwaText(RiffStream& stream) {
    uint32_t pos = 12, length = stream.size - 12;
    if (!findRiffChunk(stream, "text", pos, length)) return std::nullopt;
    const std::vector<uint8_t> t = readChunk(stream, pos, length, kDwaTextCap);
    // Without a zero byte the whole of what was read is the text.
    const auto zero = std::find(t.begin(), t.end(), uint8_t{0});
    return std::string(t.begin(), zero);
}

std::optional<uint16_t> readDwaConfig(RiffStream& stream) {
    uint32_t pos = 12, length = stream.size - 12;
    // A chunk too short for the word counts as absent.
    if (!findRiffChunk(stream, "cnfg", pos, length) || length < 2) return std::nullopt;
    return get16(readChunk(stream, pos, length, 2).data());
}

DwaFileInfo readDwaFile(RiffStream& stream, const char formType[4]) {
    DwaFileInfo info;
    try {
        info.formType = readRiffHeader(stream);
    } catch (const std::runtime_error& e) {
        // Rethrown as its own type so that a caller can tell a foreign file from a damaged Dwa
        // file.
        throw NotDwaFileError(e.what());
    }
    if (info.formType != std::string(formType, 4)) throw NotDwaFileError("File is not a Dwa file");
    // Taken after readRiffHeader, which may have cut the size to the RIFF length.
    uint32_t pos = 12, length = stream.size - 12;
    if (!findRiffChunk(stream, "data", pos, length)) throw std::runtime_error("unable to find 'data' chunk");
    info.dataPosition = pos;
    info.dataLength = length;
    uint32_t fmtPos = 12, fmtLength = stream.size - 12;
    if (!findRiffChunk(stream, "fmt ", fmtPos, fmtLength))
        throw std::runtime_error("unable to find 'fmt' chunk");
    // 18 bytes reach just past the two version bytes and the codec GUID.
    if (fmtLength < 18) throw std::runtime_error("'fmt' chunk too small");
    // Only as much of the record as the chunk holds: a field past its end is read only through
    // `field`, which refuses it.
    const std::vector<uint8_t> record = readChunk(stream, fmtPos, fmtLength, 150);
    auto field = [&](uint32_t offset, uint32_t bytes) {
        if (offset + bytes > record.size()) throw std::runtime_error("'fmt' chunk too small");
        return &record[offset];
    };
    // Fields missing from a short record read as zero here, while `record` keeps its true length
    // for the checks in `field`.
    std::vector<uint8_t> padded = record;
    padded.resize(150, 0);
    info.majorVersion = padded[0];
    info.minorVersion = padded[1];
    if (info.majorVersion > 2) throw std::runtime_error("DWA version not supported");
    info.codec = getGuid(&padded[2]);
    info.codecVersion = get16(&padded[18]);
    info.codecName.assign(reinterpret_cast<const char*>(&padded[20]),
                          strnlen(reinterpret_cast<const char*>(&padded[20]), 80));
    info.averageBitRate = get16(&padded[100]);
    info.packetSize = get16(&padded[102]);
    info.blockSize = get16(&padded[104]);
    info.sampleRate = get16(&padded[106]);
    info.sampleBits = get16(&padded[108]);
    // The rate map as far as the chunk holds it, at most 8 entries.
    info.rateMapCount = std::min<uint32_t>(get16(&padded[110]), 8);
    for (uint32_t i = 0; i < 8; ++i) {
        info.rateMap[i][0] = padded[114 + 2 * i];
        info.rateMap[i][1] = padded[115 + 2 * i];
    }

    pos = 12, length = stream.size - 12;
    // A 'vrat' shorter than 8 bytes is ignored, and the packet walk then treats the file as having
    // none.
    if (findRiffChunk(stream, "vrat", pos, length) && length >= 8) {
        const std::vector<uint8_t> v = readChunk(stream, pos, length, 8);
        info.hasVrat = true;
        info.variableRate = get32(&v[0]);
        info.vratPackets = get32(&v[4]);
    }
    if (auto label = readDwaLabel(stream)) info.label = *label;
    if (auto text = readDwaText(stream)) info.text = *text;
    if (auto config = readDwaConfig(stream)) {
        info.hasConfig = true;
        info.config = *config;
    }

    // The packet walk: by the codec's payload sizes, else by the 'vrat' flag and the format record.
    int payloadOf[256];
    std::fill(payloadOf, payloadOf + 256, -1);
    bool fixed = false;
    // A codec that createCodec knows decides the sizes itself; the flag and the rate map of the
    // file are then not consulted.
    if (IFrameCodec* codec = createCodec<IFrameCodec>(info.codec)) {
        for (int b = 0; b < 256; ++b) payloadOf[b] = codec->getPayloadSize(b);
        codec->release();
    } else if (info.hasVrat && info.variableRate == 0) {
        fixed = true;
        // A packet size of 0 would keep the walk below from ever advancing.
        if (get16(field(102, 2)) == 0) throw std::runtime_error("invalid packet-size in 'fmt' chunk");
    } else if (info.hasVrat && info.variableRate >= 0xFFFF0002u) {
        throw std::runtime_error("invalid var-rate-flag in 'fmt' chunk");
    } else {
        // Called only for its check that the record reaches this far.
        field(110, 2);
        if (info.rateMapCount == 0) throw std::runtime_error("no packet rate map given in 'fmt' chunk");
        field(114, 2 * info.rateMapCount);
        // If a rate byte occurs twice in the map, the later entry wins.
        for (uint32_t i = 0; i < info.rateMapCount; ++i) payloadOf[info.rateMap[i][1]] = info.rateMap[i][0];
    }
    std::vector<uint8_t> block(4096);
    uint64_t blockStart = 0, blockEnd = 0;
    const uint64_t end = uint64_t{info.dataPosition} + info.dataLength;
    // Returns one byte of 'data' through a 4096-byte window that is reloaded from p when p lies
    // outside it. The window is cut at the end of the data because read must deliver the exact
    // count.
    auto byteAt = [&](uint64_t p) {
        if (p < blockStart || p >= blockEnd) {
            blockStart = p;
            blockEnd = std::min<uint64_t>(p + block.size(), end);
            try {
                stream.seek(static_cast<uint32_t>(blockStart));
                stream.read(block.data(), static_cast<uint32_t>(blockEnd - blockStart));
            } catch (const std::exception&) {
                throw std::runtime_error(
                    "error reading input while counting packets (offset = " + std::to_string(p) + ")");
            }
        }
        return block[p - blockStart];
    };
    for (uint64_t p = info.dataPosition; p < end;) {
        uint64_t size;
        if (fixed) {
            size = info.packetSize;
        } else {
            const int payload = payloadOf[byteAt(p)];
            // A byte that is no known rate byte is skipped alone, and the walk tries the next one.
            if (payload < 0) {
                ++p;
                continue;
            }
            size = 1 + static_cast<uint64_t>(payload);
        }
        // A packet cut off by the end of the data is not listed.
        if (p + size > end) break;
        info.packets.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(size)});
        p += size;
    }
    return info;
}

// Needs an empty stream. The returned size is the position right behind the empty 'data' header: a
// 16-byte format block gives 12 + 8 + 16 + 8 = 44.
uint32_t writeWaveHeader(RiffStream& stream, const std::vector<uint8_t>& formatBlock) {
    writeRiffHeader(stream, "WAVE");
    setRiffChunk(stream, "fmt ", nullptr, formatBlock.data(), static_cast<uint32_t>(formatBlock.size()), 0,
                 0);
    setRiffChunk(stream, "data", nullptr, nullptr, 0, 0, 0);
    return stream.size;
}

void finishWaveFile(RiffStream& stream, uint32_t dataPosition, uint32_t dataBytes) {
    uint64_t end = uint64_t{dataPosition} + dataBytes;
    if (dataBytes & 1) {
        stream.seek(static_cast<uint32_t>(end));
        stream.write("", 1);
        ++end;
    }
    if (end > UINT32_MAX) throw std::runtime_error("WAV file too long");
    // The 'data' length field is the last four bytes before the data. With 3 bytes at 44, the
    // padded end is 48, 'data' gets 3 and RIFF gets 40.
    writeU32At(stream, dataPosition - 4, dataBytes);
    writeU32At(stream, 4, static_cast<uint32_t>(end - 8));
    stream.size = std::max(stream.size, static_cast<uint32_t>(end));
}

}  // namespace kel::dwaformat
