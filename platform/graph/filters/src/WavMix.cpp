/*
 * Mixes several streams, each a list of WAV files played one after another, into a single 16-bit
 * PCM WAV written through a descriptor. Each stream gets a reader that opens its files in turn,
 * converts them and queues the samples. The mix first takes the opening format of every reader to
 * settle a common one, then loops: fill the queues, add up what they hold, saturate, write. The
 * header goes in last, when the data length is known. A separate check recognises a file that has
 * exactly the layout and header the mix produces.
 */
#include "graph/filters/WavMix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <memory>
#include <vector>

#include "FileIo.h"
#include "PcmConversion.h"
#include "PcmMix.h"
#include "WaveHeader.h"
#include "base/InputFile.h"
#include "graph/filters/WaveChunks.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are stored as the mixer stores them");

// A renderer's file is at most what a WAV header counts.
constexpr std::uint64_t kMaxInputBytes = (1ull << 32) + 4096;
// Frames mixed at a time.
constexpr std::size_t kChunkFrames = 4096;

// Loops because pread may return fewer bytes than asked for or be interrupted. A file that ends
// before the range is filled gives VFW_E_INVALID_FILE_FORMAT, which openNext tells apart from a
// real I/O error.
HRESULT readAt(int fd, std::uint8_t* data, std::size_t bytes, std::uint64_t at) {
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, data, bytes, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return hresultFromErrno(errno);
        if (n == 0) return VFW_E_INVALID_FILE_FORMAT;
        data += n;
        bytes -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    return S_OK;
}

