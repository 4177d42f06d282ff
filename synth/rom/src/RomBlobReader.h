#pragma once
// Reads a ROM image (RomBlobFormat.h) with every offset and count checked.

#include <cstdint>
#include <span>
#include <string>

#include "RomBlobFormat.h"

namespace kel::synth::rom {

// Reads the tables of an image front to back; a read past the table sets the failed flag and
// answers zeros, so a reader checks failed() once at the end.
class RomBlobReader {
public:
    // An image of the wrong kind, with sections outside it or with a wrong checksum reads as
    // failed.
    RomBlobReader(std::span<const std::uint8_t> blob, std::uint32_t kind);

    std::uint32_t u8();
    std::uint32_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::span<const std::uint8_t> bytes(std::size_t count);
    std::string name();
    // A count of records that each take at least recordBytes of the table; one larger than what
    // is left fails.
    std::uint32_t count(std::size_t recordBytes);

    // The data from `offset` when `bytes` of it lie inside the data section, else null (failed).
    const std::uint8_t* data(std::uint64_t offset, std::uint64_t bytes);

    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_table.size(); }

private:
    std::span<const std::uint8_t> m_table;
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
    bool m_failed = false;
};

}  // namespace kel::synth::rom
