#pragma once
// Fixture files for the verifier's tests: file heads as the writer makes
// them, event builders, one file per repair and conversion, and a scratch
// folder that the files are written to.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/KelFixture.h"

namespace kelchecktest {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelcheck-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    std::string write(const std::string& name, const kel::model::KelBytes& bytes) const {
        const std::filesystem::path file = m_path / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return file.string();
    }

    static kel::model::KelBytes read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return kel::model::KelBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

// --- Fixture files -----------------------------------------------------------

enum class Notes { ThreeBytes, FourBytes };

// A file head as the writer makes it: "vers", then "note", the extension
// lengths, "pcpi" where the version has it, and "cnts". Content byte 0x01
// for songs, 0x02 more for wave packets.
inline kel::testsupport::KelFixture kelFile(int major, int minor, const std::string& contents,
                                            Notes notes = Notes::ThreeBytes, bool withVersion = true) {
    kel::testsupport::KelFixture file;
    int kinds = 0;
    if (contents.find("SONG") != std::string::npos) kinds |= 0x01;
    if (contents.find("WAVE") != std::string::npos) kinds |= 0x02;
    file.contentClass(0, kinds);
    if (withVersion) file.version(major, minor);
    file.fourByteNotes(notes == Notes::FourBytes);
    if (major < 4) {
        file.subchunk("exst", kel::testsupport::KelFixture::u16(0));
    } else {
        file.subchunk("exsn", kel::testsupport::KelFixture::u16(1))
            .subchunk("exsa", kel::testsupport::KelFixture::u16(0))
            .subchunk("exsb", kel::testsupport::KelFixture::u16(0))
            .subchunk("exsc", kel::testsupport::KelFixture::u16(0));
    }
    if (major >= 3 || (major == 2 && minor == 1)) file.subchunk("pcpi", {0});
    return file.subchunk("cnts", kel::testsupport::KelFixture::text(contents));
}

// Event builders on extension channel 4.
inline kel::testsupport::KelFixture& timing(kel::testsupport::KelFixture& file, int delta) {
    return file.control(delta, 4, 0xC3, 125);  // timebase 48, tempo 125: 10 ms a tick
}
inline kel::testsupport::KelFixture& endOfTrack(kel::testsupport::KelFixture& file, int delta) {
    return file.control(delta, 4, 0xDF, 0);
}
inline kel::testsupport::KelFixture& filler(kel::testsupport::KelFixture& file, int delta) {
    return file.control(delta, 4, 0xDE, 0);
}
inline kel::testsupport::KelFixture& loopStart(kel::testsupport::KelFixture& file, int delta) {
    return file.control(delta, 4, 0xD1, 0x00);
}
inline kel::testsupport::KelFixture& jumpBack(kel::testsupport::KelFixture& file, int delta) {
    return file.control(delta, 4, 0xD1, 0x40);
}
inline kel::testsupport::KelFixture& wavePacket(kel::testsupport::KelFixture& file, int delta,
                                                bool chained = false) {
    const std::uint8_t chain = chained ? 1 : 0;
    return file.packet(delta, 4, 0xF1, {0x00, 0x40, 0, 0, 0, 0, chain, 1, 2, 3, 4});
}
inline kel::testsupport::KelFixture& animationFrame(kel::testsupport::KelFixture& file, int delta) {
    return file.packet(delta, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x01, 9, 9});
}
inline kel::testsupport::KelFixture& bank(kel::testsupport::KelFixture& file, int delta, int channel,
                                          int value) {
    return file.control(delta, 4, 0xE1, channel << 6 | value);
}
inline kel::testsupport::KelFixture& program(kel::testsupport::KelFixture& file, int delta, int channel,
                                             int value) {
    return file.control(delta, 4, 0xE0, channel << 6 | value);
}

// --- One file per repair and conversion -------------------------------------

inline kel::model::KelBytes extraEndOfTrack() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG");
    timing(input.track(), 0).note(0, 0, 10, 20);
    endOfTrack(input, 5);
    endOfTrack(input, 0).note(5, 0, 12, 20);
    endOfTrack(input, 20);
    return input.bytes();
}

// A loop start after a note of its own time belongs before it.
inline kel::model::KelBytes eventsOutOfOrder() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG");
    timing(input.track(), 0).note(0, 0, 10, 20).note(10, 0, 12, 20);
    timing(input, 0);
    loopStart(input, 0);
    endOfTrack(input, 10);
    return input.bytes();
}

inline kel::model::KelBytes pcpiInVersionTwo() {
    kel::testsupport::KelFixture input = kelFile(2, 0, "SONG").subchunk("pcpi", {0});
    timing(input.track(), 0).note(0, 0, 10, 20);
    endOfTrack(input, 10);
    return input.bytes();
}

