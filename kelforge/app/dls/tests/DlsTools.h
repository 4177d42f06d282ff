/*
 * Checks banks by running command-line programs on files and turning their output into values a
 * test can compare. dlsdump() parses a printed instrument list; noteLevels() has fluidsynth render
 * the song from programsInTurn() to a wave file and measures each note in it. Those two share a
 * fixed timing of 0.3 s a program, so a change to one needs the same change in the other. A
 * missing tool fails the test and gives an empty result.
 */
#pragma once
// The outside readers and the player the DLS tests check banks with: dlsdump and rifftree
// (gigtools) and fluidsynth.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::dls::test {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path testFolder(const std::string& name) {
    // The folder stays between runs, so files from an earlier run may still be in it.
    const auto folder = std::filesystem::path(KEL_BINARY_DIR) / "kelforgedls-tests" / name;
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT leaves this function only; the calling test goes on after a failed write.
    ASSERT_TRUE(out) << path;
}

inline Bytes readFile(const std::filesystem::path& path) {
    // A file that can't be opened gives empty bytes, not a failure.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

struct DumpedInstrument {
    std::string name;
    int bank = 0;  // MSB * 128 + LSB
    int program = 0;
    bool operator==(const DumpedInstrument&) const = default;
};

inline void PrintTo(const DumpedInstrument& i, std::ostream* out) {
    *out << '"' << i.name << "\" bank " << i.bank << " program " << i.program;
}

// The instruments dlsdump lists, in order; fails the test when it does not run.
inline std::vector<DumpedInstrument> dlsdump(const std::filesystem::path& bank) {
    const std::string tool = kel::testsupport::findProgram("dlsdump");
    EXPECT_FALSE(tool.empty()) << "dlsdump (gigtools) missing: run scripts/setup";
    // EXPECT doesn't end the function, so the return has to be written out.
    if (tool.empty()) return {};
    const auto result = kel::testsupport::runTool({tool, bank.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<DumpedInstrument> out;
    // The raw string needs its own delimiter because the pattern contains )" itself. It matches,
    // for example: Instrument 1) "Added", MIDIBank=386, MIDIProgram=100. Output of another form is
    // passed over, so an instrument printed differently shows up as missing in the comparison.
    static const std::regex line(R"re(Instrument \d+\) "([^"]*)",\s*MIDIBank=(\d+), MIDIProgram=(\d+))re");
    for (std::sregex_iterator it(result.output.begin(), result.output.end(), line), end; it != end; ++it)
        out.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
    return out;
}

// Programs 0 to count - 1 in turn on channel 1, each playing key 60 for 0.1 s with 0.2 s
// after it (120 beats a minute, 480 ticks a beat).
inline Bytes programsInTurn(int count) {
    Bytes track;
    for (int p = 0; p < count; ++p) {
        // A program number is a MIDI data byte, so count may be 128 at most.
        const auto program = static_cast<std::uint8_t>(p);
        // 0.2 s = 192 ticks, written as a variable-length 0x81 0x40.
        const std::uint8_t gap[] = {0x81, 0x40};
        // The first program starts at tick 0, which puts program p at exactly p * 0.3 s.
        if (p == 0)
            track.push_back(0);
        else
            track.insert(track.end(), std::begin(gap), std::end(gap));
        // Program change, note on at once, then note off after 0x60 = 96 ticks. At 960 ticks a
        // second that is 0.1 s.
        track.insert(track.end(), {0xC0, program, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // A format 0 header with one track and 0x01E0 = 480 ticks a beat. No tempo event is written,
    // so the MIDI default of 120 beats a minute applies.
    Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    // MIDI files store lengths with the high byte first, the reverse of the DLS chunks.
    for (int b = 3; b >= 0; --b) song.push_back(static_cast<std::uint8_t>(track.size() >> (8 * b)));
    song.insert(song.end(), track.begin(), track.end());
    return song;
}

// fluidsynth plays programsInTurn(count) with these banks loaded; the RMS level (full scale 1) of
// the first 0.1 s of each program's note.
inline std::vector<double> noteLevels(const std::vector<std::filesystem::path>& banks, int count,
                                      const std::filesystem::path& folder) {
    const std::string tool = kel::testsupport::findProgram("fluidsynth");
    EXPECT_FALSE(tool.empty()) << "fluidsynth missing: run scripts/setup";
    if (tool.empty()) return {};
    const auto song = folder / "programs.mid";
    const auto out = folder / "programs.wav";
    writeFile(song, programsInTurn(count));
    // Without this, a run that wrote nothing would be judged by an earlier run's wave.
    std::filesystem::remove(out);
    // Divides evenly by 10, so notes start on whole frames: 6615 apart, measured over 2205.
    constexpr int kRate = 22050;
    // -R 0 and -C 0 switch off reverb and chorus, which would otherwise carry sound from one note
    // towards the next window. -i starts no shell and -F renders to the file.
    std::vector<std::string> argv = {
        tool, "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", std::to_string(kRate), "-F", out.string()};
    for (const auto& bank : banks) argv.push_back(bank.string());
    argv.push_back(song.string());
    const auto result = kel::testsupport::runTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const auto wave = kel::testsupport::readWaveFile(out);
    std::vector<double> levels;
    if (!wave || wave->bitsPerSample != 16 || wave->channels == 0) {
        ADD_FAILURE() << "fluidsynth wrote no wave: " << result.errors;
        return levels;
    }
    // Bytes in one frame of 16-bit samples. Reading at f * frame below therefore takes the first
    // channel only.
    const std::size_t frame = 2 * std::size_t{wave->channels};
    for (int p = 0; p < count; ++p) {
        // Multiplied before dividing, so nothing is rounded away: program 2 begins at frame 13230.
        const std::size_t begin = static_cast<std::size_t>(p) * kRate * 3 / 10;
        double sum = 0;
        std::size_t n = 0;
        // The second condition stops at the end of the data. A window past the end counts no
        // frames and is reported as level 0.
        for (std::size_t f = begin; f < begin + kRate / 10 && (f + 1) * frame <= wave->data.size();
             ++f, ++n) {
            // Low byte first; the cast restores the sign, so 0xFF 0xFF becomes -1 and not 65535.
            const auto s = static_cast<std::int16_t>(wave->data[f * frame] | wave->data[f * frame + 1] << 8);
            sum += (s / 32768.0) * (s / 32768.0);
        }
        levels.push_back(n ? std::sqrt(sum / static_cast<double>(n)) : 0.0);
    }
    return levels;
}

}  // namespace kel::forge::dls::test
