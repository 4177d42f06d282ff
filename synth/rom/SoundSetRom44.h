#pragma once
// The built-in sound set of the version 4.4 engine: pool A and pool B ROMs converted at build
// time from a General MIDI sound font (or generated waveforms where none was installed) and
// compiled into this library. It owns its records and lends them to the voice pools.

#include <memory>
#include <span>
#include <vector>

#include "SampleRom.h"

namespace kel::synth {

class SoundSetRom44 {
public:
    // The ROM compiled into the library. Null only if the image is damaged.
    static std::unique_ptr<SoundSetRom44> create();
    // A ROM over an image that the caller keeps alive; null when the image is malformed or not
    // playable.
    static std::unique_ptr<SoundSetRom44> fromImage(std::span<const std::uint8_t> image);

    // The image compiled into the library.
    static std::span<const std::uint8_t> builtInImage();
    // Whether the built-in image was converted from the sound font (not the waveform fallback).
    static bool builtFromSoundFont();

    SoundSetRom44(const SoundSetRom44&) = delete;
    SoundSetRom44& operator=(const SoundSetRom44&) = delete;

    const RomA& poolA() const { return m_romA; }
    const RomB& poolB() const { return m_romB; }

private:
    SoundSetRom44() = default;

    std::vector<SampleA> m_samplesA;
    std::vector<RegionA> m_regionsA;
    std::vector<InstrumentA> m_instrumentsA;
    std::vector<BankA> m_banksA;
    std::vector<const BankA*> m_bankListA;
    RomA m_romA;

    std::vector<SampleB> m_samplesB;
    std::vector<RegionB> m_regionsB;
    std::vector<InstrumentB> m_instrumentsB;
    std::vector<BankB> m_banksB;
    std::vector<const BankB*> m_bankListB;
    RomB m_romB;
};

}  // namespace kel::synth
