#pragma once
// Reads a SoundFont 2 bank (RIFF form "sfbk") from memory. Every size, index and sample
// position is checked before use; a malformed bank raises Sf2Error.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "SoundFont.h"

namespace kel::synth::rom {

class Sf2Error : public std::runtime_error {
public:
    Sf2Error(const std::string& what, std::uint64_t offset)
        : std::runtime_error(what + " at byte " + std::to_string(offset)), m_offset(offset) {}
    std::uint64_t offset() const { return m_offset; }

private:
    std::uint64_t m_offset;
};

class Sf2Reader {
public:
    static SoundFont read(std::span<const std::uint8_t> file);
};

}  // namespace kel::synth::rom
