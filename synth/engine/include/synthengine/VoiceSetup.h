#pragma once
// Voice operations that the control side calls: region lookup, set-up of an oscillator
// from a region, steal fade, release, stop, and the updates of a sounding voice. Each takes
// the oscillator's lock; the caller holds the pool lock.

#include <cstdint>

#include "synthengine/VoicePool.h"

namespace kel::synth::engine {

enum class DlsRegion : std::uint8_t { No, Yes };

// The region for (bank, program, key) and layer, falling back once to bank 120 or 121 by the
// parity of the bank; null when there is none.
const RegionA* lookupRegion(const RomA& rom, int bank, int program, int key, int layer);
const RegionB* lookupRegion(const RomB& rom, int bank, int program, int key);

// Sample increment (20.12 per output sample) for a sample of the given root rate played at
// pitch t (16.16 semitones). Pitches from 141 semitones up play at the table's top.
std::uint32_t pitchIncrement(const PoolTables& tables, std::uint32_t rootRate, std::int64_t t);

// The new time index of a DLS envelope segment scaled by velocity or key.
int rescaleDlsTime(const PoolTables& tables, int index, int value, int scaling);

void setupVoice(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int key, int velocity,
                int gainLeft, int gainRight, std::int32_t pitchOffset, int modulation, DlsRegion dls);
void setupVoice(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int key, int gainLeft,
                int gainRight, std::int32_t pitchOffset, int modulation);

void stealFade(OscillatorA& oscillator);
void stealFade(OscillatorB& oscillator);

void releaseVoice(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region);
void releaseVoice(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region);

void stopVoice(OscillatorA& oscillator);
void stopVoice(OscillatorB& oscillator);

// gainLeft and gainRight are the voice gains before the region's output gain.
void updateGains(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int gainLeft,
                 int gainRight);
void updateGains(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int gainLeft,
                 int gainRight);

// Released voices keep their pitch.
void updatePitch(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int key,
                 std::int32_t pitchOffset);
void updatePitch(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int key,
                 std::int32_t pitchOffset);

void updateModulation(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int modulation);
void updateModulation(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int modulation);

}  // namespace kel::synth::engine
