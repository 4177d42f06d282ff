#pragma once
// Builds Kel file bytes field by field for tests, with the lengths computed:
//
//     KelBytes file = KelFixture()
//                         .version(4, 0)
//                         .subchunk("exsa", KelFixture::u16(2))
//                         .track()
//                         .note(0, 1, 60, 100)
//                         .control(10, 4, 0xDF, 0)
//                         .bytes();
//
// Events go into the track most recently begun with track(). The number of
// tracks written to byte 12 is the number of tracks unless trackCount()
// overrides it. The file length R, the header length H, a track's id and a
// track's length can be overridden to build damaged files, and trailing()
// appends bytes beyond the file data.
//
// The event builders (noteEvent, controlEvent, ...) are also usable on their
// own to feed single events to the event factory.
//
// A fixture begun with placed() instead holds a file model: header items, chunks
// and events placed at times in milliseconds, written by the model's writer (with
// its timing event, track ends, content names and wave-packet chains), for the
// tests of the modules that read whole files:
//
//     KelBytes file = KelFixture::placed(5, 30)
//                         .poly(5)
//                         .noteAt(0, 0, 20, 10)
//                         .waveAt(1500, KelEventWavePkt::kFormatAdpcm, 8000, blocks)
//                         .bytes();
//
// The field-by-field builders and the placed ones do not mix: bytes() of a placed
// fixture with raw fields, or a placed builder on a raw fixture, throws
// std::logic_error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmodel/KelBytes.h"
#include "kelmodel/KelFile.h"

namespace kel::testsupport {

class KelFixture {
public:
    // --- Single events -------------------------------------------------------

    // Byte 1 of an extension event on extension channel 1-4.
    static std::uint8_t extByte(int extChannel) {
        return static_cast<std::uint8_t>((extChannel - 1) << 6 | 0x3F);
    }

    static kel::model::KelBytes u16(std::uint16_t value) {
        kel::model::KelBytes out;
        kel::model::kelbytes::appendBe16(out, value);
        return out;
    }

    static kel::model::KelBytes u32(std::uint32_t value) {
        kel::model::KelBytes out;
        kel::model::kelbytes::appendBe32(out, value);
        return out;
    }

    static kel::model::KelBytes text(std::string_view value) {
        return kel::model::KelBytes(value.begin(), value.end());
    }

    // A 3-byte note.
    static kel::model::KelBytes noteEvent(int delta, int channel, int key, int gate) {
        return {byte(delta), static_cast<std::uint8_t>(channel << 6 | key), byte(gate)};
    }

    // A 4-byte note; octaveCode is the 2-bit code (0: 0, 1: +1, 2: -2, 3: -1).
    static kel::model::KelBytes note4Event(int delta, int channel, int key, int gate, int velocity,
                                           int octaveCode) {
        kel::model::KelBytes out = noteEvent(delta, channel, key, gate);
        out.push_back(static_cast<std::uint8_t>(velocity << 2 | octaveCode));
        return out;
    }

