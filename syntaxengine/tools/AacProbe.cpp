// aacprobe FILE: what the AAC ADTS reader (with the HE-AAC check) or the MP4 box walker makes
// of a file. A file that is neither (it does not start with an ADTS sync word or a box
// header) is named as such: "format: unknown" and the reason on the standard error.
// Exit status 0 when the file is a valid stream or box file, 1 when not, 2 when it cannot be read.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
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

constexpr char kUsage[] =
    "usage: aacprobe FILE\n"
    "  prints what the AAC ADTS reader (with the HE-AAC check) or the MP4/3GP box walker makes\n"
    "  of FILE; exit status 0 for a valid stream or box file, 1 when not, 2 when FILE cannot\n"
    "  be read\n";

bool startsWith(std::span<const std::uint8_t> data, std::size_t at, std::string_view text) {
    return data.size() >= at + text.size() && std::memcmp(data.data() + at, text.data(), text.size()) == 0;
}

// A box file starts with a box header: a 32-bit size (0 for the rest of the file, 1 for a
// 64-bit size after the type, else at least the header's 8 bytes) and a type of four
// letters, digits or spaces.
bool startsWithBox(std::span<const std::uint8_t> data) {
    if (data.size() < 8) return false;
    const std::uint32_t size = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                               (std::uint32_t{data[2]} << 8) | data[3];
    if (size != 0 && size != 1 && size < 8) return false;
    for (std::size_t i = 4; i < 8; ++i) {
        const char c = static_cast<char>(data[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
            return false;
    }
    return true;
}

// What a file that is neither ADTS nor a box file is, where its start tells.
std::string whatItIs(std::span<const std::uint8_t> data) {
    if (data.empty()) return "the file is empty";
    if (startsWith(data, 0, "RIFF") && startsWith(data, 8, "WAVE")) return "it is a WAV file";
    if (startsWith(data, 0, "RIFF") && startsWith(data, 8, "DWAV")) return "it is a Dwa speech file";
    if (startsWith(data, 0, "ID3") || (data.size() >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0))
        return "it looks like MPEG audio (MP3)";
    if (startsWith(data, 0, "ludo")) return "it is a Kel file";
    if (startsWith(data, 0, "ADIF")) return "it is AAC in ADIF, which is not read";
    return "it starts with neither an ADTS sync word nor an MP4 box header";
}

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
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<std::uint8_t> data;
    try {
        data = kel::base::readInputFile(argv[1], kMaxFileBytes);
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "aacprobe: %s\n", error.what());
        return 2;
    }
    // An ADTS stream starts with the 12-bit syncword, a box file with a box header.
    const kel::syntaxengine::BitReader start(data);
    if (start.peekBits(12) == kel::syntaxengine::kAdtsSyncword) return probeAdts(data);
    if (startsWithBox(data)) return probeMp4(data);
    std::printf("format: unknown\nvalid: 0\n");
    std::fprintf(stderr, "aacprobe: %s is not an AAC ADTS stream or an MP4/3GP file: %s\n", argv[1],
                 whatItIs(data).c_str());
    return 1;
}
