#include "kelforge/KelAudioConversion.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "base/ByteOrder.h"
#include "base/DynamicLibrary.h"
#include "base/HResult.h"
#include "base/LargePages.h"
#include "base/RiffChunk.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "tone/ToneInterfaces.h"

namespace kel::forge {

using kel::base::readLe32;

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

// libsndfile and libsoxr, loaded when the first WAV file is read or the first rate converted, so
// that a program that converts no audio does not load them and what they link at start.
struct AudioLibraries {
    decltype(&::sf_open_virtual) sf_open_virtual = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::sf_command) sf_command = nullptr;
    decltype(&::sf_error) sf_error = nullptr;
    decltype(&::sf_readf_double) sf_readf_double = nullptr;
    decltype(&::sf_readf_int) sf_readf_int = nullptr;
    decltype(&::soxr_io_spec) soxr_io_spec = nullptr;
    decltype(&::soxr_quality_spec) soxr_quality_spec = nullptr;
    decltype(&::soxr_create) soxr_create = nullptr;
    decltype(&::soxr_process) soxr_process = nullptr;
    decltype(&::soxr_delete) soxr_delete = nullptr;
};

// Each library's one shared-object name, in the folder the build found it in. Each caller (its
// own Find) keeps its library loaded for the life of the process, held by a static so that it
// is never taken for a leak.
template <typename Find>
bool loadLibrary(const char* folder, const char* name, Find&& find) {
    static_assert(std::is_invocable_v<Find, const base::DynamicLibrary&>);
    static const base::DynamicLibrary* library = nullptr;
    library = base::DynamicLibrary::load(std::filesystem::path(folder) / name).release();
    return library != nullptr && find(*library);
}

template <typename Call>
bool findEntry(const base::DynamicLibrary& library, Call& call, const char* name) {
    call = library.entry<std::remove_pointer_t<Call>>(name);
    return call != nullptr;
}

// The sound file entries, or null when libsndfile cannot be loaded.
const AudioLibraries* sndfileLibrary() {
    static AudioLibraries calls{};
    static const bool loaded = loadLibrary(KEL_SNDFILE_LIBDIR, "libsndfile.so.1", [](const auto& library) {
        return findEntry(library, calls.sf_open_virtual, "sf_open_virtual") &&
               findEntry(library, calls.sf_close, "sf_close") &&
               findEntry(library, calls.sf_command, "sf_command") &&
               findEntry(library, calls.sf_error, "sf_error") &&
               findEntry(library, calls.sf_readf_double, "sf_readf_double") &&
               findEntry(library, calls.sf_readf_int, "sf_readf_int");
    });
    return loaded ? &calls : nullptr;
}

// The rate converter's entries, or null when libsoxr cannot be loaded.
const AudioLibraries* soxrLibrary() {
    static AudioLibraries calls{};
    static const bool loaded = loadLibrary(KEL_SOXR_LIBDIR, "libsoxr.so.0", [](const auto& library) {
        return findEntry(library, calls.soxr_io_spec, "soxr_io_spec") &&
               findEntry(library, calls.soxr_quality_spec, "soxr_quality_spec") &&
               findEntry(library, calls.soxr_create, "soxr_create") &&
               findEntry(library, calls.soxr_process, "soxr_process") &&
               findEntry(library, calls.soxr_delete, "soxr_delete");
    });
    return loaded ? &calls : nullptr;
}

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
    // Only files the loaded library opened are closed, so it is there.
    void operator()(SNDFILE* file) const { sndfileLibrary()->sf_close(file); }
};

