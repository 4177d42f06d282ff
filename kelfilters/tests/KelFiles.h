/*
 * Gives tests a chainable builder that collects header subchunks, chunks and timed events in a
 * KelFile, and small functions that make media payloads to put in it. Builder calls append in the
 * order they are made, and events go to the track chosen by the latest onTrack. Calling bytes()
 * last turns the collected model into file bytes. The payload functions are independent of the
 * builder and produce just enough structure for header parsing, not playable media.
 */
#pragma once
// Kel files for the parser tests, built through the file model and written as bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelmodel/KelBytes.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventTextPkt.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"

namespace keltest {

using kel::model::KelBytes;

// Holds the file under construction. The adding methods return the builder itself, so calls can be
// chained.
class KelBuilder {
public:
    // A file of version major.minor (no "vers" subchunk for major < 0).
    explicit KelBuilder(int major = 5, int minor = 0) {
        m_file.contentClass = 2;
        // A negative major leaves the context's version fields at their defaults as well as
        // omitting the subchunk.
        if (major >= 0) {
            m_file.context.versionMajor = static_cast<unsigned>(major);
            m_file.context.versionMinor = static_cast<unsigned>(minor);
            // Adding 100 and dropping the first digit pads to two digits: 5 and 0 become "05" and
            // "00", so the text is "0500". This works for values from 0 to 99.
            const std::string version =
                std::to_string(100 + major).substr(1) + std::to_string(100 + minor).substr(1);
            text(kel::model::KelHeaderSubchunk::kTypeVersion, version);
        }
        // Track 0 must exist from the start, because place() indexes the track list without
        // growing it.
        m_file.tracks.resize(1);
    }

    KelBuilder& text(int kind, std::string_view value) {
        m_file.subchunks.push_back(
            std::make_unique<kel::model::KelHeaderString>(kind, KelBytes(value.begin(), value.end())));
        return *this;
    }
    KelBuilder& charSet(int kind) {
        auto subchunk = std::make_unique<kel::model::KelHeaderCharSet>();
        subchunk->setKind(kind);
        m_file.subchunks.push_back(std::move(subchunk));
        return *this;
    }
    KelBuilder& poly(int mode) {
        auto subchunk = std::make_unique<kel::model::KelHeaderPoly>();
        subchunk->setMode(mode);
        m_file.subchunks.push_back(std::move(subchunk));
        return *this;
    }
    KelBuilder& dls(const KelBytes& bank) {
        auto chunk = std::make_unique<kel::model::KelChunkDLS>();
        chunk->setData(bank);
        m_file.chunks.push_back(std::move(chunk));
        return *this;
    }
    KelBuilder& animationChunk(int type, const KelBytes& data) {
        m_file.chunks.push_back(std::make_unique<kel::model::KelChunkAnimation>(0, type, data));
        return *this;
    }

    KelBuilder& note(std::uint32_t time, int channel, int key, int gate) {
        auto event = std::make_unique<kel::model::KelEventNote>();
        event->setChannel(channel);
        event->setKey(key);
        event->setGate(gate);
        return place(time, std::move(event));
    }
    KelBuilder& led(std::uint32_t time, bool on, int color) {
        auto event = std::make_unique<kel::model::KelEventLedCtrl>();
        event->setColor(color);
        event->setOn(on);
        return place(time, std::move(event));
    }
    KelBuilder& vibration(std::uint32_t time, bool on, int pattern) {
        auto event = std::make_unique<kel::model::KelEventVibCtrl>();
        event->setPattern(pattern);
        event->setOn(on);
        return place(time, std::move(event));
    }
    KelBuilder& textPacket(std::uint32_t time, std::string_view words) {
        auto event = std::make_unique<kel::model::KelEventTextPkt>();
        event->setHorizAlign(2);
        event->setVertAlign(2);
        event->setText(words);
        return place(time, std::move(event));
    }
    KelBuilder& picture(std::uint32_t time, int format, const KelBytes& data) {
        auto event = std::make_unique<kel::model::KelEventPicturePkt>();
        event->setFormat(format);
        event->setOperation(2);
        event->setHorizAlign(2);
        event->setVertAlign(2);
        event->setImageData(data);
        return place(time, std::move(event));
    }
    KelBuilder& animationPacket(std::uint32_t time, int format, const KelBytes& data) {
        // The event takes the major version from the builder's context, so it follows the
        // constructor's argument.
        auto event = std::make_unique<kel::model::KelEventAnimPkt>(m_file.context.versionMajor);
        event->setPacketType(1);
        event->setFormat(format);
        event->setImageData(data);
        return place(time, std::move(event));
    }
    KelBuilder& wave(std::uint32_t time, int format, int rate, const KelBytes& data, bool chained = false,
                     int blockSize = 256) {
        auto event = std::make_unique<kel::model::KelEventWavePkt>();
        event->setFormat(format);
        event->setSamplingRate(rate);
        // blockSize has an effect for ADPCM only; with other formats the argument is ignored.
        if (format == kel::model::KelEventWavePkt::kFormatAdpcm) event->setBlockSize(blockSize);
        event->setOperation(2);
        event->setChained(chained);
        event->setAudioData(data);
        return place(time, std::move(event));
    }
    // An endless loop back to a marker at 0.
    KelBuilder& endlessLoop(std::uint32_t end) {
        // Marker and jump share id 0, which ties them together. A second endless loop in the same
        // file would reuse that id. Both go to the current track, so onTrack has to be called
        // first if the loop belongs elsewhere.
        auto marker = std::make_unique<kel::model::KelEventJump>();
        marker->setJumpBack(false);
        marker->setJumpId(0);
        place(0, std::move(marker));
        auto jump = std::make_unique<kel::model::KelEventJump>();
        jump->setJumpBack(true);
        jump->setJumpId(0);
        jump->setInfinite(true);
        return place(end, std::move(jump));
    }

