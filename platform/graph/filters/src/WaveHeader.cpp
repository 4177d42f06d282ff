#include "WaveHeader.h"

#include <algorithm>
#include <cstring>

namespace kel::graph::filters {

namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

}  // namespace

std::array<std::uint8_t, kPcmWaveHeaderBytes> pcmWaveHeader(const WaveFormatEx& format,
                                                            std::uint64_t dataBytes) {
    std::array<std::uint8_t, kPcmWaveHeaderBytes> h{};
    const auto data = static_cast<std::uint32_t>(std::min(dataBytes, kMaxPcmWaveDataBytes));
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, 36 + data);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1);
    put16(h.data() + 22, format.nChannels);
    put32(h.data() + 24, format.nSamplesPerSec);
    put32(h.data() + 28, format.nSamplesPerSec * format.nBlockAlign);
    put16(h.data() + 32, format.nBlockAlign);
    put16(h.data() + 34, format.wBitsPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, data);
    return h;
}

}  // namespace kel::graph::filters