struct SoxrDeleter {
    // Only converters the loaded library made are deleted, so it is there.
    void operator()(soxr_t resampler) const { soxrLibrary()->soxr_delete(resampler); }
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

// The audio of a WAV file image, read a piece at a time through libsndfile. Integer PCM keeps
// its sample size; every other coding comes out as 16 bits.
class RiffAudioReader {
public:
    explicit RiffAudioReader(std::span<const std::uint8_t> fileBytes) : m_memory{fileBytes} {
        SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
        m_io = io;
        m_sf = sndfileLibrary();
        if (m_sf == nullptr) throw std::runtime_error(kNoStream);
        m_file.reset(m_sf->sf_open_virtual(&m_io, SFM_READ, &m_info, &m_memory));
        const int container = m_info.format & SF_FORMAT_TYPEMASK;
        if (!m_file || (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX))
            throw std::runtime_error(kNoStream);
        if (m_info.channels < 1 || m_info.channels > kMaxChannels || m_info.samplerate < 1)
            throw std::runtime_error(kDecodeFailed);
        const int subtype = m_info.format & SF_FORMAT_SUBMASK;
        m_integerPcm = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 ||
                       subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 ||
                       subtype == SF_FORMAT_PCM_32;
        m_floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        if (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8) m_bits = 8;
        if (subtype == SF_FORMAT_PCM_24) m_bits = 24;
        if (subtype == SF_FORMAT_PCM_32) m_bits = 32;
        m_framesLeft = subtype == SF_FORMAT_GSM610 ? wholeGsmBlockFrames(fileBytes) : m_info.frames;
        if (m_floating) {
            m_sf->sf_command(m_file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
            m_doubles.resize(static_cast<std::size_t>(kReadFrames * m_info.channels));
        } else {
            m_ints.resize(static_cast<std::size_t>(kReadFrames * m_info.channels));
        }
    }

    std::int32_t rate() const { return m_info.samplerate; }
    std::int32_t channels() const { return m_info.channels; }
    std::int32_t bits() const { return m_bits; }
    // The declared length in bytes, unless a damaged header claims far more than the file can hold.
    std::size_t expectedBytes() const {
        const auto declared = static_cast<std::uint64_t>(std::max<sf_count_t>(m_framesLeft, 0)) *
                              static_cast<std::uint64_t>(m_info.channels) *
                              static_cast<std::uint64_t>(m_bits / 8);
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(declared, 64 * std::uint64_t{m_memory.bytes.size()}));
    }

    // Appends the next piece of samples to out; false at the end of the audio.
    bool readPiece(Bytes& out) {
        const sf_count_t frames =
            m_floating
                ? m_sf->sf_readf_double(m_file.get(), m_doubles.data(), std::min(kReadFrames, m_framesLeft))
                : m_sf->sf_readf_int(m_file.get(), m_ints.data(), std::min(kReadFrames, m_framesLeft));
        if (frames <= 0) return false;
        m_framesLeft -= frames;
        const auto count = static_cast<std::size_t>(frames * m_info.channels);
        std::uint8_t* p = grow(out, count, m_bits);
        if (m_floating) {
            for (std::size_t i = 0; i < count; ++i) p = putSample(p, sampleFromFloat(m_doubles[i]), m_bits);
        } else {
            for (std::size_t i = 0; i < count; ++i) p = putSample(p, Sample{m_ints[i]}, m_bits);
        }
        return true;
    }

    // Raises the reader's text when the audio could not be read to its end.
    void checkRead() const {
        if (m_sf->sf_error(m_file.get()) != SF_ERR_NO_ERROR)
            throw std::runtime_error(m_integerPcm ? kReadFailed : kConvertFailed);
    }

private:
    MemoryFile m_memory;
    SF_VIRTUAL_IO m_io{};
    SF_INFO m_info{};
    std::unique_ptr<SNDFILE, SndfileCloser> m_file;
    bool m_integerPcm = false;
    bool m_floating = false;
    int m_bits = 16;
    sf_count_t m_framesLeft = 0;
    const AudioLibraries* m_sf = nullptr;
    std::vector<double> m_doubles;
    std::vector<int> m_ints;
};

// PCM to another rate, channel count and sample size, fed in pieces of any length. The rate
// converter always takes the same pieces (kPieceFrames frames), so the bytes do not depend
// on how the input was cut.
class PcmConverter {
public:
    PcmConverter(std::int32_t newRate, std::int32_t newChannels, std::int32_t newBits, std::int32_t rate,
                 std::int32_t channels, std::int32_t bits)
        : m_newRate(newRate), m_newBits(newBits), m_rate(rate), m_bits(bits) {
        if (rate < kMinRate || rate > kMaxRate || newRate < kMinRate || newRate > kMaxRate || channels < 1 ||
            channels > kMaxChannels || newChannels < 1 || newChannels > kMaxChannels || !isPcmSize(bits) ||
            !isPcmSize(newBits))
            throw std::runtime_error(kOpenFailed);
        m_inChannels = static_cast<std::size_t>(channels);
        m_outChannels = static_cast<std::size_t>(newChannels);
        m_frameBytes = m_inChannels * static_cast<std::size_t>(bits / 8);
        m_mix = m_inChannels != m_outChannels && m_inChannels > 1;
        if (rate == newRate) return;
        m_soxr = soxrLibrary();
        if (m_soxr == nullptr) throw std::runtime_error(kOpenFailed);
        const soxr_io_spec_t ioSpec = m_soxr->soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = m_soxr->soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        m_resampler.reset(m_soxr->soxr_create(rate, newRate, static_cast<unsigned>(m_outChannels), &error,
                                              &ioSpec, &quality, nullptr));
        if (error || !m_resampler) throw std::runtime_error(kOpenFailed);
        m_source.resize(kPieceFrames * m_outChannels);
        m_target.resize(kPieceFrames * m_outChannels);
    }

