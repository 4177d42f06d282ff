#include "graph/FormatBlocks.h"

namespace kel::graph {

namespace {

std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

BitmapInfoHeader parseBitmapInfoHeader(std::span<const std::uint8_t> b) {
    BitmapInfoHeader h;
    h.biSize = get32(b, 0);
    h.biWidth = static_cast<std::int32_t>(get32(b, 4));
    h.biHeight = static_cast<std::int32_t>(get32(b, 8));
    h.biPlanes = get16(b, 12);
    h.biBitCount = get16(b, 14);
    h.biCompression = get32(b, 16);
    h.biSizeImage = get32(b, 20);
    h.biXPelsPerMeter = static_cast<std::int32_t>(get32(b, 24));
    h.biYPelsPerMeter = static_cast<std::int32_t>(get32(b, 28));
    h.biClrUsed = get32(b, 32);
    h.biClrImportant = get32(b, 36);
    return h;
}

void putBitmapInfoHeader(std::vector<std::uint8_t>& out, const BitmapInfoHeader& h) {
    put32(out, h.biSize);
    put32(out, static_cast<std::uint32_t>(h.biWidth));
    put32(out, static_cast<std::uint32_t>(h.biHeight));
    put16(out, h.biPlanes);
    put16(out, h.biBitCount);
    put32(out, h.biCompression);
    put32(out, h.biSizeImage);
    put32(out, static_cast<std::uint32_t>(h.biXPelsPerMeter));
    put32(out, static_cast<std::uint32_t>(h.biYPelsPerMeter));
    put32(out, h.biClrUsed);
    put32(out, h.biClrImportant);
}

}  // namespace

std::optional<WaveFormatEx> readWaveFormatEx(std::span<const std::uint8_t> block) {
    // A plain 16-byte PCM header (no cbSize) is accepted as cbSize 0.
    if (block.size() < 16) return std::nullopt;
    WaveFormatEx f;
    f.wFormatTag = get16(block, 0);
    f.nChannels = get16(block, 2);
    f.nSamplesPerSec = get32(block, 4);
    f.nAvgBytesPerSec = get32(block, 8);
    f.nBlockAlign = get16(block, 12);
    f.wBitsPerSample = get16(block, 14);
    if (block.size() >= kWaveFormatExSize) {
        f.cbSize = get16(block, 16);
        if (std::uint64_t{kWaveFormatExSize} + f.cbSize > block.size()) return std::nullopt;
        f.extra.assign(block.begin() + kWaveFormatExSize, block.begin() + kWaveFormatExSize + f.cbSize);
    }
    return f;
}

std::vector<std::uint8_t> writeWaveFormatEx(const WaveFormatEx& f) {
    std::vector<std::uint8_t> out;
    out.reserve(kWaveFormatExSize + f.extra.size());
    put16(out, f.wFormatTag);
    put16(out, f.nChannels);
    put32(out, f.nSamplesPerSec);
    put32(out, f.nAvgBytesPerSec);
    put16(out, f.nBlockAlign);
    put16(out, f.wBitsPerSample);
    put16(out, static_cast<std::uint16_t>(f.extra.size()));
    out.insert(out.end(), f.extra.begin(), f.extra.end());
    return out;
}

WaveFormatEx pcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    WaveFormatEx f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

std::optional<BitmapInfoHeader> readBitmapInfoHeader(std::span<const std::uint8_t> block) {
    if (block.size() < kBitmapInfoHeaderSize) return std::nullopt;
    return parseBitmapInfoHeader(block);
}

std::optional<VideoInfoHeader> readVideoInfoHeader(std::span<const std::uint8_t> block) {
    if (block.size() < kVideoInfoHeaderSize) return std::nullopt;
    VideoInfoHeader v;
    auto rect = [&](std::size_t at) {
        return Rect{static_cast<std::int32_t>(get32(block, at)),
                    static_cast<std::int32_t>(get32(block, at + 4)),
                    static_cast<std::int32_t>(get32(block, at + 8)),
                    static_cast<std::int32_t>(get32(block, at + 12))};
    };
    v.rcSource = rect(0);
    v.rcTarget = rect(16);
    v.dwBitRate = get32(block, 32);
    v.dwBitErrorRate = get32(block, 36);
    v.AvgTimePerFrame =
        static_cast<std::int64_t>(std::uint64_t(get32(block, 40)) | std::uint64_t(get32(block, 44)) << 32);
    v.bmiHeader = parseBitmapInfoHeader(block.subspan(48));
    std::uint64_t colours = 0;
    if (v.bmiHeader.biCompression == BI_BITFIELDS)
        colours = 3;
    else if (v.bmiHeader.biBitCount <= 8)
        colours =
            v.bmiHeader.biClrUsed != 0 ? v.bmiHeader.biClrUsed : (std::uint64_t{1} << v.bmiHeader.biBitCount);
    if (colours > 256) return std::nullopt;
    if (kVideoInfoHeaderSize + colours * 4 <= block.size())
        for (std::uint64_t i = 0; i < colours; ++i)
            v.colours.push_back(get32(block, kVideoInfoHeaderSize + i * 4));
    return v;
}

std::vector<std::uint8_t> writeVideoInfoHeader(const VideoInfoHeader& v) {
    std::vector<std::uint8_t> out;
    out.reserve(kVideoInfoHeaderSize + v.colours.size() * 4);
    for (const Rect& r : {v.rcSource, v.rcTarget}) {
        put32(out, static_cast<std::uint32_t>(r.left));
        put32(out, static_cast<std::uint32_t>(r.top));
        put32(out, static_cast<std::uint32_t>(r.right));
        put32(out, static_cast<std::uint32_t>(r.bottom));
    }
    put32(out, v.dwBitRate);
    put32(out, v.dwBitErrorRate);
    put32(out, static_cast<std::uint32_t>(v.AvgTimePerFrame));
    put32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.AvgTimePerFrame) >> 32));
    putBitmapInfoHeader(out, v.bmiHeader);
    for (std::uint32_t c : v.colours) put32(out, c);
    return out;
}

std::uint64_t frameBytes(const BitmapInfoHeader& h) {
    const auto magnitude = [](std::int32_t v) {
        return static_cast<std::uint64_t>(v < 0 ? -std::int64_t{v} : v);
    };
    const std::uint64_t width = magnitude(h.biWidth);
    const std::uint64_t height = magnitude(h.biHeight);
    const std::uint64_t stride = (width * h.biBitCount + 31) / 32 * 4;
    return stride * height;
}

}  // namespace kel::graph
