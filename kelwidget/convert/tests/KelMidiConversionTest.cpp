// MIDI and XMF content as the converter turns it into Kel events: the readers' texts, the master
// SysEx messages, controllers and programs, and the songs and banks of XMF files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "ConverterFixtures.h"
#include "XmfFixtures.h"
#include "kelconvert/KelContentConverter.h"
#include "kelforge/DlsNumbering.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventMasterTune.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace keltest::convert {
namespace {

using kel::model::KelEvent;
using kel::widget::KelContentConverter;

// Builds MIDI and XMF content in memory, converts it with the static functions of
// KelContentConverter, and parses the result back into events and chunks to compare. Small helpers
// reduce a conversion to an error text, a list of channel changes or a list of embedded DLS banks,
// so that cases can be written as tables. The XMF tests share a writer that needs python3 and are
// skipped without it. One test runs real songs through outside programs and compares note counts
// and checker warnings.
ParsedKel convertedMidi(const Bytes& smf) {
    Bytes kel;
    EXPECT_EQ(KelContentConverter::convertMidi(smf, kel), kel::widget::ConvertOk);
    return ParsedKel(kel);
}

// Returns the text of the runtime_error, or "no error" when the conversion goes through, so a
// missing error shows up as a plain text mismatch. An exception of another type is not caught here
// and fails the test.
std::string midiError(const Bytes& smf) {
    Bytes kel;
    try {
        KelContentConverter::convertMidi(smf, kel);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(MidiConversion, MalformedFilesRaiseTheReadersTexts) {
    // A sound header on its own: length 6, format 0, one track, and 0x60 = 96 ticks to a quarter
    // note.
    const Bytes head = bytesOf("MThd\0\0\0\6\0\0\0\1\0\x60");
    struct Case {
        const char* name;
        Bytes smf;
        const char* text;
    };
    // Each file breaks one rule. A header takes 14 bytes, so 13 are too few. The division 0xE728
    // has its top bit set, which marks SMPTE time. The long track announces 0x20 = 32 bytes but
    // only 4 follow. The byte 0x3C is below 0x80 and comes before any status byte that could be
    // carried on.
    const std::vector<Case> cases = {
        {"13 bytes", bytesOf("MThd\0\0\0\6\0\0\0\1\0"), "Invalid MIDI file: file too small"},
        {"header length 7", bytesOf("MThd\0\0\0\7\0\0\0\1\0\x60\0"), "Invalid MIDI file: bad header length"},
        {"SMPTE division", bytesOf("MThd\0\0\0\6\0\1\0\1\xe7\x28"),
         "MIDI file in SMPTE time format--unsupported"},
        {"format 2", bytesOf("MThd\0\0\0\6\0\2\0\1\0\x60"), "Sorry, cannot process multi-song MIDI files"},
        {"track past the file", head + bytesOf("MTrk\0\0\0\x20\0\x90\x3c\x40"),
         "Invalid MIDI file: unexpected end of file"},
        {"data byte first in a track", smfOf({0x00, 0x3C, 0x40}), "Invalid MIDI file: expected status byte"},
        {"0xF1 status", smfOf({0x00, 0xF1, 0x00}), "Invalid MIDI file: undefined system event"},
        {"0xF7 status", smfOf({0x00, 0xF7, 0x00}), "Invalid MIDI file: undefined system event"},
    };
    for (const Case& c : cases) EXPECT_EQ(midiError(c.smf), c.text) << c.name;
}

TEST(MidiConversion, MasterSysExMessagesKeptOrDropped) {
    struct Case {
        const char* name;
        Bytes sysEx;  // after F0, with its length
        int volume;   // -1: no master volume
        int tune;     // 99: no master tune
    };
    // The first byte counts those after it, including the closing F7, so it is 7 in all but the
    // "another length" case. The volume is the high data byte, 0x64 = 100, and is kept only when
    // the low byte is 0 and the device number is 7F, meaning all devices. The tune is the high
    // byte less 64: 0x44 = 68 gives 4. That subtraction yields -64 to 63, so 99 can stand for
    // "none".
    const std::vector<Case> cases = {
        {"master volume", {0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7}, 0x64, 99},
        {"non-zero low byte", {0x07, 0x7F, 0x7F, 0x04, 0x01, 0x10, 0x64, 0xF7}, -1, 99},
        {"one device number", {0x07, 0x7F, 0x10, 0x04, 0x01, 0x00, 0x64, 0xF7}, -1, 99},
        {"another length", {0x08, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0x00, 0xF7}, -1, 99},
        {"master tune", {0x07, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x44, 0xF7}, -1, 4},
        // Converted at major 4: a master balance is dropped.
        {"master balance", {0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7}, -1, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message comes at tick 0, followed by a note 60 that lasts 0x60 = 96 ticks.
        const ParsedKel kel =
            convertedMidi(smfOf(Bytes{0x00, 0xF0} + c.sysEx + Bytes{0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0}));
        const auto volumes = kel.events(0, KelEvent::kTypeMasterVolume);
        const auto tunes = kel.events(0, KelEvent::kTypeMasterTune);
        EXPECT_TRUE(kel.events(0, KelEvent::kTypeMasterBalance).empty());
        if (c.volume < 0) {
            EXPECT_TRUE(volumes.empty());
        } else {
            ASSERT_EQ(volumes.size(), 1u);
            // The static_cast relies on events() having returned only events of the type asked
            // for.
            EXPECT_EQ(static_cast<const kel::model::KelEventMasterVolume*>(volumes[0])->getVolume(),
                      c.volume);
        }
        if (c.tune == 99) {
            EXPECT_TRUE(tunes.empty());
        } else {
            ASSERT_EQ(tunes.size(), 1u);
            EXPECT_EQ(static_cast<const kel::model::KelEventMasterTune*>(tunes[0])->getTune(), c.tune);
        }
    }
}

// The channel changes of MIDI channel 0 as (type, value) in file order.
std::vector<std::pair<int, int>> channelChanges(const ParsedKel& kel) {
    std::vector<std::pair<int, int>> out;
    for (const auto& event : kel.tracks.at(0)) {
        const int type = event->getType();
        // The channel change types are seven consecutive numbers starting at kTypeChannelChange1.
        // Notes, master events and the rest are passed over.
        if (type < KelEvent::kTypeChannelChange1 || type > KelEvent::kTypeChannelChange1 + 6) continue;
        const auto& change = static_cast<const kel::model::KelEventChannelChange&>(*event);
        // A Kel track serves four channels, so track 0 also holds changes for MIDI channels 1 to
        // 3. These are left out.
        if (change.getChannel() == 0) out.emplace_back(change.getChannelChangeType(), change.getValue());
    }
    return out;
}

constexpr int kProgram = 1, kBank = 2, kVolume = 3, kPan = 4, kBendRange = 7;

TEST(MidiConversion, ControllersAndProgramsWithoutABankMap) {
    struct Case {
        const char* name;
        Bytes events;
        std::vector<std::pair<int, int>> changes;
    };
    // Volume and pan are halved: 100 gives 50 and 64 gives 32. Controllers 101 and 100 choose a
    // parameter, and controller 6 then sets it, which counts only for parameter 0. Programs split
    // at 64, so 70 becomes bank 3 with program 70 - 64 = 6. A bank change is written only when the
    // bank differs from the one before. Bank select 120 gives bank 63 and leaves the program out.
    const std::vector<Case> cases = {
        {"volume and pan halved", {0x00, 0xB0, 7, 100, 0x00, 0xB0, 10, 64}, {{kVolume, 50}, {kPan, 32}}},
        {"bend range through RPN 0",
         {0x00, 0xB0, 101, 0, 0x00, 0xB0, 100, 0, 0x00, 0xB0, 6, 12},
         {{kBendRange, 12}}},
        {"data entry for another RPN", {0x00, 0xB0, 101, 0, 0x00, 0xB0, 100, 1, 0x00, 0xB0, 6, 12}, {}},
        {"program below 64: bank 2", {0x00, 0xC0, 10}, {{kBank, 2}, {kProgram, 10}}},
        {"program from 64: bank 3", {0x00, 0xC0, 70}, {{kBank, 3}, {kProgram, 6}}},
        {"same bank twice: one bank change",
         {0x00, 0xC0, 10, 0x00, 0xC0, 11},
         {{kBank, 2}, {kProgram, 10}, {kProgram, 11}}},
        {"bank select 120: bank 63, no program",
         {0x00, 0xB0, 0, 120, 0x00, 0xB0, 32, 0, 0x00, 0xC0, 5},
         {{kBank, 63}}},
        {"other controllers dropped", {0x00, 0xB0, 1, 100, 0x00, 0xB0, 64, 127}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets the same note after its events, so the songs differ only in the
        // controllers and programs under test.
        const ParsedKel kel = convertedMidi(smfOf(c.events + Bytes{0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0}));
        EXPECT_EQ(channelChanges(kel), c.changes);
    }
}

// A one-instrument DLS bank for this bank (MSB << 8 | LSB, with the drum flag) and program.
Bytes dlsBank(std::uint32_t bank, std::uint32_t program) {
    kel::testsupport::DlsBankSpec spec;
    kel::testsupport::DlsInstrumentSpec instrument;
    instrument.bank = bank;
    instrument.program = program;
    // One default region and one wave of four samples fill out the instrument. The tests look at
    // its bank and program numbers and not at how it sounds.
    instrument.regions.push_back({});
    spec.instruments.push_back(instrument);
    kel::testsupport::DlsWaveSpec wave;
    wave.samples = {0, 1000, 0, -1000};
    spec.waves.push_back(wave);
    return kel::testsupport::writeDlsBank(spec);
}

class XmfConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below can use the
        // writer without checking for it again.
        if (!kel::forge::test::XmfWriter::available()) GTEST_SKIP() << "python3 is not installed";
    }
    std::string song(const Bytes& smf, const std::string& name) {
        // Songs are stored as leaves of type 0 and banks, below, as type 2. The name goes into the
        // JSON text unescaped, so it must not contain quotes or backslashes.
        return kel::forge::test::xmfLeaf(writer, 0, smf, "{\"4\":\"" + name + "\"}");
    }
    std::string bank(const Bytes& dls, const std::string& name) {
        return kel::forge::test::xmfLeaf(writer, 2, dls, "{\"4\":\"" + name + "\"}");
    }
    // Puts the nodes into a single folder in the order given, and that order decides which song
    // counts as the first.
    Bytes xmf(const std::vector<std::string>& nodes) {
        return writer.make(kel::forge::test::xmfSpec(kel::forge::test::xmfFolder(nodes)));
    }
    kel::forge::test::XmfWriter writer;
};

std::vector<Bytes> dlsChunks(const ParsedKel& kel) {
    std::vector<Bytes> out;
    for (const auto& chunk : kel.file.chunks)
        if (chunk->getType() == kel::model::KelChunkDLS::kTypeDLS) {
            kel::model::KelBytes data;
            chunk->getData(data);  // the chunk's id and length, then the bank
            // The min keeps the start within the data: a chunk shorter than 8 bytes gives an empty
            // bank instead of an iterator past the end.
            out.emplace_back(data.begin() + std::min<std::size_t>(8, data.size()), data.end());
        }
    return out;
}

TEST_F(XmfConversion, TheFirstSongWithItsBanks) {
    const Bytes bankBytes = dlsBank(0x0100, 5);
    // The converter is expected to renumber a bank before it embeds it, so the expected bytes come
    // from running the same function on a copy. 0x0100 stands for MSB 1 and LSB 0, the bank that
    // the song selects.
    Bytes renumbered = bankBytes;
    kel::forge::DlsNumberingList numbering;
    ASSERT_TRUE(kel::forge::renumberDlsInstruments(renumbered, numbering));

    // Bank 1, program 5 is the bank's instrument: bank 6 and its number, 0.
    const Bytes first =
        smfOf({0x00, 0xB0, 0, 1, 0x00, 0xB0, 32, 0, 0x00, 0xC0, 5, 0x00, 0x90, 61, 64, 0x60, 0x80, 61, 0});
    // The second song plays another note and must not appear in the result. Converting both songs
    // would give two notes where one is expected below.
    const Bytes second = oneNoteSmf(72);
    Bytes kel;
    ASSERT_EQ(KelContentConverter::convertXmf(
                  xmf({song(first, "one.mid"), song(second, "two.mid"), bank(bankBytes, "b.dls")}), kel),
              kel::widget::ConvertOk);
    const ParsedKel withBank(kel);
    ASSERT_EQ(dlsChunks(withBank).size(), 1u);
    EXPECT_EQ(dlsChunks(withBank)[0], renumbered);
    EXPECT_EQ(channelChanges(withBank), (std::vector<std::pair<int, int>>{{kBank, 6}, {kProgram, 0}}));
    const auto notes = withBank.events(0, KelEvent::kTypeNote);
    ASSERT_EQ(notes.size(), 1u);  // the first song's note, not the second's

    // Without a bank: none in the file, and the program maps as in a MIDI file.
    ASSERT_EQ(KelContentConverter::convertXmf(xmf({song(first, "one.mid")}), kel), kel::widget::ConvertOk);
    const ParsedKel withoutBank(kel);
    EXPECT_TRUE(dlsChunks(withoutBank).empty());
    EXPECT_EQ(channelChanges(withoutBank), (std::vector<std::pair<int, int>>{{kBank, 2}, {kProgram, 5}}));
}

TEST_F(XmfConversion, FilesWithoutSongsGive3) {
    Bytes kel;
    // Three ways to have no song: a folder with only a bank, a version that is not known, and
    // plain MIDI bytes, which convertXmf does not accept as a song by themselves.
    EXPECT_EQ(KelContentConverter::convertXmf(xmf({bank(dlsBank(0, 1), "b.dls")}), kel),
              kel::widget::ConvertNoSong);
    EXPECT_EQ(KelContentConverter::convertXmf(bytesOf("XMF_3.00 nothing"), kel), kel::widget::ConvertNoSong);
    EXPECT_EQ(KelContentConverter::convertXmf(oneNoteSmf(), kel), kel::widget::ConvertNoSong);
}

// Real songs of the packaged music sets, with what midicsv reads from them and what kelcheck says
// of the converted files.
TEST(MidiConversion, RealSongsKeepTheirNotesAndPassTheChecker) {
    const std::string midicsv = kel::testsupport::findProgram("midicsv");
    const std::filesystem::path kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    const std::string kelforgeCli = (std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelforge-cli").string();
    // The test needs midicsv from the system and two tools from this build. It is skipped, not
    // failed, when one of them is absent.
    if (midicsv.empty()) GTEST_SKIP() << "midicsv is not installed (scripts/packages.d/kelwidget.list)";
    if (!std::filesystem::exists(kelcheck) || !std::filesystem::exists(kelforgeCli))
        GTEST_SKIP() << "kelcheck or kelforge-cli is not built";
    std::vector<std::filesystem::path> songs;
    for (const char* folder : {"/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music"}) {
        // With an error_code the iterator of a missing folder is simply at its end, so a music set
        // that is not installed adds no songs instead of throwing.
        std::error_code ignored;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            if (entry.path().extension() == ".mid") found.push_back(entry.path());
        // Sorting before the cut makes each run pick the same songs, at most 6 from each folder
        // and 12 in all.
        std::sort(found.begin(), found.end());
        if (found.size() > 6) found.resize(6);
        songs.insert(songs.end(), found.begin(), found.end());
    }
    if (songs.empty()) GTEST_SKIP() << "openttd-openmsx and planetblupi-music-midi are not installed";
    kel::testsupport::ScratchDir dir("kelconvert-songs");
    for (const auto& song : songs) {
        SCOPED_TRACE(song.string());
        // Note-ons with a velocity, per channel, as midicsv lists them.
        const auto listed = kel::testsupport::runTool({midicsv, song.string()});
        ASSERT_EQ(listed.exitCode, 0);
        std::array<std::size_t, 16> midiNotes{};
        std::istringstream lines(listed.output);
        for (std::string line; std::getline(lines, line);) {
            int track = 0, channel = 0, key = 0, velocity = 0;
            long tick = 0;
            // sscanf returns 5 only when the line matches through to the velocity. A line for
            // another event stops at the literal text with 2 values read. "2, 96, Note_on_c, 9,
            // 36, 100" adds one to channel 9. A note-on with velocity 0 is a note-off in MIDI and
            // is not counted.
            if (std::sscanf(line.c_str(), "%d, %ld, Note_on_c, %d, %d, %d", &track, &tick, &channel, &key,
                            &velocity) == 5 &&
                velocity > 0)
                ++midiNotes.at(static_cast<std::size_t>(channel));
        }
        const Bytes smf = readFile(song);
        Bytes kel;
        ASSERT_EQ(KelContentConverter::convertMidi(smf, kel), kel::widget::ConvertOk);
        const ParsedKel parsed(kel);
        // Every note is there; a note longer than a Kel note is held as several.
        std::array<std::size_t, 16> kelNotes{};
        // Tracks 0 to 3 hold four channels each, which covers the 16 MIDI channels: track 2 with
        // channel 1 is MIDI channel 2 * 4 + 1 = 9.
        for (std::size_t track = 0; track < parsed.tracks.size() && track < 4; ++track)
            for (const KelEvent* event : parsed.events(track, KelEvent::kTypeNote))
                ++kelNotes.at(track * 4 +
                              static_cast<std::size_t>(
                                  static_cast<const kel::model::KelEventNote*>(event)->getChannel()));
        for (std::size_t channel = 0; channel < 16; ++channel) {
            // The count may be higher, because a long note is split, but never lower. The second
            // check adds that a channel silent in the MIDI file stays silent.
            EXPECT_GE(kelNotes[channel], midiNotes[channel]) << "channel " << channel;
            EXPECT_EQ(kelNotes[channel] == 0, midiNotes[channel] == 0) << "channel " << channel;
        }

        // The checker finds no fault of ours: no error, and no warning that the model's own
        // build of the song does not get as well.
        const auto converted = dir.path() / "converted.jiv";
        // The reference is the same song built by kelforge-cli at version 0530, the version that
        // the converter writes. The scratch folder is shared by all songs, so both files are
        // replaced in each round.
        const auto built = dir.path() / "built.jiv";
        writeFile(converted, kel);
        ASSERT_EQ(kel::testsupport::runTool(
                      {kelforgeCli, "build", built.string(), "--version", "0530", "midi", song.string()})
                      .exitCode,
                  0);
        // Fails the test on a non-zero exit code or a line with ERROR, and returns the warning
        // lines in order. The line break between the two outputs keeps the last line of one from
        // running into the first line of the other.
        const auto warnings = [&](const std::filesystem::path& file) {
            const auto checked = kel::testsupport::runTool({kelcheck.string(), "-r", file.string()});
            EXPECT_EQ(checked.exitCode, 0);
            std::vector<std::string> out;
            std::istringstream text(checked.output + "\n" + checked.errors);
            for (std::string line; std::getline(text, line);) {
                EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
                if (line.find("WARNING") != std::string::npos) out.push_back(line);
            }
            return out;
        };
        EXPECT_EQ(warnings(converted), warnings(built));
    }
}

// A program found in the banks only under the drum bit: once numbered, the bank's instruments are
// melodic ones of bank 0, so the song addresses the instrument as any other bank instrument (6 or
// 7 and its number), not as bank 61.
TEST_F(XmfConversion, ADrumOnlyInstrumentIsAddressedByItsNumber) {
    const Bytes drums = dlsBank(kel::testsupport::kDlsDrumFlag, 0);
    // Computes the expected bank and, on the way, confirms that the input is what the test needs:
    // one instrument, found under the drum flag. The lambda returns a value, so it has to use
    // EXPECT, since ASSERT works only in functions returning void. The emptiness check comes first
    // to protect the access to entry 0.
    const Bytes renumberedCheck = [&] {
        Bytes copy = drums;
        kel::forge::DlsNumberingList numbering;
        kel::forge::renumberDlsInstruments(copy, numbering);
        EXPECT_EQ(numbering.entries.size(), 1u);
        EXPECT_TRUE(!numbering.entries.empty() && numbering.entries[0].source.drum);
        return copy;
    }();
    // Channel 0 selects bank 0 and program 0: only the drum kit has it.
    const Bytes smf =
        smfOf({0x00, 0xB0, 0, 0, 0x00, 0xB0, 32, 0, 0x00, 0xC0, 0, 0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0});
    Bytes kel;
    ASSERT_EQ(KelContentConverter::convertXmf(xmf({song(smf, "s.mid"), bank(drums, "drums.dls")}), kel),
              kel::widget::ConvertOk);
    const ParsedKel parsed(kel);
    // Bank 6 with program 0 is the instrument's number after renumbering. The 0 here is that
    // number and not the program the song asked for, although the two happen to be equal.
    EXPECT_EQ(channelChanges(parsed), (std::vector<std::pair<int, int>>{{kBank, 6}, {kProgram, 0}}));
    ASSERT_EQ(dlsChunks(parsed).size(), 1u);
    // The embedded bank must be the renumbered one. With the original drum numbering in the file,
    // bank 6 and program 0 would not lead to the instrument.
    EXPECT_EQ(dlsChunks(parsed)[0], renumberedCheck);
}

}  // namespace
}  // namespace keltest::convert
