#include "testsupport/WaveFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kel::testsupport {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::uint32_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return in[at] | (in[at + 1] << 8);
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return get16(in, at) | (get16(in, at + 2) << 16);
}

bool tagAt(std::span<const std::uint8_t> in, std::size_t at, const char* tag) {
    return std::memcmp(in.data() + at, tag, 4) == 0;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

WaveFile pcmWave(std::span<const std::int16_t> samples, std::uint32_t sampleRate) {
    WaveFile wave;
    wave.sampleRate = sampleRate;
    for (const std::int16_t sample : samples) put16(wave.data, static_cast<std::uint16_t>(sample));
    return wave;
}

WaveFile imaWave(std::vector<std::uint8_t> blocks, std::uint16_t blockAlign, std::uint32_t sampleRate,
                 std::uint32_t frameCount) {
    WaveFile wave;
    wave.formatTag = kWaveFormatImaAdpcm;
    wave.sampleRate = sampleRate;
    wave.blockAlign = blockAlign;
    wave.bitsPerSample = 4;
    wave.samplesPerBlock = static_cast<std::uint16_t>(2 * blockAlign - 7);
    wave.frameCount = frameCount;
    wave.data = std::move(blocks);
    return wave;
}

std::vector<std::uint8_t> waveHeader(const WaveFormat& format, std::uint64_t dataSize) {
    const bool ima = format.formatTag == kWaveFormatImaAdpcm;
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, static_cast<std::uint32_t>((ima ? 52 : 36) + dataSize + (dataSize & 1)));
    putTag(out, "WAVE");

    putTag(out, "fmt ");
    put32(out, ima ? 20 : 16);
    put16(out, format.formatTag);
    put16(out, format.channels);
    put32(out, format.sampleRate);
    const std::uint64_t bytesPerSecond =
        ima ? std::uint64_t{format.sampleRate} * format.blockAlign / format.samplesPerBlock
            : std::uint64_t{format.sampleRate} * format.blockAlign;
    put32(out, static_cast<std::uint32_t>(bytesPerSecond));
    put16(out, format.blockAlign);
    put16(out, format.bitsPerSample);
    if (ima) {
        put16(out, 2);
        put16(out, format.samplesPerBlock);
        putTag(out, "fact");
        put32(out, 4);
        put32(out, format.frameCount);
    }

    putTag(out, "data");
    put32(out, static_cast<std::uint32_t>(dataSize));
    return out;
}

bool writeWaveFile(const std::filesystem::path& path, const WaveFile& wave) {
    std::vector<std::uint8_t> out = waveHeader(wave, wave.data.size());
    out.insert(out.end(), wave.data.begin(), wave.data.end());
    if (wave.data.size() % 2 != 0) out.push_back(0);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

std::optional<WaveView> parseWave(std::span<const std::uint8_t> in, WaveChunks chunks) {
    if (in.size() < 12 || !tagAt(in, 0, "RIFF") || !tagAt(in, 8, "WAVE")) return std::nullopt;
    const bool lenient = chunks == WaveChunks::Lenient;
    WaveView wave;
    WaveFormat& format = wave.format;
    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t at = 12;
    while (at + 8 <= in.size()) {
        const std::uint64_t body = at + 8;
        std::uint64_t size = get32(in, at + 4);
        if (body + size > in.size()) {
            if (!lenient) return std::nullopt;
            size = in.size() - body;
        }
        if (tagAt(in, at, "fmt ") && (size >= 16 || !lenient)) {
            if (size < 16) return std::nullopt;
            format.formatTag = static_cast<std::uint16_t>(get16(in, body));
            format.channels = static_cast<std::uint16_t>(get16(in, body + 2));
            format.sampleRate = get32(in, body + 4);
            format.blockAlign = static_cast<std::uint16_t>(get16(in, body + 12));
            format.bitsPerSample = static_cast<std::uint16_t>(get16(in, body + 14));
            if (size >= 20 && get16(in, body + 16) >= 2) {
                format.samplesPerBlock = static_cast<std::uint16_t>(get16(in, body + 18));
            }
            haveFormat = true;
        } else if (tagAt(in, at, "fact") && size >= 4) {
            format.frameCount = get32(in, body);
        } else if (tagAt(in, at, "data")) {
            wave.data = in.subspan(body, size);
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || !haveData) return std::nullopt;
    return wave;
}

std::optional<WaveFile> readWaveFile(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> in = readFile(path);
    const std::optional<WaveView> view = parseWave(in);
    if (!view) return std::nullopt;
    WaveFile wave;
    static_cast<WaveFormat&>(wave) = view->format;
    wave.data.assign(view->data.begin(), view->data.end());
    return wave;
}

std::vector<std::int16_t> readRawSamples(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> in = readFile(path);
    std::vector<std::int16_t> samples(in.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(get16(in, 2 * i));
    }
    return samples;
}

}  // namespace kel::testsupport
