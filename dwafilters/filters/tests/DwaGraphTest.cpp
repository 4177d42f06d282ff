// Speech through whole graphs: Dwa files of espeak-ng speech in every mode a Dwa file allows,
// rendered and played by kelgraph; PCM through the WAVE parser and the codec filter; the same
// packets as ffprobe and ffmpeg read them; and 13K wave packets of a Kel file through the parser,
// the codec filter and the audio mixer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DwaCodec.h"
#include "DwaFixtures.h"
#include "DwaStreamLayout.h"
#include "SignalCompare.h"
#include "SpeechFile.h"
#include "SpokenSpeech.h"
#include "base/Process.h"
#include "base/TextConversion.h"
#include "com/Bstr.h"
#include "dwaformat/CodecTable.h"
#include "graph/filters/WaveParser.h"
#include "kelaudio/AudioMixerGain.h"
#include "kelmodel/KelEventWavePkt.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace dwatest {
namespace {

namespace fs = std::filesystem;
using namespace kel::base;
using namespace kel::graph;

std::vector<int16_t> toSamples(const Bytes& b) {
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SpeechGraphs : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KEL_KELGRAPH
        GTEST_SKIP() << "kelgraph is not built";
#endif
        m_speech = spokenSentences(fs::path(KEL_BINARY_DIR) / "test-output" / "dwafilters" / "speech");
        if (m_speech.empty()) GTEST_SKIP() << "espeak-ng or sox missing; run scripts/setup";
        // Whole frames only: the codec object's reference then has nothing to pad.
        m_speech.resize(m_speech.size() / 160 * 160);
    }

    kel::testsupport::ToolResult kelgraph(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KEL_KELGRAPH};
        argv.insert(argv.end(), args.begin(), args.end());
        return kel::testsupport::runTool(argv);
    }

    std::vector<int16_t> m_speech;
    kel::testsupport::ScratchDir m_dir{"dwafilters-graphs"};
};

TEST_F(SpeechGraphs, KelgraphRendersEveryDwaModeAsTheCodecObjectDecodesIt) {
    const Bytes pcm = toBytes(m_speech);
    for (const FileMode& m : dwaFileModes()) {
        const Bytes packets = referenceEncode(pcm, m.mode, m.codec);
        const fs::path file = m_dir.path() / "speech.dwa", out = m_dir.path() / "speech.wav";
        writeFile(file, dwaFile(packets, m.codec, m.mode));
        const auto rendered = kelgraph({"wav", file.string(), out.string()});
        ASSERT_EQ(rendered.exitCode, 0) << m.name << ": " << rendered.errors;
        const auto wave = kel::testsupport::readWaveFile(out);
        ASSERT_TRUE(wave.has_value()) << m.name;
        EXPECT_EQ(wave->sampleRate, 8000u) << m.name;
        EXPECT_EQ(wave->channels, 1) << m.name;
        EXPECT_EQ(wave->data, referenceDecode(packets, m.codec)) << m.name;
    }

    // One second of it played to the dummy device, to the end.
    const Bytes packets = referenceEncode(Bytes(pcm.begin(), pcm.begin() + 50 * 320));
    const fs::path file = m_dir.path() / "second.dwa";
    writeFile(file, dwaFile(packets, kel::dwaformat::kCodecVocxVexlon, kel::dwaformat::kModeVariable));
    kel::testsupport::ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
    const auto played = kelgraph({"play", file.string()});
    EXPECT_EQ(played.exitCode, 0) << played.errors;
}

