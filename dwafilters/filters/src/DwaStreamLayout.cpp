/*
 * Reads a file through an IAsyncReader adapted to a RiffStream, checking its length and each read
 * against 32-bit limits. readDwaStreamLayout turns failures into the layout's result and error
 * text, whereas the readStream functions let exceptions reach the caller. Each of them opens its
 * own stream from position zero, so they share no read position though they may share a reader.
 */
#include "DwaStreamLayout.h"

#include <stdexcept>

#include "dwaformat/CodecIds.h"
#include "dwaformat/CodecObject.h"
#include "graph/Guids.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;

namespace {

constexpr LONGLONG kMaxFileBytes = 0xFFFFFFFFLL;

// The file's size as a RiffStream holds it; throws with the parser's texts.
uint32_t fileSize(IAsyncReader& reader) {
    LONGLONG total = 0, available = 0;
    if (FAILED(reader.Length(&total, &available)) || total < 0)
        throw std::runtime_error("unable to determine file size");
    // The total is checked as a signed 64-bit number before the cast, so a larger file is refused
    // and its size is not cut short.
    if (total > kMaxFileBytes) throw std::runtime_error("file exceeds maximum size limit (0xFFFFFFFF)");
    return static_cast<uint32_t>(total);
}

template <typename Read>
auto readChunkOf(IAsyncReader& reader, Read read) {
    AsyncReaderRiffStream stream(reader, fileSize(reader));
    kel::dwaformat::readRiffHeader(stream);
    return read(stream);
}

}  // namespace

AsyncReaderRiffStream::AsyncReaderRiffStream(IAsyncReader& reader, uint32_t fileSize) : m_reader(reader) {
    size = fileSize;
}

void AsyncReaderRiffStream::seek(uint32_t position) {
    m_position = position;
}

void AsyncReaderRiffStream::read(void* buffer, uint32_t count) {
    if (count == 0) return;
    // The sum is 64-bit: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass. The second test
    // keeps count within the signed length SyncRead takes.
    if (uint64_t{m_position} + count > size || count > 0x7FFFFFFFu)
        throw std::runtime_error("read past the end of the file");
    if (m_reader.SyncRead(m_position, static_cast<LONG>(count), static_cast<BYTE*>(buffer)) != S_OK)
        throw std::runtime_error("read failed");
    m_position += count;
}

void AsyncReaderRiffStream::write(const void*, uint32_t) {
    throw std::runtime_error("the file is read-only");
}

void AsyncReaderRiffStream::truncate(uint32_t) {
    throw std::runtime_error("the file is read-only");
}

int64_t DwaStreamLayout::frameDuration() const {
    if (sampleRate == 0) return 0;
    // Multiplying first keeps the precision, and the division drops the remainder: 576 samples at
    // 22,050 Hz give 5,760,000,000 / 22,050 = 261,224 units of 100 ns.
    return static_cast<int64_t>(10'000'000) * samplesPerBlock / sampleRate;
}

DwaStreamLayout readDwaStreamLayout(IAsyncReader& reader) {
    DwaStreamLayout layout;
    try {
        AsyncReaderRiffStream stream(reader, fileSize(reader));
        kel::dwaformat::DwaFileInfo info;
        try {
            // This one failure is caught apart from the rest: it says the file is of another kind,
            // so it carries no error text.
            info = kel::dwaformat::readDwaFile(stream);
        } catch (const kel::dwaformat::NotDwaFileError&) {
            layout.result = VFW_E_TYPE_NOT_ACCEPTED;
            return layout;
        }
        if (auto* codec = kel::dwaformat::createCodec<kel::dwaformat::IFrameCodec>(info.codec)) {
            kel::dwaformat::CodecFormat pcm, coded;
            const bool configured = codec->setMode(kel::dwaformat::kModeVariable, 0);
            if (configured) codec->getFormats(&pcm, &coded);
            // Released before the throw below, so a codec that refuses the mode is not leaked.
            codec->release();
            if (!configured) throw std::runtime_error("error configuring codec to get codec information");
            layout.bytesPerBlock = coded.bytesPerBlock;
            layout.samplesPerBlock = coded.samplesPerBlock;
            layout.sampleRate = coded.sampleRate;
        } else {
            // No codec object: the format record's own figures.
            layout.bytesPerBlock = info.packetSize;
            layout.samplesPerBlock = info.blockSize;
            layout.sampleRate = info.sampleRate;
            // Zero samples or a zero rate would give a frame time of zero, and the output pin
            // would then deliver nothing.
            if (layout.bytesPerBlock == 0 || layout.samplesPerBlock == 0 || layout.sampleRate == 0)
                throw std::runtime_error("invalid codec format in 'fmt' chunk");
        }
        layout.packets = std::move(info.packets);
        uint8_t block[8] = {};
        // The codec version goes in low byte first: 0x0102 puts 0x02 in block[4] and 0x01 in
        // block[5], with the other bytes zero.
        block[4] = static_cast<uint8_t>(info.codecVersion);
        block[5] = static_cast<uint8_t>(info.codecVersion >> 8);
        layout.outputType = MediaType(MEDIATYPE_Audio, info.codec, kel::dwaformat::kModeVariable, block);
        layout.outputType.bFixedSizeSamples = true;
        layout.outputType.bTemporalCompression = false;
        layout.outputType.lSampleSize = 1;
        const bool vocx =
            info.codec == kel::dwaformat::kCodecVocxVexlon || info.codec == kel::dwaformat::kCodecVocxThrift;
        layout.pinName = vocx ? u"VOCX Out" : u"Out";
        // Success is set only after the other fields have been filled.
        layout.result = S_OK;
    } catch (const std::exception& e) {
        layout.error = e.what();
        layout.result = VFW_E_INVALID_FILE_FORMAT;
    }
    return layout;
}

std::optional<std::string> readStreamLabel(IAsyncReader& reader) {
    return readChunkOf(reader, [](kel::dwaformat::RiffStream& s) { return kel::dwaformat::readDwaLabel(s); });
}

std::optional<std::string> readStreamText(IAsyncReader& reader) {
    return readChunkOf(reader, [](kel::dwaformat::RiffStream& s) { return kel::dwaformat::readDwaText(s); });
}

std::optional<uint16_t> readStreamConfig(IAsyncReader& reader) {
    return readChunkOf(reader,
                       [](kel::dwaformat::RiffStream& s) { return kel::dwaformat::readDwaConfig(s); });
}

}  // namespace kel::dwafilters
