// The wave-audio road through the parser, the system decoders and the mixer, checked
// against outside decoders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <span>

#include "KelFiles.h"
#include "ParserHarness.h"
#include "base/Process.h"
#include "graph/Guids.h"
#include "graph/filters/ImaAdpcmDecoder.h"
#include "graphtest/CaptureSink.h"
#include "kelaudio/AudioMixerGain.h"
#include "kelaudio/CKELAudioMixer.h"
#include "kelfilters/KelFilterIds.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"
#include "wavepack/ImaAdpcm.h"

namespace kel::filters {
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::Record;
using kel::model::KelBytes;
using keltest::KelBuilder;
using keltest::ParserHarness;

std::vector<std::int16_t> tone(std::size_t count, double rate) {
    std::vector<std::int16_t> pcm(count);
    for (std::size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 300 * i / rate) +
                                           2500 * std::sin(2 * std::numbers::pi * 1150 * i / rate));
    return pcm;
}

KelBytes adpcmBlocks(std::size_t blocks, std::size_t blockSize, double rate, std::size_t offset) {
    const std::size_t perBlock = kel::wavepack::imaSamplesPerBlock(blockSize);
    const std::vector<std::int16_t> pcm = tone(offset + blocks * perBlock, rate);
    KelBytes out(blocks * blockSize);
    int step = 0;
    for (std::size_t b = 0; b < blocks; ++b)
        kel::wavepack::imaEncodeBlock(std::span(pcm).subspan(offset + b * perBlock, perBlock),
                                      std::span(out).subspan(b * blockSize, blockSize), step);
    return out;
}

// Two packets of 8000 Hz audio in 512-byte blocks: the parser re-blocks them to 256.
KelBytes adpcmFile() {
    KelBuilder builder(5, 0);
    builder.wave(0, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, adpcmBlocks(3, 512, 8000, 0), false,
                 512);
    builder.wave(381, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, adpcmBlocks(2, 512, 8000, 3051), true,
                 512);
    return builder.bytes();
}

ComPtr<CaptureSink> addSink(ParserHarness& harness) {
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(
        CaptureSink::Keep::Bytes, kel::graph::MediaType(kel::graph::MEDIATYPE_Audio, GUID_NULL)));
    harness.graph->AddFilter(sink.get(), u"Sink");
    return sink;
}

void runToEnd(ParserHarness& harness, const CaptureSink& sink) {
    harness.graph->SetSyncSource(nullptr);
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink.waitUntil([](const CaptureSink& s) {
        for (Record r : s.records())
            if (r == Record::EndOfStream) return true;
        return false;
    }));
}

