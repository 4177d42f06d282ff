// The AAC decoder's format block and frames: a 1-byte block length, the block, then
// frames each after a 2-byte little-endian length.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "AacFrameDecoder.h"
#include "graph/filters/Ids.h"

// Feeds one decoder a format block and then its frames, and aborts when the decoded output breaks
// the expected limits. Input that is too short, or a format that is refused, ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::graph;
    using namespace kel::graph::filters;
    if (size < 1) return 0;
    const std::size_t blockLength = data[0];
    if (size < 1 + blockLength) return 0;
    const MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_AAC, FORMAT_WaveFormatEx,
                         std::span(data + 1, blockLength));
    const auto format = aacInputFormat(type);
    if (!format) return 0;
    AacFrameDecoder decoder;
    if (!decoder.open(*format)) return 0;
    std::size_t position = 1 + blockLength;
    // The position never passes size, so this unsigned subtraction cannot wrap.
    while (size - position >= 2) {
        // Low byte first: 05 01 gives 5 + 256 = 261.
        const std::size_t length = data[position] | data[position + 1] << 8;
        position += 2;
        if (length > size - position) break;
        decoder.decode(std::span(data + position, length),
                       [](const std::int16_t* pcm, int count, int rate, int channels) {
                           if (count <= 0 || count > 2048 || channels < 1 || channels > 2 || rate <= 0)
                               std::abort();
                           // The volatile read forces access to the last sample, so a count larger
                           // than the buffer can show up under a memory checker.
                           volatile std::int16_t last = pcm[count * channels - 1];
                           (void)last;
                           return true;
                       });
        position += length;
    }
    return 0;
}
