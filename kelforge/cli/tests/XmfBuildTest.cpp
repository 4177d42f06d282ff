// kelforge-cli build with an XMF file end to end: a real song with a bank becomes a MIDI resource
// whose Kel file passes the checker, holds the song's notes and the renumbered bank, and the bank
// still sounds in fluidsynth.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "XmfFixtures.h"
#include "kelforge/DlsNumbering.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelFile.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

const std::filesystem::path kBankSong = "/usr/share/games/openttd/baseset/openmsx/5432gone_redfarn.mid";

// (track, channel, tick, key) of every note on piece midicsv reads, keys of the Kel range only,
// in the Kel form: tracks of four channels, keys relative to the octave shift.
using Note = std::tuple<int, int, std::uint64_t, int>;

std::vector<Note> midicsvNotes(const std::filesystem::path& path) {
    std::vector<Note> notes;
    const std::string command = "midicsv '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return notes;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) {
        std::string line(buffer.data());
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        int track = 0;
        std::uint64_t time = 0;
        std::string kind;
        int channel = 0, key = 0, velocity = 0;
        in >> track >> time >> kind >> channel >> key >> velocity;
        if (kind != "Note_on_c" || velocity == 0 || key < 21 || key > 119) continue;
        const int shift = key <= 32 ? -2 : key <= 44 ? -1 : key <= 107 ? 0 : 1;
        notes.emplace_back(channel / 4, channel % 4, time, key - 45 - 12 * shift);
    }
    pclose(pipe);
    std::ranges::sort(notes);
    return notes;
}

// The note pieces that start a note: a held note goes on in pieces 252 ticks apart, which are left out
// by keeping the first piece at each tick per channel and key only when no piece of it ended there.
std::vector<Note> startsOf(const kel::model::KelTrackList& tracks, const std::vector<Note>& expected) {
    std::vector<Note> notes;
    for (std::size_t track = 0; track < tracks.size(); ++track) {
        std::uint64_t tick = 0;
        for (const auto& event : tracks[track]) {
            tick += static_cast<std::uint64_t>(event->getDeltaTime());
            if (const auto* note = dynamic_cast<const kel::model::KelEventNote*>(event.get()))
                notes.emplace_back(static_cast<int>(track), note->getChannel(), tick, note->getKey());
        }
    }
    std::ranges::sort(notes);
    // Every expected note start must be among the pieces.
    std::vector<Note> found;
    std::ranges::set_intersection(expected, notes, std::back_inserter(found));
    return found;
}

// (track, channel, time in ms from start, key, gate) of every note piece, sorted.
std::vector<std::tuple<int, int, std::uint32_t, int, int>> notesAt(const kel::model::KelTrackList& tracks,
                                                                   std::uint32_t start) {
    std::vector<std::tuple<int, int, std::uint32_t, int, int>> notes;
    for (std::size_t track = 0; track < tracks.size(); ++track)
        for (const auto& event : tracks[track])
            if (const auto* note = dynamic_cast<const kel::model::KelEventNote*>(event.get()))
                notes.emplace_back(static_cast<int>(track), note->getChannel(), event->getTime() - start,
                                   note->getKey(), note->getGate());
    std::ranges::sort(notes);
    return notes;
}