    // The events placed from here on go into track `index` (0 at the start).
    KelBuilder& onTrack(std::size_t index) {
        // Grows the list but never shrinks it: onTrack(2) on a new builder also creates an empty
        // track 1, and going back to a lower index keeps the later tracks.
        if (m_file.tracks.size() <= index) m_file.tracks.resize(index + 1);
        m_track = index;
        return *this;
    }

    KelBytes bytes() {
        // Delta times are requantized and the file is prepared on a copy, not on m_file itself.
        // The requantizing comes before getData so that the written bytes reflect it.
        kel::model::KelFile copy(m_file);
        kel::model::KelFile::requantizeDeltaTimes(copy.tracks);
        KelBytes out;
        copy.getData(out, kel::model::KelFile::Prepare::Yes);
        return out;
    }

private:
    template <typename Event>
    KelBuilder& place(std::uint32_t time, std::unique_ptr<Event> event) {
        // Stamps the event and hands its ownership to the current track. Nothing here sorts by
        // time, so events stay in call order.
        event->setTime(time);
        m_file.tracks[m_track].push_back(std::move(event));
        return *this;
    }

    kel::model::KelFile m_file;
    // Index of the track that receives events; it must stay below m_file.tracks.size(), which
    // onTrack ensures by resizing first.
    std::size_t m_track = 0;
};

// An ADTS frame: 7-byte header (or 9 with a CRC) and payload bytes of the given count.
inline KelBytes adtsFrame(int frequencyIndex, int channels, std::size_t payload, bool crc = false,
                          int lengthOverride = -1) {
    const std::size_t header = crc ? 9 : 7;
    // The override changes only the length written in the header, not the bytes that follow, so a
    // test can make a frame that claims more or less than it holds. An override of 0 counts;
    // negative values mean the true length.
    const std::size_t length =
        lengthOverride >= 0 ? static_cast<std::size_t>(lengthOverride) : header + payload;
    // The length is spread over three bytes as 2, 8 and 3 bits, so it must stay below 8192 or it
    // spills into the channel bits. With frequency index 4, 2 channels and 100 payload bytes, the
    // length is 107 and the header is FF F1 50 80 0D 7F FC.
    KelBytes out = {0xFF,
                    static_cast<std::uint8_t>(crc ? 0xF0 : 0xF1),
                    static_cast<std::uint8_t>(1 << 6 | frequencyIndex << 2 | (channels >> 2)),
                    static_cast<std::uint8_t>((channels & 3) << 6 | (length >> 11)),
                    static_cast<std::uint8_t>(length >> 3),
                    static_cast<std::uint8_t>((length & 7) << 5 | 0x1F),
                    0xFC};
    // These two bytes fill the CRC's place with fixed values; they are not computed from the
    // frame.
    if (crc) out.insert(out.end(), {0x12, 0x34});
    // The pattern 1, 8, 15 and so on repeats only after 256 bytes, so shifted or truncated
    // payloads show up in comparisons.
    for (std::size_t i = 0; i < payload; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return out;
}

// The first 24 bytes of a PNG: signature and IHDR with the size.
inline KelBytes pngHead(std::uint32_t width, std::uint32_t height) {
    KelBytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores sizes with the high byte first: a width of 320 is written as 00 00 01 40.
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    // Completes IHDR, for 33 bytes in total: bit depth 8, colour type 6 (RGBA), three zero method
    // bytes and four zeros in the CRC's place.
    out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

// A Wex animation: 7 head bytes, then one header record of the size.
inline KelBytes wexWithSize(int width, int height) {
    // Width and height get one byte each, so only 0 to 255 survive the casts; 300 would be stored
    // as 44.
    return {
        'W', 'E', 'X', 0, 0, 0, 0, 1, 2, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height)};
}

}  // namespace keltest
