/*
 * Keeps a RIFF file in memory behind the RiffStream interface, so the chunk functions work on it
 * as on a file.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "dwaformat/RiffStream.h"

namespace kel::dwaformat {

// A stream over a growing byte vector.
class MemoryRiffStream final : public RiffStream {
public:
    explicit MemoryRiffStream(std::vector<uint8_t> bytes = {});
    void seek(uint32_t position) override;
    void read(void* buffer, uint32_t count) override;
    void write(const void* buffer, uint32_t count) override;
    void truncate(uint32_t newSize) override;
    // A reference into the stream: copy it if it must outlive the stream.
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_position = 0;
};

}  // namespace kel::dwaformat
