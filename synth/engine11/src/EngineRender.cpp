/*
 * Mixes the active voices into the output block by block and moves their envelopes on between
 * blocks. For each frame a voice interpolates its sample, smooths it, filters it with the
 * enveloped cutoff and scales it by the amplitude envelope and the two gains. A voice is locked
 * for its whole block, so control messages change it between blocks and not within one. At the end
 * of the block its level is published atomically, and note on reads that level to choose a voice.
 */
#include "synthengine11/EngineRender.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "EngineHandlers.h"

namespace kel::synth::engine11 {

namespace {

// Q19 filter coefficients, about 0.0023 and 1.40.
constexpr std::int32_t kMinCutoff = 1216;
constexpr std::int32_t kMaxCutoff = 734720;
constexpr std::int32_t kEndLevel = 7;
constexpr std::int32_t kUnity19 = 0x80000;
// The filter is stable over the whole cutoff range; the limit only keeps the state words
// defined should a changing cutoff still ring up.
constexpr std::int64_t kStateLimit = std::int64_t{1} << 28;

std::int32_t limitState(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, -kStateLimit, kStateLimit));
}

// The sum is formed in 64 bits and saturates, so many loud voices clip instead of overflowing.
void addInto(std::int32_t& out, std::int32_t value) {
    out = static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(out) + value,
                                                             std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

void renderVoice(Voice& v, std::span<std::int32_t> out) {
    const std::int8_t* sample = v.sample;
    const std::int32_t loopLength = v.loopEnd - v.loopStart;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        // position is below loopEnd on entry and after each wrap, so index + 1 reaches at most the
        // first guard byte.
        const std::int32_t index = v.position >> 12;
        const std::int32_t s0 = sample[index];
        const std::int32_t s1 = sample[index + 1];
        // Position 0x1800 is index 1 with fraction 0x800, which becomes one half in Q19. Samples
        // 10 and 20 then give 40960 + 20480 = 61440, or 15 * 4096.
        const std::int32_t x = s0 * 4096 + mul19((v.position & 0xFFF) << 7, (s1 - s0) * 4096);
        const std::int32_t y = (x + v.previous) >> 1;
        v.previous = x;
        v.position += v.increment;
        if (v.position >= v.loopEnd) {
            // The remainder also handles a step longer than the loop: with a loop from 4096 to
            // 12288, position 21000 becomes 4096 + 16904 % 8192 = 4616.
            v.position = v.loopStart + (v.position - v.loopStart) % loopLength;
        }

        v.filterLevel +=
            mul19(v.filterSegment.target - v.filterLevel, v.filterSegment.rate) + v.filterSegment.slope;
        const std::int32_t cutoff =
            std::clamp(v.cutoffBase + mul19(v.filterLevel, v.filterDepth), kMinCutoff, kMaxCutoff);
        // The order matters: low uses the old band, high the new low, and band the new high.
        // damping is negative, so adding its product subtracts.
        v.low = limitState(static_cast<std::int64_t>(v.low) + mul19(v.band, cutoff));
        const std::int32_t high = limitState(static_cast<std::int64_t>(y) + mul19(v.band, v.damping) - v.low);
        v.band = limitState(static_cast<std::int64_t>(v.band) + mul19(high, cutoff));
        std::int32_t filtered = y;
        switch (v.filterMode) {
            case 1:
                filtered = v.low;
                break;
            case 2:
                filtered = high;
                break;
            case 3:
                filtered = v.band;
                break;
            default:
                break;
        }

        v.amplitudeLevel += mul19(v.amplitudeSegment.target - v.amplitudeLevel, v.amplitudeSegment.rate) +
                            v.amplitudeSegment.slope;
        addInto(out[i], mul19(filtered, mul19(v.amplitudeLevel, v.gainLeft)));
        addInto(out[i + 1], mul19(filtered, mul19(v.amplitudeLevel, v.gainRight)));
    }
}

// Envelope segments advance once per block. The level returned is what the voice choice
// compares: the full level while the attack runs, 0 once the voice has ended.
std::int32_t endBlock(Voice& v) {
    // A counter of 3 changes segment at the end of the fourth block, and 0 at the end of the
    // first. It then rests at -1 and the last segment runs on.
    if (v.filterCounter == 0) {
        v.filterSegment = v.filterNext;
    }
    if (v.filterCounter >= 0) {
        --v.filterCounter;
    }
    // This test precedes the segment change, so a voice whose attack ends in this block is tested
    // from the next block on.
    if (!(v.flags & kVoiceAttack) && v.amplitudeLevel < kEndLevel) {
        v.flags = 0;
        v.amplitudeLevel = 0;
    }
    if (v.amplitudeCounter == 0) {
        v.amplitudeSegment = v.amplitudeNext;
        v.flags &= ~kVoiceAttack;
    }
    if (v.amplitudeCounter >= 0) {
        --v.amplitudeCounter;
    }
    if (!(v.flags & kVoiceActive)) {
        return 0;
    }
    // 0 means silent to chooseVoice, so an active voice reports at least 1 even when its attack
    // has just ended at a very low level.
    return (v.flags & kVoiceAttack) ? kUnity19 : std::max(v.amplitudeLevel, 1);
}

}  // namespace

void renderEngine(Engine& engine, std::span<std::int32_t> interleaved) {
    const std::size_t frames = interleaved.size() / 2;
    for (std::size_t done = 0; done < frames; done += kBlockFrames) {
        // A short last block still counts as a whole one for the envelope counters: with blocks of
        // 128 frames, a call for 200 frames advances them twice.
        const std::size_t block = std::min<std::size_t>(kBlockFrames, frames - done);
        const std::span<std::int32_t> out = interleaved.subspan(done * 2, block * 2);
        for (int i = 0; i < kVoices; ++i) {
            std::lock_guard lock(engine.voiceLocks[i]);
            Voice& voice = engine.voices[i];
            if (!(voice.flags & kVoiceActive)) {
                continue;
            }
            renderVoice(voice, out);
            // Storing under the lock keeps this level from overwriting the one a later note on
            // sets for the same voice.
            engine.voiceLevels[i].store(endBlock(voice), std::memory_order_relaxed);
        }
    }
}

}  // namespace kel::synth::engine11