// The block size must agree with the other fields, since reads are cut by it: 16-bit stereo has to
// say 2 * 16 / 8 = 4.
bool plainPcmFormat(const WaveFormatEx& f) {
    return f.wFormatTag == 1 && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec > 0 &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// One renderer's files read in turn and converted to the mix's format.
class StreamReader {
public:
    explicit StreamReader(std::vector<std::filesystem::path> files) : m_files(std::move(files)) {}

    // The format of the first file, for the mix.
    HRESULT firstFormat(WaveFormatEx* format) {
        // Opens a file only if none has been opened yet. It stays open with its layout kept, so
        // fill carries on from it without opening it again.
        if (!m_file.valid() && m_next == 0)
            if (const HRESULT hr = openNext(); FAILED(hr)) return hr;
        if (!m_file.valid()) return E_INVALIDARG;
        *format = m_layout.format;
        return S_OK;
    }

    // Reads until frames frames wait or the stream has ended.
    HRESULT fill(const WaveFormatEx& mix, std::size_t frames) {
        // Set before the loop, because pendingFrames and take count frames by the mix's channels.
        m_mix = mix;
        const std::size_t channels = mix.nChannels;
        // Each pass opens a file, reads one block or finishes a file. More than the wanted frames
        // may end up queued; fewer on S_OK means that the stream has ended.
        while (pendingFrames() < frames) {
            if (!m_file.valid()) {
                if (m_next >= m_files.size()) return S_OK;
                if (const HRESULT hr = openNext(); FAILED(hr)) return hr;
                continue;
            }
            // Files of one stream may differ in format, so the conversion is set up again for
            // each; openNext clears the flag.
            if (!m_converting) {
                if (const HRESULT hr = m_conversion.setUp(m_layout.format, mix); FAILED(hr)) return hr;
                m_converting = true;
            }
            const auto sink = [&](const std::int16_t* pcm, std::size_t n) {
                m_pending.insert(m_pending.end(), pcm, pcm + n * channels);
                return S_OK;
            };
            const std::uint64_t left = m_layout.dataSize - m_read;
            // At the end of a file's data the conversion gets one call without input and with its
            // third argument true. Whatever it hands to the sink joins the queue ahead of the next
            // file's samples.
            if (left == 0) {
                const HRESULT hr = m_conversion.convert(nullptr, 0, true, sink);
                m_file = FileDescriptor();
                if (FAILED(hr)) return hr;
                continue;
            }
            const std::size_t block = m_layout.format.nBlockAlign;
            // Both limits are whole blocks, as walkWaveChunks rounds dataSize down to a multiple
            // of the block size, so bytes / block below leaves no remainder. With 4-byte blocks a
            // read is at most 4096 * 4 = 16384 bytes.
            const std::size_t bytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkFrames * block));
            m_bytes.resize(bytes);
            if (const HRESULT hr = readAt(m_file.get(), m_bytes.data(), bytes, m_layout.dataOffset + m_read);
                FAILED(hr))
                return hr;
            m_read += bytes;
            if (const HRESULT hr = m_conversion.convert(m_bytes.data(), bytes / block, false, sink);
                FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    std::size_t pendingFrames() const { return m_pending.size() / std::max<std::size_t>(m_mix.nChannels, 1); }
    // The first frames frames waiting, and then drops them.
    std::span<const std::int16_t> take(std::size_t frames) {
        // The samples are copied out before the erase, so the returned span survives it, but only
        // until the next take. The caller must not ask for more than pendingFrames().
        m_taken.assign(m_pending.begin(),
                       m_pending.begin() + static_cast<std::ptrdiff_t>(frames * m_mix.nChannels));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_taken.size()));
        return m_taken;
    }

private:
    // Needs m_next to be within the list. The index moves on before the open, so a file that fails
    // is not tried again.
    HRESULT openNext() {
        const std::filesystem::path& path = m_files[m_next++];
        try {
            m_file = openInputFile(path, kMaxInputBytes).file;
        } catch (const InputFileError& error) {
            return error.kind() == InputFileError::Kind::NotRegular ? VFW_E_INVALID_FILE_FORMAT
                                                                    : hresultFromErrno(error.error());
        }
        struct stat info {};
        if (::fstat(m_file.get(), &info) != 0) return hresultFromErrno(errno);
        HRESULT readError = S_OK;
        // The walk learns only that a read failed, so the reason is kept here for the result
        // below.
        const auto read = [&](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
            readError = readAt(m_file.get(), out, n, position);
            return SUCCEEDED(readError);
        };
        const auto layout = walkWaveChunks(read, static_cast<std::uint64_t>(info.st_size));
        // A real I/O error is returned as itself; a malformed or truncated file becomes
        // VFW_E_INVALID_FILE_FORMAT.
        if (!layout)
            return FAILED(readError) && readError != VFW_E_INVALID_FILE_FORMAT ? readError
                                                                               : VFW_E_INVALID_FILE_FORMAT;
        if (!plainPcmFormat(layout->format)) return VFW_E_INVALID_FILE_FORMAT;
        m_layout = *layout;
        m_read = 0;
        m_converting = false;
        return S_OK;
    }

    std::vector<std::filesystem::path> m_files;
    std::size_t m_next = 0;
    FileDescriptor m_file;
    WaveLayout m_layout;
    std::uint64_t m_read = 0;  // data bytes of the open file read
    WaveFormatEx m_mix;
    PcmConversion m_conversion;
    bool m_converting = false;  // the conversion is set up for the open file
    std::vector<std::uint8_t> m_bytes;
    // Interleaved samples in the mix's format, not yet taken; they may span the join between two
    // files.
    std::vector<std::int16_t> m_pending;
    std::vector<std::int16_t> m_taken;
};

}  // namespace

