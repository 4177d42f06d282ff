// Workspaces after a version change still make Kel files that kelcheck accepts and kelgraph
// renders, and the 13K speech made from ADPCM decodes in ffmpeg to the resource's duration; the
// Kel file beside a save is what kelforge-cli exports from the saved workspace and checks and
// renders the same way.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "kelforge/KelDataAudio.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::doc::test::converted_kel_file_test {
namespace {

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// a tool opens it.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes one document down through four format versions, exporting after each change; the speech
// check at the end looks at the wave as the last conversion left it.
TEST(ConvertedKelFile, EveryConversionStillChecksAndRenders) {
#ifndef KEL_KELGRAPH
    // KEL_KELGRAPH gives the renderer's path at build time; without it the body, which names that
    // macro, is not compiled.
    GTEST_SKIP() << "kelgraph is not part of this build";
#else
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    if (!std::filesystem::exists(kelcheck)) GTEST_SKIP() << "kelcheck is not built";
    // An absent ffmpeg doesn't skip the test: only the decoding at the end needs it, and the
    // version checks run regardless.
    const std::string ffmpeg = kel::testsupport::findProgram("ffmpeg");

    DocFixture f;
    KelFileProperties properties = f.doc->layout().getFileProperties();
    properties.version = "0530";
    properties.waveFormat = 1;
    f.doc->layout().setFileProperties(properties);
    f.doc->settings().setAudioRate(32000);
    // 32000 samples at 32000 Hz make one second of a 330 Hz tone.
    std::vector<std::int16_t> samples(32000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 330 * static_cast<double>(i) / 32000));
    const auto wave = kel::testsupport::pcmWave(samples, 32000);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    // The resource data is a whole wave file in memory, the header followed directly by the
    // samples.
    record.data = kel::testsupport::waveHeader(wave, wave.data.size());
    record.data.insert(record.data.end(), wave.data.begin(), wave.data.end());
    std::vector<std::uint32_t> ids;
    f.doc->addResources(record, ids);
    ASSERT_EQ(ids.size(), 1u);
    const std::uint32_t waveId = ids[0];
    const std::uint32_t songId = f.insertSong();
    ASSERT_TRUE(f.place(waveId, 0));
    ASSERT_TRUE(f.place(songId, 0));

