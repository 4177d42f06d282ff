/*
 * Builds, writes and parses WAV files for tests. pcmWave() and imaWave() fill a WaveFile,
 * writeWaveFile() puts the header from waveHeader() before its data, and readWaveFile() goes the
 * other way through parseWave(). parseWave() copies no audio: its view points into the input,
 * which must outlive it, so readWaveFile() copies the data before its buffer goes away.
 */
#include "testsupport/WaveFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/RiffChunk.h"
#include "base/WaveHeader.h"

namespace kel::testsupport {

namespace {

// Little-endian: bytes 34 12 give 0x1234. Nothing is checked here, so callers make sure that two
// bytes, or four for get32(), are there.
std::uint32_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return in[at] | (in[at + 1] << 8);
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return get16(in, at) | (get16(in, at + 2) << 16);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Sets only the rate and the data; the other format fields keep the defaults of WaveFile.
WaveFile pcmWave(std::span<const std::int16_t> samples, std::uint32_t sampleRate) {
    WaveFile wave;
    wave.sampleRate = sampleRate;
    for (const std::int16_t sample : samples) {
        // Converted to unsigned first so that the bytes are those of the two's complement value:
        // -2 becomes 0xFFFE and is stored as FE FF.
        const auto value = static_cast<std::uint16_t>(sample);
        wave.data.push_back(static_cast<std::uint8_t>(value));
        wave.data.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return wave;
}

WaveFile imaWave(std::vector<std::uint8_t> blocks, std::uint16_t blockAlign, std::uint32_t sampleRate,
                 std::uint32_t frameCount) {
    WaveFile wave;
    wave.formatTag = kWaveFormatImaAdpcm;
    wave.sampleRate = sampleRate;
    wave.blockAlign = blockAlign;
    wave.bitsPerSample = 4;
    // A mono IMA block has a 4-byte header holding one sample, then two samples in each byte: 2 *
    // (blockAlign - 4) + 1. A block of 256 bytes thus holds 505 samples.
    wave.samplesPerBlock = static_cast<std::uint16_t>(2 * blockAlign - 7);
    wave.frameCount = frameCount;
    wave.data = std::move(blocks);
    return wave;
}

std::vector<std::uint8_t> waveHeader(const WaveFormat& format, std::uint64_t dataSize) {
    const bool ima = format.formatTag == kWaveFormatImaAdpcm;
    kel::base::WaveHeaderFormat header;
    header.formatTag = format.formatTag;
    header.channels = format.channels;
    header.sampleRate = format.sampleRate;
    // The product is taken in 64 bits before it is narrowed. For IMA at 8000 Hz with 256-byte
    // blocks of 505 samples the result is 4055, rounded down. samplesPerBlock must not be zero for
    // IMA, as it is the divisor.
    header.bytesPerSecond = static_cast<std::uint32_t>(
        ima ? std::uint64_t{format.sampleRate} * format.blockAlign / format.samplesPerBlock
            : std::uint64_t{format.sampleRate} * format.blockAlign);
    header.blockAlign = format.blockAlign;
    header.bitsPerSample = format.bitsPerSample;
    if (ima) {
        header.samplesPerBlock = format.samplesPerBlock;
        header.frameCount = format.frameCount;
    }
    return kel::base::waveHeader(header, dataSize);
}

bool writeWaveFile(const std::filesystem::path& path, const WaveFile& wave) {
    std::vector<std::uint8_t> out = waveHeader(wave, wave.data.size());
    out.insert(out.end(), wave.data.begin(), wave.data.end());
    // RIFF chunks are padded to an even length. The header was given the size without this byte,
    // so a reader does not take it for audio.
    if (wave.data.size() % 2 != 0) out.push_back(0);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

// Strict parsing refuses a chunk that runs past the input and a format chunk under 16 bytes;
// lenient parsing clamps the first and skips the second. Both need a format and a data chunk, in
// either order. If one occurs twice, the later wins.
std::optional<WaveView> parseWave(std::span<const std::uint8_t> in, WaveChunks chunks) {
    if (kel::base::riffFormType(in) != "WAVE") return std::nullopt;
    const bool lenient = chunks == WaveChunks::Lenient;
    const kel::base::RiffWalk walk =
        kel::base::riffWalk(in.subspan(kel::base::kRiffFileHeaderBytes),
                            lenient ? kel::base::RiffOverrun::Clamp : kel::base::RiffOverrun::Refuse);
    if (walk.overran) return std::nullopt;
    WaveView wave;
    WaveFormat& format = wave.format;
    bool haveFormat = false;
    bool haveData = false;
    for (const kel::base::RiffChunk& chunk : walk.chunks) {
        const std::span<const std::uint8_t> body = chunk.data();
        if (chunk.is("fmt ") && (body.size() >= 16 || !lenient)) {
            if (body.size() < 16) return std::nullopt;
            format.formatTag = static_cast<std::uint16_t>(get16(body, 0));
            format.channels = static_cast<std::uint16_t>(get16(body, 2));
            format.sampleRate = get32(body, 4);
            format.blockAlign = static_cast<std::uint16_t>(get16(body, 12));
            format.bitsPerSample = static_cast<std::uint16_t>(get16(body, 14));
            // Bytes 16-17 give the size of the format extension, whose first field is
            // samplesPerBlock. A plain 16-byte format chunk leaves that field at its default.
            if (body.size() >= 20 && get16(body, 16) >= 2) {
                format.samplesPerBlock = static_cast<std::uint16_t>(get16(body, 18));
            }
            haveFormat = true;
        } else if (chunk.is("fact") && body.size() >= 4) {
            format.frameCount = get32(body, 0);
        } else if (chunk.is("data")) {
            wave.data = body;
            haveData = true;
        }
    }
    if (!haveFormat || !haveData) return std::nullopt;
    return wave;
}

std::optional<WaveFile> readWaveFile(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> in = readFile(path);
    const std::optional<WaveView> view = parseWave(in);
    if (!view) return std::nullopt;
    WaveFile wave;
    // Assigns only the WaveFormat base; the data is copied separately because the view still
    // points into the local buffer.
    static_cast<WaveFormat&>(wave) = view->format;
    wave.data.assign(view->data.begin(), view->data.end());
    return wave;
}

std::vector<std::int16_t> readRawSamples(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> in = readFile(path);
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(in.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(get16(in, 2 * i));
    }
    return samples;
}

}  // namespace kel::testsupport
