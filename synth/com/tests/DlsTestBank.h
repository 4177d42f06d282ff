#pragma once
// Small DLS bank images for the server tests: instruments of one region each, every region
// linked to a looped 16-bit wave of its own.

#include <cstdint>
#include <vector>

#include "testsupport/DlsWriter.h"

namespace kel::synth::test {
using namespace kel::testsupport;

using Bytes = std::vector<std::uint8_t>;

struct DlsTestInstrument {
    std::uint32_t bank = 0;  // the top bit marks a drum kit
    std::uint32_t program = 0;
    std::int16_t level = 0;  // every sample of the wave
    std::uint32_t cue = 0;   // the wave link's index into the pool table
};

// Each instrument's wave holds 64 samples at its level, played at unity note 60 without
// attenuation, the whole wave looped.
inline Bytes dlsTestBank(const std::vector<DlsTestInstrument>& instruments) {
    constexpr std::uint32_t kWaveSamples = 64;
    DlsBankSpec bank;
    for (const DlsTestInstrument& instrument : instruments) {
        DlsRegionSpec region;
        region.cue = instrument.cue;
        region.sample = DlsSampleSpec{60, 0, 0, DlsLoopSpec{0, kWaveSamples}};
        DlsInstrumentSpec spec;
        spec.bank = instrument.bank;
        spec.program = instrument.program;
        spec.regions = {region};
        bank.instruments.push_back(spec);
        DlsWaveSpec wave;
        wave.samples.assign(kWaveSamples, instrument.level);
        bank.waves.push_back(wave);
    }
    return writeDlsBank(bank);
}

}  // namespace kel::synth::test
