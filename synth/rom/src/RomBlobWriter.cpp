/*
 * Gathers table bytes and sample bytes in two separate buffers, which finish() joins behind a
 * header. Fields carry no tags, so the order of the calls is the file layout and must match the
 * order of the reads.
 */
#include "RomBlobWriter.h"

#include <algorithm>
#include <cstring>

namespace kel::synth::rom {

namespace {

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void RomBlobWriter::u16(std::uint32_t v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
}

void RomBlobWriter::u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
}

// Text is cut to 15 characters, so the sixteenth byte is zero and the reader finds an end.
void RomBlobWriter::name(std::string_view text) {
    for (std::size_t i = 0; i < 16; ++i)
        u8(i < text.size() && i < 15 ? static_cast<std::uint8_t>(text[i]) : 0);
}

// The offset counts from the start of the data section, not of the image. With 5 bytes stored and
// an alignment of 2, one zero is added and 6 is returned. The alignment must not be zero.
std::uint32_t RomBlobWriter::addData(std::span<const std::uint8_t> b, std::size_t alignment) {
    while (m_data.size() % alignment != 0) m_data.push_back(0);
    const auto offset = static_cast<std::uint32_t>(m_data.size());
    m_data.insert(m_data.end(), b.begin(), b.end());
    return offset;
}

std::vector<std::uint8_t> RomBlobWriter::finish(std::uint32_t kind) const {
    const std::size_t tableOffset = kRomBlobHeaderBytes;
    // Rounds up to the boundary: a 50-byte table ends at 82, so the data starts at 96 and the gap
    // stays zero.
    const std::size_t dataOffset = (tableOffset + m_table.size() + kRomBlobDataAlignment - 1) /
                                   kRomBlobDataAlignment * kRomBlobDataAlignment;
    std::vector<std::uint8_t> out(dataOffset + m_data.size(), 0);
    std::memcpy(out.data(), kRomBlobMagic, 4);
    put32(out, 4, kRomBlobVersion);
    put32(out, 8, kind);
    put32(out, 12, static_cast<std::uint32_t>(tableOffset));
    put32(out, 16, static_cast<std::uint32_t>(m_table.size()));
    put32(out, 20, static_cast<std::uint32_t>(dataOffset));
    put32(out, 24, static_cast<std::uint32_t>(m_data.size()));
    std::copy(m_table.begin(), m_table.end(), out.begin() + static_cast<std::ptrdiff_t>(tableOffset));
    std::copy(m_data.begin(), m_data.end(), out.begin() + static_cast<std::ptrdiff_t>(dataOffset));
    // Comes last because the checksum covers the header words and both sections.
    put32(out, kRomBlobChecksumAt, romBlobChecksum(out));
    return out;
}

}  // namespace kel::synth::rom
