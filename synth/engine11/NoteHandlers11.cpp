// Note on and note off, the choice of a voice, and the voice operations that follow from
// channel and master changes.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "EngineHandlers11.h"
#include "EngineTables11.h"

namespace kel::synth {

namespace {

constexpr std::int64_t kHighestPitch = 0x7C0000;     // 124 semitones in 16.16
constexpr std::int64_t kHighSamplePitch = 0x6F0000;  // from here on sample 0 plays
// Positions stay below 2^30 (kMaxSampleLength11 in 20.12), so one step keeps them in range.
constexpr double kMaxIncrement = 1 << 30;
// 1.0 in the 19-bit fraction that the envelope levels and voice gains share.
constexpr std::int32_t kUnity19 = 0x80000;
constexpr int kFastReleaseIndex = 16;

// Only the drum channel has a limited key range; on the other channels every key passes. Note on
// and note off both ask here, so an ignored drum key is ignored in both.
bool playableDrumKey(unsigned channel, unsigned key) {
    return channel != kDrumChannel11 || (key >= kLowestDrumKey11 && key <= kHighestDrumKey11);
}

// Returns null when the ROM table is too short for the index, so callers must check. Bit 7 of the
// program, not the channel number, selects the drum table.
const Instrument11* lookupInstrument(const Engine11& engine, const ChannelState11& channel, int key) {
    const Rom11& rom = *engine.rom;
    std::size_t index = 0;
    std::span<const Instrument11> table;
    if (channel.program & 0x80) {
        // The clamp keeps the index from going negative: a channel other than the drum channel may
        // hold a drum program and send a key outside the drum range.
        index = std::clamp(key, kLowestDrumKey11, kHighestDrumKey11) - kLowestDrumKey11;
        table = rom.drums;
    } else {
        // Banks 124 and 125 reach the second program set, so program 5 there is entry 133.
        index = channel.program + ((channel.bank == 124 || channel.bank == 125) ? 128 : 0);
        table = rom.melodic;
    }
    return index < table.size() ? &table[index] : nullptr;
}

// 16.16 semitones.
std::int64_t notePitch(const Engine11& engine, const ChannelState11& channel, int key, int transpose) {
    // The range counts 1/128 semitones, so the default 256 with a bend of 8192 gives 256 * 8192 >>
    // 4 = 131072, which is 2 semitones in 16.16.
    const std::int64_t bend = static_cast<std::int64_t>(channel.bendRange) * channel.pitchBend >> 4;
    const std::int64_t tune =
        (static_cast<std::int64_t>(channel.coarseTune + transpose + key) * 8192 + channel.fineTune) * 8;
    return bend + tune + engine.masterTune;
}

// Position step per output frame in 20.12. The rate is a 16.16 ratio that cancels the sample's own
// pitch: pitch 60 gives 2^5 = 32, so a rate of 32.0 yields 4096, one sample per frame.
std::int32_t incrementFor(std::int64_t pitch, std::uint32_t rate) {
    // A zero rate would divide by zero below; a step of 0 holds the position still instead.
    if (rate == 0) {
        return 0;
    }
    const double semitones = static_cast<double>(std::min(pitch, kHighestPitch)) / 65536.0;
    const double increment = 4096.0 * std::exp2(semitones / 12.0) / (rate / 65536.0);
    // The cap comes before the conversion, since a very small rate can push the step far past 32
    // bits.
    return static_cast<std::int32_t>(std::lround(std::min(increment, kMaxIncrement)));
}

struct Gains {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// Multiplies five curve values, then applies pan to each side. The note must already have its
// instrument.
Gains noteGains(const Engine11& engine, const NoteSlot11& note) {
    const EngineTables11& t = engineTables11();
    const ChannelState11& channel = engine.channels[note.channel];
    const auto v = [&t](int index) { return static_cast<std::int64_t>(t.volume[tableIndex11(index)]); };
    // With every index at 127 each factor is 128: 128^3 >> 7 is 16384, and 16384 * 128 * 128 >> 9
    // is 524288, which equals kUnity19.
    const std::int64_t g = (v(engine.masterVolume) * v(channel.volume) * v(note.velocity) >> 7) *
                               v(channel.expression) * v(note.instrument->at(instrument11::kGain)) >>
                           9;
    // The mirrored pan index keeps the nearer side at unity and lowers only the other: at pan -64
    // the left factor is 1024 and the right 0.
    return {static_cast<std::int32_t>(g * t.panAt(-channel.pan) >> 10),
            static_cast<std::int32_t>(g * t.panAt(channel.pan) >> 10)};
}

// An active note with this channel and key keeps its voice; otherwise the first silent voice
// without a note, else the quietest voice without a note (the later one on a tie), else voice 0.
int chooseVoice(const Engine11& engine, unsigned channel, unsigned key) {
    // Reusing the voice leaves at most one active slot per channel and key, which lets note off
    // stop at its first match. A note held by the pedal counts as active here too.
    for (int i = 0; i < kVoices11; ++i) {
        const NoteSlot11& note = engine.notes[i];
        if (note.active && note.channel == channel && note.key == key) {
            return i;
        }
    }
    int quietest = -1;
    std::int32_t quietestLevel = 0;
    for (int i = 0; i < kVoices11; ++i) {
        if (engine.notes[i].active) {
            continue;
        }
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

EnvelopeSegment11 segment(std::int32_t target, int timeIndex, std::int32_t slope = 0) {
    return {target, engineTables11().rate[tableIndex11(timeIndex)], slope};
}

// Release both envelopes. The attack flag goes too: a released voice may end as soon as it is
// quiet, and its level counts as it is when voices are chosen.
void releaseVoice(Voice11& voice, const Instrument11& instrument) {
    using namespace instrument11;
    voice.filterSegment =
        segment(instrument.at(kFilterReleaseLevel) * 8192, instrument.at(kFilterRelease), -1);
    // The next segment is replaced as well, so the decay towards sustain that note on queued
    // cannot follow the release.
    voice.filterNext = voice.filterSegment;
    voice.amplitudeSegment = segment(0, instrument.at(kAmplitudeRelease), -1);
    voice.amplitudeNext = voice.amplitudeSegment;
    voice.flags &= ~kVoiceAttack11;
}

}  // namespace

// Runs every check that can reject the note before choosing a voice, so an ignored note on leaves
// slots and voices unchanged. It then fills the slot, derives the gains from it, and rewrites the
// voice of the same index under its lock.
int noteOn11(Engine11& engine, std::uint32_t packed) {
    using namespace instrument11;
    const unsigned c = channelOf11(packed);
    const unsigned k = data1Of11(packed);
    if (!engine.started || !playableDrumKey(c, k)) {
        return 1;
    }
    const ChannelState11& channel = engine.channels[c];
    const Instrument11* instrument = lookupInstrument(engine, channel, static_cast<int>(k));
    if (instrument == nullptr) {
        return 1;
    }
    const std::int64_t pitch =
        notePitch(engine, channel, static_cast<int>(k), instrument->signedAt(kTranspose));
    const std::size_t sampleIndex = pitch >= kHighSamplePitch ? 0 : instrument->at(kSample);
    if (sampleIndex >= engine.samples.size()) {
        return 1;
    }
    const SampleCopy11& sample = engine.samples[sampleIndex];

    int cutoffNote = instrument->at(kCutoffNote);
    if (c != kDrumChannel11) {
        // The cutoff follows the key around 60: key 72 raises it by 12. Drum channel keys select
        // sounds, so their cutoff stays as the instrument gives it.
        cutoffNote = std::clamp(cutoffNote + static_cast<int>(k) - 60, 0, 127);
    }

    const int index = chooseVoice(engine, c, k);
    NoteSlot11& note = engine.notes[index];
    // Overwriting the slot forgets a note that was playing there, so its later note off finds no
    // match. The slot must be filled before noteGains reads it.
    note = {static_cast<std::uint8_t>(c),
            static_cast<std::uint8_t>(k),
            static_cast<std::uint8_t>(data2Of11(packed)),
            1,
            0,
            instrument,
            static_cast<int>(sampleIndex)};
    const Gains gains = noteGains(engine, note);

    const EngineTables11& t = engineTables11();
    const auto table = [](const auto& values, int index) { return values[tableIndex11(index)]; };
    // Scales 0..127 to 0..kUnity19, shifting first to keep precision: 127 gives 524288 and 64
    // gives 264208.
    const auto level = [&instrument](int offset) { return (instrument->at(offset) << 19) / 127; };
    {
        // Held until the whole record is written, so the render thread cannot play a mix of the
        // old note and the new one.
        std::lock_guard lock(engine.voiceLocks[index]);
        Voice11& v = engine.voices[index];
        v.flags = kVoiceActive11 | kVoiceAttack11;
        v.sample = sample.data.get();
        v.loopStart = sample.loopStart;
        v.loopEnd = sample.loopEnd;
        v.position = 0;
        v.increment = incrementFor(pitch, sample.rate);
        v.filterMode = (instrument->at(kFilterMode) >> 4) & 3;
        // The shift takes the Q14 coefficient to Q19, as the factor 16 does for the Q15 damping
        // below.
        v.cutoffBase = t.cutoff[tableIndex11(cutoffNote)] << 5;
        v.damping = table(t.resonance, instrument->at(kResonance)) * 16;
        v.filterDepth = instrument->signedAt(kFilterDepth) * 8192;
        // Filter levels count in 1/64, so 64 * 8192 is kUnity19.
        v.filterLevel = instrument->at(kFilterStart) * 8192;
        v.filterCounter = table(t.counter, instrument->at(kFilterAttack));
        v.filterSegment = segment(kUnity19, instrument->at(kFilterAttack));
        v.filterNext = segment(instrument->at(kFilterSustain) * 8192, instrument->at(kFilterDecay));
        v.gainLeft = gains.left;
        v.gainRight = gains.right;
        v.amplitudeLevel = level(kAmplitudeStart);
        v.amplitudeCounter = table(t.counter, instrument->at(kAmplitudeAttack));
        v.amplitudeSegment = segment(kUnity19, instrument->at(kAmplitudeAttack));
        v.amplitudeNext = segment(level(kAmplitudeSustain), instrument->at(kAmplitudeDecay));
        v.band = 0;
        v.low = 0;
        v.previous = 0;
        // Set before any block has run, so a note released at once is not taken for a silent voice
        // by chooseVoice.
        engine.voiceLevels[index].store(kUnity19, std::memory_order_relaxed);
    }
    return 1;
}

int noteOff11(Engine11& engine, std::uint32_t packed) {
    const unsigned c = channelOf11(packed);
    const unsigned k = data1Of11(packed);
    if (!playableDrumKey(c, k)) {
        return 1;
    }
    for (int i = 0; i < kVoices11; ++i) {
        const NoteSlot11& note = engine.notes[i];
        // Slots already waiting for the pedal are skipped, so a repeated note off changes nothing.
        if (note.active && !note.pendingRelease && note.channel == c && note.key == k) {
            releaseOrHoldNote11(engine, i);
            break;
        }
    }
    return 1;
}

// Frees the slot at once while the voice fades on its own. From then on chooseVoice may take the
// voice, and channel changes no longer reach it.
void releaseNote11(Engine11& engine, int slot) {
    NoteSlot11& note = engine.notes[slot];
    note.active = 0;
    note.pendingRelease = 0;
    if (note.instrument == nullptr) {
        return;
    }
    std::lock_guard lock(engine.voiceLocks[slot]);
    Voice11& voice = engine.voices[slot];
    // A voice that is no longer active has nothing left to release.
    if (voice.flags & kVoiceActive11) {
        releaseVoice(voice, *note.instrument);
    }
}

// With the pedal down the slot stays active, so the voice keeps following gain and pitch changes
// and is not offered as a free one.
void releaseOrHoldNote11(Engine11& engine, int slot) {
    NoteSlot11& note = engine.notes[slot];
    if (engine.channels[note.channel].sustain) {
        note.pendingRelease = 1;
    } else {
        releaseNote11(engine, slot);
    }
}

// A negative channel selects all channels, as a master change needs. Gains are computed before the
// lock is taken, which keeps the render thread's wait short.
void updateActiveGains11(Engine11& engine, int channel) {
    for (int i = 0; i < kVoices11; ++i) {
        const NoteSlot11& note = engine.notes[i];
        if (!note.active || (channel >= 0 && note.channel != channel) || note.instrument == nullptr) {
            continue;
        }
        const Gains gains = noteGains(engine, note);
        std::lock_guard lock(engine.voiceLocks[i]);
        engine.voices[i].gainLeft = gains.left;
        engine.voices[i].gainRight = gains.right;
    }
}

void updateActivePitches11(Engine11& engine, int channel) {
    for (int i = 0; i < kVoices11; ++i) {
        const NoteSlot11& note = engine.notes[i];
        if (!note.active || (channel >= 0 && note.channel != channel) || note.instrument == nullptr ||
            static_cast<std::size_t>(note.sample) >= engine.samples.size()) {
            continue;
        }
        // Only the step changes: the note keeps the sample chosen at note on, even if the pitch
        // now crosses kHighSamplePitch.
        const std::int64_t pitch = notePitch(engine, engine.channels[note.channel], note.key,
                                             note.instrument->signedAt(instrument11::kTranspose));
        const std::int32_t increment = incrementFor(pitch, engine.samples[note.sample].rate);
        std::lock_guard lock(engine.voiceLocks[i]);
        engine.voices[i].increment = increment;
    }
}

// Fades the voices out through a quick amplitude release instead of cutting them; the note slots
// are not touched here.
void silenceVoices11(Engine11& engine) {
    const EnvelopeSegment11 fast = segment(0, kFastReleaseIndex, -1);
    for (int i = 0; i < kVoices11; ++i) {
        std::lock_guard lock(engine.voiceLocks[i]);
        Voice11& voice = engine.voices[i];
        voice.amplitudeSegment = fast;
        voice.amplitudeNext = fast;
        voice.flags &= ~kVoiceAttack11;
    }
}

// Ends the sound at once, without a fade. Levels go to 0 with the records, so chooseVoice sees
// silent voices; the note slots are left to the caller.
void clearVoices11(Engine11& engine) {
    for (int i = 0; i < kVoices11; ++i) {
        std::lock_guard lock(engine.voiceLocks[i]);
        engine.voices[i] = Voice11{};
        engine.voiceLevels[i].store(0, std::memory_order_relaxed);
    }
}

}  // namespace kel::synth