std::vector<std::uint8_t> joined(const CaptureSink& sink) {
    std::vector<std::uint8_t> all;
    for (const auto& s : sink.samples()) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

std::vector<std::int16_t> values(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

kel::graph::IPin* adpcmPin(ParserHarness& harness) {
    for (auto* pin : harness.parser->CreateWavePins())
        if (pin->kind() == KEL_PIN_ADPCM) return pin;
    return nullptr;
}

std::vector<std::int16_t> runTool(const std::vector<std::string>& argv, const std::filesystem::path& raw) {
    auto process = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
    EXPECT_EQ(process->wait(), 0) << process->standardError();
    return kel::testsupport::readRawSamples(raw);
}

// The blocks of the ADPCM pin, as a WAVE file of tag 0x11, decode with sox to exactly the
// PCM the system decoder gives the mixer, and with ffmpeg to the same within 64 (ffmpeg
// forms each difference by multiplying rather than by the standard's adds, and the two
// reconstructions drift apart by a few steps); the
// mixer's output is that PCM through the gain formulas, sample for sample.
TEST(AudioRoad, AdpcmBlocksDecodeOutsideToWhatTheMixerReceives) {
    ParserHarness blocksRun(adpcmFile());
    ASSERT_EQ(blocksRun.loaded, S_OK);
    kel::graph::IPin* pin = adpcmPin(blocksRun);
    ASSERT_NE(pin, nullptr);
    auto blockSink = addSink(blocksRun);
    ASSERT_EQ(blocksRun.graph->ConnectDirect(pin, blockSink->input(), nullptr), S_OK);
    runToEnd(blocksRun, *blockSink);
    const std::vector<std::uint8_t> blocks = joined(*blockSink);
    // 3 x 1017 + 2 x 1017 samples in blocks of 505: 7 and 5 blocks of 256 bytes.
    ASSERT_EQ(blocks.size(), 12u * 256u);

    kel::testsupport::ScratchDir scratch("kelaudio");
    const auto wav = scratch.path() / "waves.wav";
    ASSERT_TRUE(kel::testsupport::writeWaveFile(wav, kel::testsupport::imaWave(blocks, 256, 8000, 12 * 505)));
    const auto soxRaw = scratch.path() / "sox.raw";
    const auto sox = runTool(
        {"/usr/bin/sox", wav.string(), "-t", "raw", "-e", "signed", "-b", "16", soxRaw.string()}, soxRaw);
    const auto ffRaw = scratch.path() / "ffmpeg.raw";
    const auto ffmpeg = runTool({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                 wav.string(), "-f", "s16le", "-acodec", "pcm_s16le", ffRaw.string()},
                                ffRaw);

    // The decoder behind the ADPCM pin.
    ParserHarness decodeRun(adpcmFile());
    ASSERT_EQ(decodeRun.loaded, S_OK);
    auto decoder =
        ComPtr<kel::graph::filters::ImaAdpcmDecoder>::adopt(kel::graph::filters::ImaAdpcmDecoder::create());
    decodeRun.graph->AddFilter(decoder.get(), u"Decoder");
    auto pcmSink = addSink(decodeRun);
    ASSERT_EQ(decodeRun.graph->ConnectDirect(adpcmPin(decodeRun), decoder->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(decodeRun.graph->ConnectDirect(decoder->GetPin(1), pcmSink->input(), nullptr), S_OK);
    runToEnd(decodeRun, *pcmSink);
    const std::vector<std::int16_t> pcm = values(joined(*pcmSink));
    ASSERT_EQ(pcm.size(), 12u * 505u);
    EXPECT_EQ(sox, pcm);
    ASSERT_EQ(ffmpeg.size(), pcm.size());
    int worst = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, std::abs(ffmpeg[i] - pcm[i]));
    EXPECT_LE(worst, 64);

    // The whole road: parser, decoder, mixer.
    ParserHarness mixRun(adpcmFile());
    ASSERT_EQ(mixRun.loaded, S_OK);
    auto* mixerObject = new CKELAudioMixer();
    mixerObject->NonDelegatingAddRef();
    auto mixer = ComPtr<CKELAudioMixer>::adopt(mixerObject);
    mixRun.graph->AddFilter(mixer.get(), u"Audio Mixer");
    auto mixDecoder =
        ComPtr<kel::graph::filters::ImaAdpcmDecoder>::adopt(kel::graph::filters::ImaAdpcmDecoder::create());
    mixRun.graph->AddFilter(mixDecoder.get(), u"Decoder");
    auto outSink = addSink(mixRun);
    ASSERT_EQ(mixRun.graph->ConnectDirect(mixRun.pin(KEL_PIN_AUDIO_MIXER), mixer->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(mixRun.graph->ConnectDirect(adpcmPin(mixRun), mixDecoder->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(mixRun.graph->ConnectDirect(mixDecoder->GetPin(1), mixer->GetPin(2), nullptr), S_OK);
    ASSERT_EQ(mixRun.graph->ConnectDirect(mixer->GetPin(1), outSink->input(), nullptr), S_OK);
    runToEnd(mixRun, *outSink);
    // Silence up to the first decoded sample's time, then the decoded audio.
    const REFERENCE_TIME first = pcmSink->samples().at(0).start;
    std::vector<std::uint8_t> mixedBytes;
    REFERENCE_TIME silence = 0;
    for (const auto& s : outSink->samples()) {
        if (s.start < first) {
            silence += s.stop - s.start;
            EXPECT_TRUE(std::all_of(s.bytes.begin(), s.bytes.end(), [](std::uint8_t b) { return b == 0; }));
        } else {
            mixedBytes.insert(mixedBytes.end(), s.bytes.begin(), s.bytes.end());
        }
    }
    EXPECT_EQ(silence, first);
    const std::vector<std::int16_t> out = values(mixedBytes);
    const MixerGains g = ComputeGains(kMixerMasterLevel, kMixerDefaultVolume, kMixerDefaultPan);
    std::vector<std::int16_t> expected;
    for (std::int16_t v : pcm) {
        expected.push_back(static_cast<std::int16_t>((v * g.left) >> 15));
        expected.push_back(static_cast<std::int16_t>((v * g.right) >> 15));
    }
    EXPECT_EQ(out, expected);
    mixRun.graph->Stop();
}

}  // namespace
}  // namespace kel::filters
