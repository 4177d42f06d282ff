#include "graph/filters/WaveChunks.h"

#include <cstring>
#include <vector>

namespace kel::graph::filters {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t kMaxFormatBytes = 4096;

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
        if (f.nChannels != 1 || f.wBitsPerSample != 4 || f.nBlockAlign < 4) return false;
        *samplesPerBlock = 2ull * f.nBlockAlign - 7;
        return true;
    }
    return false;
}

}  // namespace

std::optional<WaveLayout> walkWaveChunks(const WaveReadFn& read, std::uint64_t streamSize) {
    std::uint8_t head[12];
    if (streamSize < 12 || !read(0, 12, head)) return std::nullopt;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;

    std::optional<WaveFormatEx> format;
    std::uint64_t position = 12;
    // Each chunk takes at least its 8-byte header, so the walk ends at the stream's end.
    while (position <= streamSize && streamSize - position >= 8) {
        std::uint8_t chunk[8];
        if (!read(position, 8, chunk)) return std::nullopt;
        const std::uint64_t size = le32(chunk + 4);
        const std::uint64_t body = position + 8;
        const std::uint64_t left = streamSize - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > kMaxFormatBytes || size > left) return std::nullopt;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            if (!read(body, static_cast<std::uint32_t>(size), bytes.data())) return std::nullopt;
            // A 16-byte PCM record has no cbSize: read it as zero.
            if (bytes.size() < kWaveFormatExSize) bytes.resize(kWaveFormatExSize, 0);
            format = readWaveFormatEx(bytes);
            if (!format) return std::nullopt;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return std::nullopt;
            WaveLayout layout;
            layout.format = *format;
            if (!usableFormat(layout.format, &layout.samplesPerBlock)) return std::nullopt;
            layout.dataOffset = body;
            const std::uint64_t bytes = size < left ? size : left;
            const std::uint64_t blocks = bytes / layout.format.nBlockAlign;
            layout.dataSize = blocks * layout.format.nBlockAlign;
            layout.samples = blocks * layout.samplesPerBlock;
            return layout;
        }
        // The next chunk starts after the body and its pad byte.
        position = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace kel::graph::filters
