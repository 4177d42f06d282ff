/*
 * Splits a ROM image into a table view and a data view, then hands out the table piece by piece.
 * The numeric reads and name() go through bytes(), which moves a single cursor, so callers must
 * ask for fields in exactly the order they were written. Failure is sticky: after one bad read,
 * later reads yield zeros, empty results or null.
 */
#include "RomBlobReader.h"

#include <cstring>

namespace kel::synth::rom {

namespace {

// Does no range check of its own, so the caller must hold four bytes from `at`. The top byte is
// cast before its shift because a promoted int could overflow into the sign bit.
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

}  // namespace

RomBlobReader::RomBlobReader(std::span<const std::uint8_t> blob, std::uint32_t kind) {
    if (blob.size() < kRomBlobHeaderBytes || std::memcmp(blob.data(), kRomBlobMagic, 4) != 0 ||
        get32(blob, 4) != kRomBlobVersion || get32(blob, 8) != kind) {
        m_failed = true;
        return;
    }
    // Held in 64 bits so that the sum of two 32-bit header words cannot wrap and slip under the
    // image size.
    const std::uint64_t tableOffset = get32(blob, 12), tableSize = get32(blob, 16);
    const std::uint64_t dataOffset = get32(blob, 20), dataSize = get32(blob, 24);
    if (tableOffset + tableSize > blob.size() || dataOffset + dataSize > blob.size() ||
        romBlobChecksum(blob) != get32(blob, kRomBlobChecksumAt)) {
        m_failed = true;
        return;
    }
    m_table = blob.subspan(tableOffset, tableSize);
    m_data = blob.subspan(dataOffset, dataSize);
}

std::span<const std::uint8_t> RomBlobReader::bytes(std::size_t count) {
    if (m_failed || count > m_table.size() - m_at) {
        m_failed = true;
        return {};
    }
    const auto out = m_table.subspan(m_at, count);
    m_at += count;
    return out;
}

std::uint32_t RomBlobReader::u8() {
    const auto b = bytes(1);
    return b.empty() ? 0 : b[0];
}

std::uint32_t RomBlobReader::u16() {
    const auto b = bytes(2);
    return b.empty() ? 0 : static_cast<std::uint32_t>(b[0] | b[1] << 8);
}

std::uint32_t RomBlobReader::u32() {
    const auto b = bytes(4);
    return b.empty() ? 0 : get32(b, 0);
}

// The text ends at the first zero byte; after a failed read it is empty.
std::string RomBlobReader::name() {
    const auto b = bytes(16);
    std::string text(b.begin(), b.end());
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::uint32_t RomBlobReader::count(std::size_t recordBytes) {
    const std::uint32_t n = u32();
    // Dividing avoids an overflowing product: with 100 bytes left and 45-byte records, a count of
    // 2 passes and 3 fails before the caller allocates anything.
    if (m_failed || (recordBytes != 0 && n > (m_table.size() - m_at) / recordBytes)) {
        m_failed = true;
        return 0;
    }
    return n;
}

const std::uint8_t* RomBlobReader::data(std::uint64_t offset, std::uint64_t bytes) {
    if (m_failed || offset > m_data.size() || bytes > m_data.size() - offset) {
        m_failed = true;
        return nullptr;
    }
    return m_data.data() + offset;
}

}  // namespace kel::synth::rom
