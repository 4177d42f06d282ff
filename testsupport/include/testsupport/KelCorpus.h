/*
 * Each helper appends a batch of events to the fixture it is given and returns that fixture, so
 * batches can be chained and several can share one track. corpus() starts a new KelFixture for
 * each file it builds itself, sets the version and subchunks, adds the tracks and stores the
 * finished bytes under a name. What the header declares and how the events are laid out have to
 * match, because the helpers do not look at the version.
 */
#pragma once
// Generated Kel files that together hold every event kind, header subchunk and
// chunk, in versions 2.00 to 5.30. The round-trip tests read them, and the
// fuzzer's seed writer stores them as its seeds.

#include <cstdint>
#include <string>
#include <vector>

#include "kelmodel/KelBytes.h"
#include "testsupport/KelFixture.h"

namespace kel::testsupport {

using Bytes = kel::model::KelBytes;

// Every control class with its own class, and some without.
inline KelFixture& everyControl(KelFixture& file) {
    // Class 0xDF is not in this batch. Where corpus() writes it, it is the last event of its
    // track, so callers add it themselves after the batch.
    return file.control(0, 4, 0xB0, 100)
        .control(0, 4, 0xB1, 64)
        .control(0, 4, 0xB2, 9)
        .control(0, 4, 0xB3, 60)
        .control(0, 4, 0xB9, 0x8C)
        .control(1, 4, 0xBD, 0)
        .control(1, 4, 0xBE, 0)
        .control(1, 4, 0xBF, 0)
        .control(2, 4, 0xD0, 0)
        .control(0, 4, 0xD1, 0x5F)
        .control(2, 4, 0xDE, 0)
        .control(0, 1, 0xE0, 0x45)
        .control(0, 2, 0xE1, 0x01)
        .control(0, 3, 0xE2, 0x7F)
        .control(0, 4, 0xE3, 0x40)
        .control(0, 4, 0xE4, 0x3F)
        .control(0, 4, 0xE5, 0x4F)
        .control(0, 4, 0xE6, 0x01)
        .control(0, 4, 0xE7, 0x0C)
        .control(0, 4, 0xE8, 0x41)
        .control(0, 4, 0xE9, 0x02)
        .control(0, 4, 0xEB, 4)
        .control(0, 4, 0xEC, 1)
        .control(0, 4, 0xED, 0x4F)
        .control(0, 4, 0xEE, 0x42)
        .control(0, 4, 0xEF, 2)
        .control(9, 4, 0xD0, 1);
}

// Wave packets of the formats that read more than the head.
inline KelFixture& everyWave(KelFixture& file) {
    return file.packet(0, 4, 0xF1, {0x01, 0x40, 0, 0, 0, 0, 0, 1, 2})
        .packet(0, 4, 0xF1, {0x02, 0x44, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5})
        .packet(0, 4, 0xF1, {0x43, 0x45, 0, 0, 0, 0, 1, 0x41, 0x00, 9, 9, 9})
        .packet(0, 4, 0xF1, {0x04, 0x46, 9, 9, 9, 9, 0, 0xFF, 0xF1, 0x50, 0x80})
        .packet(0, 4, 0xF1, {0x05, 0x86, 0, 0, 0, 0, 1});
}

// Animation packets of the four types; head of 6 bytes before version 5, 8 after.
inline KelFixture& everyAnimation(KelFixture& file, bool aligned) {
    // The caller chooses the layout: aligned must be true for files from version 5 on and false
    // before. The two placement bytes come between the head and the data, which makes the head 8
    // bytes long.
    const Bytes placement = aligned ? Bytes{'e', 0x20} : Bytes{};
    const auto packet = [&](int typeCode, Bytes data) {
        Bytes payload = {0, 0, 0, 1, 0x45, static_cast<std::uint8_t>(0x20 | typeCode)};
        payload.insert(payload.end(), placement.begin(), placement.end());
        payload.insert(payload.end(), data.begin(), data.end());
        file.packet(3, 4, 0xF4, payload);
    };
    // The type goes into the low bits of the sixth byte, so types 0, 1, 2 and 16 are stored as
    // 0x20, 0x21, 0x22 and 0x30. Type 2 has no data, so its packet ends right after the head.
    packet(0, {1, 2});
    packet(1, {3});
    packet(2, {});
    packet(16, {4, 5, 6});
    return file;
}

// An animation packet of more than 64 KiB, which carries its length in p0-p3.
inline KelFixture& longAnimation(KelFixture& file, bool aligned) {
    // 70000 is more than the 65535 that 16 bits can count, which is why the event is made by
    // longPacketEvent() and not by packet(). The placement bytes overwrite two filler bytes
    // instead of being inserted, so the payload has 70000 bytes in both layouts.
    Bytes payload(70000, 0x5A);
    payload[4] = 0x02;
    payload[5] = 0x00;
    if (aligned) {
        payload[6] = 'g';
        payload[7] = 'f';
    }
    return file.rawEvent(KelFixture::longPacketEvent(0, 4, payload));
}

inline KelFixture& otherPackets(KelFixture& file) {
    // The batch includes the short cases too: a 0xF2 packet of a single byte and a 0xF0 packet
    // with no payload at all.
    return file.packet(1, 4, 0xF2, {0x52, 'h', 'i'})
        .packet(1, 4, 0xF2, {0x00})
        .packet(1, 4, 0xF3, {0x05, 0x41, 0, 'f', 0x20, 0x89, 0x50})
        .packet(1, 4, 0xF3, {0x3F, 0x03, 0, 0x10, 'g'})
        .packet(0, 4, 0xF7, {1, 2})
        .packet(0, 4, 0xF0, {});
}

struct CorpusFile {
    std::string name;
    Bytes bytes;
};

inline std::vector<CorpusFile> corpus() {
    std::vector<CorpusFile> files;
    files.push_back({"Version530EveryKindSample", KelFixture::everyEventKind().bytes()});

    {
        KelFixture file;
        // The "exst" value is the number of data bytes in each ext() event of the file: 1 here,
        // matching {7} below, and 2 in the version 3.00 file, where they carry {1, 2} and {3, 4}.
        // Change them together.
        file.version(2, 0)
            .subchunk("exst", KelFixture::u16(1))
            .subchunk("wave", {0})
            .subchunk("code", {0x80});
        file.track().control(0, 4, 0xC3, 125).note(0, 0, 60, 10).ext(0, 2, 0x10, {7});
        everyControl(file);
        // These 0xF1 and 0xF4 payloads are shorter than the heads that everyWave() and
        // everyAnimation() write.
        file.track()
            .packet(0, 4, 0xF1, {1, 2, 3})
            .packet(0, 4, 0xF4, {9})
            .packet(1, 4, 0xF2, {0x11, 'a'})
            .control(0, 4, 0xDF, 0);
        files.push_back({"Version200PacketsWithoutClasses", file.bytes()});
    }
    {
        KelFixture file;
        file.version(3, 0)
            .contentClass(2, 0x50)
            .subchunk("exst", KelFixture::u16(2))
            .subchunk("titl", KelFixture::text("round trip"))
            .subchunk("date", KelFixture::text("20240309"))
            .subchunk("sorc", {3})
            .subchunk("copy", KelFixture::text("(c)"))
            .subchunk("prot", KelFixture::text("p"))
            .subchunk("tool", KelFixture::text("t"))
            .subchunk("wave", {1})
            .subchunk("pcpi", {1})
            .subchunk("zzzz", {1, 2, 3});
        file.track().control(0, 4, 0xC0, 20).control(0, 4, 0xC9, 200).note(0, 3, 62, 1);
        everyControl(file).ext(0, 1, 0x00, {1, 2}).ext(0, 4, 0x7F, {3, 4});
        everyWave(file.track());
        // The inner call runs first, so track() is called once and the animation packets follow
        // the other packets in the same track.
        everyAnimation(otherPackets(file.track()), false);
        file.track().control(0, 4, 0xDF, 0);
        files.push_back({"Version300AllControlsAndPackets", file.bytes()});
    }
    {
        KelFixture file;
        // Here the data size depends on the second argument of ext(): "exsn" gives it for 4,
        // "exsa" for 1, "exsb" for 2 and "exsc" for 3. The events below therefore carry 1, 0, 3
        // and 1 bytes, and the one for "exsa" is empty.
        file.version(4, 0)
            .fourByteNotes()
            .subchunk("exsn", KelFixture::u16(1))
            .subchunk("exsa", KelFixture::u16(0))
            .subchunk("exsb", KelFixture::u16(3))
            .subchunk("exsc", KelFixture::u16(1))
            .subchunk("code", {0x80});
        file.track()
            .control(0, 4, 0xC4, 120)
            .note4(0, 0, 10, 20, 63, 3)
            .note4(5, 1, 62, 255, 0, 2)
            .ext(0, 4, 0x25, {0x80})
            .ext(0, 4, 0x7F, {0xFF})
            .ext(0, 1, 0x40, {})
            .ext(0, 2, 0x41, {1, 2, 3})
            .ext(0, 3, 0x42, {4});
        everyAnimation(file.track(), false).control(0, 4, 0xDF, 0);
        files.push_back({"Version400ExtensionLengthsPerChannel", file.bytes()});
    }
    {
        KelFixture file;
        file.version(4, 0);
        longAnimation(file.track().control(0, 4, 0xC4, 120), false);
        longAnimation(file.track(), false);
        files.push_back({"Version400LongAnimationPackets", file.bytes()});
    }
    {
        KelFixture file;
        file.version(5, 10);
        longAnimation(file.track().control(0, 4, 0xC4, 120), true);
        files.push_back({"Version510LongAlignedAnimationPacket", file.bytes()});
    }
    {
        KelFixture file;
        file.version(5, 0).subchunk("poly", {7}).subchunk("wexo", KelFixture::u32(0x01020304));
        file.track().note(0, 0, 1, 1).control(0, 4, 0xD0, 0).note(4, 0, 2, 1).control(0, 4, 0xD0, 1);
        everyAnimation(file.track(), true);
        // This track has a 0xD0 control of value 0 with no value 1 after it, while the first track
        // has both.
        file.track().control(3, 4, 0xD0, 0).note(1, 1, 1, 1);
        files.push_back({"Version500DefaultTimingAndCuePoints", file.bytes()});
    }
    {
        KelFixture file;
        // A repeated chunk id and a chunk without data are both covered here.
        file.version(5, 30).chunk("ANIM", {0x28, 1, 2}).chunk("ANIM", {0x29}).chunk("DLS ", {});
        // The first four packets differ only in their seventh byte and their data, and a note
        // separates the third from the fourth. The last one also changes the third to sixth bytes.
        file.track()
            .packet(0, 4, 0xF1, {0x01, 0x40, 0, 0, 0, 0, 0, 1})
            .packet(0, 4, 0xF1, {0x01, 0x40, 0, 0, 0, 0, 1, 2})
            .packet(0, 4, 0xF1, {0x01, 0x40, 0, 0, 0, 0, 1, 3})
            .note(0, 0, 1, 1)
            .packet(0, 4, 0xF1, {0x01, 0x40, 0, 0, 0, 0, 0, 4})
            .packet(0, 4, 0xF1, {0x01, 0x40, 1, 1, 1, 1, 1, 5});
        // This track and the next hold no note or packet, only the 0xDF control.
        file.track().control(0, 4, 0xDF, 0);
        file.track().control(0, 4, 0xDF, 0);
        files.push_back({"Version530ChainsAndDroppedTracks", file.bytes()});
    }
    return files;
}

}  // namespace kel::testsupport
