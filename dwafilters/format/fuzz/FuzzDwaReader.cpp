// Reads arbitrary bytes as a Dwa file (header, chunk walk, format record, packet walk), then edits a
// chunk of the input with setRiffChunk and reads it again. Only the layer's error texts may come out.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "dwaformat/DwaFile.h"
#include "dwaformat/MemoryRiffStream.h"
#include "dwaformat/RiffStream.h"

using namespace kel::dwaformat;

namespace {

void readAll(RiffStream& stream) {
    try {
        const DwaFileInfo info = readDwaFile(stream);
        for (const DwaPacket& p : info.packets) {
            if (uint64_t{p.position} + p.length > stream.size) __builtin_trap();
        }
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    MemoryRiffStream stream(bytes);
    readAll(stream);

    MemoryRiffStream edited(bytes);
    try {
        readRiffHeader(edited);
        const uint8_t extra[5] = {1, 2, 3, 4, 5};
        const uint32_t length = size > 0 ? data[size - 1] % 6 : 0;
        setRiffChunk(edited, "labl", "fmt ", extra, length, 12, 0);
        // Bytes behind a RIFF form that is shorter than the file are not part of it and may stay.
        if (edited.size > edited.bytes().size()) __builtin_trap();
    } catch (const std::runtime_error&) {
        return 0;
    }
    MemoryRiffStream reread(edited.bytes());
    readAll(reread);
    return 0;
}
