#pragma once
// The ROM images that the converter writes at build time; each sound-set library compiles in
// its own.

#include <cstddef>
#include <cstdint>

namespace kel::synth::rom {

#define KEL_ROM_IMAGE(version)                           \
    extern const std::uint8_t* const kRomImage##version; \
    extern const std::size_t kRomImage##version##Size;   \
    extern const bool kRomImage##version##FromSoundFont

KEL_ROM_IMAGE(44);
KEL_ROM_IMAGE(41);
KEL_ROM_IMAGE(40);
KEL_ROM_IMAGE(30);
KEL_ROM_IMAGE(22);
KEL_ROM_IMAGE(11);

#undef KEL_ROM_IMAGE

}  // namespace kel::synth::rom