TEST_F(SpeechGraphs, PcmThroughTheWaveParserEncodesAsTheCodecObject) {
    const Bytes pcm = toBytes(m_speech);
    kel::testsupport::WaveFormat format;
    Bytes wav = kel::testsupport::waveHeader(format, pcm.size());
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    for (const FileMode& m : dwaFileModes()) {
        Chain chain;
        auto source = ComPtr<testkit::ByteStreamSource>::adopt(testkit::ByteStreamSource::create());
        source->setBuffer(wav, MEDIASUBTYPE_WAVE);
        auto parser =
            ComPtr<kel::graph::filters::WaveParser>::adopt(kel::graph::filters::WaveParser::create());
        auto* codec = new kel::dwafilters::DwaCodec();
        codec->AddRef();
        const kel::com::Bstr codecText(kel::base::utf8ToUtf16(formatGuid(m.codec)));
        const kel::com::Bstr modeText(kel::base::utf8ToUtf16(formatGuid(m.mode)));
        codec->put_Codec(codecText.get());
        codec->put_RateSet(modeText.get());
        chain.add(source.get());
        chain.add(parser.get());
        chain.add(codec);
        codec->Release();
        ASSERT_EQ(chain.graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr), S_OK);
        ASSERT_EQ(chain.graph->ConnectDirect(parser->GetPin(1), codec->GetPin(0), nullptr), S_OK) << m.name;
        ASSERT_EQ(chain.graph->ConnectDirect(codec->GetPin(1), chain.sink->GetPin(0), nullptr), S_OK)
            << m.name;
        ASSERT_EQ(chain.run(), S_OK);
        ASSERT_TRUE(chain.ended()) << m.name;
        EXPECT_EQ(chain.bytes(), referenceEncode(pcm, m.mode, m.codec)) << m.name;
        // Stamped from the start of the sample that completes the frames: later than the frames'
        // own start by the carried PCM, less than a frame.
        const REFERENCE_TIME end = static_cast<REFERENCE_TIME>(m_speech.size() / 160) * 200'000;
        EXPECT_GE(chain.sink->samples().back().stop, end) << m.name;
        EXPECT_LT(chain.sink->samples().back().stop, end + 200'000) << m.name;
    }
}

// ffprobe's packets of the public copy: "[PACKET]" blocks with "size=" and a hex dump under "data=".
std::vector<Bytes> probedPackets(const std::string& text) {
    std::vector<Bytes> packets;
    std::istringstream in(text);
    std::string line;
    bool inData = false;
    while (std::getline(in, line)) {
        if (line == "[PACKET]") {
            packets.emplace_back();
            inData = false;
        } else if (line.rfind("data=", 0) == 0) {
            inData = true;
        } else if (line == "[/PACKET]") {
            inData = false;
        } else if (inData && line.size() > 10 && line[8] == ':') {
            // "00000000: 0102 0304 ...  ascii": up to 16 bytes in hex groups of four digits.
            const std::string hex = line.substr(10, 40);
            for (size_t i = 0; i + 1 < hex.size(); ++i) {
                if (hex[i] == ' ') continue;
                if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
                    !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
                    break;
                packets.back().push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
                ++i;
            }
        }
    }
    return packets;
}