TEST(XmfBuild, RealSongWithABankPassesTheCheckerKeepsItsNotesAndTheBankSounds) {
    if (!std::filesystem::exists(kBankSong)) GTEST_SKIP() << "openttd-openmsx is not installed";
    if (!forge::test::XmfWriter::available()) GTEST_SKIP() << "python3 is not installed";
    const std::string midicsv = kel::testsupport::findProgram("midicsv");
    const std::string fluidsynth = kel::testsupport::findProgram("fluidsynth");
    ASSERT_FALSE(midicsv.empty()) << "midicsv missing: run scripts/setup";
    ASSERT_FALSE(fluidsynth.empty()) << "fluidsynth missing: run scripts/setup";
    kel::testsupport::ScratchDir dir("xmfbuild");

    const Bytes song = readFile(kBankSong);
    // Program 40 in bank 2/1: numbered, program 0 of bank 0 plays it.
    auto spec = kel::testsupport::bankOf(kel::testsupport::sineWave(2000, 20), 40);
    spec.instruments[0].bank = 0x0201;
    const Bytes bank = kel::testsupport::writeDlsBank(spec);
    forge::test::XmfWriter w;
    const Bytes xmf = w.make(forge::test::xmfSpec(
        forge::test::xmfFolder({forge::test::xmfLeaf(w, 1, song, R"({"4": "gone.mid"})"),
                                forge::test::xmfLeaf(w, 2, bank, R"({"4": "sine.dls"})")})));
    ASSERT_FALSE(xmf.empty());
    const auto xmfPath = dir.path() / "song.xmf";
    writeFile(xmfPath, xmf);

    const auto jiv = dir.path() / "out.jiv";
    const auto kfp = dir.path() / "out.kfp";
    const CliRun r = run({"build", jiv.string(), "--version", "0530", "--workspace", kfp.string(), "midi",
                          xmfPath.string(), "at", "500"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("placed 1 MIDI channel 0 start 500 end "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"song.xmf\""), std::string::npos) << r.out;

    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    if (std::filesystem::exists(kelcheck)) {
        const auto check = kel::testsupport::runTool({kelcheck.string(), "-r", jiv.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
        EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    }

    // The resource's notes start at the ticks midicsv reads from the song.
    KelWorkspace workspace;
    KelMakerRegistry registry;
    KelWorkspaceFile::read(readFile(kfp), workspace, registry);
    ASSERT_EQ(workspace.pool.size(), 1u);
    const auto* data = dynamic_cast<const KelDataVorsyn*>(workspace.pool.begin()->second->data.get());
    ASSERT_NE(data, nullptr);
    const std::vector<Note> expected = midicsvNotes(kBankSong);
    ASSERT_FALSE(expected.empty());
    // The song as the importer reads it, the bank's instrument numbered: its notes start at the
    // ticks midicsv reads from the song.
    KelSmfImporter importer;
    kel::model::KelTrackList direct;
    std::int32_t beats = -1;
    std::string warnings;
    importer.convert(song, beats, direct, 5, 30, warnings, {{(2u << 16) | (1u << 8) | 40u, 0}});
    EXPECT_EQ(startsOf(direct, expected), expected);
    // The resource holds those notes at the same times, and the file at the resource's place.
    const auto timed = notesAt(direct, 0);
    EXPECT_EQ(notesAt(data->tracks, 0), timed);
    // The file's notes are the resource's, its DLS chunk the numbered bank.
    kel::model::KelFile file;
    file.parse(readFile(jiv));
    kel::model::KelFile::computeEventTimes(file.tracks);
    EXPECT_EQ(notesAt(file.tracks, 500), timed);
    Bytes expectedBank = bank;
    DlsNumberingList list;
    ASSERT_TRUE(renumberDlsInstruments(expectedBank, list));
    std::vector<Bytes> banks;
    for (const auto& chunk : file.chunks)
        if (chunk->getType() == kel::model::KelChunk::kTypeDLS) {
            banks.emplace_back();
            static_cast<const kel::model::KelChunkDLS&>(*chunk).getBankData(banks.back());
        }
    ASSERT_EQ(banks, std::vector<Bytes>{expectedBank});

    // The numbered bank plays a note at program 0 of bank 0.
    const auto csv = dir.path() / "note.csv";
    const auto note = dir.path() / "note.mid";
    std::ofstream(csv) << "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Program_c, 0, 0\n"
                          "1, 0, Note_on_c, 0, 60, 100\n1, 96, Note_off_c, 0, 60, 0\n1, 96, End_track\n"
                          "0, 0, End_of_file\n";
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    ASSERT_EQ(kel::testsupport::runTool({csvmidi, csv.string(), note.string()}).exitCode, 0);
    writeFile(dir.path() / "bank.dls", banks[0]);
    const auto result = kel::testsupport::runTool({fluidsynth, "-n", "-i", "-q", "-R", "0", "-C", "0", "-r",
                                                   "44100", "-F", (dir.path() / "out.wav").string(),
                                                   (dir.path() / "bank.dls").string(), note.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const auto wave = kel::testsupport::readWaveFile(dir.path() / "out.wav");
    ASSERT_TRUE(wave.has_value());
    double energy = 0;
    for (std::size_t i = 0; i + 1 < wave->data.size(); i += 2) {
        const auto s = static_cast<std::int16_t>(wave->data[i] | wave->data[i + 1] << 8);
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GT(energy, 1e6) << "the numbered instrument did not sound at program 0";
}

TEST(XmfBuild, SongsOfOneXmfArePlacedOneAfterAnother) {
    if (!forge::test::XmfWriter::available()) GTEST_SKIP() << "python3 is not installed";
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    if (csvmidi.empty()) GTEST_SKIP() << "csvmidi is not installed";
    kel::testsupport::ScratchDir dir("xmfbuild");
    const auto csv = dir.path() / "two.csv";
    const auto mid = dir.path() / "two.mid";
    std::ofstream(csv)
        << "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
           "1, 96, Note_off_c, 0, 60, 0\n1, 192, Note_on_c, 0, 62, 100\n1, 288, Note_off_c, 0, 62, 0\n"
           "1, 288, End_track\n0, 0, End_of_file\n";
    ASSERT_EQ(kel::testsupport::runTool({csvmidi, csv.string(), mid.string()}).exitCode, 0);
    const Bytes song = readFile(mid);
    forge::test::XmfWriter w;
    const auto xmfPath = dir.path() / "two.xmf";
    writeFile(xmfPath, w.make(forge::test::xmfSpec(forge::test::xmfFolder(
                           {forge::test::xmfLeaf(w, 0, song), forge::test::xmfLeaf(w, 0, song)}))));
    const auto jiv = dir.path() / "out.jiv";
    CliRun r = run({"build", jiv.string(), "--version", "0530", "midi", xmfPath.string(), "at", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each song lasts until its last event has played (1346 ms); the second, asked for at the first
    // one's end, goes to the song's next tick.
    EXPECT_NE(r.out.find("placed 1 MIDI channel 0 start 100 end 1446"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("placed 2 MIDI channel 0 start 1450 end 2796"), std::string::npos) << r.out;
    // Before 5.30 an XMF file is no content.
    r = run({"build", jiv.string(), "--version", "0520", "midi", xmfPath.string()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("10171"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kel::forge::cli
