// Note on and note off, the choice of a voice, and the voice operations that follow from
// channel and master changes.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "EngineHandlers.h"
#include "synthengine11/EngineTables.h"

namespace kel::synth::engine11 {

namespace {

constexpr std::int64_t kHighestPitch = 0x7C0000;     // 124 semitones in 16.16
constexpr std::int64_t kHighSamplePitch = 0x6F0000;  // from here on sample 0 plays
// Positions stay below 2^30 (kMaxSampleLength in 20.12), so one step keeps them in range.
constexpr double kMaxIncrement = 1 << 30;
constexpr std::int32_t kNoteUnity19 = 0x80000;
// Time index 16 is 1 ms * 2^(16/8) = 4 ms.
constexpr int kFastReleaseIndex = 16;

// Note on and note off share this test, so drum keys outside the table are ignored in both.
bool playableDrumKey(unsigned channel, unsigned key) {
    return channel != midi::kRhythmChannel || (key >= kLowestDrumKey && key <= kHighestDrumKey);
}

// Key 38 on a drum program gives entry 3. The result is null when the ROM's table is too short for
// the index, and otherwise points into the ROM.
const Instrument* lookupInstrument(const Engine& engine, const ChannelState& channel, int key) {
    const Rom& rom = *engine.rom;
    std::size_t index = 0;
    std::span<const Instrument> table;
    if (channel.program & 0x80) {
        index = std::clamp(key, kLowestDrumKey, kHighestDrumKey) - kLowestDrumKey;
        table = rom.drums;
    } else {
        index = channel.program + ((channel.bank == 124 || channel.bank == 125) ? 128 : 0);
        table = rom.melodic;
    }
    return index < table.size() ? &table[index] : nullptr;
}

// 16.16 semitones.
std::int64_t notePitch(const Engine& engine, const ChannelState& channel, int key, int transpose) {
    // A bend range of 256 (two semitones) and a bend of -8192 give -2097152 >> 4 = -131072, which
    // is -2.0 in 16.16.
    const std::int64_t bend = static_cast<std::int64_t>(channel.bendRange) * channel.pitchBend >> 4;
    // The sum is in 1/8192 semitone and the factor 8 turns it into 16.16: key 60 alone gives 60 *
    // 65536, and a fine tune of 4096 adds half a semitone.
    const std::int64_t tune =
        (static_cast<std::int64_t>(channel.coarseTune + transpose + key) * 8192 + channel.fineTune) * 8;
    return bend + tune + engine.masterTune;
}

std::int32_t incrementFor(std::int64_t pitch, std::uint32_t rate) {
    if (rate == 0) {
        return 0;
    }
    const double semitones = static_cast<double>(std::min(pitch, kHighestPitch)) / 65536.0;
    const double increment = 4096.0 * std::exp2(semitones / 12.0) / (rate / 65536.0);
    return static_cast<std::int32_t>(std::lround(std::min(increment, kMaxIncrement)));
}

struct Gains {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// With all five levels at 127 the result is 2^21 >> 7 = 16384, times 16384, >> 9 = 524288, which
// is 1.0 in Q19. Master volume 100 has curve value 79 and lowers that to 323584. The note's
// instrument must not be null.
Gains noteGains(const Engine& engine, const NoteSlot& note) {
    const EngineTables& t = engineTables();
    const ChannelState& channel = engine.channels[note.channel];
    const auto v = [&t](int index) { return static_cast<std::int64_t>(t.volume[tableIndex(index)]); };
    const std::int64_t g = (v(engine.masterVolume) * v(channel.volume) * v(note.velocity) >> 7) *
                               v(channel.expression) * v(note.instrument->at(instrument::kGain)) >>
                           9;
    // Left reads the pan law at the negated position. At the centre both sides get the full gain;
    // at pan -64 the right side is 0 and the left is unchanged.
    return {static_cast<std::int32_t>(g * t.panAt(-channel.pan) >> 10),
            static_cast<std::int32_t>(g * t.panAt(channel.pan) >> 10)};
}

// An active note with this channel and key keeps its voice; otherwise the first silent voice
// without a note, else the quietest voice without a note (the later one on a tie), else voice 0.
int chooseVoice(const Engine& engine, unsigned channel, unsigned key) {
    for (int i = 0; i < kVoices; ++i) {
        const NoteSlot& note = engine.notes[i];
        // Notes held by the pedal are still active and match too, so a repeated key restarts its
        // own voice and a channel and key occupy one slot at most.
        if (note.active && note.channel == channel && note.key == key) {
            return i;
        }
    }
    int quietest = -1;
    std::int32_t quietestLevel = 0;
    for (int i = 0; i < kVoices; ++i) {
        if (engine.notes[i].active) {
            continue;
        }
        // Read without the voice lock; the value may be a block old, which affects only which
        // voice is picked.
        const std::int32_t level = engine.voiceLevels[i].load(std::memory_order_relaxed);
        if (level == 0) {
            return i;
        }
        if (quietest < 0 || level <= quietestLevel) {
            quietest = i;
            quietestLevel = level;
        }
    }
    return quietest >= 0 ? quietest : 0;
}

// Only the rate comes from the time index. How long the segment lasts is set separately, through
// the voice's counters.
EnvelopeSegment segment(std::int32_t target, int timeIndex, std::int32_t slope = 0) {
    return {target, engineTables().rate[tableIndex(timeIndex)], slope};
}

// Release both envelopes. The attack flag goes too: a released voice may end as soon as it is
// quiet, and its level counts as it is when voices are chosen.
void releaseVoice(Voice& voice, const Instrument& instrument) {
    using namespace instrument;
    // The next segments are replaced as well: a counter still running from the attack would
    // otherwise bring in the decay towards the sustain level. The slope of -1 takes one more unit
    // off each sample, which helps the amplitude fall below the level where endBlock ends the
    // voice. The caller holds the voice lock.
    voice.filterSegment =
        segment(instrument.at(kFilterReleaseLevel) * 8192, instrument.at(kFilterRelease), -1);
    voice.filterNext = voice.filterSegment;
    voice.amplitudeSegment = segment(0, instrument.at(kAmplitudeRelease), -1);
    voice.amplitudeNext = voice.amplitudeSegment;
    voice.flags &= ~kVoiceAttack;
}

}  // namespace

// Each check that can refuse the note comes before a voice is chosen, so an ignored note disturbs
// no sounding voice. The result is 1 either way.
int noteOn(Engine& engine, std::uint32_t packed) {
    using namespace instrument;
    const unsigned c = channelOf(packed);
    const unsigned k = data1Of(packed);
    if (!engine.started || !playableDrumKey(c, k)) {
        return 1;
    }
    const ChannelState& channel = engine.channels[c];
    const Instrument* instrument = lookupInstrument(engine, channel, static_cast<int>(k));
    if (instrument == nullptr) {
        return 1;
    }
    const std::int64_t pitch =
        notePitch(engine, channel, static_cast<int>(k), instrument->signedAt(kTranspose));
    // From 111 semitones on, the instrument's own sample is replaced by sample 0. An index beyond
    // the copied samples drops the note.
    const std::size_t sampleIndex = pitch >= kHighSamplePitch ? 0 : instrument->at(kSample);
    if (sampleIndex >= engine.samples.size()) {
        return 1;
    }
    const SampleCopy& sample = engine.samples[sampleIndex];

    int cutoffNote = instrument->at(kCutoffNote);
    if (c != midi::kRhythmChannel) {
        // The cutoff follows the key around 60: key 72 raises the cutoff note by 12. Drums keep
        // the cutoff of their instrument.
        cutoffNote = std::clamp(cutoffNote + static_cast<int>(k) - 60, 0, 127);
    }

    const int index = chooseVoice(engine, c, k);
    NoteSlot& note = engine.notes[index];
    // Slot and voice share one index, so this also drops the note that had the voice before. It
    // must be filled in before noteGains reads it.
    note = {static_cast<std::uint8_t>(c),
            static_cast<std::uint8_t>(k),
            static_cast<std::uint8_t>(data2Of(packed)),
            1,
            0,
            instrument,
            static_cast<int>(sampleIndex)};
    const Gains gains = noteGains(engine, note);

    const EngineTables& t = engineTables();
    const auto table = [](const auto& values, int index) { return values[tableIndex(index)]; };
    // Maps 0..127 to 0..1.0 in Q19: 127 gives 524288 and 64 gives 264208.
    const auto level = [&instrument](int offset) { return (instrument->at(offset) << 19) / 127; };
    {
        // The whole voice is set under the lock, so the render thread cannot play a half-changed
        // one.
        std::lock_guard lock(engine.voiceLocks[index]);
        Voice& v = engine.voices[index];
        v.flags = kVoiceActive | kVoiceAttack;
        v.sample = sample.data.get();
        v.loopStart = sample.loopStart;
        v.loopEnd = sample.loopEnd;
        v.position = 0;
        v.increment = incrementFor(pitch, sample.rate);
        v.filterMode = (instrument->at(kFilterMode) >> 4) & 3;
        // The shift by 5 takes the table from Q14 to Q19, and the factor 16 below takes the
        // damping from Q15 to Q19.
        v.cutoffBase = t.cutoff[tableIndex(cutoffNote)] << 5;
        v.damping = table(t.resonance, instrument->at(kResonance)) * 16;
        // In the filter envelope a byte of 64 is 1.0, as 64 * 8192 = 2^19. A negative depth lowers
        // the cutoff as the envelope rises.
        v.filterDepth = instrument->signedAt(kFilterDepth) * 8192;
        v.filterLevel = instrument->at(kFilterStart) * 8192;
        // The counter and the rate come from the same time index, so the attack has nearly reached
        // its target when the next segment starts.
        v.filterCounter = table(t.counter, instrument->at(kFilterAttack));
        v.filterSegment = segment(kNoteUnity19, instrument->at(kFilterAttack));
        v.filterNext = segment(instrument->at(kFilterSustain) * 8192, instrument->at(kFilterDecay));
        v.gainLeft = gains.left;
        v.gainRight = gains.right;
        v.amplitudeLevel = level(kAmplitudeStart);
        v.amplitudeCounter = table(t.counter, instrument->at(kAmplitudeAttack));
        v.amplitudeSegment = segment(kNoteUnity19, instrument->at(kAmplitudeAttack));
        v.amplitudeNext = segment(level(kAmplitudeSustain), instrument->at(kAmplitudeDecay));
        // Without this the filter would carry the previous note's signal into the new one.
        v.band = 0;
        v.low = 0;
        v.previous = 0;
        // The full level is stored now because the renderer updates it only after a block. If the
        // note were released before then, an old 0 would make its voice look silent.
        engine.voiceLevels[index].store(kNoteUnity19, std::memory_order_relaxed);
    }
    return 1;
}

int noteOff(Engine& engine, std::uint32_t packed) {
    const unsigned c = channelOf(packed);
    const unsigned k = data1Of(packed);
    if (!playableDrumKey(c, k)) {
        return 1;
    }
    for (int i = 0; i < kVoices; ++i) {
        const NoteSlot& note = engine.notes[i];
        if (note.active && !note.pendingRelease && note.channel == c && note.key == k) {
            releaseOrHoldNote(engine, i);
            // One match is enough, since chooseVoice gives a repeated key its old slot.
            break;
        }
    }
    return 1;
}

// The pedal is not checked here. The release times come from the instrument stored with the note,
// so a program change in between does not affect them. A voice that has already ended is not
// started again.
void releaseNote(Engine& engine, int slot) {
    NoteSlot& note = engine.notes[slot];
    note.active = 0;
    note.pendingRelease = 0;
    if (note.instrument == nullptr) {
        return;
    }
    std::lock_guard lock(engine.voiceLocks[slot]);
    Voice& voice = engine.voices[slot];
    if (voice.flags & kVoiceActive) {
        releaseVoice(voice, *note.instrument);
    }
}

void releaseOrHoldNote(Engine& engine, int slot) {
    NoteSlot& note = engine.notes[slot];
    if (engine.channels[note.channel].sustain) {
        // The note stays active while pending, so chooseVoice does not treat its voice as free and
        // gain and pitch changes still reach it.
        note.pendingRelease = 1;
    } else {
        releaseNote(engine, slot);
    }
}

// Released notes are no longer active and fade out with the gains they had. The gains are worked
// out before the lock is taken, which keeps the renderer's wait short.
void updateActiveGains(Engine& engine, int channel) {
    for (int i = 0; i < kVoices; ++i) {
        const NoteSlot& note = engine.notes[i];
        if (!note.active || (channel >= 0 && note.channel != channel) || note.instrument == nullptr) {
            continue;
        }
        const Gains gains = noteGains(engine, note);
        std::lock_guard lock(engine.voiceLocks[i]);
        engine.voices[i].gainLeft = gains.left;
        engine.voices[i].gainRight = gains.right;
    }
}

void updateActivePitches(Engine& engine, int channel) {
    for (int i = 0; i < kVoices; ++i) {
        const NoteSlot& note = engine.notes[i];
        if (!note.active || (channel >= 0 && note.channel != channel) || note.instrument == nullptr ||
            static_cast<std::size_t>(note.sample) >= engine.samples.size()) {
            continue;
        }
        // Only the step changes. The note keeps its position and sample, even when a bend carries
        // it across the pitch where note on would choose sample 0.
        const std::int64_t pitch = notePitch(engine, engine.channels[note.channel], note.key,
                                             note.instrument->signedAt(instrument::kTranspose));
        const std::int32_t increment = incrementFor(pitch, engine.samples[note.sample].rate);
        std::lock_guard lock(engine.voiceLocks[i]);
        engine.voices[i].increment = increment;
    }
}

void silenceVoices(Engine& engine) {
    const EnvelopeSegment fast = segment(0, kFastReleaseIndex, -1);
    for (int i = 0; i < kVoices; ++i) {
        std::lock_guard lock(engine.voiceLocks[i]);
        Voice& voice = engine.voices[i];
        voice.amplitudeSegment = fast;
        // The next segment is the same, so a counter still running cannot bring back the decay.
        // The filter envelope goes on as before.
        voice.amplitudeNext = fast;
        voice.flags &= ~kVoiceAttack;
    }
}

void clearVoices(Engine& engine) {
    for (int i = 0; i < kVoices; ++i) {
        std::lock_guard lock(engine.voiceLocks[i]);
        // This also drops the pointer to the sample data, which stop relies on before it frees the
        // copies. Level 0 marks the voice as silent for chooseVoice; callers clear the note slots
        // themselves.
        engine.voices[i] = Voice{};
        engine.voiceLevels[i].store(0, std::memory_order_relaxed);
    }
}

}  // namespace kel::synth::engine11
