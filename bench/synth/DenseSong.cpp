/*
 * Builds a repeatable pseudo-random minute of MIDI events and hands it on in two forms, engine
 * messages and midicsv text. denseSong() adds channel setup, notes, controller moves and closing
 * releases one group after another, then sorts them by frame, so a player can walk the list once
 * from front to back. Equal frames keep the order in which they were added, which puts the setup
 * at frame 0 ahead of the first note. sendEvent() and songAsMidiCsv() both split the status byte
 * into message type and channel.
 */
#include "DenseSong.h"

#include <algorithm>
#include <sstream>

#include "synthengine/EngineBanks.h"
#include "synthengine/EngineDispatch.h"
#include "synthtest/TestRom.h"

namespace kel::synth::bench {

using namespace kel::synth::engine;
using kel::synth::test::TestRom;

namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControl = 0xB0;
constexpr std::uint8_t kProgram = 0xC0;
constexpr std::uint8_t kBend = 0xE0;
constexpr std::uint32_t kRate = 44100;

class Random {
public:
    explicit Random(std::uint32_t seed) : m_state(seed) {}
    // Steps a linear congruential generator modulo 2^32 and drops the low eight bits, which repeat
    // soonest in such a generator. Returns 0 to n - 1; n must not be zero.
    std::uint32_t below(std::uint32_t n) {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % n;
    }

private:
    std::uint32_t m_state;
};

std::uint8_t byte(std::uint32_t v) {
    return static_cast<std::uint8_t>(v & 0x7F);
}

}  // namespace

std::vector<SongEvent> denseSong() {
    std::vector<SongEvent> song;
    auto add = [&](std::uint32_t frame, std::uint8_t status, std::uint32_t a, std::uint32_t b = 0) {
        song.push_back({frame, status, byte(a), byte(b)});
    };
    // Mostly plain programs, as most songs are, with one channel per pool for the envelope,
    // tremolo and every-stage programs. Pool A: channels 0-5 and the drums on 9; pool B: the rest.
    const std::uint8_t programs[16] = {
        TestRom::kLayered, TestRom::kSaw,  TestRom::kSine,     TestRom::kEnvelope, TestRom::kFull,
        TestRom::kSquare,  TestRom::kSine, TestRom::kSaw,      TestRom::kTremolo,  0,
        TestRom::kSquare,  TestRom::kFull, TestRom::kEnvelope, TestRom::kSine,     TestRom::kLayered,
        TestRom::kSaw};
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        // The bank is sent ahead of the program change, since in MIDI a bank select takes effect
        // with the next program change.
        if (channel < 6) add(0, kControl | channel, midi::kBankSelect, kMelodicPoolABank);
        if (channel == midi::kRhythmChannel) add(0, kControl | channel, midi::kBankSelect, kDrumPoolABank);
        add(0, kProgram | channel, programs[channel]);
    }

    Random random(20240601);
    const auto end = static_cast<std::uint32_t>(kSongSeconds * kRate);
    // About 190 notes a second of 0.2 to 1.5 s: far more than the 104 voices can hold.
    for (std::uint32_t frame = 0; frame < end; frame += 100 + random.below(260)) {
        const auto channel = static_cast<std::uint8_t>(random.below(16));
        const std::uint32_t key =
            channel == midi::kRhythmChannel ? 35 + random.below(47) : 36 + random.below(60);
        // Velocity runs from 40 to 127 and so is never zero, which MIDI would read as a note off.
        add(frame, kNoteOn | channel, key, 40 + random.below(88));
        const std::uint32_t length = kRate / 5 + random.below(kRate * 13 / 10);
        // A release that would fall past the end is left out; the closing events let go of those
        // notes.
        if (frame + length < end) add(frame + length, kNoteOff | channel, key);
    }
    // Controllers: the modulation wheel on two channels, bends, volume and pan moves, and the
    // sustain pedal.
    for (std::uint32_t frame = 0; frame < end; frame += kRate / 50) {
        const auto channel = static_cast<std::uint8_t>(random.below(16));
        switch (random.below(6)) {
            case 0:
                // The drawn channel only picks the target here: even goes to channel 0, odd to 13.
                add(frame, kControl | (channel % 2 == 0 ? 0 : 13), 1, random.below(128));
                break;
            case 1:
            case 2: {
                const std::uint32_t bend = 4096 + random.below(8192);
                // Splits the 14-bit bend into two data bytes, relying on byte() to mask each to
                // seven bits: 10000 becomes 16 low and 78 high, and 78 * 128 + 16 is 10000 again.
                add(frame, kBend | channel, bend, bend >> 7);
                break;
            }
            case 3:
                add(frame, kControl | channel, 7, 70 + random.below(58));
                break;
            case 4:
                add(frame, kControl | channel, 10, random.below(128));
                break;
            default:
                add(frame, kControl | channel, 64, random.below(2) * 127);
                break;
        }
    }
    // The end: pedals up and every note released, so that the peer's render ends as well.
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        // The pedal is lifted before all notes off, because a held pedal would keep the notes
        // sounding. Frame end - 1 is the last one inside the song.
        add(end - 1, kControl | channel, 64, 0);
        add(end - 1, kControl | channel, 123, 0);
    }
    std::stable_sort(song.begin(), song.end(),
                     [](const SongEvent& a, const SongEvent& b) { return a.frame < b.frame; });
    return song;
}

void sendEvent(SynthInstance& instance, const SongEvent& event) {
    const unsigned channel = event.status & 0x0F;
    // Status 0x93 is sent as message 9 on channel 3.
    engineDispatch(&instance, event.status >> 4, packEngineMessage(channel, event.data1, event.data2));
}

std::string songAsMidiCsv(const std::vector<SongEvent>& song) {
    // 120 beats a minute at 480 ticks a beat: 960 ticks a second.
    auto ticks = [](std::uint32_t frame) { return static_cast<std::uint64_t>(frame) * 960 / kRate; };
    std::ostringstream out;
    out << "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n";
    for (const SongEvent& e : song) {
        const unsigned channel = e.status & 0x0F;
        const std::uint64_t t = ticks(e.frame);
        switch (e.status & 0xF0) {
            case kNoteOn:
                // The unary plus promotes the byte to int, so the stream prints a number and not a
                // character.
                out << "1, " << t << ", Note_on_c, " << channel << ", " << +e.data1 << ", " << +e.data2
                    << "\n";
                break;
            case kNoteOff:
                out << "1, " << t << ", Note_off_c, " << channel << ", " << +e.data1 << ", 0\n";
                break;
            case kControl:
                // Controller 0 is bank select.
                if (e.data1 != 0)
                    out << "1, " << t << ", Control_c, " << channel << ", " << +e.data1 << ", " << +e.data2
                        << "\n";
                break;
            case kProgram:
                out << "1, " << t << ", Program_c, " << channel << ", " << +e.data1 << "\n";
                break;
            case kBend:
                // Joins the two seven-bit halves again: 78 and 16 give 10000.
                out << "1, " << t << ", Pitch_bend_c, " << channel << ", " << (e.data2 << 7 | e.data1)
                    << "\n";
                break;
            default:
                break;
        }
    }
    // Sixty seconds come to tick 57600, no earlier than the last event.
    out << "1, " << ticks(static_cast<std::uint32_t>(kSongSeconds * kRate))
        << ", End_track\n0, 0, End_of_file\n";
    return out.str();
}

}  // namespace kel::synth::bench
