/*
 * Turns the bytes of a MIDI file into timed channel messages in two passes. The first walks the
 * track chunks with a bounds-checked cursor, sums delta times into absolute ticks and collects
 * messages and tempo changes. The second sorts by tick and converts to seconds, which must wait
 * for the last track because a tempo change in one track times the others too. Malformed input
 * throws, so no partial song is returned.
 */
#include "MidiSong.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace kel::synth::tools {

namespace {

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("MidiSong::parse - " + why);
}

// A cursor over bytes [begin, end), with positions counted from the start of the whole file. Reads
// check only m_end, so the caller must keep end within the span.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::uint64_t begin, std::uint64_t end)
        : m_bytes(bytes), m_at(begin), m_end(end) {}

    bool atEnd() const { return m_at >= m_end; }
    std::uint64_t position() const { return m_at; }
    std::uint8_t u8() {
        if (m_at >= m_end) fail("unexpected end of data");
        return m_bytes[static_cast<std::size_t>(m_at++)];
    }
    std::uint8_t peek() const {
        if (m_at >= m_end) fail("unexpected end of data");
        return m_bytes[static_cast<std::size_t>(m_at)];
    }
    std::uint32_t u16() { return static_cast<std::uint32_t>(u8()) << 8 | u8(); }
    std::uint32_t u32() { return u16() << 16 | u16(); }
    // A variable-length quantity of at most four bytes.
    std::uint32_t variable() {
        // Seven bits a byte, high group first, the top bit marking that more follow: 0x81 0x48
        // gives 1 * 128 + 72 = 200. Four bytes make 28 bits, so v cannot overflow.
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = u8();
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        fail("variable-length quantity longer than four bytes");
    }
    void skip(std::uint64_t n) {
        // Compares with what is left instead of adding first, so a huge n cannot wrap m_at past
        // the check.
        if (n > m_end - m_at) fail("unexpected end of data");
        m_at += n;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_at;
    std::uint64_t m_end;
};

struct TickMessage {
    std::uint64_t tick;
    std::size_t order;  // file order, so that equal ticks keep it
    SongMessage message;
};

}  // namespace

MidiSong MidiSong::parse(std::span<const std::uint8_t> bytes) {
    Reader file(bytes, 0, bytes.size());
    if (bytes.size() < 14 || file.u32() != 0x4D546864) fail("not a standard MIDI file");
    const std::uint32_t headerLength = file.u32();
    // Keeps headerLength - 6 below from wrapping around; the extra bytes of a longer header are
    // skipped.
    if (headerLength < 6) fail("header chunk too short");
    const std::uint32_t format = file.u16();
    const std::uint32_t tracks = file.u16();
    const std::uint32_t division = file.u16();
    file.skip(headerLength - 6);
    if (format > 1) fail("format " + std::to_string(format) + " is not played");
    if (division & 0x8000) fail("SMPTE time division is not played");
    if (division == 0) fail("time division 0");

    std::vector<TickMessage> events;
    std::map<std::uint64_t, std::uint32_t> tempos;  // tick -> microseconds a beat
    std::uint64_t lastTick = 0;
    for (std::uint32_t t = 0; t < tracks && !file.atEnd(); ++t) {
        const std::uint32_t id = file.u32();
        const std::uint64_t length = file.u32();
        const std::uint64_t begin = file.position();
        // Checks that the chunk lies inside the file and moves on to the next one, however early
        // the track loop below ends.
        file.skip(length);
        if (id != 0x4D54726B) continue;  // unknown chunks are passed over
        Reader track(bytes, begin, begin + length);
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        while (!track.atEnd()) {
            tick += track.variable();
            lastTick = std::max(lastTick, tick);
            // Only peeked at: under running status this byte is already the first data byte and
            // must stay unread for the message below.
            std::uint8_t status = track.peek();
            if (status & 0x80)
                track.u8();
            else if (running != 0)
                status = running;
            else
                fail("data byte without a running status");
            if (status == 0xFF) {
                const std::uint8_t type = track.u8();
                const std::uint32_t size = track.variable();
                if (type == 0x51 && size == 3) {
                    const std::uint32_t tempo = static_cast<std::uint32_t>(track.u8()) << 16 | track.u16();
                    if (tempo > 0) tempos[tick] = tempo;
                } else {
                    track.skip(size);
                }
                if (type == 0x2F) break;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                track.skip(track.variable());
                // A data byte straight after system exclusive data is an error, while meta events
                // leave the running status alone.
                running = 0;
                continue;
            }
            if (status >= 0xF0) fail("system message in a track");
            running = status;
            SongMessage m;
            m.status = status;
            m.data1 = track.u8() & 0x7F;
            const std::uint8_t kind = status & 0xF0;
            if (kind != 0xC0 && kind != 0xD0) m.data2 = track.u8() & 0x7F;
            events.push_back({tick, events.size(), m});
        }
    }

    std::stable_sort(events.begin(), events.end(),
                     [](const TickMessage& a, const TickMessage& b) { return a.tick < b.tick; });
    // Ticks to seconds through the tempo map (120 beats a minute until the first change).
    auto seconds = [&](std::uint64_t tick) {
        double at = 0;
        std::uint64_t from = 0;
        double tempo = 500000;
        // Adds up the stretches between tempo changes before the tick. With division 480 and a
        // change to 250000 at tick 480, tick 960 falls at 0.5 + 0.25 = 0.75 s.
        for (const auto& [changeTick, value] : tempos) {
            if (changeTick >= tick) break;
            at += static_cast<double>(changeTick - from) * tempo / 1e6 / division;
            from = changeTick;
            tempo = value;
        }
        return at + static_cast<double>(tick - from) * tempo / 1e6 / division;
    };
    MidiSong song;
    song.m_messages.reserve(events.size());
    for (TickMessage& e : events) {
        e.message.seconds = seconds(e.tick);
        song.m_messages.push_back(e.message);
    }
    song.m_end = seconds(lastTick);
    return song;
}

}  // namespace kel::synth::tools
