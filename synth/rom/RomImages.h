#pragma once
// The ROM images that the converter writes at build time; each sound-set library compiles in
// its own.

#include <cstddef>
#include <cstdint>

namespace kel::synth {

extern const std::uint8_t* const kRomImage44;
extern const std::size_t kRomImage44Size;
extern const bool kRomImage44FromSoundFont;

extern const std::uint8_t* const kRomImage11;
extern const std::size_t kRomImage11Size;
extern const bool kRomImage11FromSoundFont;

}  // namespace kel::synth
