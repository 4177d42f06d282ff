/*
 * Builds the header that goes before the sample data of a RIFF/WAVE file. The size is worked out
 * first, from the optional parts present, and FieldWriter then fills the buffer front to back; it
 * checks no bounds, so size and fields must be changed together.
 */
#include "base/WaveHeader.h"

#include <algorithm>
#include <cstring>

namespace kel::base {

namespace {

// Writes little-endian fields and chunk ids one after another into a buffer of known size.
class FieldWriter {
public:
    explicit FieldWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void u16(std::uint32_t value) { bytes(value, 2); }
    void u32(std::uint32_t value) { bytes(value, 4); }
    // Four characters and the NUL, which is not written.
    void id(const char (&text)[5]) {
        std::memcpy(m_out.data() + m_at, text, 4);
        m_at += 4;
    }

private:
    void bytes(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) m_out[m_at++] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::vector<std::uint8_t>& m_out;
    std::size_t m_at = 0;
};

}  // namespace

std::vector<std::uint8_t> waveHeader(const WaveHeaderFormat& format, std::uint64_t dataBytes) {
    const std::uint64_t data = std::min(dataBytes, kMaxWaveDataBytes);
    const std::uint32_t fmtBytes = format.samplesPerBlock ? 20 : 16;
    // The plain header takes 12 + 8 + 16 + 8 = 44 bytes; with both optional parts it is 60.
    const std::size_t size = 12 + 8 + fmtBytes + (format.frameCount ? 12 : 0) + 8;
    std::vector<std::uint8_t> out(size);
    FieldWriter w(out);
    w.id("RIFF");
    // Leaves out the first 8 bytes but counts the pad byte after odd data: 5 data bytes give 36 +
    // 5 + 1 = 42, while the data chunk still says 5.
    w.u32(static_cast<std::uint32_t>(size - 8 + data + (data & 1)));
    w.id("WAVE");

    w.id("fmt ");
    w.u32(fmtBytes);
    w.u16(format.formatTag);
    w.u16(format.channels);
    w.u32(format.sampleRate);
    w.u32(format.bytesPerSecond);
    w.u16(format.blockAlign);
    w.u16(format.bitsPerSample);
    if (format.samplesPerBlock) {
        // Size of the extension, which is the one 16-bit field below.
        w.u16(2);
        w.u16(*format.samplesPerBlock);
    }
    if (format.frameCount) {
        w.id("fact");
        w.u32(4);
        w.u32(*format.frameCount);
    }
    w.id("data");
    w.u32(static_cast<std::uint32_t>(data));
    return out;
}

}  // namespace kel::base
