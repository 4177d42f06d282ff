/*
 * Checks a whole rom before use: the two public overloads walk banks, instruments and regions down
 * to each sample, and the first bad one rejects the rom.
 */
#include "synthengine/SampleRom.h"

namespace kel::synth::engine {

namespace {

// Loop points are 20.12 positions: a length of 100 gives a limit of 409600, which the end may
// equal. The shift is in 64 bits because lengths from 2^19 would overflow 32.
bool loopInside(std::int32_t start, std::int32_t end, std::int32_t length) {
    const std::int64_t last = std::int64_t{length} << 12;
    return 0 <= start && start <= end && end <= last;
}

bool samplePlayable(const SampleA& sample) {
    if (sample.length < 0 || sample.length > kMaxSampleLength) return false;
    // Null data fails only for these two formats; a sample of another format passes without it.
    if (!sample.data && (sample.format == kSampleFormat8 || sample.format == kSampleFormat16)) return false;
    return loopInside(sample.loopStart, sample.loopEnd, sample.length) &&
           loopInside(sample.releaseLoopStart, sample.releaseLoopEnd, sample.length);
}

bool samplePlayable(const SampleB& sample) {
    if (sample.length < 0 || sample.length > kMaxSampleLength || !sample.data) return false;
    return loopInside(sample.loopStart, sample.loopEnd, sample.length);
}

// Every region of every instrument of every bank names a playable sample or none.
template <class Rom>
bool regionsPlayable(const Rom& rom) {
    // Interpolation reads past the position, so too few guard samples reject the rom outright.
    if (rom.guardSamples < kGuardSamples) return false;
    for (const auto* bank : rom.banks) {
        if (!bank) continue;
        for (const auto* instrument : bank->instruments) {
            // Tested before the regions pointer, so an empty instrument may leave it null.
            if (!instrument || instrument->regionCount == 0) continue;
            if (!instrument->regions) return false;
            for (int i = 0; i < instrument->regionCount; ++i) {
                const auto* sample = instrument->regions[i].sample;
                if (sample && !samplePlayable(*sample)) return false;
            }
        }
    }
    return true;
}

}  // namespace

bool romIsPlayable(const RomA& rom) {
    return rom.layout && regionsPlayable(rom);
}

bool romIsPlayable(const RomB& rom) {
    return regionsPlayable(rom);
}

}  // namespace kel::synth::engine
