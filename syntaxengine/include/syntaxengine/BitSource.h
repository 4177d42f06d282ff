#pragma once
// The input of a parse run, addressed in bits.

#include <cstdint>

namespace kel::syntaxengine {

class BitSource {
public:
    virtual ~BitSource() = default;
    // Where in the first byte the data starts (0-7).
    virtual int initialBitPhase() const = 0;
    virtual std::uint64_t getPosition() const = 0;
    virtual std::uint64_t getSize() const = 0;
    virtual void setPosition(std::uint64_t position) = 0;
    // Delivers min(n, size - position) bits: copies the bytes that cover them, starting with
    // the byte that holds the position, into buffer ((phase + n + 7) / 8 bytes at most), moves
    // on by the bits delivered and gives their number. Nothing is realigned.
    virtual std::uint64_t read(std::uint8_t* buffer, std::uint64_t n) = 0;
};

}  // namespace kel::syntaxengine
