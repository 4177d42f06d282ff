#pragma once
// The state that a Kel file's header subchunks set up and on which decoding
// and writing of its events depend. A new value holds the start values that
// every parse begins with, so a file without "vers" is version 3.00.

#include <cstdint>

namespace kel::model {

struct KelParseContext {
    bool noteForm = false;  // true: 4-byte notes
    std::uint16_t exst = 0;
    std::uint16_t exsn = 1;
    std::uint16_t exsa = 0;
    std::uint16_t exsb = 0;
    std::uint16_t exsc = 0;
    bool picturePacketInfo = false;
    unsigned versionMajor = 3;
    unsigned versionMinor = 0;
    int waveFormat = 0;

    // Version comparisons as the pair (major, minor).
    bool versionAtLeast(unsigned major, unsigned minor) const {
        return versionMajor > major || (versionMajor == major && versionMinor >= minor);
    }
    bool versionIs(unsigned major, unsigned minor) const {
        return versionMajor == major && versionMinor == minor;
    }
};

}  // namespace kel::model
