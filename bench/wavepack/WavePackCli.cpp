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

#include "testsupport/WaveFile.h"
#include "wavepack/WavePack.h"

using namespace kel::wavepack;

namespace {

// Turns one WAVE file into another through the coder, with 16-bit mono samples on the PCM side.
// Either direction maps the input, checks its format and works out the output size from the block
// count before it creates the output, so a rejected input leaves an existing file there untouched.
// The header goes out first with that computed size, then the data. Encoding hands over the whole
// signal at once, while decoding loops over batches of blocks.
static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

using kel::testsupport::kWaveFormatImaAdpcm;
using kel::testsupport::kWaveFormatPcm;
using kel::testsupport::WaveFormat;

// The input is mapped rather than read: no copy, and no buffer to fault in page by page.
class MappedFile {
public:
    // A failure at any step leaves m_base null, which valid() shows. An empty file ends the same
    // way, since mmap refuses a length of zero.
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
        // The mapping stays in place after its descriptor is closed.
        close(fd);
    }
    ~MappedFile() {
        if (m_base != nullptr) munmap(const_cast<std::uint8_t*>(m_base), m_size);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid() const { return m_base != nullptr; }
    std::span<const std::uint8_t> bytes() const { return {m_base, m_size}; }

private:
    const std::uint8_t* m_base = nullptr;
    std::size_t m_size = 0;
};

using FileHandle = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// A null handle means the open failed; unique_ptr then skips fclose.
FileHandle createFile(const char* path) {
    return FileHandle(std::fopen(path, "wb"), &std::fclose);
}

bool writeBytes(std::FILE* file, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// RIFF chunks are padded to an even length, so odd data gets one zero byte. The flush brings out
// buffered write errors here, because the result of the handle's later fclose is dropped.
bool finishFile(std::FILE* file, std::size_t dataSize) {
    const std::uint8_t pad = 0;
    return (dataSize % 2 == 0 || std::fwrite(&pad, 1, 1, file) == 1) && std::fflush(file) == 0;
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
    const auto wave = kel::testsupport::parseWave(in.bytes(), kel::testsupport::WaveChunks::Lenient);
    if (!wave || wave->format.formatTag != kWaveFormatPcm || wave->format.channels != 1 ||
        wave->format.bitsPerSample != 16) {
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

    // A block spends 4 bytes on a header that holds its first sample, then packs two samples a
    // byte: 1 + 2 * (blockAlign - 4), or 2041 samples for 1024 bytes. Below 4 the unsigned result
    // would wrap, so main checks the range.
    const std::size_t perBlock = 2 * blockAlign - 7;
    // Rounds up, so a partly filled last block still counts in full: 10000 samples at 2041 a block
    // make 5 blocks, 5120 bytes.
    const std::size_t blockCount = (sampleCount + perBlock - 1) / perBlock;
    const std::uint64_t dataSize = std::uint64_t{blockCount} * blockAlign;
    // Sizes in a WAVE header are 32 bits wide, and the 64 bytes leave room for the header within
    // the RIFF size. The sample count goes into a 32-bit field too.
    if (dataSize > UINT32_MAX - 64 || sampleCount > UINT32_MAX) return fail("input too long for a WAVE file");

    CoderHandle c;
    if (c.coder == nullptr) return fail("out of memory");
    const FileHandle out = createFile(outPath);
    if (!out) return fail(std::string("cannot write ") + outPath);
    WaveFormat format = wave->format;
    format.formatTag = kWaveFormatImaAdpcm;
    format.blockAlign = static_cast<std::uint16_t>(blockAlign);
    format.bitsPerSample = 4;
    format.samplesPerBlock = static_cast<std::uint16_t>(perBlock);
    format.frameCount = static_cast<std::uint32_t>(sampleCount);
    bool written = writeBytes(out.get(), kel::testsupport::waveHeader(format, dataSize));

    // One call: the step index carries across the whole signal, as it does for the plug-in's hosts.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(dataSize);
    std::size_t consumed = 0;
    const std::size_t bytes =
        c.coder->encode(buffer.get(), dataSize, samples, sampleCount, blockAlign, consumed);
    // A coder that stops short of the last sample counts as a failure, and no data follows a
    // header that failed to write.
    written = written && consumed == sampleCount && writeBytes(out.get(), std::span(buffer.get(), bytes));
    if (!written || !finishFile(out.get(), dataSize)) return fail(std::string("cannot write ") + outPath);
    return 0;
}

int decode(const char* inPath, const char* outPath) {
    const MappedFile in(inPath);
    if (!in.valid()) return fail(std::string("cannot read ") + inPath);
    const auto wave = kel::testsupport::parseWave(in.bytes(), kel::testsupport::WaveChunks::Lenient);
    // A blockAlign under 4 has no room for the block header and would make perBlock wrap.
    if (!wave || wave->format.formatTag != kWaveFormatImaAdpcm || wave->format.channels != 1 ||
        wave->format.bitsPerSample != 4 || wave->format.blockAlign < 4) {
        return fail(std::string(inPath) + " is not a mono IMA ADPCM WAVE file");
    }

    const std::size_t blockAlign = wave->format.blockAlign;
    const std::size_t perBlock = 2 * blockAlign - 7;
    // Rounds down: an incomplete block at the end of the data is left out.
    const std::size_t blockCount = wave->data.size() / blockAlign;
    const std::uint64_t dataSize = std::uint64_t{blockCount} * perBlock * 2;
    if (dataSize > UINT32_MAX - 64) return fail("output too long for a WAVE file");

    CoderHandle c;
    if (c.coder == nullptr) return fail("out of memory");
    const FileHandle out = createFile(outPath);
    if (!out) return fail(std::string("cannot write ") + outPath);
    WaveFormat format = wave->format;
    format.formatTag = kWaveFormatPcm;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    bool written = writeBytes(out.get(), kel::testsupport::waveHeader(format, dataSize));

    // At 1024 bytes a block this is 32 blocks, 65312 samples. Blocks over 32771 bytes hold more
    // than kBatchSamples, so the quotient is 0 and max keeps one block a batch; with none the loop
    // could not advance.
    const std::size_t batchBlocks = std::max<std::size_t>(1, kBatchSamples / perBlock);
    std::vector<std::int16_t> buffer(batchBlocks * perBlock);
    for (std::size_t block = 0; written && block < blockCount;) {
        const std::size_t take = std::min(blockCount - block, batchBlocks);
        std::size_t consumed = 0;
        // Each IMA block starts with its own predictor and step index, so a batch needs no state
        // from the one before.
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
    // With no arguments the command is empty, matches neither name and falls through to the usage
    // text.
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "encode" && (argc == 4 || argc == 5)) {
        std::size_t blockAlign = 1024;
        if (argc == 5) {
            const std::string_view text = argv[4];
            // from_chars stops at the first character it cannot use, so end must reach the end of
            // the text: 1024x is refused. The upper limit is where samplesPerBlock reaches 65535,
            // the most its 16 bits hold.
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