    const std::filesystem::path dir = f.config.path();
    // A failed ASSERT in here leaves only the lambda, so the later versions are still tried; the
    // trace tells which one failed.
    const auto check = [&](const std::string& name) {
        SCOPED_TRACE(name);
        std::size_t length = 0;
        // The first call passes no buffer and only learns the length; the second fills a buffer of
        // that size.
        ASSERT_TRUE(f.doc->getKelFile(nullptr, length));
        Bytes bytes(length);
        ASSERT_TRUE(f.doc->getKelFile(bytes.data(), length));
        const auto jiv = dir / (name + ".jiv");
        writeBytes(jiv, bytes);
        const auto checked = kel::testsupport::runTool({kelcheck.string(), "-r", jiv.string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.errors;
        EXPECT_EQ(checked.output.find("ERROR"), std::string::npos) << checked.output;
        const auto rendered =
            kel::testsupport::runTool({KEL_KELGRAPH, "wav", jiv.string(), (dir / (name + ".wav")).string()});
        EXPECT_EQ(rendered.exitCode, 0) << rendered.output << rendered.errors;
    };
    // The order matters: each version starts from what the previous conversion left, not from the
    // document as it was first set up.
    ASSERT_TRUE(f.doc->setFormatVersion(5, 20));
    check("v5.20");
    ASSERT_TRUE(f.doc->setFormatVersion(4, 1));
    check("v4.1");
    ASSERT_TRUE(f.doc->setFormatVersion(3, 0));
    check("v3.0");
    ASSERT_TRUE(f.doc->setFormatVersion(2, 1));
    check("v2.1");

    if (ffmpeg.empty()) return;
    // The entry is looked up after the conversions, so this is the converted data; the cast to a
    // reference throws if it isn't audio.
    const auto& audio = dynamic_cast<const KelDataAudio&>(*f.doc->layout().findPoolEntry(waveId).data);
    ASSERT_EQ(audio.format, KelDataAudio::kFormatSpeech);
    const char publicForm[4] = {0x51, 0x4C, 0x43, 0x4D};
    Bytes file;
    KelDataAudio::makeDwaFile(file, audio.encoded.span(), publicForm);
    writeBytes(dir / "speech-public.bin", file);
    // ffmpeg is told to write bare 16-bit mono samples at 8000 Hz, so there is no header to take
    // off when the size is turned into a duration.
    const auto decoded = kel::testsupport::runTool(
        {ffmpeg, "-nostdin", "-v", "error", "-y", "-i", (dir / "speech-public.bin").string(), "-f", "s16le",
         "-ac", "1", "-ar", "8000", (dir / "speech.raw").string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    // Two bytes a sample and 8 samples a millisecond: 16000 bytes are 8000 samples, or 1000 ms.
    const double ms = static_cast<double>(std::filesystem::file_size(dir / "speech.raw")) / 2 / 8;
    EXPECT_NEAR(ms, static_cast<double>(f.doc->layout().findPoolEntry(waveId).length), 20.0);
#endif
}

TEST(ConvertedKelFile, TheKelFileBesideASaveIsTheExportAndChecksAndRenders) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not part of this build";
#else
    const auto bin = std::filesystem::path(KEL_BINARY_DIR) / "bin";
    if (!std::filesystem::exists(bin / "kelcheck")) GTEST_SKIP() << "kelcheck is not built";
    if (!std::filesystem::exists(bin / "kelforge-cli")) GTEST_SKIP() << "kelforge-cli is not built";

    // A song, a text and a wave on two channels, all placed.
    DocFixture f;
    const std::uint32_t songId = f.insertSong();
    const std::uint32_t textId = f.insertText("hello");
    std::vector<std::int16_t> samples(8000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
    const auto wave = kel::testsupport::pcmWave(samples, 8000);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data = kel::testsupport::waveHeader(wave, wave.data.size());
    record.data.insert(record.data.end(), wave.data.begin(), wave.data.end());
    std::vector<std::uint32_t> waves;
    f.doc->addResources(record, waves);
    // Adding the same record again gives a second resource with its own id, one for each channel.
    f.doc->addResources(record, waves);
    ASSERT_EQ(waves.size(), 2u);
    ASSERT_TRUE(f.place(songId, 0));
    ASSERT_TRUE(f.place(textId, 500));
    // Both waves start at 10 and overlap, so each is given a channel of its own; the length of the
    // first serves both, as they hold the same data.
    for (const std::int32_t channel : {0, 1}) {
        KelPlacementRecord where = f.at(waves[static_cast<std::size_t>(channel)], 10,
                                        f.doc->layout().findPoolEntry(waves[0]).length);
        where.flags |= KelPlacementRecord::kChannelSet;
        where.channel = channel;
        ASSERT_TRUE(f.doc->placeResources({where}, 0));
    }

    const std::filesystem::path dir = f.config.path();
    ASSERT_TRUE(f.doc->doSave((dir / "song.kfp").string()));
    const auto jiv = dir / "song.jiv";
    ASSERT_TRUE(std::filesystem::exists(jiv));
    const auto exported =
        kel::testsupport::runTool({(bin / "kelforge-cli").string(), "export", (dir / "song.kfp").string(),
                                   (dir / "export.jiv").string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.output << exported.errors;
    const auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The comparison covers every byte, so the checks below on the saved file hold for the export
    // too.
    EXPECT_EQ(bytesOf(jiv), bytesOf(dir / "export.jiv"));
    const auto checked = kel::testsupport::runTool({(bin / "kelcheck").string(), "-r", jiv.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.errors;
    // Stricter than the version test, which looks for errors only.
    for (const char* complaint : {"ERROR", "WARNING"})
        EXPECT_EQ(checked.output.find(complaint), std::string::npos) << checked.output;
    const auto rendered =
        kel::testsupport::runTool({KEL_KELGRAPH, "wav", jiv.string(), (dir / "song.wav").string()});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.output << rendered.errors;
    // A WAV header without extra chunks is 44 bytes, so a larger file holds samples as well.
    EXPECT_GT(std::filesystem::file_size(dir / "song.wav"), 44u);
#endif
}

}  // namespace
}  // namespace kel::forge::doc::test::converted_kel_file_test