    // Room in out for the conversion of `frames` input frames.
    void reserve(Bytes& out, std::size_t frames) const {
        out.reserve(out.size() +
                    outFramesOf(frames) * m_outChannels * static_cast<std::size_t>(m_newBits / 8));
    }

    // Converts in (after any part of a frame left from the last piece), appending to out.
    void push(std::span<const std::uint8_t> in, Bytes& out) {
        if (!m_partial.empty()) {
            const std::size_t take = std::min(m_frameBytes - m_partial.size(), in.size());
            m_partial.insert(m_partial.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
            in = in.subspan(take);
            if (m_partial.size() < m_frameBytes) return;
            convertFrames(m_partial.data(), 1, out);
            m_partial.clear();
        }
        const std::size_t frames = in.size() / m_frameBytes;
        convertFrames(in.data(), frames, out);
        m_partial.assign(in.begin() + static_cast<std::ptrdiff_t>(frames * m_frameBytes), in.end());
    }

    // The end of the input: what the rate converter still holds, and the length cut or padded
    // to the input's length at the new rate. A part of a frame left over is dropped.
    void finish(Bytes& out) {
        if (!m_resampler) return;
        if (m_filled > 0) resamplePiece(out);
        for (;;) {
            std::size_t made = 0;
            if (m_soxr->soxr_process(m_resampler.get(), nullptr, 0, nullptr, m_target.data(), kPieceFrames,
                                     &made))
                throw std::runtime_error(kConvertFailed);
            if (made == 0) break;
            emit(made, out);
        }
        out.resize(
            m_outStart + outFramesOf(m_framesIn) * m_outChannels * static_cast<std::size_t>(m_newBits / 8),
            m_newBits == 8 ? 0x80 : 0);
    }

private:
    static constexpr std::size_t kPieceFrames = 16384;

    std::size_t outFramesOf(std::size_t frames) const {
        if (m_rate == m_newRate) return frames;
        return static_cast<std::size_t>(static_cast<double>(frames) * m_newRate / m_rate + 0.5);
    }

    // Several channels to fewer mix down to their mean; one channel is copied to all.
    double mixed(const std::uint8_t* frame, std::size_t channel) const {
        const auto sampleBytes = static_cast<std::size_t>(m_bits / 8);
        if (!m_mix) return getSample(frame + std::min(channel, m_inChannels - 1) * sampleBytes, m_bits);
        double sum = 0;
        for (std::size_t c = 0; c < m_inChannels; ++c) sum += getSample(frame + c * sampleBytes, m_bits);
        return sum / static_cast<double>(m_inChannels);
    }

    void convertFrames(const std::uint8_t* in, std::size_t frames, Bytes& out) {
        if (m_framesIn == 0 && m_written == 0) m_outStart = out.size();
        m_framesIn += frames;
        if (!m_resampler) {
            std::uint8_t* p = grow(out, frames * m_outChannels, m_newBits);
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < m_outChannels; ++c)
                    p = putSample(p, sampleFromFloat(mixed(in + f * m_frameBytes, c) / 2147483648.0),
                                  m_newBits);
            return;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t c = 0; c < m_outChannels; ++c)
                m_source[m_filled * m_outChannels + c] =
                    static_cast<float>(mixed(in + f * m_frameBytes, c) / 2147483648.0);
            if (++m_filled == kPieceFrames) resamplePiece(out);
        }
    }