// A jump back needs a filler one tick ahead of it.
inline kel::model::KelBytes missingFillerBeforeJumpBack() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG");
    timing(input.track(), 0).note(0, 0, 10, 20);
    jumpBack(input, 20);
    endOfTrack(input, 10);
    return input.bytes();
}

// A jump back at the time of a wave packet moves one tick after it.
inline kel::model::KelBytes waveLoopOverlap() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG;WAVE");
    timing(input.track(), 0).note(0, 0, 10, 20);
    filler(input, 9);
    filler(input, 0);
    jumpBack(input, 1);
    wavePacket(input, 0).note(10, 0, 12, 20);
    endOfTrack(input, 10);
    return input.bytes();
}

// A loop start without a timing event of its own time gets one.
inline kel::model::KelBytes missingTimingAtLoopStart() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG");
    timing(input.track(), 0).note(0, 0, 10, 20);
    loopStart(input, 10).note(0, 0, 12, 20);
    endOfTrack(input, 10);
    return input.bytes();
}

inline kel::model::KelBytes endOfTrackBeforeLastFrameEnds() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG");
    timing(input.track(), 0).note(0, 0, 10, 20);
    animationFrame(input, 10);
    endOfTrack(input, 20);
    return input.bytes();
}

// Bank 2, program 0 at velocity 40; a drum key out of range on MIDI
// channel 9 (track 2, channel 1); a wave packet and a "wave" subchunk.
inline kel::model::KelBytes songWithWavesAndDrums() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG;WAVE", Notes::FourBytes).subchunk("wave", {1});
    timing(input.track(), 0);
    bank(input, 0, 0, 2);
    program(input, 0, 0, 0).note4(0, 0, 30, 20, 40, 0);
    filler(input, 9);
    wavePacket(input, 1);
    endOfTrack(input, 10);
    input.track().note4(0, 0, 30, 20, 40, 0);
    endOfTrack(input, 10);
    input.track().note4(0, 1, 60, 20, 40, 0);
    endOfTrack(input, 10);
    return input.bytes();
}

// No "vers": the file is 3.00, and the converted one must say 2.00.
inline kel::model::KelBytes songWithoutVersion() {
    kel::testsupport::KelFixture input = kelFile(3, 0, "SONG", Notes::FourBytes, false);
    timing(input.track(), 0).note4(0, 0, 30, 20, 40, 0);
    endOfTrack(input, 10);
    return input.bytes();
}

inline kel::model::KelBytes kel11Song() {
    kel::testsupport::KelFixture input = kelFile(2, 0, "SONG", Notes::FourBytes);
    timing(input.track(), 0);
    bank(input, 0, 0, 2);
    program(input, 0, 0, 0).note4(0, 0, 30, 20, 50, 0);
    endOfTrack(input, 10);
    return input.bytes();
}

// Version 2.00 has no wave or animation packets: packets of their classes are plain ones, which
// 3.00 reads as such packets (a wave packet here) or cannot read (too short for their heads).
inline kel::model::KelBytes kel11SongWithPlainPackets() {
    kel::testsupport::KelFixture input = kelFile(2, 0, "SONG", Notes::FourBytes);
    timing(input.track(), 0).note4(0, 0, 30, 20, 50, 0).packet(0, 4, 0xF1, {1, 2, 3});
    wavePacket(input, 10).packet(0, 4, 0xF4, {9});
    endOfTrack(input, 10);
    return input.bytes();
}

// Refused, but still repaired and written; the exit code tells.
inline kel::model::KelBytes versionFourWithExtraEnd() {
    kel::testsupport::KelFixture input = kelFile(4, 0, "SONG", Notes::FourBytes);
    timing(input.track(), 0).note4(0, 0, 30, 20, 40, 0);
    endOfTrack(input, 5);
    endOfTrack(input, 5);
    return input.bytes();
}

// A file that needs nothing, as the writer would write it.
inline kel::model::KelBytes cleanFile() {
    kel::testsupport::KelFixture file = kelFile(3, 0, "SONG");
    timing(file.track(), 0).note(0, 0, 10, 20).note(10, 0, 12, 20);
    endOfTrack(file, 10);
    return file.bytes();
}

// Every fixture file, for the runs over damaged copies.
inline std::vector<kel::model::KelBytes> allFixtureFiles() {
    return {cleanFile(),
            extraEndOfTrack(),
            eventsOutOfOrder(),
            pcpiInVersionTwo(),
            missingFillerBeforeJumpBack(),
            waveLoopOverlap(),
            missingTimingAtLoopStart(),
            endOfTrackBeforeLastFrameEnds(),
            songWithWavesAndDrums(),
            songWithoutVersion(),
            kel11Song(),
            versionFourWithExtraEnd(),
            kel::testsupport::KelFixture::everyEventKind().bytes()};
}

}  // namespace kelchecktest
