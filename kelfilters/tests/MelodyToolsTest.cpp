// A melody written as midicsv text and as a Kel song with the same notes: the synth
// filter's render (through kelgraph and the real servers) and fluidsynth's render of the
// MIDI file are both analysed with aubionotes, which must find every note at its key
// and near its onset.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PacketContents.h"
#include "base/Process.h"
#include "testsupport/ScratchDir.h"

namespace keltest {
namespace {

struct Note {
    int key;       // MIDI key
    double onset;  // seconds
};

// The largest distance between a note's onset and the onset aubionotes reports for it.
// Measured: up to 52 ms for the synth filter's render and 57 ms for fluidsynth's (the
// analysis window and the attacks), both always late.
constexpr double kOnsetBound = 0.1;

const Note kMelody[] = {{60, 0.0}, {64, 0.5}, {67, 1.0}, {72, 1.5}};

bool runTool(const std::vector<std::string>& argv, std::string* out = nullptr) {
    auto process = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
    const int rc = process->wait();
    if (out != nullptr) *out = process->standardOutput();
    return rc == 0;
}

std::vector<Note> analyse(const std::filesystem::path& wav) {
    std::string text;
    EXPECT_TRUE(runTool({"/usr/bin/aubionotes", "-i", wav.string()}, &text));
    std::vector<Note> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double pitch = 0, onset = 0, offset = 0;
        if (fields >> pitch >> onset >> offset)
            found.push_back({static_cast<int>(std::lround(pitch)), onset});
    }
    return found;
}

void expectMelody(const std::vector<Note>& found, const char* what) {
    ASSERT_EQ(found.size(), std::size(kMelody)) << what;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].key, kMelody[i].key) << what << " note " << i;
        EXPECT_NEAR(found[i].onset, kMelody[i].onset, kOnsetBound) << what << " note " << i;
    }
}

TEST(MelodyWithTools, SynthRenderAndFluidsynthRenderHoldTheSameNotes) {
#ifndef KEL_SYNTH_SERVERS_BUILT
    GTEST_SKIP() << "the synthesizer servers or kelgraph are not built";
#else
    for (const char* tool : {"/usr/bin/csvmidi", "/usr/bin/fluidsynth", "/usr/bin/aubionotes"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::filesystem::path font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "no GM sound font";
    kel::testsupport::ScratchDir dir("kelfilters-melody");

    // 480 ticks per quarter note of 500 ms; each note lasts 400 ms.
    std::ostringstream csv;
    csv << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
        << "2, 0, Start_track\n2, 0, Program_c, 0, 0\n";
    for (const Note& note : kMelody) {
        const int at = static_cast<int>(note.onset * 960);
        csv << "2, " << at << ", Note_on_c, 0, " << note.key << ", 100\n";
        csv << "2, " << at + 384 << ", Note_off_c, 0, " << note.key << ", 0\n";
    }
    csv << "2, 1900, End_track\n0, 0, End_of_file\n";
    std::ofstream(dir.path() / "melody.csv") << csv.str();
    ASSERT_TRUE(runTool(
        {"/usr/bin/csvmidi", (dir.path() / "melody.csv").string(), (dir.path() / "melody.mid").string()}));
    ASSERT_TRUE(runTool({"/usr/bin/fluidsynth", "-ni", "-F", (dir.path() / "fluid.wav").string(), "-r",
                         "44100", font.string(), (dir.path() / "melody.mid").string()}));
    expectMelody(analyse(dir.path() / "fluid.wav"), "fluidsynth");

    // The same notes as a Kel song: Kel key 0 is MIDI key 45; 10 ms ticks.
    KelFixture builder = KelFixture::placed(5, 30);
    for (const Note& note : kMelody)
        builder.noteAt(static_cast<std::uint32_t>(note.onset * 1000), 0, note.key - 45, 40);
    const auto bytes = builder.bytes();
    const auto kel = dir.path() / "melody.jiv";
    std::ofstream(kel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(runTool({KEL_KELGRAPH, "wav", kel.string(), (dir.path() / "kel.wav").string()}));
    expectMelody(analyse(dir.path() / "kel.wav"), "synth filter");
#endif
}

}  // namespace
}  // namespace keltest
