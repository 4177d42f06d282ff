// The synthesizer decoder over the real engine libraries: a sparse melody written with csvmidi and
// imported as a MIDI resource sounds each note where midicsv puts it (aubioonset finds it within
// one engine frame plus 30 ms), and 500-ms windows joined equal one window over the whole song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kelforge/KelSmfImporter.h"
#include "kelforgedecoders/KelVorsynDecoder.h"
#include "kelmodel/KelFile.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace vorsyn_engine_test {

using namespace kel::forge;

namespace {

// One tick lasts 500000 / 480 us, about 1.04 ms, so 960 ticks (2 * kDivision) make one second.
constexpr int kDivision = 480;
constexpr int kTempo = 500000;  // us a beat

// Eight notes a second apart from 0.5 s, each a quarter of a second long.
std::string melodyCsv() {
    std::ostringstream csv;
    // Track 1 holds just the tempo and track 2 the notes, all on channel 0.
    csv << "0, 0, Header, 1, 2, " << kDivision << "\n"
        << "1, 0, Start_track\n1, 0, Tempo, " << kTempo << "\n1, 0, End_track\n"
        << "2, 0, Start_track\n2, 0, Program_c, 0, 0\n";
    const int keys[] = {60, 64, 67, 72, 65, 69, 62, 71};
    // The first note-on is at tick 480, which is 0.5 s. Each pass adds 960 ticks, so the eighth
    // starts at 7200 (7.5 s) and the track ends at 8160 (8.5 s).
    int tick = kDivision;
    for (int key : keys) {
        csv << "2, " << tick << ", Note_on_c, 0, " << key << ", 110\n"
            << "2, " << tick + kDivision / 2 << ", Note_off_c, 0, " << key << ", 0\n";
        tick += 2 * kDivision;
    }
    csv << "2, " << tick << ", End_track\n0, 0, End_of_file\n";
    return csv.str();
}

// The note-on times (s) that midicsv reads from the file.
std::vector<double> noteTimes(const std::string& midicsv, const std::string& smf) {
    // Ticks are gathered first and converted after the last line, once division and tempo are
    // known. The arithmetic takes a single tempo for the whole song; with several, the last one
    // read would apply to every note.
    const auto result = kel::testsupport::runTool({midicsv, smf});
    std::vector<double> times;
    double division = 0, tempo = 0;
    std::vector<long> ticks;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // With the commas turned into spaces, stream extraction splits each record into track,
        // tick, kind and the fields of that kind.
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        long track = 0, tick = 0;
        std::string kind;
        in >> track >> tick >> kind;
        if (kind == "Header") {
            long format = 0, tracks = 0;
            in >> format >> tracks >> division;
        } else if (kind == "Tempo") {
            in >> tempo;
        } else if (kind == "Note_on_c") {
            long channel = 0, key = 0, velocity = 0;
            in >> channel >> key >> velocity;
            // A note-on with velocity 0 is a note-off in MIDI, so it adds no onset.
            if (velocity > 0) ticks.push_back(tick);
        }
    }
    // Tick 7200 gives 7200 * 500000 / 480 / 1e6 = 7.5 s.
    for (long tick : ticks) times.push_back(tick * tempo / division / 1e6);
    return times;
}

// Appends the chunks in order, so the result depends on the samples alone and not on how they were
// cut into windows.
std::vector<std::int16_t> joined(const KelSynthRenderInfo& out) {
    std::vector<std::int16_t> all;
    for (const auto& chunk : out.chunks) all.insert(all.end(), chunk->samples.begin(), chunk->samples.end());
    return all;
}