    // An extension-A event: class byte below 0x80 and the payload as given.
    static kel::model::KelBytes extEvent(int delta, int extChannel, int classByte,
                                         const kel::model::KelBytes& payload) {
        kel::model::KelBytes out = {byte(delta), extByte(extChannel), byte(classByte)};
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

    // A 4-byte control event.
    static kel::model::KelBytes controlEvent(int delta, int extChannel, int classByte, int value) {
        return {byte(delta), extByte(extChannel), byte(classByte), byte(value)};
    }

    // A packet with the 16-bit payload length (written as 0 from 64 KiB on).
    static kel::model::KelBytes packetEvent(int delta, int extChannel, int classByte,
                                            const kel::model::KelBytes& payload) {
        kel::model::KelBytes out = {byte(delta), extByte(extChannel), byte(classByte)};
        kel::model::kelbytes::appendBe16(
            out, payload.size() < 0x10000 ? static_cast<std::uint16_t>(payload.size()) : 0);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

    // An animation packet in the long form: a zero 16-bit length, then the
    // payload, whose first 4 bytes are set to longLength (default: the payload
    // size). The payload must hold at least 4 bytes.
    static kel::model::KelBytes longPacketEvent(int delta, int extChannel, kel::model::KelBytes payload,
                                                std::optional<std::uint32_t> longLength = std::nullopt) {
        const std::uint32_t length = longLength.value_or(static_cast<std::uint32_t>(payload.size()));
        for (int index = 0; index < 4; ++index)
            payload[index] = static_cast<std::uint8_t>(length >> (24 - 8 * index));
        kel::model::KelBytes out = {byte(delta), extByte(extChannel), 0xF4, 0, 0};
        out.resize(out.size() + payload.size());
        std::copy(payload.begin(), payload.end(), out.end() - static_cast<std::ptrdiff_t>(payload.size()));
        return out;
    }

    // A version-5.30 file with a DLS and an animation chunk, 4-byte notes,
    // extension-A lengths, and every event class spread over three tracks.
    static KelFixture everyEventKind() {
        KelFixture file;
        file.version(5, 30)
            .contentClass(2, 0x0F)
            .fourByteNotes()
            .subchunk("exsa", u16(2))
            .subchunk("exsn", u16(1))
            .subchunk("titl", text("sample"))
            .chunk("DLS ", {1, 2, 3, 4})
            .chunk("ANIM", {0x2B, 9, 9})
            .chunk("LIST", {0, 0});
        file.track()
            .control(0, 4, 0xC3, 125)
            .control(0, 4, 0xB0, 100)
            .control(0, 4, 0xB1, 64)
            .control(0, 4, 0xB3, 60)
            .control(0, 4, 0xB9, 0x8C)
            .control(0, 4, 0xD0, 0)
            .note4(10, 1, 60, 100, 50, 1)
            .ext(0, 1, 0x12, {7, 8})
            .ext(0, 4, 0x25, {0x80})
            .control(5, 1, 0xE0, 0x45)
            .control(0, 1, 0xE5, 0x4F)
            .control(0, 1, 0xE6, 0x01)
            .control(5, 4, 0xD1, 0x5F)
            .control(0, 4, 0xD0, 1)
            .control(255, 4, 0xDE, 0)
            .control(0, 4, 0xDF, 0);
        file.track()
            .packet(0, 4, 0xF1, {0x01, 0x45, 0, 0, 0, 0, 1, 0x41, 0x00, 1, 2, 3, 4})
            .packet(0, 4, 0xF1, {0x02, 0x46, 0, 0, 0, 0, 0, 0xFF, 0xF1, 0x50, 0x80})
            .control(0, 4, 0xE8, 0x41)
            .packet(3, 4, 0xF2, {0x52, 'h', 'i'})
            .control(0, 4, 0xEB, 4)
            .packet(3, 4, 0xF3, {0x05, 0x41, 0, 'f', 0x20, 0x89, 0x50})
            .control(0, 4, 0xEC, 1)
            .packet(3, 4, 0xF4, {0, 0, 0, 1, 0x45, 0x21, 'e', 0x10, 1, 2})
            .rawEvent(longPacketEvent(0, 4, {0, 0, 0, 0, 0x40, 0x00, 'f', 'f', 1, 2, 3, 4}))
            .control(0, 4, 0xEF, 0)
            .packet(0, 4, 0xF7, {1, 2})
            .control(0, 4, 0xDF, 0);
        file.track().control(1, 4, 0xED, 0x43).control(1, 4, 0xEE, 0x42).control(0, 4, 0xDF, 0);
        return file;
    }

    // --- Placed through the file model -----------------------------------------

    // A placed file of version major.minor (no "vers" subchunk for major < 0), content
    // class 2, with one track to place events in.
    static KelFixture placed(int major = 5, int minor = 0);

    // Header subchunks and chunks, in the order given.
    KelFixture& headerText(int kind, std::string_view value);  // a KelHeaderSubchunk kType...
    KelFixture& charSet(int kind);
    KelFixture& poly(int mode);
    // The "wave" subchunk: 0 13K speech, 1 ADPCM, 2 AAC.
    KelFixture& waveFormat(int format);
    KelFixture& dls(const kel::model::KelBytes& bank);
    KelFixture& animationChunk(int type, const kel::model::KelBytes& data);

    // Events at `time` ms, into the track chosen by onTrack (0 at the start).
    KelFixture& noteAt(std::uint32_t time, int channel, int key, int gate);
    KelFixture& ledAt(std::uint32_t time, bool on, int color);
    KelFixture& vibrationAt(std::uint32_t time, bool on, int pattern);
    // Centred text.
    KelFixture& textAt(std::uint32_t time, std::string_view words);
    // Text (with any markup, in the set of charSet()) at alignments 1-3 each, appended or not.
    KelFixture& textAt(std::uint32_t time, std::string_view words, int horizAlign, int vertAlign,
                       bool append = false);
    // A text control of action 1-5 (display on, off, clear, wipe one byte, wipe two).
    KelFixture& textControlAt(std::uint32_t time, int action);
    // A centred picture, drawn over what is shown.
    KelFixture& pictureAt(std::uint32_t time, int format, const kel::model::KelBytes& data);
    // A picture at alignments 1-3 (left or top, centre, right or bottom) or 4 (at the
    // position x or y, pixels or per cent of the picture by picturePositions()).
    KelFixture& pictureAt(std::uint32_t time, int format, const kel::model::KelBytes& data, int horizAlign,
                          int vertAlign, int x = 0, int y = 0);
    // A picture control of action 1-3 (3 clears the picture).
    KelFixture& pictureControlAt(std::uint32_t time, int action);
    // Explicit picture positions in pixels (the "pcpi" flag) rather than per cent.
    KelFixture& picturePositions(bool pixels);
    KelFixture& animationAt(std::uint32_t time, int format, const kel::model::KelBytes& data);
    // A frame command (packet type 2) of format 1 (a Wex frame number) or 4 (an SVG document
    // time in ms), at alignments 1-3 or 4 (at the position x or y).
    KelFixture& animationFrameAt(std::uint32_t time, int format, std::uint32_t frame, int horizAlign = 2,
                                 int vertAlign = 2, int x = 0, int y = 0);
    // blockSize is written for IMA ADPCM only.
    KelFixture& waveAt(std::uint32_t time, int format, int rate, const kel::model::KelBytes& data,
                       bool chained = false, int blockSize = 256);
    // A marker at 0 and an endless jump back to it at `end`.
    KelFixture& loopForeverAt(std::uint32_t end);
    // Any event at `time` ms (a bank change, a timing, a jump ...).
    KelFixture& eventAt(std::uint32_t time, std::unique_ptr<kel::model::KelEvent> event) {
        return place(time, std::move(event));
    }
    // Later events go into track `index`, which is added with those before it if missing.
    KelFixture& onTrack(std::size_t index);

    // --- File head and header ------------------------------------------------

    // A "vers" subchunk "MMmm".
    KelFixture& version(int major, int minor) {
        std::string digits = twoDigits(major) + twoDigits(minor);
        return subchunk("vers", text(digits));
    }

    // A "note" subchunk selecting 4-byte notes (or 3-byte ones).
    KelFixture& fourByteNotes(bool on = true) { return subchunk("note", u16(on ? 1 : 0)); }

    KelFixture& subchunk(std::string_view id, const kel::model::KelBytes& data) {
        kel::model::kelbytes::appendId(m_header, id);
        kel::model::kelbytes::appendBe16(m_header, static_cast<std::uint16_t>(data.size()));
        m_header.insert(m_header.end(), data.begin(), data.end());
        return *this;
    }

    // Raw bytes in the header area.
    KelFixture& headerBytes(const kel::model::KelBytes& data) {
        m_header.insert(m_header.end(), data.begin(), data.end());
        return *this;
    }

    // A non-track chunk between the header area and the first track.
    KelFixture& chunk(std::string_view id, const kel::model::KelBytes& data) {
        kel::model::kelbytes::appendId(m_chunks, id);
        kel::model::kelbytes::appendBe32(m_chunks, static_cast<std::uint32_t>(data.size()));
        m_chunks.insert(m_chunks.end(), data.begin(), data.end());
        return *this;
    }

    // Bytes 10 and 11.
    KelFixture& contentClass(int contentClass, int kinds) {
        m_contentClass = byte(contentClass);
        m_kinds = byte(kinds);
        return *this;
    }

    // --- Tracks ----------------------------------------------------------------

    // Begins a new track; later events go into it.
    KelFixture& track() {
        m_tracks.push_back({});
        return *this;
    }

    KelFixture& note(int delta, int channel, int key, int gate) {
        return rawEvent(noteEvent(delta, channel, key, gate));
    }

    KelFixture& note4(int delta, int channel, int key, int gate, int velocity, int octaveCode) {
        return rawEvent(note4Event(delta, channel, key, gate, velocity, octaveCode));
    }

    KelFixture& ext(int delta, int extChannel, int classByte, const kel::model::KelBytes& payload) {
        return rawEvent(extEvent(delta, extChannel, classByte, payload));
    }

    KelFixture& control(int delta, int extChannel, int classByte, int value) {
        return rawEvent(controlEvent(delta, extChannel, classByte, value));
    }

    KelFixture& packet(int delta, int extChannel, int classByte, const kel::model::KelBytes& payload) {
        return rawEvent(packetEvent(delta, extChannel, classByte, payload));
    }

    // Any bytes appended to the current track (a track is begun if none is).
    KelFixture& rawEvent(const kel::model::KelBytes& bytes) {
        if (m_tracks.empty()) track();
        kel::model::KelBytes& events = m_tracks.back().events;
        events.insert(events.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // --- Damage ----------------------------------------------------------------

    // Byte 12, instead of the number of tracks.
    KelFixture& trackCount(int count) {
        m_trackCount = byte(count);
        return *this;
    }

    // The file length R, instead of the length of everything after it.
    KelFixture& fileLength(std::uint32_t length) {
        m_fileLength = length;
        return *this;
    }

    // The header length H, instead of 3 plus the header area's length.
    KelFixture& headerLength(std::uint16_t length) {
        m_headerLength = length;
        return *this;
    }

    // The id of track `index`, instead of "trac".
    KelFixture& trackId(std::size_t index, std::string_view id) {
        m_tracks.at(index).id = std::string(id);
        return *this;
    }

    // The length of track `index`, instead of the size of its events.
    KelFixture& trackLength(std::size_t index, std::uint32_t length) {
        m_tracks.at(index).length = length;
        return *this;
    }

    // Bytes after the last track that belong to the file (counted in R).
    KelFixture& tail(const kel::model::KelBytes& data) {
        m_tail.insert(m_tail.end(), data.begin(), data.end());
        return *this;
    }

    // Bytes beyond the file data (not counted in R).
    KelFixture& trailing(const kel::model::KelBytes& data) {
        m_trailing.insert(m_trailing.end(), data.begin(), data.end());
        return *this;
    }

    // --- Output ----------------------------------------------------------------

    kel::model::KelBytes bytes() const {
        if (m_placed) return placedBytes();
        kel::model::KelBytes body;
        body.insert(body.end(), m_chunks.begin(), m_chunks.end());
        for (const Track& track : m_tracks) {
            kel::model::kelbytes::appendId(body, track.id);
            kel::model::kelbytes::appendBe32(
                body, track.length.value_or(static_cast<std::uint32_t>(track.events.size())));
            body.insert(body.end(), track.events.begin(), track.events.end());
        }
        body.insert(body.end(), m_tail.begin(), m_tail.end());

        kel::model::KelBytes out;
        kel::model::kelbytes::appendId(out, "ludo");
        const std::size_t rest = 5 + m_header.size() + body.size();
        kel::model::kelbytes::appendBe32(out, m_fileLength.value_or(static_cast<std::uint32_t>(rest)));
        kel::model::kelbytes::appendBe16(
            out, m_headerLength.value_or(static_cast<std::uint16_t>(m_header.size() + 3)));
        out.push_back(m_contentClass);
        out.push_back(m_kinds);
        out.push_back(m_trackCount.value_or(static_cast<std::uint8_t>(m_tracks.size())));
        out.insert(out.end(), m_header.begin(), m_header.end());
        out.insert(out.end(), body.begin(), body.end());
        out.insert(out.end(), m_trailing.begin(), m_trailing.end());
        return out;
    }

private:
    struct Track {
        std::string id = "trac";
        std::optional<std::uint32_t> length;
        kel::model::KelBytes events;
    };

    static std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

    kel::model::KelFile& placedFile();
    KelFixture& place(std::uint32_t time, std::unique_ptr<kel::model::KelEvent> event);
    kel::model::KelBytes placedBytes() const;

    static std::string twoDigits(int value) {
        std::string digits = std::to_string(value % 100);
        return digits.size() == 1 ? "0" + digits : digits;
    }

    kel::model::KelBytes m_header;
    kel::model::KelBytes m_chunks;
    std::vector<Track> m_tracks;
    kel::model::KelBytes m_tail;
    kel::model::KelBytes m_trailing;
    std::uint8_t m_contentClass = 0;
    std::uint8_t m_kinds = 0;
    std::optional<std::uint8_t> m_trackCount;
    std::optional<std::uint32_t> m_fileLength;
    std::optional<std::uint16_t> m_headerLength;
    std::optional<kel::model::KelFile> m_placed;
    std::size_t m_placedTrack = 0;
};

}  // namespace kel::testsupport