    void resamplePiece(Bytes& out) {
        std::size_t used = 0;
        while (used < m_filled) {
            std::size_t taken = 0, made = 0;
            if (m_soxr->soxr_process(m_resampler.get(), m_source.data() + used * m_outChannels,
                                     m_filled - used, &taken, m_target.data(), kPieceFrames, &made))
                throw std::runtime_error(kConvertFailed);
            emit(made, out);
            used += taken;
            if (taken == 0 && made == 0) break;
        }
        m_filled = 0;
    }

    void emit(std::size_t count, Bytes& out) {
        std::uint8_t* p = grow(out, count * m_outChannels, m_newBits);
        for (std::size_t i = 0; i < count * m_outChannels; ++i)
            p = putSample(p, sampleFromFloat(m_target[i]), m_newBits);
        m_written += count;
    }

    std::int32_t m_newRate;
    std::int32_t m_newBits;
    std::int32_t m_rate;
    std::int32_t m_bits;
    std::size_t m_inChannels = 1;
    std::size_t m_outChannels = 1;
    std::size_t m_frameBytes = 1;
    bool m_mix = false;
    const AudioLibraries* m_soxr = nullptr;
    std::unique_ptr<soxr, SoxrDeleter> m_resampler;
    std::vector<float> m_source;
    std::vector<float> m_target;
    std::size_t m_filled = 0;    // frames waiting in m_source
    std::size_t m_framesIn = 0;  // whole input frames taken
    std::size_t m_written = 0;   // frames the rate converter gave
    std::size_t m_outStart = 0;  // where this conversion's output begins in out
    Bytes m_partial;
};

}  // namespace

void readRiffAudioAsPcm(Bytes& out, std::span<const std::uint8_t> fileBytes, std::int32_t& rate,
                        std::int32_t& channels, std::int32_t& bits) {
    RiffAudioReader reader(fileBytes);
    Bytes samples;
    samples.reserve(reader.expectedBytes());
    while (reader.readPiece(samples)) {
    }
    reader.checkRead();
    out = std::move(samples);
    rate = reader.rate();
    channels = reader.channels();
    bits = reader.bits();
}

void convertPcmFormat(Bytes& out, std::span<const std::uint8_t> in, std::int32_t newRate,
                      std::int32_t newChannels, std::int32_t newBits, std::int32_t rate,
                      std::int32_t channels, std::int32_t bits, bool quiet, ModelReporter* reporter) {
    if (!quiet && reporter) reporter->notify(msg::kResampleWarning, modelText(msg::kResampleWarning));
    PcmConverter converter(newRate, newChannels, newBits, rate, channels, bits);
    Bytes result;
    converter.reserve(result,
                      in.size() / (static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8)));
    converter.push(in, result);
    converter.finish(result);
    out = std::move(result);
}

void readRiffAudioConverted(Bytes& out, std::span<const std::uint8_t> fileBytes, std::int32_t newRate,
                            std::int32_t newChannels, std::int32_t newBits) {
    std::optional<RiffAudioReader> reader;
    try {
        reader.emplace(fileBytes);
    } catch (const std::runtime_error& error) {
        throw KelModelError(msg::kAudioImport, error.what());
    }
    const bool same =
        reader->channels() == newChannels && reader->rate() == newRate && reader->bits() == newBits;
    // A converter that cannot be opened is reported after the whole file was read, as a
    // conversion that follows the read would be.
    std::optional<PcmConverter> converter;
    std::string convertError;
    if (!same) {
        try {
            converter.emplace(newRate, newChannels, newBits, reader->rate(), reader->channels(),
                              reader->bits());
        } catch (const std::runtime_error& error) {
            convertError = error.what();
        }
    }
    Bytes result;
    Bytes piece;
    const std::size_t frameBytes =
        static_cast<std::size_t>(reader->channels()) * static_cast<std::size_t>(reader->bits() / 8);
    if (same) result.reserve(reader->expectedBytes());
    if (converter) converter->reserve(result, reader->expectedBytes() / frameBytes);
    kel::base::adviseLargePages(result.data(), result.capacity());
    for (;;) {
        piece.clear();
        if (!reader->readPiece(same ? result : piece)) break;
        if (!converter || !convertError.empty()) continue;
        try {
            converter->push(piece, result);
        } catch (const std::runtime_error& error) {
            convertError = error.what();
        }
    }
    try {
        reader->checkRead();
    } catch (const std::runtime_error& error) {
        throw KelModelError(msg::kAudioImport, error.what());
    }
    try {
        if (!convertError.empty()) throw std::runtime_error(convertError);
        if (converter) converter->finish(result);
    } catch (const std::runtime_error& error) {
        throw KelModelError(msg::kAudioConvert, error.what());
    }
    out = std::move(result);
}

