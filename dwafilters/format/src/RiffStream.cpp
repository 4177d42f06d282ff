/*
 * Reads and edits RIFF files through a RiffStream, whether it lies in memory or on disk.
 * findRiffChunk walks the chunks of a region, and setRiffChunk uses it to replace or insert a
 * chunk in place, shifting whatever follows. These functions maintain stream.size themselves, and
 * it is the limit against which chunk bounds are checked. Lengths are computed in 64 bits and
 * narrowed only after a range check or when bounded by the file size.
 */
#include "dwaformat/RiffStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/RiffChunk.h"

namespace kel::dwaformat {

namespace {

void writeU32(RiffStream& stream, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    stream.write(b, 4);
}

}  // namespace

void writeRiffHeader(RiffStream& stream, const char formType[4]) {
    // The length field holds the file size less the 8 bytes of tag and length, so an empty stream
    // is first given the size of this 12-byte header.
    if (stream.size < 12) stream.size = 12;
    stream.seek(0);
    stream.write("RIFF", 4);
    writeU32(stream, stream.size - 8);
    stream.write(formType, 4);
}

std::string readRiffHeader(RiffStream& stream) {
    if (stream.size < kel::base::kRiffFileHeaderBytes)
        throw std::runtime_error("File is not big enough to be a RIFF file");
    uint8_t head[kel::base::kRiffFileHeaderBytes];
    stream.seek(0);
    stream.read(head, sizeof head);
    const auto form = kel::base::riffFormType(head);
    if (!form) throw std::runtime_error("File is not a RIFF file (no 'RIFF' header tag)");
    const uint32_t length = kel::base::riffLe32(head, 4);
    // Bytes after the RIFF form are ignored from here on: a length of 100 in a 120-byte file makes
    // size 108. A length larger than the file leaves size alone.
    if (uint64_t{length} + 8 < stream.size) stream.size = length + 8;
    return std::string(*form);
}

bool findRiffChunk(RiffStream& stream, const char id[4], uint32_t& position, uint32_t& length) {
    const kel::base::RiffReadFn read = [&stream](uint64_t at, uint32_t n, uint8_t* out) {
        stream.seek(static_cast<uint32_t>(at));
        stream.read(out, n);
        // A short read throws inside the stream, so reaching this line means success.
        return true;
    };
    const uint64_t end = uint64_t{position} + length;
    uint64_t p = position;
    while (p < end) {
        // A header that does not fit in the file is a chunk running past its end.
        const auto chunk = kel::base::readRiffChunkHeader(read, p, stream.size)
                               .value_or(kel::base::RiffChunkHeader{{}, 0, p + kel::base::kRiffHeaderBytes});
        if (chunk.dataEnd() > stream.size) {
            throw std::runtime_error("Bad length for '" + std::string(chunk.id.data(), 4) + "' chunk (" +
                                     std::to_string(chunk.size) + ") at pos = " + std::to_string(p) +
                                     " in RIFF file");
        }
        if (chunk.is(std::string_view(id, 4))) {
            position = static_cast<uint32_t>(chunk.dataOffset);
            length = chunk.size;
            return true;
        }
        p = chunk.next();
    }
    return false;
}

// Replaces the first chunk named id in the region, or inserts one after the afterId chunk, or at
// the region's end if that is null or not found. A regionLength of 0 means up to the end of the
// file. The range checks and searches come before the first write, so an error there leaves the
// file untouched.
void setRiffChunk(RiffStream& stream, const char id[4], const char* afterId, const void* data,
                  uint32_t dataLength, uint32_t regionStart, uint32_t regionLength) {
    if (regionStart > stream.size) throw std::runtime_error("Cannot set RIFF chunk past end of file");
    const uint64_t available = stream.size - regionStart;
    const uint64_t region = regionLength == 0 ? available : std::min<uint64_t>(regionLength, available);
    const uint64_t padded = uint64_t{dataLength} + (dataLength & 1);

    uint32_t position = regionStart, length = static_cast<uint32_t>(region);
    uint64_t h;        // where the new chunk goes
    uint64_t removed;  // bytes of the old chunk, header and pad included
    if (findRiffChunk(stream, id, position, length)) {
        h = position - 8;
        removed = 8 + uint64_t{length} + (length & 1);
    } else {
        h = regionStart + region;
        removed = 0;
        if (afterId) {
            uint32_t afterPos = regionStart, afterLength = static_cast<uint32_t>(region);
            if (findRiffChunk(stream, afterId, afterPos, afterLength))
                h = afterPos + uint64_t{afterLength} + (afterLength & 1);
        }
    }
    // Replacing 10 data bytes with 13 gives 8 + 14 new bytes against 18 old ones, a growth of 4.
    const int64_t growth = static_cast<int64_t>(8 + padded) - static_cast<int64_t>(removed);
    const uint64_t newSize = stream.size + growth;
    if (newSize > UINT32_MAX) throw std::runtime_error("Cannot set RIFF chunk: the file would exceed 4 GiB");
    // The last chunk's pad byte may be absent from the file; without the cap tailLength would wrap
    // around.
    const uint64_t tailStart = std::min<uint64_t>(h + removed, stream.size);
    const uint64_t tailLength = stream.size - tailStart;

    std::vector<uint8_t> saved;
    if (growth > 0 && tailLength > 0) {
        // The new chunk overwrites exactly the first growth bytes of the tail, so they must be
        // saved before it is written.
        saved.resize(std::min<uint64_t>(growth, tailLength));
        stream.seek(static_cast<uint32_t>(tailStart));
        stream.read(saved.data(), static_cast<uint32_t>(saved.size()));
    }
    stream.seek(4);
    writeU32(stream, static_cast<uint32_t>(newSize - 8));
    stream.seek(static_cast<uint32_t>(h));
    stream.write(id, 4);
    writeU32(stream, dataLength);
    if (dataLength) stream.write(data, dataLength);
    // The pad byte is not counted in the length field written above.
    if (dataLength & 1) stream.write("", 1);

    std::vector<uint8_t> block(4096);
    if (growth < 0) {
        // Copy the tail toward the start, first block first, then cut the file.
        const uint64_t shift = static_cast<uint64_t>(-growth);
        for (uint64_t done = 0; done < tailLength;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(4096, tailLength - done));
            stream.seek(static_cast<uint32_t>(tailStart + done));
            stream.read(block.data(), n);
            stream.seek(static_cast<uint32_t>(tailStart + done - shift));
            stream.write(block.data(), n);
            done += n;
        }
        stream.truncate(static_cast<uint32_t>(newSize));
    } else if (growth > 0 && tailLength > 0) {
        // Move the rest of the tail (after the saved bytes) toward the end, last block first.
        const uint64_t restStart = tailStart + saved.size();
        const uint64_t restLength = tailLength - saved.size();
        for (uint64_t done = 0; done < restLength;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(4096, restLength - done));
            // Working backwards keeps a block from overwriting bytes not yet read. With growth 10
            // and a 100-byte tail at 50, bytes 50 to 59 are saved and 60 to 149 move to 70.
            const uint64_t from = restStart + restLength - done - n;
            stream.seek(static_cast<uint32_t>(from));
            stream.read(block.data(), n);
            stream.seek(static_cast<uint32_t>(from + growth));
            stream.write(block.data(), n);
            done += n;
        }
        // The saved bytes land where the rest of the tail used to start, so they can go in only
        // after it has moved.
        stream.seek(static_cast<uint32_t>(h + 8 + padded));
        stream.write(saved.data(), static_cast<uint32_t>(saved.size()));
    }
    stream.size = static_cast<uint32_t>(newSize);
}

}  // namespace kel::dwaformat