TEST_F(SpeechGraphs, TheParsersPacketsAreFfprobesAndFfmpegHearsWhatTheGraphPlays) {
    for (const char* tool : {"ffmpeg", "ffprobe"})
        if (kel::testsupport::findProgram(tool).empty())
            GTEST_SKIP() << tool << " missing; run scripts/setup";
    const Bytes pcm = toBytes(m_speech);
    // Each mode's public copy and what the graph's decoder makes of its packets.
    struct PublicCopy {
        fs::path path;
        std::vector<int16_t> graph;
        std::string name;
    };
    std::vector<PublicCopy> copies;
    for (const FileMode& m : dwaFileModes()) {
        const Bytes packets = referenceEncode(pcm, m.mode, m.codec);
        const Bytes ours = dwaFile(packets, m.codec, m.mode);
        const Bytes theirs = dwaFile(packets, m.codec, m.mode, kPublicFormType.c_str());
        const fs::path pub = m_dir.path() / ("public" + std::to_string(copies.size()) + ".bin");
        writeFile(pub, theirs);

        auto source = ComPtr<testkit::ByteStreamSource>::adopt(testkit::ByteStreamSource::create());
        source->setBuffer(ours, kel::dwafilters::MEDIASUBTYPE_DwaFile);
        ComPtr<IAsyncReader> reader;
        ComPtr<IPin>(source->output()).queryInterface(reader);
        const kel::dwafilters::DwaStreamLayout layout = kel::dwafilters::readDwaStreamLayout(*reader.get());
        ASSERT_EQ(layout.result, S_OK) << m.name;

        const auto probe = kel::testsupport::runTool({kel::testsupport::findProgram("ffprobe"), "-v", "error",
                                                      "-show_packets", "-show_data", pub.string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.errors;
        const std::vector<Bytes> listed = probedPackets(probe.output);
        ASSERT_EQ(listed.size(), layout.packets.size()) << m.name;
        for (size_t i = 0; i < listed.size(); ++i) {
            const auto& p = layout.packets[i];
            // ffmpeg's packets leave out the rate byte.
            const Bytes payload(ours.begin() + p.position + 1, ours.begin() + p.position + p.length);
            ASSERT_EQ(listed[i], payload) << m.name << ", packet " << i;
        }
        copies.push_back({pub, toSamples(referenceDecode(packets, m.codec)), m.name});
    }

    // ffmpeg decodes every mode's copy in one run, an input and an output for each.
    ASSERT_FALSE(copies.empty());
    std::vector<std::string> argv{kel::testsupport::findProgram("ffmpeg"), "-nostdin", "-v", "error", "-y"};
    for (const PublicCopy& copy : copies) argv.insert(argv.end(), {"-i", copy.path.string()});
    const auto raw = [&](size_t k) { return m_dir.path() / ("ffmpeg" + std::to_string(k) + ".raw"); };
    for (size_t k = 0; k < copies.size(); ++k)
        argv.insert(argv.end(), {"-map", std::to_string(k) + ":a", "-f", "s16le", "-ac", "1", "-ar", "8000",
                                 raw(k).string()});
    const auto decoded = kel::testsupport::runTool(argv);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    for (size_t k = 0; k < copies.size(); ++k) {
        const std::vector<int16_t> ffmpeg = kel::testsupport::readRawSamples(raw(k));
        const std::vector<int16_t>& graph = copies[k].graph;
        ASSERT_EQ(ffmpeg.size(), graph.size()) << copies[k].name;
        // The bound the 13K decoder's own tests measured against ffmpeg.
        const Agreement a = compareSignals(ffmpeg, graph);
        EXPECT_GE(a.segmentalSnr, 7.5) << copies[k].name;
        EXPECT_GE(a.correlation, 0.78) << copies[k].name;
    }
}

}  // namespace
}  // namespace dwatest

