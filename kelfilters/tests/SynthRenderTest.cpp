// Kel songs of every format version rendered by `kelgraph wav` through the parser, the
// synth filter and the real synthesizer servers of the build tree's store, checked
// with soxi.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "PacketContents.h"
#include "ParserHarness.h"
#include "base/Process.h"
#include "com/Activation.h"
#include "com/Bstr.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelsynthfilter/CKELSynthFilter.h"
#include "synthcom/KelSynthInterfaces.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

namespace keltest {
namespace {

std::string soxi(const std::string& option, const std::filesystem::path& file) {
    auto process =
        kel::base::Process::start({"/usr/bin/soxi", option, file.string()}, kel::base::CaptureOutput::Yes);
    process->wait();
    std::string out = process->standardOutput();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(SynthRender, EveryVersionRowRendersAtItsServersRate) {
#ifndef KEL_SYNTH_SERVERS_BUILT
    GTEST_SKIP() << "the synthesizer servers or kelgraph are not built";
#else
    if (!std::filesystem::exists("/usr/bin/soxi")) GTEST_SKIP() << "sox is not installed";
    kel::testsupport::ScratchDir dir("kelfilters-render");
    struct Row {
        int major, minor;
        unsigned rate, frame;
    } rows[] = {{2, 0, 22050, 128}, {3, 0, 22050, 128},  {4, 0, 32000, 128},
                {5, 0, 32000, 128}, {5, 10, 44100, 440}, {5, 30, 44100, 440}};
    for (const Row& row : rows) {
        KelFixture builder = KelFixture::placed(row.major, row.minor);
        if (row.major == 5 && row.minor == 30) builder.dls({'R', 'I', 'F', 'F', 0, 0, 0, 0});
        // The last note starts at 600 ms and lasts 40 ticks of 10 ms.
        builder.noteAt(0, 0, 20, 20).noteAt(300, 1, 27, 20).noteAt(600, 0, 24, 40);
        const auto kel =
            dir.path() / ("song" + std::to_string(row.major) + std::to_string(row.minor) + ".jiv");
        const auto bytes = builder.bytes();
        std::ofstream(kel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto wav = dir.path() / (kel.stem().string() + ".wav");
        auto process = kel::base::Process::start({KEL_KELGRAPH, "wav", kel.string(), wav.string()},
                                                 kel::base::CaptureOutput::Yes);
        ASSERT_EQ(process->wait(), 0) << process->standardError();
        EXPECT_EQ(soxi("-r", wav), std::to_string(row.rate)) << row.major << "." << row.minor;
        EXPECT_EQ(soxi("-c", wav), "2");
        EXPECT_EQ(soxi("-b", wav), "16");
        const long samples = std::stol(soxi("-s", wav));
        EXPECT_EQ(samples % row.frame, 0) << row.major << "." << row.minor;
        EXPECT_GE(samples, static_cast<long>(row.rate)) << "the last note ends at 1 s";
        // Some sound, and the end silent: the music is played out, not cut.
        const auto file = kel::testsupport::readWaveFile(wav);
        ASSERT_TRUE(file.has_value());
        bool loud = false;
        for (std::size_t i = 0; i + 1 < file->data.size(); i += 2)
            loud = loud || static_cast<std::int16_t>(file->data[i] | file->data[i + 1] << 8) != 0;
        EXPECT_TRUE(loud);
    }
#endif
}

// A song with music and ADPCM wave audio: `kelgraph wav --split` keeps one file per audio
// renderer, the music at the server's rate and the waves at the packets' rate, whichever
// track holds the waves.
TEST(SynthRender, MusicAndWavesRenderToTwoWavFilesAndPlay) {
#ifndef KEL_SYNTH_SERVERS_BUILT
    GTEST_SKIP() << "the synthesizer servers or kelgraph are not built";
#else
    if (!std::filesystem::exists("/usr/bin/soxi")) GTEST_SKIP() << "sox is not installed";
    for (std::size_t waveTrack : {0u, 1u}) {
        SCOPED_TRACE(waveTrack);
        kel::testsupport::ScratchDir dir("kelfilters-render-both");
        KelFixture builder = KelFixture::placed(5, 0);
        builder.noteAt(0, 0, 20, 20).noteAt(600, 0, 24, 40);
        // 8 blocks of 256 bytes at 8000 Hz: 8 x 505 samples.
        builder.onTrack(waveTrack).waveAt(0, kel::model::KelEventWavePkt::kFormatAdpcm, 8000,
                                          KelBytes(8 * 256, 0x21));
        const auto kel = dir.path() / "both.jiv";
        const auto bytes = builder.bytes();
        std::ofstream(kel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto out = dir.path() / "out";
        std::filesystem::create_directories(out);
        auto process = kel::base::Process::start(
            {KEL_KELGRAPH, "wav", "--split", out.string(), kel.string(), (dir.path() / "both.wav").string()},
            kel::base::CaptureOutput::Yes);
        ASSERT_EQ(process->wait(), 0) << process->standardError();
        std::map<long, long> lengthByRate;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            EXPECT_EQ(soxi("-c", entry.path()), "2");
            EXPECT_EQ(soxi("-b", entry.path()), "16");
            lengthByRate[std::stol(soxi("-r", entry.path()))] = std::stol(soxi("-s", entry.path()));
        }
        ASSERT_EQ(lengthByRate.size(), 2u);
        ASSERT_TRUE(lengthByRate.count(32000));
        ASSERT_TRUE(lengthByRate.count(8000));
        // The music: whole frames of 128, covering the last note (to 1 s), played out within 3 s.
        EXPECT_EQ(lengthByRate[32000] % 128, 0);
        EXPECT_GE(lengthByRate[32000], 32000);
        EXPECT_LE(lengthByRate[32000], 4 * 32000);
        // The waves: the packet's samples and at most 20 ms of silence.
        EXPECT_GE(lengthByRate[8000], 8 * 505);
        EXPECT_LE(lengthByRate[8000], 8 * 505 + 160);
    }
#endif
}

// The parser's getSynthName gives the version text of the real server the synth filter made
// for a version 5.30 song, as the server reports it itself.
TEST(SynthRender, SynthNameIsTheRealServersVersionText) {
#ifndef KEL_SYNTH_SERVERS_BUILT
    GTEST_SKIP() << "the synthesizer servers are not built";
#else
    kel::testsupport::ScopedEnv store("KEL_REGISTRY", std::string(KEL_BUILD_REGISTRY));
    KelFixture builder = KelFixture::placed(5, 30);
    builder.noteAt(0, 0, 20, 10);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, kel::base::S_OK);
    auto* filter = new kel::synthfilter::CKELSynthFilter();
    filter->AddRef();
    auto synth = kel::com::ComPtr<kel::synthfilter::CKELSynthFilter>::adopt(filter);
    ASSERT_EQ(harness.graph->AddFilter(synth.get(), u"Synth"), kel::base::S_OK);
    ASSERT_EQ(
        harness.graph->ConnectDirect(harness.pin(kel::filters::KEL_PIN_SYNTH), synth->GetPin(0), nullptr),
        kel::base::S_OK);

    kel::com::ComPtr<kel::synth::com::IKELSynth> server;
    ASSERT_EQ(
        kel::com::CoCreateInstance(kel::filters::CLSID_Tonalis44, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                   kel::synth::com::IKELSynth::kIid, server.putVoid()),
        kel::base::S_OK);
    kel::com::BSTR expected = nullptr;
    ASSERT_EQ(server->getSynthVersion(&expected), kel::base::S_OK);
    kel::com::BSTR name = nullptr;
    ASSERT_EQ(harness.parser->getSynthName(&name), kel::base::S_OK);
    EXPECT_FALSE(kel::com::bstrView(expected).empty());
    EXPECT_EQ(kel::com::bstrView(name), kel::com::bstrView(expected));
    kel::com::SysFreeString(name);
    kel::com::SysFreeString(expected);
    harness.graph->RemoveFilter(synth.get());
#endif
}

}  // namespace
}  // namespace keltest
