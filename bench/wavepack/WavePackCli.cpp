// wavepack_cli encode <pcm.wav> <ima.wav> [blockAlign]
// wavepack_cli decode <ima.wav> <pcm.wav>
// Converts between 16-bit mono PCM and IMA ADPCM mono WAVE files with the plug-in's coder, so that its
// speed can be timed against other tools on the same files.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WavePack.h"

namespace {

static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatImaAdpcm = 0x11;

struct Wave {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::span<const std::uint8_t> data;
};

std::uint32_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return in[at] | (in[at + 1] << 8);
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return get16(in, at) | (get16(in, at + 2) << 16);
}

bool tagAt(std::span<const std::uint8_t> in, std::size_t at, const char* tag) {
    return std::memcmp(in.data() + at, tag, 4) == 0;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// The input is mapped rather than read: no copy, and no buffer to fault in page by page.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* base = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                              MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (base != MAP_FAILED) {
                m_base = static_cast<const std::uint8_t*>(base);
                m_size = static_cast<std::size_t>(info.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile() {
        if (m_base != nullptr) munmap(const_cast<std::uint8_t*>(m_base), m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid() const { return m_base != nullptr; }
    std::span<const std::uint8_t> bytes() const { return {m_base, m_size}; }

private:
    const std::uint8_t* m_base = nullptr;
    std::size_t m_size = 0;
};

std::optional<Wave> parseWave(std::span<const std::uint8_t> in) {
    if (in.size() < 12 || !tagAt(in, 0, "RIFF") || !tagAt(in, 8, "WAVE")) return std::nullopt;
    Wave wave;
    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t at = 12;
    while (at + 8 <= in.size()) {
        const std::uint64_t body = at + 8;
        const std::uint64_t size = std::min<std::uint64_t>(get32(in, at + 4), in.size() - body);
        if (tagAt(in, at, "fmt ") && size >= 16) {
            wave.formatTag = static_cast<std::uint16_t>(get16(in, body));
            wave.channels = static_cast<std::uint16_t>(get16(in, body + 2));
            wave.sampleRate = get32(in, body + 4);
            wave.blockAlign = static_cast<std::uint16_t>(get16(in, body + 12));
            wave.bitsPerSample = static_cast<std::uint16_t>(get16(in, body + 14));
            haveFormat = true;
        } else if (tagAt(in, at, "data")) {
            wave.data = in.subspan(body, size);
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || !haveData) return std::nullopt;
    return wave;
}

using FileHandle = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

FileHandle createFile(const char* path) {
    return FileHandle(std::fopen(path, "wb"), &std::fclose);
}

bool writeBytes(std::FILE* file, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool finishFile(std::FILE* file, std::size_t dataSize) {
    const std::uint8_t pad = 0;
    return (dataSize % 2 == 0 || std::fwrite(&pad, 1, 1, file) == 1) && std::fflush(file) == 0;
}

std::vector<std::uint8_t> waveHeader(const Wave& format, std::size_t dataSize, std::uint32_t samplesPerBlock,
                                     std::uint32_t frameCount) {
    const bool ima = format.formatTag == kFormatImaAdpcm;
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, static_cast<std::uint32_t>((ima ? 52 : 36) + dataSize + (dataSize & 1)));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, ima ? 20 : 16);
    put16(out, format.formatTag);
    put16(out, format.channels);
    put32(out, format.sampleRate);
    put32(out, static_cast<std::uint32_t>(ima ? std::uint64_t{format.sampleRate} * format.blockAlign /
                                                    samplesPerBlock
                                              : std::uint64_t{format.sampleRate} * format.blockAlign));
    put16(out, format.blockAlign);
    put16(out, format.bitsPerSample);
    if (ima) {
        put16(out, 2);
        put16(out, samplesPerBlock);
        putTag(out, "fact");
        put32(out, 4);
        put32(out, frameCount);
    }
    putTag(out, "data");
    put32(out, static_cast<std::uint32_t>(dataSize));
    return out;
}

struct CoderHandle {
    IAdpcmCoder* coder = allocCoder();
    ~CoderHandle() { freeCoder(coder); }
};

int fail(const std::string& message) {
    std::fprintf(stderr, "wavepack_cli: %s\n", message.c_str());
    return 1;
}

// Decoded samples are written a batch of blocks at a time from a buffer that stays in cache.
constexpr std::size_t kBatchSamples = 1 << 16;

int encode(const char* inPath, const char* outPath, std::size_t blockAlign) {
    const MappedFile in(inPath);
    if (!in.valid()) return fail(std::string("cannot read ") + inPath);
    const auto wave = parseWave(in.bytes());
    if (!wave || wave->formatTag != kFormatPcm || wave->channels != 1 || wave->bitsPerSample != 16) {
        return fail(std::string(inPath) + " is not a 16-bit mono PCM WAVE file");
    }
    // RIFF keeps chunks on even offsets of a page-aligned mapping; a file that does not gets a copy.
    const std::size_t sampleCount = wave->data.size() / 2;
    std::vector<std::int16_t> copy;
    const std::int16_t* samples = reinterpret_cast<const std::int16_t*>(wave->data.data());
    if (reinterpret_cast<std::uintptr_t>(samples) % alignof(std::int16_t) != 0) {
        copy.resize(sampleCount);
        std::memcpy(copy.data(), wave->data.data(), sampleCount * 2);
        samples = copy.data();
    }

    const std::size_t perBlock = 2 * blockAlign - 7;
    const std::size_t blockCount = (sampleCount + perBlock - 1) / perBlock;
    const std::uint64_t dataSize = std::uint64_t{blockCount} * blockAlign;
    if (dataSize > UINT32_MAX - 64 || sampleCount > UINT32_MAX) return fail("input too long for a WAVE file");

    CoderHandle c;
    if (c.coder == nullptr) return fail("out of memory");
    const FileHandle out = createFile(outPath);
    if (!out) return fail(std::string("cannot write ") + outPath);
    Wave format = *wave;
    format.formatTag = kFormatImaAdpcm;
    format.blockAlign = static_cast<std::uint16_t>(blockAlign);
    format.bitsPerSample = 4;
    bool written = writeBytes(out.get(), waveHeader(format, dataSize, static_cast<std::uint32_t>(perBlock),
                                                    static_cast<std::uint32_t>(sampleCount)));

    // One call: the step index carries across the whole signal, as it does for the plug-in's hosts.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(dataSize);
    std::size_t consumed = 0;
    const std::size_t bytes =
        c.coder->encode(buffer.get(), dataSize, samples, sampleCount, blockAlign, consumed);
    written = written && consumed == sampleCount && writeBytes(out.get(), std::span(buffer.get(), bytes));
    if (!written || !finishFile(out.get(), dataSize)) return fail(std::string("cannot write ") + outPath);
    return 0;
}

int decode(const char* inPath, const char* outPath) {
    const MappedFile in(inPath);
    if (!in.valid()) return fail(std::string("cannot read ") + inPath);
    const auto wave = parseWave(in.bytes());
    if (!wave || wave->formatTag != kFormatImaAdpcm || wave->channels != 1 || wave->bitsPerSample != 4 ||
        wave->blockAlign < 4) {
        return fail(std::string(inPath) + " is not a mono IMA ADPCM WAVE file");
    }

    const std::size_t blockAlign = wave->blockAlign;
    const std::size_t perBlock = 2 * blockAlign - 7;
    const std::size_t blockCount = wave->data.size() / blockAlign;
    const std::uint64_t dataSize = std::uint64_t{blockCount} * perBlock * 2;
    if (dataSize > UINT32_MAX - 64) return fail("output too long for a WAVE file");

    CoderHandle c;
    if (c.coder == nullptr) return fail("out of memory");
    const FileHandle out = createFile(outPath);
    if (!out) return fail(std::string("cannot write ") + outPath);
    Wave format = *wave;
    format.formatTag = kFormatPcm;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    bool written = writeBytes(out.get(), waveHeader(format, dataSize, 0, 0));

    const std::size_t batchBlocks = std::max<std::size_t>(1, kBatchSamples / perBlock);
    std::vector<std::int16_t> buffer(batchBlocks * perBlock);
    for (std::size_t block = 0; written && block < blockCount;) {
        const std::size_t take = std::min(blockCount - block, batchBlocks);
        std::size_t consumed = 0;
        const std::size_t samples =
            c.coder->decode(buffer.data(), buffer.size(), wave->data.data() + block * blockAlign,
                            take * blockAlign, blockAlign, consumed);
        written = consumed == take * blockAlign &&
                  writeBytes(out.get(),
                             std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), samples * 2));
        block += take;
    }
    if (!written || !finishFile(out.get(), dataSize)) return fail(std::string("cannot write ") + outPath);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "encode" && (argc == 4 || argc == 5)) {
        std::size_t blockAlign = 1024;
        if (argc == 5) {
            const std::string_view text = argv[4];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), blockAlign);
            if (error != std::errc() || end != text.data() + text.size() || blockAlign < 4 ||
                blockAlign > 32771) {
                return fail("blockAlign must be 4 to 32771");
            }
        }
        return encode(argv[2], argv[3], blockAlign);
    }
    if (command == "decode" && argc == 4) return decode(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: wavepack_cli encode <pcm.wav> <ima.wav> [blockAlign]\n"
                 "       wavepack_cli decode <ima.wav> <pcm.wav>\n");
    return 2;
}
