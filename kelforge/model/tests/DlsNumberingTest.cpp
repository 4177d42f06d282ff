/*
 * Checks that the instruments of DLS banks are renumbered to successive programs of bank 0, within
 * one list of 127 entries. Images are built in memory, changed in place by renumberDlsInstruments,
 * and their headers read back from the raw bytes. A list carries on from one image to the next, so
 * the order of calls decides the numbers. The last test plays a renumbered bank through FluidSynth
 * to show that a synthesizer finds the instrument under its new number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "kelforge/DlsNumbering.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::test {
namespace {

using kel::testsupport::DlsBankSpec;
using kel::testsupport::DlsInstrumentSpec;

DlsBankSpec bankOfInstruments(int count, std::uint32_t bank, std::uint32_t firstProgram) {
    DlsBankSpec spec = kel::testsupport::bankOf(kel::testsupport::sineWave(2000, 20));
    DlsInstrumentSpec instrument = spec.instruments.front();
    spec.instruments.clear();
    for (int i = 0; i < count; ++i) {
        instrument.bank = bank;
        instrument.program = (firstProgram + static_cast<std::uint32_t>(i)) % 128;
        spec.instruments.push_back(instrument);
    }
    return spec;
}

std::uint32_t le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// (bank, program) of every "insh" in the image, in order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> headers(const std::vector<std::uint8_t>& image) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // The bank field is 12 bytes in, after the identifier, the size and the region count, and the
    // program follows it. Searching on from at + 4 gets past the identifier just found, which
    // would otherwise match again without end.
    for (std::size_t at = kel::testsupport::findChunk(image, "insh"); at != std::string::npos;
         at = kel::testsupport::findChunk(image, "insh", at + 4))
        out.emplace_back(le32At(image, at + 12), le32At(image, at + 16));
    return out;
}

TEST(DlsNumbering, TwoBanksShareOneListOf127) {
    auto first = kel::testsupport::writeDlsBank(bankOfInstruments(100, 0x0201, 10));
    auto second = kel::testsupport::writeDlsBank(bankOfInstruments(30, 0x0300, 0));
    const auto secondBefore = headers(second);
    DlsNumberingList list;
    EXPECT_TRUE(renumberDlsInstruments(first, list));
    // The first bank takes numbers 0 to 99, which leaves 27 places. Of the 30 instruments here,
    // the first 27 get 100 to 126 and the last three find the list full, which the false result
    // reports.
    EXPECT_FALSE(renumberDlsInstruments(second, list));
    ASSERT_EQ(list.entries.size(), 127u);
    EXPECT_EQ(list.entries[0].source, (DlsLocale{2, 1, 10, false}));
    EXPECT_EQ(list.entries[126].number, 126);
    const auto h1 = headers(first);
    const auto h2 = headers(second);
    EXPECT_EQ(h1[99], std::make_pair(0u, 99u));
    EXPECT_EQ(h2[26], std::make_pair(0u, 126u));
    for (std::size_t i = 27; i < 30; ++i) EXPECT_EQ(h2[i], secondBefore[i]) << "kept its locale";
}

TEST(DlsNumbering, DrumFlagIsClearedAndOtherImagesAreLeftAlone) {
    auto drums =
        kel::testsupport::writeDlsBank(bankOfInstruments(1, kel::testsupport::kDlsDrumFlag | 0x0100, 0));
    DlsNumberingList list;
    EXPECT_TRUE(renumberDlsInstruments(drums, list));
    EXPECT_TRUE(list.entries[0].source.drum);
    EXPECT_EQ(headers(drums)[0], std::make_pair(0u, 0u));

    auto notDls = kel::testsupport::writeDlsBank(bankOfInstruments(1, 0, 5));
    notDls[8] = 'W';
    const auto before = notDls;
    // The list holds one entry and still has room, so the refusal comes from the form type.
    EXPECT_FALSE(renumberDlsInstruments(notDls, list));
    EXPECT_EQ(notDls, before);

    // Sizes that run past the image stop the walk inside the image.
    auto damaged = kel::testsupport::writeDlsBank(bankOfInstruments(2, 0, 5));
    // The search finds the list type; the LIST identifier is 8 bytes before it, with the size in
    // between.
    const auto lins = kel::testsupport::findChunk(damaged, "lins") - 8;
    kel::testsupport::putLe32(damaged, lins + 4, 0xFFFFFFF0u);
    DlsNumberingList other;
    renumberDlsInstruments(damaged, other);
    EXPECT_LE(other.entries.size(), 2u);
}

// A format 0 standard MIDI file: program change to 0 and one note 60 of a second.
std::vector<std::uint8_t> oneNoteSong() {
    // The note lasts 0x87 0x40 ticks, a variable-length number: 7 * 128 + 64 = 960. The header's
    // division 0x03C0 is also 960, so that is one quarter note.
    const std::vector<std::uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0x90, 60,   100,  0x87,
                                             0x40, 0x80, 60,   0,    0x00, 0xFF, 0x2F, 0x00};
    std::vector<std::uint8_t> file = {
        'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

TEST(DlsNumbering, RenumberedBankStillSoundsInFluidSynth) {
    const std::string fluidsynth = kel::testsupport::findProgram("fluidsynth");
    ASSERT_FALSE(fluidsynth.empty()) << "fluidsynth missing: run scripts/setup";
    // Program 40 in bank 2/1: after numbering, program 0 of bank 0 plays it.
    auto image = kel::testsupport::writeDlsBank(bankOfInstruments(1, 0x0201, 40));
    DlsNumberingList list;
    ASSERT_TRUE(renumberDlsInstruments(image, list));

    const auto folder = std::filesystem::path(KEL_BINARY_DIR) / "kelforgemodel-tests" / "dls";
    std::filesystem::create_directories(folder);
    const auto write = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the tool reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write(folder / "bank.dls", image);
    write(folder / "song.mid", oneNoteSong());
    // A file left by an earlier run could otherwise pass for this run's output.
    std::filesystem::remove(folder / "out.wav");
    const auto result = kel::testsupport::runTool(
        {fluidsynth, "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", "44100", "-F",
         (folder / "out.wav").string(), (folder / "bank.dls").string(), (folder / "song.mid").string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const auto wave = kel::testsupport::readWaveFile(folder / "out.wav");
    ASSERT_TRUE(wave.has_value());
    double energy = 0;
    // Samples are read as 16-bit little-endian pairs; the bound on i + 1 keeps an odd last byte
    // from being read as half a sample.
    for (std::size_t i = 0; i + 1 < wave->data.size(); i += 2) {
        const auto s = static_cast<std::int16_t>(wave->data[i] | wave->data[i + 1] << 8);
        energy += static_cast<double>(s) * s;
    }
    // Digital silence sums to 0, while 10,000 samples of size 10 already come to 1e6.
    EXPECT_GT(energy, 1e6) << "the numbered instrument did not sound at program 0";
}

}  // namespace
}  // namespace kel::forge::test
