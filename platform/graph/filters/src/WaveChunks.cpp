/*
 * Walks the chunks of a RIFF WAVE stream to find its format and the range of its sample data. It
 * reads through the caller's function, so the same walk serves files and other sources. The first
 * data chunk ends the walk, and it must come after a format chunk that describes PCM or mono IMA
 * ADPCM.
 */
#include "graph/filters/WaveChunks.h"

#include <vector>

#include "base/RiffChunk.h"

namespace kel::graph::filters {

namespace {

constexpr std::uint32_t kMaxFormatBytes = 4096;

// samplesPerBlock is set only when the format is accepted.
bool usableFormat(const WaveFormatEx& f, std::uint64_t* samplesPerBlock) {
    if (f.nSamplesPerSec == 0 || f.nChannels == 0 || f.nBlockAlign == 0) return false;
    if (f.wFormatTag == WAVE_FORMAT_PCM) {
        const unsigned bits = f.wBitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
        if (f.nBlockAlign != f.nChannels * (bits / 8)) return false;
        *samplesPerBlock = 1;
        return true;
    }
    if (f.wFormatTag == WAVE_FORMAT_IMA_ADPCM) {
        // An IMA block opens with 4 bytes that carry one sample, and each further byte holds two:
        // 1 + 2 * (n - 4) = 2n - 7, so 256 bytes give 505 samples.
        if (f.nChannels != 1 || f.wBitsPerSample != 4 || f.nBlockAlign < 4) return false;
        *samplesPerBlock = 2ull * f.nBlockAlign - 7;
        return true;
    }
    return false;
}

}  // namespace

std::optional<WaveLayout> walkWaveChunks(const WaveReadFn& read, std::uint64_t streamSize) {
    std::uint8_t head[kel::base::kRiffFileHeaderBytes];
    if (streamSize < sizeof head || !read(0, sizeof head, head)) return std::nullopt;
    if (kel::base::riffFormType(head) != "WAVE") return std::nullopt;

    std::optional<WaveFormatEx> format;
    std::uint64_t position = sizeof head;
    // Each chunk takes at least its 8-byte header, so the walk ends at the stream's end.
    while (const auto chunk = kel::base::readRiffChunkHeader(read, position, streamSize)) {
        const std::uint64_t size = chunk->sizeBefore(streamSize);
        if (chunk->is("fmt ")) {
            // A format chunk must be complete, while a data chunk cut off by the stream's end is
            // used as far as it goes.
            if (chunk->size < 16 || chunk->size > kMaxFormatBytes || size < chunk->size) return std::nullopt;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            if (!read(chunk->dataOffset, static_cast<std::uint32_t>(size), bytes.data())) return std::nullopt;
            // A 16-byte PCM record has no cbSize: read it as zero.
            if (bytes.size() < kWaveFormatExSize) bytes.resize(kWaveFormatExSize, 0);
            format = readWaveFormatEx(bytes);
            if (!format) return std::nullopt;
        } else if (chunk->is("data")) {
            if (!format) return std::nullopt;
            WaveLayout layout;
            layout.format = *format;
            if (!usableFormat(layout.format, &layout.samplesPerBlock)) return std::nullopt;
            layout.dataOffset = chunk->dataOffset;
            // A partial block at the end is left out: 1003 bytes in 4-byte blocks give 250 blocks
            // and a dataSize of 1000.
            const std::uint64_t blocks = size / layout.format.nBlockAlign;
            layout.dataSize = blocks * layout.format.nBlockAlign;
            layout.samples = blocks * layout.samplesPerBlock;
            return layout;
        }
        position = chunk->next();
    }
    return std::nullopt;
}

}  // namespace kel::graph::filters
