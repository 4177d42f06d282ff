#pragma once
// Builds ADTS frames bit by bit for the reader tests, independently of the reader's own code.

#include <cstdint>
#include <vector>

namespace kel::testsupport {

struct AdtsFields {
    int id = 0;
    int layer = 0;
    int protectionAbsent = 1;
    int profile = 1;
    int samplingFrequencyIndex = 4;
    int privateBit = 0;
    int channelConfiguration = 2;
    int originalCopy = 0;
    int home = 0;
    int copyrightIdentificationBit = 0;
    int copyrightIdentificationStart = 0;
    int frameLength = 32;  // the frame is padded with payload bytes to this length
    int adtsBufferFullness = 0x7FF;
    int numberOfRawDataBlocksInFrame = 0;
};

// A frame with the given header; payload bytes count up from 0x11. frameLength below the header
// still writes the whole 7-byte header.
inline std::vector<std::uint8_t> adtsFrame(const AdtsFields& f) {
    std::vector<std::uint8_t> out;
    std::uint64_t bits = 0;
    int count = 0;
    auto put = [&](std::uint64_t value, int width) {
        bits = (bits << width) | (value & ((1ull << width) - 1));
        count += width;
    };
    put(0xFFF, 12);
    put(f.id, 1);
    put(f.layer, 2);
    put(f.protectionAbsent, 1);
    put(f.profile, 2);
    put(f.samplingFrequencyIndex, 4);
    put(f.privateBit, 1);
    put(f.channelConfiguration, 3);
    put(f.originalCopy, 1);
    put(f.home, 1);
    put(f.copyrightIdentificationBit, 1);
    put(f.copyrightIdentificationStart, 1);
    put(f.frameLength, 13);
    put(f.adtsBufferFullness, 11);
    put(f.numberOfRawDataBlocksInFrame, 2);
    for (int shift = count - 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
    std::uint8_t fill = 0x11;
    while (static_cast<int>(out.size()) < f.frameLength) out.push_back(fill++);
    return out;
}

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace kel::testsupport