TEST(VorsynEngines, AMelodySoundsWhereItsNotesAre) {
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    const std::string midicsv = kel::testsupport::findProgram("midicsv");
    const std::string aubioonset = kel::testsupport::findProgram("aubioonset");
    if (csvmidi.empty() || midicsv.empty() || aubioonset.empty())
        GTEST_SKIP() << "csvmidi, midicsv and aubioonset are needed";
    kel::testsupport::ScratchDir folder("vorsyn-engines");
    const std::string csv = (folder.path() / "melody.csv").string();
    const std::string smf = (folder.path() / "melody.mid").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // csvmidi opens it.
    std::ofstream(csv) << melodyCsv();
    ASSERT_EQ(kel::testsupport::runTool({csvmidi, csv, smf}).exitCode, 0);
    const std::vector<double> expected = noteTimes(midicsv, smf);
    // The onset loop further down checks just what is in this list, so a short or empty list has
    // to stop the test here.
    ASSERT_EQ(expected.size(), 8u);

    std::ifstream in(smf, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    KelSmfImporter importer;
    std::int32_t beatsPerMeasure = 4;
    std::string warnings;
    kel::model::KelFile model;
    kel::model::KelFile::clearTracks(model.tracks);
    const std::int32_t songMs = importer.convert(bytes, beatsPerMeasure, model.tracks, 5, 10, warnings);
    // The last note starts at 7.5 s, so a shorter song would have lost it.
    ASSERT_GE(songMs, 7500);

    for (const char* name : {"orgel11.dll", "orgel22.dll", "orgel30.dll", "orgel40.dll", "orgel41.dll"}) {
        SCOPED_TRACE(name);
        KelDecoderFormat format;
        // The engine library is chosen by name through the third text of the format. The sampling
        // rate is read from the same format, and only after configure has run.
        format.texts[2] = name;
        KelVorsynDecoder windowed;
        windowed.configure(model, format);
        ASSERT_NE(windowed.engine(), nullptr);
        EXPECT_EQ(format.channels, 2);
        const int rate = format.samplingRate;
        const double frameSeconds = static_cast<double>(windowed.engine()->getSamplesPerFrame()) / rate;
        // One more second after the song leaves room for the last note to die away. The last
        // window may reach past this point, as the loop tests just the window's start.
        const double endMs = songMs + 1000.0;
        KelSynthRenderInfo out;
        for (double start = 0.0; start < endMs; start += 500.0)
            windowed.decode({out, model, format, 100, 0.0, start, start + 500.0});
        const std::vector<std::int16_t> pieces = joined(out);

        // A fresh decoder carries over no playing position or sounding notes from the windowed
        // run, so the two results are independent.
        KelVorsynDecoder whole;
        KelDecoderFormat wholeFormat = format;
        whole.configure(model, wholeFormat);
        KelSynthRenderInfo wholeOut;
        // The end is taken from the number of chunks and not from endMs, because the last window
        // can overshoot it. This counts on one chunk per 500-ms window: 19 chunks give 9500 ms.
        whole.decode({wholeOut, model, wholeFormat, 100, 0.0, 0.0, out.chunks.size() * 500.0});
        EXPECT_TRUE(joined(wholeOut) == pieces) << "the windows differ from one window over the song";

        std::vector<std::int16_t> left;
        // The samples of the two channels alternate, so the even indexes form one channel, which
        // is written as a mono wave.
        for (std::size_t i = 0; i < pieces.size(); i += 2) left.push_back(pieces[i]);
        const auto wave = folder.path() / (std::string(name) + ".wav");
        ASSERT_TRUE(kel::testsupport::writeWaveFile(
            wave, kel::testsupport::pcmWave(left, static_cast<std::uint32_t>(rate))));
        const auto onsets = kel::testsupport::runTool({aubioonset, "-i", wave.string()});
        ASSERT_EQ(onsets.exitCode, 0) << onsets.errors;
        std::vector<double> found;
        std::istringstream list(onsets.output);
        for (double t = 0; list >> t;) found.push_back(t);
        // Notes, not noise: no more than a few onsets beyond the notes.
        EXPECT_LE(found.size(), 2 * expected.size()) << onsets.output;
        for (double t : expected) {
            // One onset within reach is enough for a note, early or late. A frame of 10 ms, for
            // instance, would allow 40 ms to either side.
            const bool heard = std::any_of(found.begin(), found.end(), [&](double o) {
                return std::fabs(o - t) <= frameSeconds + 0.030;
            });
            EXPECT_TRUE(heard) << "no onset near " << t << " s; onsets:\n" << onsets.output;
        }
    }
}

}  // namespace

}  // namespace vorsyn_engine_test
