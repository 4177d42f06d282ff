// The message table, engine start and stop, master values, program, pressure, bend and the
// General MIDI system exclusive message.

#include "synthengine11/EngineDispatch.h"

#include <algorithm>
#include <array>
#include <new>

#include "EngineHandlers.h"

namespace kel::synth::engine11 {

namespace {

using Handler = int (*)(Engine&, std::uint32_t, std::span<const std::uint8_t>);

// Every sample gets its own buffer with guard bytes after it, and a loop that lies inside it,
// so the interpolator's second point never leaves the buffer.
SampleCopy copySample(const SampleDescriptor& descriptor) {
    // A descriptor without data or with size 0 becomes one zero sample, as make_unique clears the
    // buffer. The guard bytes repeat the start of the sample, and the modulo covers samples
    // shorter than the guard.
    SampleCopy copy;
    const std::uint32_t size = descriptor.data ? std::min(descriptor.size, kMaxSampleLength) : 0;
    const std::uint32_t length = std::max<std::uint32_t>(size, 1);
    copy.data = std::make_unique<std::int8_t[]>(length + kGuardBytes);
    std::copy_n(descriptor.data, size, copy.data.get());
    for (std::uint32_t i = 0; i < kGuardBytes; ++i) {
        copy.data[length + i] = copy.data[i % length];
    }
    copy.size = length;

    // The largest length, 2^18, gives 2^30 here and fits the signed word. Loop points out of range
    // fall back to the whole sample. loopStart always ends up below loopEnd, and renderVoice
    // depends on that because it divides by the loop length.
    const std::int32_t limit = static_cast<std::int32_t>(length << 12);
    copy.loopEnd = descriptor.loopEnd > 0 && descriptor.loopEnd <= limit ? descriptor.loopEnd : limit;
    copy.loopStart =
        descriptor.loopStart >= 0 && descriptor.loopStart < copy.loopEnd ? descriptor.loopStart : 0;
    copy.rate = descriptor.rate;
    return copy;
}

// Starting a running engine keeps its sample copies and only resets its state. The copies are
// built in a local vector, so running out of memory returns 0 and leaves the engine as it was.
int start(Engine& engine, std::uint32_t, std::span<const std::uint8_t>) {
    if (!engine.started) {
        if (engine.rom == nullptr) {
            return 0;
        }
        try {
            std::vector<SampleCopy> samples;
            samples.reserve(engine.rom->samples.size());
            for (const SampleDescriptor& descriptor : engine.rom->samples) {
                samples.push_back(copySample(descriptor));
            }
            engine.samples = std::move(samples);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        engine.started = true;
    }
    resetEngine(engine);
    return 1;
}

// Voices point straight into the sample copies, so they are cleared before the copies are freed.
// clearVoices takes each voice lock and so waits for a block being rendered. The ROM pointer
// stays, and the engine can be started again.
int stop(Engine& engine, std::uint32_t, std::span<const std::uint8_t>) {
    clearVoices(engine);
    engine.notes = {};
    engine.samples.clear();
    engine.started = false;
    return 1;
}

int masterVolume(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    engine.masterVolume = static_cast<std::uint8_t>(packed & 0x7F);
    // Channel -1 stands for all channels.
    updateActiveGains(engine, -1);
    return 1;
}

int masterTune(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    // The whole word is a signed 16.16 semitone offset: 0x00010000 is one semitone up and
    // 0xFFFF0000 one semitone down.
    engine.masterTune = static_cast<std::int32_t>(packed);
    updateActivePitches(engine, -1);
    return 1;
}

// The pedal is not consulted. The slots become free at once, while their voices still fade out;
// channel and master settings stay.
int silence(Engine& engine, std::uint32_t, std::span<const std::uint8_t>) {
    for (NoteSlot& note : engine.notes) {
        note.active = 0;
        note.pendingRelease = 0;
    }
    silenceVoices(engine);
    return 1;
}

// The wrappers fit the two-argument handlers to the table's signature. The name declared here
// hides the outer one, so the inner call finds its target through argument-dependent lookup on
// Engine.
int noteOff(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    return noteOff(engine, packed);
}

int noteOn(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    return noteOn(engine, packed);
}

int controlChange(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    return controlChange(engine, packed);
}

// On the drum channel the subtraction wraps and sets bit 7: program 5 becomes 133, and
// lookupInstrument reads that bit as the drum table. Sounding notes keep the instrument stored in
// their slot.
int programChange(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    const unsigned c = channelOf(packed);
    const unsigned value = data1Of(packed);
    // The drum channel always selects the drum kit.
    engine.channels[c].program = static_cast<std::uint8_t>(c == midi::kRhythmChannel ? value - 128 : value);
    return 1;
}

int channelPressure(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    engine.channels[channelOf(packed)].pressure = static_cast<std::uint8_t>(data1Of(packed));
    return 1;
}

int pitchBend(Engine& engine, std::uint32_t packed, std::span<const std::uint8_t>) {
    const unsigned c = channelOf(packed);
    // The first data byte holds the low 7 bits. Bytes 0 and 64 give 64 << 7 = 8192, which is no
    // bend; the range is -8192..8191.
    engine.channels[c].pitchBend = static_cast<std::int16_t>((data2Of(packed) << 7 | data1Of(packed)) - 8192);
    updateActivePitches(engine, static_cast<int>(c));
    return 1;
}

// Only General MIDI on and off (F0 7E dev 09 01|02 F7, device 0 or 127) act: every sounding
// note is released and all channels start over.
int systemExclusive(Engine& engine, std::uint32_t, std::span<const std::uint8_t> m) {
    // The empty test must come first, since front and back need an element. A framed message of
    // another kind returns 1 without any effect.
    if (m.empty() || m.front() != 0xF0 || m.back() != 0xF7) {
        return 0;
    }
    const bool generalMidi = m.size() == 6 && m[1] == 0x7E && (m[2] == 0x00 || m[2] == 0x7F) &&
                             m[3] == 0x09 && (m[4] == 0x01 || m[4] == 0x02);
    if (generalMidi) {
        for (int i = 0; i < kVoices; ++i) {
            // releaseNote ignores the pedal, so pending notes end here as well. Master volume and
            // tuning are not reset.
            if (engine.notes[i].active) {
                releaseNote(engine, i);
            }
        }
        for (unsigned c = 0; c < kChannels; ++c) {
            engine.channels[c] = initialChannelState(c);
        }
    }
    return 1;
}

// The index is the message type. Entries 8 to 15 follow the upper half of the MIDI status byte,
// and engineDispatch answers 0 for the empty entries.
constexpr std::array<Handler, kMessageTypes> kHandlers = {
    start,   stop,   masterVolume, nullptr,       masterTune,    nullptr,         nullptr,   silence,
    noteOff, noteOn, nullptr,      controlChange, programChange, channelPressure, pitchBend, systemExclusive,
};

}  // namespace

ChannelState initialChannelState(unsigned index) {
    ChannelState channel;
    // Bit 7 of the program selects the drum table.
    if (index == midi::kRhythmChannel) {
        channel.program = 128;
    }
    return channel;
}

// Only the address of the ROM is kept. Notes later point at instruments inside it, so the ROM has
// to outlive the engine's use of it.
std::unique_ptr<Engine> createEngine(const Rom& rom) {
    auto engine = std::make_unique<Engine>();
    engine->rom = &rom;
    return engine;
}

int engineDispatch(Engine* engine, unsigned type, std::uint32_t packed,
                   std::span<const std::uint8_t> message) {
    // The type is checked before it indexes the table.
    if (engine == nullptr || type >= kMessageTypes || kHandlers[type] == nullptr) {
        return 0;
    }
    return kHandlers[type](*engine, packed, message);
}

// Unlike stop, this keeps the sample copies. start runs it every time, including on an engine that
// is already running.
void resetEngine(Engine& engine) {
    clearVoices(engine);
    engine.notes = {};
    for (unsigned c = 0; c < kChannels; ++c) {
        engine.channels[c] = initialChannelState(c);
    }
    engine.masterVolume = 100;
    engine.masterTune = 0;
}

}  // namespace kel::synth::engine11