namespace dwatest {
namespace {

// A Kel file's render from its first wave packet's time on: the mixer plays the silence before
// it (the file's first event comes 10 ms in), at most 20 ms of 8000 Hz stereo here, and then
// `length` values of the wave.
std::vector<int16_t> withoutLead(const std::vector<int16_t>& rendered, size_t length) {
    if (rendered.size() < length || rendered.size() - length > 2 * 160) return rendered;
    const auto lead = static_cast<long>(rendered.size() - length);
    for (long i = 0; i < lead; ++i)
        if (rendered[static_cast<size_t>(i)] != 0) return rendered;
    return {rendered.begin() + lead, rendered.end()};
}

// A Kel file's 13K speech: wave packets of 25 packets (500 ms) each, chained from the second on.
TEST_F(SpeechGraphs, KelWavePacketsOfSpeechPlayThroughTheCodecFilterAndTheMixer) {
    const Bytes pcm = toBytes(std::vector<int16_t>(m_speech.begin(), m_speech.begin() + 160 * 150));
    const Bytes packets = referenceEncode(pcm, kel::dwaformat::kModeFixedFull);
    kel::testsupport::KelFixture kel = kel::testsupport::KelFixture::placed(5, 0);
    for (size_t at = 0, k = 0; at < packets.size(); at += 875, ++k) {
        const kel::model::KelBytes piece(
            packets.begin() + static_cast<long>(at),
            packets.begin() + static_cast<long>(std::min(at + 875, packets.size())));
        kel.waveAt(static_cast<uint32_t>(500 * k), kel::model::KelEventWavePkt::kFormatSpeech, 8000, piece,
                   k > 0);
    }
    const fs::path file = m_dir.path() / "speech.jiv", out = m_dir.path() / "speech.wav";
    const kel::model::KelBytes bytes = kel.bytes();
    writeFile(file, Bytes(bytes.begin(), bytes.end()));
    const auto rendered = kelgraph({"wav", file.string(), out.string()});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.errors;
    const auto wave = kel::testsupport::readWaveFile(out);
    ASSERT_TRUE(wave.has_value());
    EXPECT_EQ(wave->sampleRate, 8000u);
    ASSERT_EQ(wave->channels, 2);
    // The codec's decode on both sides, at the mixer's default gain.
    const std::vector<int16_t> decoded = toSamples(referenceDecode(packets));
    std::vector<int16_t> pairs;
    for (const int16_t s : decoded) pairs.insert(pairs.end(), {s, s});
    kel::audio::ApplyGain(pairs.data(), decoded.size(), kel::audio::kMixerMasterLevel,
                          kel::audio::kMixerDefaultVolume, kel::audio::kMixerDefaultPan);
    EXPECT_EQ(withoutLead(toSamples(wave->data), pairs.size()), pairs);

    kel::testsupport::ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
    const auto played = kelgraph({"play", file.string()});
    EXPECT_EQ(played.exitCode, 0) << played.errors;
}

// The same 13K packets decode alike from a Dwa file and from a Kel file; the Kel file's
// speech then passes the audio mixer, whose fixed gain at its default volume (50) and centre
// pan is 14364 / 32768 on each side (about 0.44, 7.2 dB down), as every Kel player plays it.
TEST_F(SpeechGraphs, KelSpeechIsTheDwaFilesAtTheMixersDefaultGain) {
    const Bytes pcm = toBytes(std::vector<int16_t>(m_speech.begin(), m_speech.begin() + 160 * 100));
    const Bytes packets = referenceEncode(pcm, kel::dwaformat::kModeFixedFull);
    const fs::path dwa = m_dir.path() / "same.dwa", dwaOut = m_dir.path() / "same-dwa.wav";
    writeFile(dwa, dwaFile(packets, kel::dwaformat::kCodecVocxVexlon, kel::dwaformat::kModeFixedFull));
    kel::testsupport::KelFixture kel = kel::testsupport::KelFixture::placed(5, 0);
    kel.waveAt(0, kel::model::KelEventWavePkt::kFormatSpeech, 8000,
               kel::model::KelBytes(packets.begin(), packets.end()));
    const fs::path jiv = m_dir.path() / "same.jiv", jivOut = m_dir.path() / "same-kel.wav";
    const kel::model::KelBytes bytes = kel.bytes();
    writeFile(jiv, Bytes(bytes.begin(), bytes.end()));
    for (const auto& [in, out] : {std::pair{dwa, dwaOut}, std::pair{jiv, jivOut}}) {
        const auto rendered = kelgraph({"wav", in.string(), out.string()});
        ASSERT_EQ(rendered.exitCode, 0) << in << ": " << rendered.errors;
    }
    const auto fromDwa = kel::testsupport::readWaveFile(dwaOut);
    const auto fromKel = kel::testsupport::readWaveFile(jivOut);
    ASSERT_TRUE(fromDwa.has_value() && fromKel.has_value());
    ASSERT_EQ(fromDwa->channels, 1);
    ASSERT_EQ(fromKel->channels, 2);
    const std::vector<int16_t> mono = toSamples(fromDwa->data);
    const std::vector<int16_t> stereo = withoutLead(toSamples(fromKel->data), 2 * mono.size());
    ASSERT_EQ(stereo.size(), 2 * mono.size());
    double dwaPower = 0, kelPower = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        const int16_t gained = static_cast<int16_t>((mono[i] * 14364) >> 15);
        ASSERT_EQ(stereo[2 * i], gained) << "left, sample " << i;
        ASSERT_EQ(stereo[2 * i + 1], gained) << "right, sample " << i;
        dwaPower += double(mono[i]) * mono[i];
        kelPower += double(stereo[2 * i]) * stereo[2 * i];
    }
    ASSERT_GT(kelPower, 0);
    EXPECT_NEAR(10 * std::log10(dwaPower / kelPower), 7.2, 0.1);
}

}  // namespace
}  // namespace dwatest
