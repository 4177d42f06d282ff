// The effect of the dialog on the sound, against outside tools: a song whose channel 1 volume is
// lowered from 50 to 10 plays that channel's solo at least 12 dB quieter when rendered by kelgraph
// and measured by sox, the other channel's solo as before; both Kel files pass kelcheck -r.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "MidiTestSupport.h"
#include "kelforge/KelSmfImporter.h"
#include "testsupport/Tools.h"

namespace kel::forge::midi::test::channel_volume_sound_test {
namespace {

// Channel 1 holds a chord from 0.5 s to 3.5 s, channel 2 another from 4.5 s to 7.5 s (120 bpm,
// 96 ticks a beat), both on an organ.
std::string songCsv() {
    // At 500000 µs a beat and 96 ticks a beat, 96 ticks last 0.5 s, so tick 672 is 7 beats or 3.5
    // s and tick 864 is 9 beats or 4.5 s. The second of silence between the chords lets each be
    // measured alone.
    std::ostringstream csv;
    // csvmidi counts channels from 0, so 0 and 1 here are the song's channels 1 and 2.
    csv << "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
        << "1, 0, Program_c, 0, 19\n1, 0, Program_c, 1, 19\n";
    for (int key : {60, 64, 67}) csv << "1, 96, Note_on_c, 0, " << key << ", 110\n";
    for (int key : {60, 64, 67}) csv << "1, 672, Note_off_c, 0, " << key << ", 0\n";
    for (int key : {62, 65, 69}) csv << "1, 864, Note_on_c, 1, " << key << ", 110\n";
    for (int key : {62, 65, 69}) csv << "1, 1440, Note_off_c, 1, " << key << ", 0\n";
    csv << "1, 1536, End_track\n0, 0, End_of_file\n";
    return csv.str();
}

// RMS amplitude of [from, from + length) seconds of a wave file, as sox measures it.
double rms(const std::string& sox, const std::filesystem::path& wav, double from, double length) {
    const auto stat = kel::testsupport::runTool(
        {sox, "-V1", wav.string(), "-n", "trim", std::to_string(from), std::to_string(length), "stat"});
    // sox prints the figures of stat on its error stream, so that text is searched first; the
    // normal output is joined on as well.
    std::istringstream lines(stat.errors + stat.output);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a prefix test. The colon belongs to the prefix and is where the
        // number starts; stod skips the blanks after it.
        if (line.rfind("RMS     amplitude:", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
    }
    // The function returns a value, so a fatal ASSERT cannot be used here. The failure is recorded
    // and the 0 returned then stops the caller at its greater-than-zero checks on the solo
    // channel.
    ADD_FAILURE() << "no RMS from sox: " << stat.errors;
    return 0;
}

TEST(ChannelVolumeSound, LoweredChannelIsQuieterThroughKelgraph) {
#ifndef KEL_KELGRAPH
    // Without the KEL_KELGRAPH path the whole body is compiled out and the test only reports
    // itself as skipped.
    GTEST_SKIP() << "kelgraph is not part of this build";
#else
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    const std::string sox = kel::testsupport::findProgram("sox");
    if (csvmidi.empty() || sox.empty()) GTEST_SKIP() << "csvmidi and sox are needed";
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    DocFixture f;
    f.setVersion("0530");
    f.doc->setPolyphonyMode(0);
    const std::filesystem::path dir = f.config.path();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before csvmidi reads it.
    std::ofstream(dir / "song.csv") << songCsv();
    ASSERT_EQ(kel::testsupport::runTool({csvmidi, (dir / "song.csv").string(), (dir / "song.mid").string()})
                  .exitCode,
              0);
    std::ifstream in(dir / "song.mid", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> smf((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    KelDataVorsyn song;
    // Version 5.30 is given three times, to the document, to the song and to the importer, and the
    // three must agree.
    song.majorVersion = 5;
    song.minorVersion = 30;
    KelSmfImporter importer;
    std::int32_t beats = 4;
    std::string warnings;
    ASSERT_GT(importer.convert(smf, beats, song.tracks, 5, 30, warnings), 0);

    // Captures by reference, so each call writes the song as it stands at that moment: first as
    // imported, later with the edit taken over.
    const auto render = [&](const std::string& name) {
        const auto jiv = dir / (name + ".jiv");
        const auto wav = dir / (name + ".wav");
        const Bytes bytes = song.songBytes();
        std::ofstream(jiv, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The check runs only where kelcheck was built; rendering goes on without it.
        if (std::filesystem::exists(kelcheck)) {
            const auto check = kel::testsupport::runTool({kelcheck.string(), "-r", jiv.string()});
            EXPECT_EQ(check.exitCode, 0) << name << "\n" << check.output << check.errors;
            // The output is searched as well as the exit code, so a report that still ends with 0
            // fails the test too.
            EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        }
        const auto rendered = kel::testsupport::runTool({KEL_KELGRAPH, "wav", jiv.string(), wav.string()});
        EXPECT_EQ(rendered.exitCode, 0) << rendered.output << rendered.errors;
        return wav;
    };
    const auto before = render("before");

    FakeMeter::Script meter;
    // The edit works on a copy of the song. The fake meter takes the place of voice measurement,
    // so no synthesizer engine is needed for this step.
    KelEditMidi edit(song, *f.doc, std::make_unique<FakeMeter>(meter));
    edit.initialise();
    ASSERT_EQ(edit.channels().cells(0).volume, "50");
    // volumeEdited takes no row, so the channel has to be selected first.
    edit.channels().select(0);
    ASSERT_TRUE(edit.channels().volumeEdited(10));
    // Only OK brings the edit back into the song; without it the second rendering would equal the
    // first.
    ASSERT_TRUE(edit.ok());
    const auto after = render("after");

    // Each window lies well inside its chord, 1 to 3 s within 0.5 to 3.5 s and 5 to 7 s within 4.5
    // to 7.5 s, so attack and release stay out of the figure.
    const double soloBefore = rms(sox, before, 1.0, 2.0);
    const double soloAfter = rms(sox, after, 1.0, 2.0);
    const double otherBefore = rms(sox, before, 5.0, 2.0);
    const double otherAfter = rms(sox, after, 5.0, 2.0);
    // Both values go into a quotient and a logarithm, so silence has to stop the test before the
    // drop is worked out.
    ASSERT_GT(soloBefore, 0.0);
    ASSERT_GT(soloAfter, 0.0);
    // Amplitude ratios become decibels with 20 log10: a drop of 12 dB means the amplitude fell to
    // about a quarter.
    const double drop = 20.0 * std::log10(soloBefore / soloAfter);
    RecordProperty("channel_1_drop_db", std::to_string(drop));
    EXPECT_GE(drop, 12.0);
    // The tolerance of 1 dB either way allows an amplitude change of about 12 percent on the
    // untouched channel.
    EXPECT_NEAR(20.0 * std::log10(otherBefore / otherAfter), 0.0, 1.0);
#endif
}

}  // namespace
}  // namespace kel::forge::midi::test::channel_volume_sound_test
