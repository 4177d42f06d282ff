#include "kelforgemodel/KelAudioConversion.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/RiffChunk.h"
#include "kelforgemodel/ModelError.h"
#include "kelforgemodel/ModelReporter.h"

namespace kel::forge {

namespace {

constexpr const char* kNoStream =
    "unable to access first audio stream in RIFF file - AVIFileGetStream failed!";
constexpr const char* kReadFailed = "unable to read audio samples - AVIStreamRead failed!";
constexpr const char* kDecodeFailed = "unable to decode audio data - acmFormatSuggest failed!";
constexpr const char* kConvertFailed = "problem during audio conversion - acmStreamConvert failed!";
constexpr const char* kOpenFailed = "unable to open audio conversion stream - acmStreamOpen failed!";

constexpr std::int32_t kMaxChannels = 256;
// The rates a conversion stream opens for; the rate converter is not made for ratios beyond.
constexpr std::int32_t kMinRate = 1000;
constexpr std::int32_t kMaxRate = 768000;
constexpr sf_count_t kReadFrames = 4096;

// A read-only libsndfile stream over a byte span.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file.bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.position;
    if (whence == SEEK_END) base = size;
    if (offset < -base || offset > size - base) return -1;
    file.position = base + offset;
    return file.position;
}

sf_count_t memoryRead(void* buffer, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file.bytes.size());
    const sf_count_t take = std::clamp<sf_count_t>(size - file.position, 0, std::max<sf_count_t>(count, 0));
    if (take > 0) std::memcpy(buffer, file.bytes.data() + file.position, static_cast<std::size_t>(take));
    file.position += take;
    return take;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Samples are carried as 32-bit values, full scale at 2^31.
using Sample = std::int32_t;

// sox's float-to-sample step: scale by 2^31, round half away from zero, clip; NaN is silence.
Sample sampleFromFloat(double value) {
    if (std::isnan(value)) return 0;
    const double scaled = value * 2147483648.0;
    if (scaled < 0) {
        if (scaled <= std::numeric_limits<Sample>::min() - 0.5) return std::numeric_limits<Sample>::min();
        return static_cast<Sample>(scaled - 0.5);
    }
    if (scaled >= std::numeric_limits<Sample>::max() + 0.5) return std::numeric_limits<Sample>::max();
    return static_cast<Sample>(scaled + 0.5);
}

// A sample to `bits` bits, rounding half up and clipping at the top as sox does.
std::int32_t reduceSample(Sample sample, int bits) {
    if (bits == 32) return sample;
    const int shift = 32 - bits;
    const std::int64_t half = std::int64_t{1} << (shift - 1);
    const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
    return static_cast<std::int32_t>(std::min((std::int64_t{sample} + half) >> shift, top));
}

// Writes one sample of `bits` bits at p and returns the position after it.
std::uint8_t* putSample(std::uint8_t* p, Sample sample, int bits) {
    const auto value = static_cast<std::uint32_t>(reduceSample(sample, bits));
    if (bits == 8) {
        *p = static_cast<std::uint8_t>(value + 128);
        return p + 1;
    }
    for (int b = 0; b < bits / 8; ++b) *p++ = static_cast<std::uint8_t>(value >> (8 * b));
    return p;
}

// Makes room for count samples at the end of out; the first of them.
std::uint8_t* grow(Bytes& out, std::size_t count, int bits) {
    const std::size_t old = out.size();
    out.resize(old + count * static_cast<std::size_t>(bits / 8));
    return out.data() + old;
}

Sample getSample(const std::uint8_t* p, int bits) {
    switch (bits) {
        case 8:
            return static_cast<Sample>(static_cast<std::uint32_t>(p[0] ^ 0x80) << 24);
        case 16:
            return static_cast<Sample>(static_cast<std::uint32_t>(p[0] | p[1] << 8) << 16);
        case 24:
            return static_cast<Sample>(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8);
        default:
            return static_cast<Sample>(
                static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
}

// GSM 6.10 in WAV: 65-byte blocks of 320 samples. sox decodes whole blocks only, while
// libsndfile also decodes a pad byte after the last block as a block of its own.
constexpr std::size_t kGsmBlockBytes = 65;
constexpr sf_count_t kGsmBlockSamples = 320;

sf_count_t wholeGsmBlockFrames(std::span<const std::uint8_t> file) {
    if (file.size() < kel::base::kRiffFileHeaderBytes) return 0;
    const auto walk =
        kel::base::riffWalk(file.subspan(kel::base::kRiffFileHeaderBytes), kel::base::RiffOverrun::Clamp);
    for (const auto& chunk : walk.chunks)
        if (chunk.is("data"))
            return static_cast<sf_count_t>(chunk.data().size() / kGsmBlockBytes) * kGsmBlockSamples;
    return 0;
}

bool isPcmSize(std::int32_t bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

void readRiffAudioAsPcm(Bytes& out, std::span<const std::uint8_t> fileBytes, std::int32_t& rate,
                        std::int32_t& channels, std::int32_t& bits) {
    MemoryFile memory{fileBytes};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (!file || (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX))
        throw std::runtime_error(kNoStream);
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1)
        throw std::runtime_error(kDecodeFailed);

    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool integerPcm = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 ||
                            subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 ||
                            subtype == SF_FORMAT_PCM_32;
    const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    int outBits = 16;
    if (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8) outBits = 8;
    if (subtype == SF_FORMAT_PCM_24) outBits = 24;
    if (subtype == SF_FORMAT_PCM_32) outBits = 32;

    sf_count_t framesLeft = subtype == SF_FORMAT_GSM610 ? wholeGsmBlockFrames(fileBytes) : info.frames;
    Bytes samples;
    // The declared length, unless a damaged header claims far more than the file can hold.
    const auto declared = static_cast<std::uint64_t>(std::max<sf_count_t>(framesLeft, 0)) *
                          static_cast<std::uint64_t>(info.channels) * static_cast<std::uint64_t>(outBits / 8);
    samples.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(declared, 64 * std::uint64_t{fileBytes.size()})));
    // Reads up to framesLeft frames in pieces and appends each sample as toSample makes it.
    auto readAll = [&](auto readFrames, auto toSample, auto element) {
        std::vector<decltype(element)> buffer(static_cast<std::size_t>(kReadFrames * info.channels));
        for (;;) {
            const sf_count_t frames =
                readFrames(file.get(), buffer.data(), std::min(kReadFrames, framesLeft));
            if (frames <= 0) break;
            framesLeft -= frames;
            const auto count = static_cast<std::size_t>(frames * info.channels);
            std::uint8_t* p = grow(samples, count, outBits);
            for (std::size_t i = 0; i < count; ++i) p = putSample(p, toSample(buffer[i]), outBits);
        }
    };
    if (floating) {
        sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
        readAll(sf_readf_double, sampleFromFloat, double{});
    } else {
        readAll(
            sf_readf_int, [](int sample) { return Sample{sample}; }, int{});
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw std::runtime_error(integerPcm ? kReadFailed : kConvertFailed);
    out = std::move(samples);
    rate = info.samplerate;
    channels = info.channels;
    bits = outBits;
}

void convertPcmFormat(Bytes& out, std::span<const std::uint8_t> in, std::int32_t newRate,
                      std::int32_t newChannels, std::int32_t newBits, std::int32_t rate,
                      std::int32_t channels, std::int32_t bits, bool quiet, ModelReporter* reporter) {
    if (!quiet && reporter) reporter->notify(msg::kResampleWarning, modelText(msg::kResampleWarning));
    if (rate < kMinRate || rate > kMaxRate || newRate < kMinRate || newRate > kMaxRate || channels < 1 ||
        channels > kMaxChannels || newChannels < 1 || newChannels > kMaxChannels || !isPcmSize(bits) ||
        !isPcmSize(newBits))
        throw std::runtime_error(kOpenFailed);

    const std::size_t frameBytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
    const std::size_t frames = in.size() / frameBytes;
    const auto inChannels = static_cast<std::size_t>(channels);
    const auto outChannels = static_cast<std::size_t>(newChannels);
    // Several channels to fewer mix down to their mean; one channel is copied to all.
    const bool mix = inChannels != outChannels && inChannels > 1;
    auto mixed = [&](std::size_t frame, std::size_t channel) -> double {
        const std::uint8_t* p = in.data() + frame * frameBytes;
        if (!mix)
            return getSample(p + std::min(channel, inChannels - 1) * static_cast<std::size_t>(bits / 8),
                             bits);
        double sum = 0;
        for (std::size_t c = 0; c < inChannels; ++c)
            sum += getSample(p + c * static_cast<std::size_t>(bits / 8), bits);
        return sum / static_cast<double>(inChannels);
    };

    Bytes result;
    if (rate == newRate) {
        std::uint8_t* p = grow(result, frames * outChannels, newBits);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < outChannels; ++c)
                p = putSample(p, sampleFromFloat(mixed(f, c) / 2147483648.0), newBits);
        out = std::move(result);
        return;
    }

    // Converted a piece at a time, so that no float copy of the whole audio is ever held.
    const auto outFrames = static_cast<std::size_t>(static_cast<double>(frames) * newRate / rate + 0.5);
    const soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    std::unique_ptr<soxr, decltype(&soxr_delete)> resampler(
        soxr_create(rate, newRate, static_cast<unsigned>(outChannels), &error, &ioSpec, &quality, nullptr),
        soxr_delete);
    if (error || !resampler) throw std::runtime_error(kOpenFailed);
    constexpr std::size_t kPieceFrames = 16384;
    std::vector<float> source(kPieceFrames * outChannels);
    std::vector<float> target(kPieceFrames * outChannels);
    result.reserve(outFrames * outChannels * static_cast<std::size_t>(newBits / 8));
    std::size_t written = 0;
    auto emit = [&](std::size_t count) {
        count = std::min(count, outFrames - written);
        std::uint8_t* p = grow(result, count * outChannels, newBits);
        for (std::size_t i = 0; i < count * outChannels; ++i)
            p = putSample(p, sampleFromFloat(target[i]), newBits);
        written += count;
    };
    for (std::size_t first = 0; first < frames;) {
        const std::size_t piece = std::min(kPieceFrames, frames - first);
        for (std::size_t f = 0; f < piece; ++f)
            for (std::size_t c = 0; c < outChannels; ++c)
                source[f * outChannels + c] = static_cast<float>(mixed(first + f, c) / 2147483648.0);
        std::size_t used = 0;
        while (used < piece) {
            std::size_t taken = 0, made = 0;
            if (soxr_process(resampler.get(), source.data() + used * outChannels, piece - used, &taken,
                             target.data(), kPieceFrames, &made))
                throw std::runtime_error(kConvertFailed);
            emit(made);
            used += taken;
            if (taken == 0 && made == 0) break;
        }
        first += piece;
    }
    // The end of the input: what the filter still holds.
    for (;;) {
        std::size_t made = 0;
        if (soxr_process(resampler.get(), nullptr, 0, nullptr, target.data(), kPieceFrames, &made))
            throw std::runtime_error(kConvertFailed);
        if (made == 0) break;
        emit(made);
    }
    result.resize(outFrames * outChannels * static_cast<std::size_t>(newBits / 8), newBits == 8 ? 0x80 : 0);
    out = std::move(result);
}

}  // namespace kel::forge
