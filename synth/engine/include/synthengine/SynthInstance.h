#pragma once
// One client's view of the engine: master values, sixteen channels, and a slot in each of its
// voice pools (pool A and pool B, or pool B alone in the single-pool versions) that it shares
// with up to three other instances.

#include <array>
#include <cstdint>
#include <memory>

#include "synthengine/ChannelState.h"
#include "synthengine/EngineProfile.h"
#include "synthengine/RelaxedAtomic.h"
#include "synthengine/Resampler.h"
#include "synthengine/VoicePool.h"

namespace kel::synth::engine {

struct SynthInstance {
    VoicePoolA* poolA = nullptr;  // null in the single-pool versions
    VoicePoolB* poolB = nullptr;
    std::uint8_t index = 0;  // slot in both pools
    RelaxedAtomic<std::uint8_t> masterVolume;
    RelaxedAtomic<std::int8_t> masterBalance;          // SysEx value - 64
    RelaxedAtomic<std::int16_t> masterFineTune;        // 14-bit SysEx value - 8192
    RelaxedAtomic<std::int8_t> masterCoarseTune;       // SysEx value - 64
    std::array<ChannelState, kChannels> channels;      // zero until the first reset
    const EngineProfile* profile = &kEngineProfile44;  // the version's control rules
    ResamplerState resampler;  // touched by the render; the loader and a reset only ask it to start afresh
};

// Destroying an instance gives its slots back to both pools.
struct SynthInstanceDeleter {
    void operator()(SynthInstance* instance) const noexcept;
};
using SynthInstancePtr = std::unique_ptr<SynthInstance, SynthInstanceDeleter>;

// Claims slot `index` in both pools with the given capacity and borrowing allowed. Null when
// the index is 4 or more, the slot is taken in either pool, or memory runs out. The pools
// are lent and must outlive the instance.
SynthInstancePtr createSynthInstance(VoicePoolA* poolA, VoicePoolB* poolB, unsigned index, unsigned capacity,
                                     const EngineProfile& profile = kEngineProfile44);

// Moves every node of the instance to the free lists, releases its slots and frees it.
void destroySynthInstance(SynthInstancePtr instance);

// Polyphony modes 0..7: the capacity of the instance in each pool, borrowing off. Answers 1,
// or 0 for a mode above 7.
int setPolyphonyMode(SynthInstance& instance, unsigned mode);

inline constexpr int kPolyphonyModes = 8;
inline constexpr std::array<std::uint8_t, kPolyphonyModes> kPoolACapacity = {0, 4, 8, 12, 16, 20, 24, 32};
inline constexpr std::array<std::uint8_t, kPolyphonyModes> kPoolBCapacity = {72, 56, 46, 38, 30, 20, 12, 4};
// Mode 0 leaves pool A without voices, mode 7 gives it the most.
inline constexpr std::uint8_t kModeAllPoolB = 0;
inline constexpr std::uint8_t kModeMostPoolA = 7;

// Master values and every channel to their reset values, then the channel gains.
void resetChannels(SynthInstance& instance);

// Releases every held note of the instance in both pools, then silences all its voices; the
// next block starts the resampler afresh, as the first after the load does.
void releaseAllNotes(SynthInstance& instance);

}  // namespace kel::synth::engine
