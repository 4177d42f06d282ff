// Writes the seeds of the filters' fuzz targets: small WAVE files (PCM, IMA ADPCM, odd
// chunks, a data size past the end), and for the AAC decoder the format block and frames
// of short ADTS files that ffmpeg makes when it is installed.
// Usage: seeds_wavechunks <folder> | seeds_aacdecoder <folder>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "graphfilters/AdtsParser.h"
#include "syntaxengine/AdtsFileReader.h"
#include "testsupport/SeedFiles.h"
#include "testsupport/Tools.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits least significant byte first, as WAVE fields need, and drops anything
// above them: 0x1234 becomes 34 12.
void put16(Bytes& v, std::uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
// The low half goes first, so the four bytes come out least significant first whatever the host's
// byte order.
void put32(Bytes& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
// Copies exactly four characters and no terminator, so t must point to at least four.
void tag(Bytes& v, const char* t) {
    v.insert(v.end(), t, t + 4);
}

// dataSize is what the data chunk claims and dataBytes is what really follows. Keeping them apart
// lets a seed promise more than it holds.
Bytes wave(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, std::uint16_t align,
           std::uint32_t dataSize, std::size_t dataBytes, bool oddChunk) {
    Bytes v;
    tag(v, "RIFF");
    put32(v, 0);
    tag(v, "WAVE");
    if (oddChunk) {
        tag(v, "LIST");
        // The chunk claims 3 bytes but four follow: RIFF pads an odd chunk with one uncounted byte
        // so that the next chunk starts at an even offset.
        put32(v, 3);
        v.insert(v.end(), {1, 2, 3, 0});
    }
    tag(v, "fmt ");
    // The ADPCM block is 4 bytes longer than the plain 16: the extra-size field and the samples
    // per block, written below.
    put32(v, format == 0x11 ? 20 : 16);
    put16(v, format);
    put16(v, channels);
    put32(v, 8000);
    put32(v, 8000u * align);
    put16(v, align);
    put16(v, bits);
    if (format == 0x11) {
        put16(v, 2);
        // Samples per mono block: the 4-byte block header holds one sample and each later byte
        // two. An align of 256 gives 1 + 252 x 2 = 505, the same as 2 x 256 - 7.
        put16(v, 2u * align - 7);
    }
    tag(v, "data");
    put32(v, dataSize);
    // The cast wraps at 256, giving a repeatable pattern: 0, 37, 74 and so on up to 222, then 3.
    for (std::size_t i = 0; i < dataBytes; ++i) v.push_back(static_cast<std::uint8_t>(i * 37));
    return v;
}

// Swaps the program name for the path that was found. An empty path returns false before anything
// is started.
bool run(std::vector<std::string> argv) {
    argv[0] = kel::testsupport::findProgram(argv[0]);
    return !argv[0].empty() && kel::testsupport::runTool(argv).exitCode == 0;
}

int waveSeeds(const std::filesystem::path& folder) {
    bool ok = kel::testsupport::writeSeed(folder, "pcm16.wav", wave(1, 1, 16, 2, 64, 64, false));
    // With 2 bytes per sample frame, 33 bytes end in half a frame. The &= here and below still
    // evaluates its right side after a failure, so one failed write doesn't keep the other seeds
    // from being written.
    ok &= kel::testsupport::writeSeed(folder, "pcm8-stereo-odd.wav", wave(1, 2, 8, 2, 33, 33, true));
    ok &= kel::testsupport::writeSeed(folder, "adpcm.wav", wave(0x11, 1, 4, 256, 512, 512, false));
    // Claims almost 4 GiB of data where only 40 bytes follow.
    ok &= kel::testsupport::writeSeed(folder, "past-end.wav", wave(1, 2, 16, 4, 0xFFFFFFF0u, 40, true));
    return ok ? 0 : 1;
}

int aacSeeds(const std::filesystem::path& folder) {
    // The process id keeps runs at the same time out of each other's folder.
    const auto scratch = std::filesystem::temp_directory_path() / ("aacseeds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    int written = 0;
    for (const char* layout : {"mono", "stereo"}) {
        for (const char* rate : {"8000", "44100"}) {
            const auto aac = scratch / (std::string(layout) + rate + ".aac");
            if (!run({"ffmpeg", "-nostdin", "-y", "-loglevel", "quiet", "-f", "lavfi", "-i",
                      std::string("sine=frequency=500:duration=0.2:sample_rate=") + rate, "-ac",
                      std::string(layout) == "mono" ? "1" : "2", "-c:a", "aac", aac.string()}))
                continue;
            std::ifstream in(aac, std::ios::binary);
            const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto block = kel::graphfilters::aacFormatFromAdts(file);
            if (block.empty()) continue;
            // Seed layout: one byte with the format block's size, the block, then for each frame a
            // 16-bit length and the payload without its ADTS header.
            Bytes seed = {static_cast<std::uint8_t>(block.size())};
            seed.insert(seed.end(), block.begin(), block.end());
            kel::syntaxengine::AdtsFileReader reader(file, kel::syntaxengine::KeepFrames::Yes);
            int frames = 0;
            for (const auto& frame : reader.frames()) {
                // Keeps the seed small. The count goes up before the size check, so a skipped
                // frame uses one of the six places too.
                if (++frames > 6) break;
                const std::size_t header = frame.fixedHeader.protectionAbsent ? 7 : 9;
                // Without this check the unsigned subtraction below would wrap for a frame shorter
                // than its header.
                if (frame.bytes.size() < header) continue;
                put16(seed, static_cast<std::uint32_t>(frame.bytes.size() - header));
                seed.insert(seed.end(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(header),
                            frame.bytes.end());
            }
            if (kel::testsupport::writeSeed(folder, (std::string(layout) + rate + ".seed"), seed)) ++written;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    // Without ffmpeg: a format block alone.
    if (written == 0) {
        // Same layout as the seeds above, with no frames: the leading 20 counts the bytes that
        // follow it.
        const Bytes block = {20, 0xFF, 0, 1, 0,  0x44, 0xAC, 0, 0,    0x88, 0x58,
                             1,  0,    2, 0, 16, 0,    2,    0, 0x12, 0x08};
        return kel::testsupport::writeSeed(folder, "block.seed", block) ? 0 : 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> seeds = kel::testsupport::seedFolder(argc, argv);
    if (!seeds) return 2;
    const std::filesystem::path& folder = *seeds;
    // The name the program was started under picks the seeds. Any name other than seeds_aacdecoder
    // writes the WAVE set.
    const std::string self = std::filesystem::path(argv[0]).filename().string();
    return self == "seeds_aacdecoder" ? aacSeeds(folder) : waveSeeds(folder);
}
