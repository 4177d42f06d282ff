#pragma once
// The built-in sound set of the version 1.1 engine: 38 samples with the melodic and drum
// instrument tables, converted at build time from a General MIDI sound font (or generated
// waveforms where none was installed) and compiled into this library.

#include <memory>
#include <span>
#include <vector>

#include "synthengine11/Rom.h"

namespace kel::synth::rom11 {

class SoundSetRom {
public:
    // The ROM compiled into the library, loaded once. A damaged image gives an empty ROM, which
    // the engine plays as silence.
    static const SoundSetRom& builtIn();
    // A ROM over an image that the caller keeps alive; null when the image is malformed.
    static std::unique_ptr<SoundSetRom> fromImage(std::span<const std::uint8_t> image);

    static std::span<const std::uint8_t> builtInImage();
    // Whether the built-in image was converted from the sound font (not the waveform fallback).
    static bool builtFromSoundFont();

    SoundSetRom(const SoundSetRom&) = delete;
    SoundSetRom& operator=(const SoundSetRom&) = delete;

    const engine11::Rom& rom() const { return m_rom; }

private:
    SoundSetRom() = default;

    std::vector<engine11::SampleDescriptor> m_samples;
    std::vector<engine11::Instrument> m_melodic;
    std::vector<engine11::Instrument> m_drums;
    engine11::Rom m_rom;
};

}  // namespace kel::synth::rom11
