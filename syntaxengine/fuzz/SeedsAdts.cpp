// Writes the seeds of fuzz_adts: short ffmpeg-made ADTS streams of several rates, channel counts
// and profiles, and a few hand-built frames.
// Usage: seeds_adts <folder>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "MediaFiles.h"
#include "testsupport/AdtsBuilder.h"
#include "testsupport/SeedFiles.h"

// Lets ffmpeg write its streams straight into the seed folder, then adds one file of three built
// frames. Only that last file decides the exit code, so the tool also succeeds where ffmpeg is not
// available.
int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> seeds = kel::testsupport::seedFolder(argc, argv);
    if (!seeds) return 2;
    const std::filesystem::path& folder = *seeds;
    struct Stream {
        int rate;
        int channels;
        std::vector<std::string> extra;
    };
    const Stream streams[] = {
        {8000, 1, {}},
        {22050, 2, {}},
        {48000, 2, {}},
        {44100, 6, {}},
        {96000, 1, {}},
        {44100, 2, {"-profile:a", "aac_ltp", "-strict", "-2", "-write_mpeg2", "1"}},
        {16000, 1, {"-write_mpeg2", "1"}},
    };
    int made = 0;
    for (const Stream& s : streams) {
        if (!syntaxtest::makeAdts(folder, s.rate, s.channels, s.extra, 0.1).empty()) ++made;
    }
    if (made == 0) std::fprintf(stderr, "seeds_adts: ffmpeg made no stream; only built frames\n");

    // With protection_absent 0 the header has 9 bytes instead of 7, so a frame_length of 12 leaves
    // 3 bytes after it.
    kel::testsupport::AdtsFields crc;
    crc.protectionAbsent = 0;
    crc.frameLength = 12;
    // The frame with a CRC stands between two default ones, so the header size changes twice
    // within the stream.
    std::vector<std::uint8_t> built = kel::testsupport::adtsFrame({});
    kel::testsupport::append(built, kel::testsupport::adtsFrame(crc));
    kel::testsupport::append(built, kel::testsupport::adtsFrame({}));
    return syntaxtest::writeFile(folder / "built-frames.aac", built) ? 0 : 1;
}