void decodeWithCommonAudioLibrary(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> encoded) {
    using namespace kel::tone;
    using kel::base::FAILED;
    using kel::com::ComPtr;
    static_assert(std::endian::native == std::endian::little, "PCM is read straight into 16-bit samples");
    if (encoded.size() > 0xFFFFFFFFu) return;

    CLSID clsid{};
    if (FAILED(kel::com::CLSIDFromProgID(kFactoryVersionIndependentProgId, &clsid))) return;
    ComPtr<ICALFactory> factory;
    if (FAILED(kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER, ICALFactory::kIid,
                                          factory.putVoid())))
        return;
    // The factory takes a writable buffer; it is handed a copy.
    std::vector<std::uint8_t> copy(encoded.begin(), encoded.end());
    ComPtr<IBaseAudio> audio;
    if (FAILED(factory->CreateAudioFromBuffer(reinterpret_cast<I1*>(copy.data()),
                                              static_cast<UI4>(copy.size()), audio.put())))
        return;
    copy = {};

    // The source's rate is at offset 4 of its WAVEFORMATEX.
    ComPtr<IAudioFormat> format;
    if (FAILED(audio.queryInterface(format))) return;
    UI4 formatSize = 0;
    if (FAILED(format->GetFormatSize(&formatSize)) || formatSize < 8 || formatSize > 0xFFFF) return;
    std::vector<std::uint8_t> block(formatSize);
    I1* blockAt = reinterpret_cast<I1*>(block.data());
    if (FAILED(format->GetFormat(&blockAt, formatSize))) return;
    const std::uint32_t rate = readLe32(block, 4);
    if (rate == 0 || rate > 0x7FFFFFFFu / 4) return;

    // 16-bit stereo PCM at that rate.
    std::vector<std::uint8_t> wanted(18, 0);
    const std::uint32_t fields[] = {1, 2, rate, rate * 4, 4, 16, 0};
    const std::size_t widths[] = {2, 2, 4, 4, 2, 2, 2};
    for (std::size_t f = 0, at = 0; f < std::size(fields); at += widths[f], ++f)
        for (std::size_t b = 0; b < widths[f]; ++b)
            wanted[at + b] = static_cast<std::uint8_t>(fields[f] >> (8 * b));
    ComPtr<IAudioBuffer> pcm;
    if (FAILED(audio->PerformDecode(factory.get(), reinterpret_cast<I1*>(wanted.data()),
                                    static_cast<UI4>(wanted.size()), pcm.put())))
        return;
    UI8 length = 0;
    if (FAILED(pcm->GetLength(&length)) || length / 2 > samples.max_size()) return;
    samples.assign(static_cast<std::size_t>(length / 2), 0);
    auto* target = reinterpret_cast<std::uint8_t*>(samples.data());
    for (UI8 done = 0; done + 1 < length;) {
        I1* at = reinterpret_cast<I1*>(target + done);
        UI4 read = 0;
        const UI8 want = std::min<UI8>((length & ~UI8{1}) - done, 0x40000000u);
        if (FAILED(pcm->Read(&at, static_cast<UI4>(want), &read)) || read == 0) return;
        done += read;
    }
}

}  // namespace kel::forge
