// Writes the seeds of fuzz_aac_syntax: the raw data blocks of ffmpeg-made frames and of frames
// built bit by bit with fill elements (SBR and others), each behind the two bytes that choose
// the fuzzer's ADTS header.
// Usage: seeds_aac_syntax <folder>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MediaFiles.h"
#include "syntaxengine/AdtsFileReader.h"
#include "testsupport/AacFrameBuilder.h"
#include "testsupport/SeedFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fuzzer's two choice bytes for a frame's header, then its raw data block.
Bytes seedOf(const Bytes& frame) {
    // Undoes the fuzzer's frameAround(), so the two bit layouts must change together. The frame
    // has to hold at least its whole header.
    const unsigned protectionAbsent = frame[1] & 1u;
    const unsigned index = (frame[2] >> 2) & 15u;
    // channel_configuration straddles two bytes: its high bit is the lowest of byte 2, its low two
    // bits the highest of byte 3. For 6 these are 1 and 2, giving 4 | 2.
    const unsigned channels = ((frame[2] & 1u) << 2) | (frame[3] >> 6);
    // Index 3 with 6 channels packs as 3 | 2 << 4 | 1 << 6, which is 99. The second byte leaves
    // bit 1 clear, so the seed starts on the fuzzer's SBR check path.
    Bytes seed = {static_cast<std::uint8_t>(index | ((channels & 3u) << 4) | ((channels >> 2) << 6)),
                  static_cast<std::uint8_t>(protectionAbsent)};
    seed.insert(seed.end(), frame.begin() + (protectionAbsent ? 7 : 9), frame.end());
    return seed;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> seeds = kel::testsupport::seedFolder(argc, argv);
    if (!seeds) return 2;
    const std::filesystem::path& folder = *seeds;
    namespace aac = kel::testsupport::aac;
    struct Stream {
        int rate;
        int channels;
    };
    int written = 0;
    for (const Stream& s : {Stream{8000, 1}, Stream{22050, 2}, Stream{44100, 2}, Stream{48000, 6}}) {
        const std::filesystem::path file =
            syntaxtest::makeAdts(folder / "streams", s.rate, s.channels, {}, 0.2);
        // A stream that could not be made is passed over, so the built frames are still written
        // without ffmpeg.
        if (file.empty()) continue;
        const Bytes data = syntaxtest::readFile(file);
        // The frame bytes are needed below, hence KeepFrames::Yes; the reader refers to data,
        // which must outlive it.
        const kel::syntaxengine::AdtsFileReader reader(data, kel::syntaxengine::KeepFrames::Yes);
        // At most three frames of each stream keep the seed set small.
        for (std::size_t i = 0; i < reader.frames().size() && i < 3; ++i) {
            const Bytes seed = seedOf(reader.frames()[i].bytes);
            const std::string name = "ffmpeg-" + std::to_string(s.rate) + "-" + std::to_string(s.channels) +
                                     "-" + std::to_string(i);
            if (seed.size() <= kel::testsupport::kMaxSeedBytes &&
                kel::testsupport::writeSeed(folder, name, seed))
                ++written;
        }
    }
    // The streams were only raw material, so their folder is removed from among the seeds.
    std::error_code ignored;
    std::filesystem::remove_all(folder / "streams", ignored);
    if (written == 0) std::fprintf(stderr, "seeds_aac_syntax: ffmpeg made no stream; only built frames\n");

    for (int type : {aac::kExtFill, aac::kExtFillData, aac::kExtDataElement, aac::kExtDynamicRange,
                     aac::kExtSbrData, aac::kExtSbrDataCrc}) {
        kel::testsupport::BitWriter w;
        aac::channelPairElement(w);
        // These two types have payload writers of their own, so the header is written separately
        // with its count; the other types take a fill element of count 10.
        if (type == aac::kExtDynamicRange) {
            aac::fillHeader(w, 3);
            aac::dynamicRangePayload(w);
        } else if (type == aac::kExtDataElement) {
            aac::fillHeader(w, 6);
            aac::ancillaryDataPayload(w, 4);
        } else {
            aac::fillElement(w, type, 10);
        }
        // More elements follow the fill element, so a parser that leaves it at the wrong bit
        // misreads them.
        aac::dataStreamElement(w, 2);
        aac::singleChannelElement(w);
        aac::endElement(w);
        kel::testsupport::AdtsFields fields;
        fields.samplingFrequencyIndex = 6;
        const Bytes seed = seedOf(aac::adtsFrameAround(w.bytes(), fields));
        // Built seeds depend on no outside tool, so a failed write ends the program with 1.
        if (!kel::testsupport::writeSeed(folder, "built-fill-" + std::to_string(type), seed)) return 1;
    }
    return 0;
}
