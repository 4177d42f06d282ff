#pragma once
// Chunk access to RIFF files over any byte store. All operations throw std::runtime_error with the
// layer's error texts; the store's own operations throw their own.

#include <cstdint>
#include <string>

namespace kel::dwaformat {

// One open byte store. `size` is the current length of the file; the chunk operations read it and
// setRiffChunk keeps it up to date.
class RiffStream {
public:
    virtual ~RiffStream() = default;
    uint32_t size = 0;
    virtual void seek(uint32_t position) = 0;
    virtual void read(void* buffer, uint32_t count) = 0;  // exactly count bytes, or throws
    virtual void write(const void* buffer, uint32_t count) = 0;
    virtual void truncate(uint32_t newSize) = 0;
};

// Raises the size to 12 if smaller and writes "RIFF", size - 8 and the form type at 0.
void writeRiffHeader(RiffStream& stream, const char formType[4]);
// Checks the first 12 bytes and returns the form type; a RIFF length shorter than the file cuts size.
std::string readRiffHeader(RiffStream& stream);
// Searches [position, position + length) for the chunk `id`; on success position and length become its
// data position and length.
bool findRiffChunk(RiffStream& stream, const char id[4], uint32_t& position, uint32_t& length);
// Writes the chunk `id` into the region (regionLength 0: to the end of the file), replacing a chunk of
// that id in place or inserting it after `afterId` (or at the region's end), moving what follows.
void setRiffChunk(RiffStream& stream, const char id[4], const char* afterId, const void* data,
                  uint32_t dataLength, uint32_t regionStart, uint32_t regionLength);

}  // namespace kel::dwaformat
