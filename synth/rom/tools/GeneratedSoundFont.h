#pragma once
// A small General MIDI sound set made of generated waveforms, in the shape of a sound font, for
// builds where no sound font is installed: one looped waveform with its own envelope per
// program family and a kit of pitched thumps and noise bursts.

#include "SoundFont.h"

namespace kel::synth::rom {

class GeneratedSoundFont {
public:
    static SoundFont make();
};

}  // namespace kel::synth::rom
