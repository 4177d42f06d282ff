// Random bytes through the ADTS readers: the scan, the first-frame readers and the bit reader.

#include <cstddef>
#include <cstdint>
#include <span>

#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/AdtsHeader.h"
#include "syntaxengine/BitReader.h"

using namespace kel::syntaxengine;

// Checks what the readers report against the input itself and traps on a contradiction, so that a
// wrong answer stops the fuzzer just as a crash would.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (KeepFrames keep : {KeepFrames::No, KeepFrames::Yes}) {
        const AdtsFileReader reader(bytes, keep);
        std::size_t total = 0;
        for (const AdtsFrame& frame : reader.frames()) {
            if (frame.bytes.size() != static_cast<std::size_t>(frame.length())) __builtin_trap();
            total += frame.bytes.size();
        }
        // A valid stream has no bytes outside its frames, so the kept frames must add up to the
        // input. Without KeepFrames::Yes there are none to add.
        if (reader.isValid() && keep == KeepFrames::Yes && total != size) __builtin_trap();
        if (!reader.isValid() && reader.getDuration() != 0) __builtin_trap();
    }
    AdtsFrame frame;
    if (AdtsFileReader::readFirstFrame(bytes, frame) && frame.bytes.size() > size) __builtin_trap();
    AdtsFileReader::getSamplingFrequency(bytes);
    AdtsFileReader::getChannelConfiguration(bytes);

    // The bit reader at every position, with the widths taken from the data itself.
    BitReader bits(bytes);
    while (!bits.atEnd()) {
        // Five bits give a width of 0 to 31. Widths of 0 and above 16 skip one more bit, so the
        // loop moves on even when the read consumed nothing.
        const int width = static_cast<int>(bits.peekBits(5));
        const std::uint32_t value = bits.readBits(width);
        if (width <= 16 && width > 0 && value >> width) __builtin_trap();
        if (width == 0 || width > 16) bits.skipBits(1);
    }
    // The reader is at its end here, so both headers are read past the data.
    readAdtsFixedHeader(bits);
    readAdtsVariableHeader(bits);
    return 0;
}
