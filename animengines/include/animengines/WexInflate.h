#pragma once
// The RDH decoder of the Wex engine: zlib streams whose dynamic blocks carry no code definition and
// decode with the codes of the most recent shared-tables record. Its state, tables and window are
// the engine's own (never the work buffer) and are used under the engine's lock.

#include <cstddef>
#include <cstdint>

namespace kel::animengines {

struct WexInflateStream {
    const std::uint8_t* nextIn = nullptr;
    std::uint32_t availIn = 0;
    std::uint64_t totalIn = 0;
    std::uint8_t* nextOut = nullptr;
    std::uint32_t availOut = 0;
    std::uint64_t totalOut = 0;
    int continued = 0;  // 0: the call starts a fresh stream; 1: it only lends the next input
};

// Decodes into the output. 0: the stream ended exactly at the end of the output; 1: more input is
// needed; -2: corrupt data, a stream shorter or longer than the output, or a dynamic block before
// any shared tables; -4: no stream was started. Every result but 1 ends the stream.
int wex_inflate(WexInflateStream& stream);

// Reads a shared-tables record (a bare dynamic-table definition) as the codes of later dynamic
// blocks. 0: read; -1: the bytes end first; -2: invalid (the previous codes are gone as well).
int wex_inflate_tables(const std::uint8_t* definition, std::size_t size);

// Forgets the shared tables: dynamic blocks fail until the next wex_inflate_tables.
void wex_inflate_reset_tables();

}  // namespace kel::animengines
