// aacprobe FILE: what the AAC ADTS reader (with the HE-AAC check) or the MP4 box walker makes
// of a file.
// Exit status 0 when the file is a valid stream or box file, 1 when not, 2 when it cannot be read.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/InputFile.h"
#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/BitReader.h"
#include "syntaxengine/Mp4BoxWalker.h"

namespace {

using kel::syntaxengine::AdtsFileReader;

// The file is held whole, with a record per ADTS frame; an hour of 128 kbit/s stereo AAC is
// about 58 MB.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{64} << 20;

int probeAdts(std::span<const std::uint8_t> data) {
    const AdtsFileReader reader(data, kel::syntaxengine::KeepFrames::Yes);
    std::printf("format: ADTS\n");
    std::printf("status: %d\n", static_cast<int>(reader.status()));
    std::printf("valid: %d\n", reader.isValid() ? 1 : 0);
    std::printf("frames: %zu\n", reader.frames().size());
    std::printf("sampling frequency: %d\n", reader.getSamplingFrequency());
    std::printf("channels: %d\n", reader.getChannelConfiguration());
    std::printf("duration: %d ms\n", reader.getDuration());
    // The HE-AAC check's answer, and why it could not look when it could not.
    const bool sbr = reader.hasSbrExtension();
    std::printf("sbr: %d\n", sbr ? 1 : 0);
    if (!reader.sbrCheckFailure().empty())
        std::printf("sbr check failed: %s\n", reader.sbrCheckFailure().c_str());
    std::size_t index = 0;
    for (const kel::syntaxengine::AdtsFrame& frame : reader.frames()) {
        std::printf("frame %zu: %d bytes, %.6f ms\n", index++, frame.length(), frame.durationMs);
    }
    return reader.isValid() ? 0 : 1;
}

int probeMp4(std::span<const std::uint8_t> data) {
    const kel::syntaxengine::Mp4BoxWalker walker(data);
    std::printf("format: MP4\n");
    for (const kel::syntaxengine::Mp4Box& box : walker.boxes()) {
        std::string type;
        for (char c : box.type) type += (c >= 0x20 && c < 0x7F) ? c : '?';
        std::printf("box: %*s%s @ %llu size %llu\n", box.depth * 2, "", type.c_str(),
                    static_cast<unsigned long long>(box.offset), static_cast<unsigned long long>(box.size));
    }
    std::printf("found: %d\n", walker.isFound() ? 1 : 0);
    std::printf("valid: %d\n", walker.isValid() ? 1 : 0);
    return walker.isValid() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: aacprobe FILE\n");
        return 2;
    }
    std::vector<std::uint8_t> data;
    try {
        data = kel::base::readInputFile(argv[1], kMaxFileBytes);
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "aacprobe: %s\n", error.what());
        return 2;
    }
    // An ADTS stream starts with the 12-bit syncword; anything else is taken for a box file.
    const kel::syntaxengine::BitReader start(data);
    if (start.peekBits(12) == kel::syntaxengine::kAdtsSyncword) return probeAdts(data);
    return probeMp4(data);
}