// All streams start together at frame 0, and one that ends early is silent from there on. On
// failure the samples written so far stay in the output, without the header.
HRESULT mixWavStreams(const std::vector<std::vector<std::filesystem::path>>& streams, int output) {
    std::vector<std::unique_ptr<StreamReader>> readers;
    // Streams without files are dropped, as firstFormat needs at least one to open.
    for (const auto& files : streams)
        if (!files.empty()) readers.push_back(std::make_unique<StreamReader>(files));
    if (readers.empty()) return E_INVALIDARG;
    // The richest of the streams' formats, so that music joined by 8 kHz speech keeps its
    // rate and a mono stream beside a stereo one keeps the other's channels.
    WaveFormatEx mix;
    if (const HRESULT hr = readers.front()->firstFormat(&mix); FAILED(hr)) return hr;
    for (std::size_t i = 1; i < readers.size(); ++i) {
        WaveFormatEx format;
        if (const HRESULT hr = readers[i]->firstFormat(&format); FAILED(hr)) return hr;
        mix.nSamplesPerSec = std::max(mix.nSamplesPerSec, format.nSamplesPerSec);
        mix.nChannels = std::max(mix.nChannels, format.nChannels);
    }
    // The output is 16-bit whatever the inputs are, and the dependent fields follow: 44100 Hz
    // stereo gives a block of 4 bytes and 176400 bytes per second.
    mix.wBitsPerSample = 16;
    mix.nBlockAlign = static_cast<std::uint16_t>(mix.nChannels * 2);
    mix.nAvgBytesPerSec = mix.nSamplesPerSec * mix.nBlockAlign;

    std::uint64_t written = 0;
    std::vector<std::int32_t> sum;
    std::vector<std::uint8_t> bytes;
    for (;;) {
        std::size_t frames = 0;
        for (auto& reader : readers) {
            if (const HRESULT hr = reader->fill(mix, kChunkFrames); FAILED(hr)) return hr;
            // The longest queue sets the length of the round, up to kChunkFrames. With 4096 and
            // 1000 frames waiting, 4096 are mixed and the second stream adds to the first 1000
            // only. That leaves no gap inside a stream, because fill stops short only at its end.
            frames = std::max(frames, std::min(reader->pendingFrames(), kChunkFrames));
        }
        // No frames means that every stream has ended and its queue is empty.
        if (frames == 0) break;
        // The sums are 32 bits wide, so loud streams can pass the 16-bit range while being added;
        // they are limited only when stored.
        sum.assign(frames * mix.nChannels, 0);
        for (auto& reader : readers) addSamples(sum, reader->take(std::min(reader->pendingFrames(), frames)));
        bytes.resize(sum.size() * sizeof(std::int16_t));
        storeSaturated(sum, bytes.data());
        // Checked before the write, so the data never grows past what the header can count.
        if (written + bytes.size() > kMaxPcmWaveDataBytes) return E_FILE_TOO_LARGE;
        // Samples go after the space left for the header.
        if (const HRESULT hr = writeAllAt(output, bytes.data(), bytes.size(), kPcmWaveHeaderBytes + written);
            FAILED(hr))
            return hr;
        written += bytes.size();
    }
    // 16-bit samples make the byte count even, so no pad byte is needed.
    const auto header = pcmWaveHeader(mix, written);
    return writeAllAt(output, header.data(), header.size(), 0);
}

bool isOwnWavMix(int file) {
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto read = [&](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
        return SUCCEEDED(readAt(file, out, n, position));
    };
    const auto layout = walkWaveChunks(read, size);
    // The data must start right after a 44-byte header and run to the very end of the file, so a
    // file with further chunks or trailing bytes is refused.
    if (!layout || !plainPcmFormat(layout->format) || layout->format.wBitsPerSample != 16 ||
        layout->dataOffset != kPcmWaveHeaderBytes || layout->dataOffset + layout->dataSize != size ||
        layout->dataSize > kMaxPcmWaveDataBytes)
        return false;
    // The header the mix would write, compared whole: a field the walk does not look at counts too.
    WaveFormatEx mix = layout->format;
    mix.nAvgBytesPerSec = mix.nSamplesPerSec * mix.nBlockAlign;
    const auto header = pcmWaveHeader(mix, layout->dataSize);
    std::vector<std::uint8_t> own(header.size());
    return header.size() == kPcmWaveHeaderBytes && SUCCEEDED(readAt(file, own.data(), own.size(), 0)) &&
           own == header;
}

}  // namespace kel::graph::filters
