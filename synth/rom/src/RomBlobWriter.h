#pragma once
// Writes a ROM image (RomBlobFormat.h): record tables first, sample data after them.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "RomBlobFormat.h"

namespace kel::synth::rom {

class RomBlobWriter {
public:
    void u8(std::uint32_t v) { m_table.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v);
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void bytes(std::span<const std::uint8_t> b) { m_table.insert(m_table.end(), b.begin(), b.end()); }
    void name(std::string_view text);  // 16 bytes, zero padded

    // Appends sample bytes to the data section at an aligned offset, returns the offset.
    std::uint32_t addData(std::span<const std::uint8_t> b, std::size_t alignment = 2);

    std::vector<std::uint8_t> finish(std::uint32_t kind) const;

private:
    std::vector<std::uint8_t> m_table;
    std::vector<std::uint8_t> m_data;
};

}  // namespace kel::synth::rom
