// The wave-audio road through the parser, the system decoders and the mixer, checked
// against outside decoders.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <thread>

#include "base/Event.h"
#include "base/Process.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"
#include "graph/filters/AacDecoder.h"
#include "graph/testkit/CaptureSink.h"
#include "graphfilters/ImaAdpcmDecoder.h"
#include "kelaudio/AudioMixerGain.h"
#include "kelaudio/CKELAudioMixer.h"
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/testkit/ParserHarness.h"
#include "kelmodel/KelEventWavePkt.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"
#include "wavepack/ImaAdpcm.h"

namespace kel::audio {

using kel::graph::VFW_E_UNSUPPORTED_STREAM;

using kel::base::HRESULT;
using kel::filters::KEL_PIN_AAC;
using kel::filters::KEL_PIN_ADPCM;
using kel::filters::KEL_PIN_AUDIO_MIXER;

namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::filters::testkit::ParserHarness;
using kel::graph::LONGLONG;
using kel::graph::REFERENCE_TIME;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::Record;
using kel::model::KelBytes;
using kel::testsupport::KelFixture;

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
    KelFixture builder = KelFixture::placed(5, 0);
    builder.waveAt(0, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, adpcmBlocks(3, 512, 8000, 0), false,
                   512);
    builder.waveAt(381, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, adpcmBlocks(2, 512, 8000, 3051),
                   true, 512);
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
    return harness.wavePin(KEL_PIN_ADPCM);
}

// The road in the graph: the parser's mixer pin into the audio mixer, the wave pin through
// the decoder into the mixer's audio pin, and the mixer's output into a capture sink.
struct MixerRoad {
    ComPtr<CKELAudioMixer> mixer;
    ComPtr<CaptureSink> sink;
};

void connectMixerRoad(ParserHarness& run, kel::graph::BaseFilter* decoder, kel::graph::IPin* wave,
                      MixerRoad& road) {
    auto* mixerObject = new CKELAudioMixer();
    mixerObject->NonDelegatingAddRef();
    road.mixer = ComPtr<CKELAudioMixer>::adopt(mixerObject);
    run.graph->AddFilter(road.mixer.get(), u"Audio Mixer");
    run.graph->AddFilter(decoder, u"Decoder");
    road.sink = addSink(run);
    ASSERT_EQ(run.graph->ConnectDirect(run.pin(KEL_PIN_AUDIO_MIXER), road.mixer->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(run.graph->ConnectDirect(wave, decoder->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(run.graph->ConnectDirect(decoder->GetPin(1), road.mixer->GetPin(2), nullptr), S_OK);
    ASSERT_EQ(run.graph->ConnectDirect(road.mixer->GetPin(1), road.sink->input(), nullptr), S_OK);
}

// The file's wave pin through a decoder into a capture sink: the PCM a mixer would receive.
template <typename Decoder>
std::vector<std::int16_t> decodedPcm(const KelBytes& file, int kind, REFERENCE_TIME* firstStart = nullptr) {
    ParserHarness run(file);
    EXPECT_EQ(run.loaded, S_OK);
    auto decoder = ComPtr<Decoder>::adopt(Decoder::create());
    run.graph->AddFilter(decoder.get(), u"Decoder");
    auto sink = addSink(run);
    EXPECT_EQ(run.graph->ConnectDirect(run.wavePin(kind), decoder->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(run.graph->ConnectDirect(decoder->GetPin(1), sink->input(), nullptr), S_OK);
    runToEnd(run, *sink);
    if (firstStart != nullptr && !sink->samples().empty()) *firstStart = sink->samples()[0].start;
    return values(joined(*sink));
}

// The whole road: parser, decoder, mixer. Gives the mixer's output from the first decoded
// sample's time on, after checking that all before it is silence.
template <typename Decoder>
std::vector<std::int16_t> mixedPcm(const KelBytes& file, int kind, REFERENCE_TIME firstStart) {
    ParserHarness run(file);
    EXPECT_EQ(run.loaded, S_OK);
    auto decoder = ComPtr<Decoder>::adopt(Decoder::create());
    MixerRoad road;
    connectMixerRoad(run, decoder.get(), run.wavePin(kind), road);
    const auto& sink = road.sink;
    runToEnd(run, *sink);
    std::vector<std::uint8_t> mixedBytes;
    REFERENCE_TIME silence = 0;
    for (const auto& s : sink->samples()) {
        if (s.start < firstStart) {
            silence += s.stop - s.start;
            EXPECT_TRUE(std::all_of(s.bytes.begin(), s.bytes.end(), [](std::uint8_t b) { return b == 0; }));
        } else {
            mixedBytes.insert(mixedBytes.end(), s.bytes.begin(), s.bytes.end());
        }
    }
    EXPECT_EQ(silence, firstStart);
    run.graph->Stop();
    return values(mixedBytes);
}

// What the mixer makes of PCM with the default volume and pan.
std::vector<std::int16_t> withDefaultGain(const std::vector<std::int16_t>& pcm, int channels) {
    const MixerGains g = ComputeGains(kMixerMasterLevel, kMixerDefaultVolume, kMixerDefaultPan);
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        if (channels == 1) {
            out.push_back(static_cast<std::int16_t>((pcm[i] * g.left) >> 15));
            out.push_back(static_cast<std::int16_t>((pcm[i] * g.right) >> 15));
        } else {
            out.push_back(static_cast<std::int16_t>((pcm[i] * (i % 2 == 0 ? g.left : g.right)) >> 15));
        }
    }
    return out;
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

    REFERENCE_TIME first = 0;
    const std::vector<std::int16_t> pcm =
        decodedPcm<kel::graphfilters::ImaAdpcmDecoder>(adpcmFile(), KEL_PIN_ADPCM, &first);
    ASSERT_EQ(pcm.size(), 12u * 505u);
    EXPECT_EQ(sox, pcm);
    ASSERT_EQ(ffmpeg.size(), pcm.size());
    int worst = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, std::abs(ffmpeg[i] - pcm[i]));
    EXPECT_LE(worst, 64);

    EXPECT_EQ(mixedPcm<kel::graphfilters::ImaAdpcmDecoder>(adpcmFile(), KEL_PIN_ADPCM, first),
              withDefaultGain(pcm, 1));
}

// ADTS frames cut into wave packets play through the system AAC decoder: what reaches the
// mixer is ffmpeg's own decode of the stream, not delayed and within 1 step (both round the
// same decoder's float output to 16 bits; here they agree on every sample).
TEST(AudioRoad, AacPacketsPlayThroughTheAacDecoder) {
    kel::testsupport::ScratchDir scratch("kelaudio");
    const auto aac = scratch.path() / "x.aac";
    auto encode =
        kel::base::Process::start({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=16000:duration=1.5", "-c:a", "aac",
                                   "-b:a", "48k", "-f", "adts", aac.string()},
                                  kel::base::CaptureOutput::Yes);
    ASSERT_EQ(encode->wait(), 0) << encode->standardError();
    const auto refRaw = scratch.path() / "ref.raw";
    const auto reference = runTool({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                    aac.string(), "-f", "s16le", "-acodec", "pcm_s16le", refRaw.string()},
                                   refRaw);

    // Packets of up to eight frames (512 ms at 16000 Hz), chained after the first.
    std::ifstream in(aac, std::ios::binary);
    const KelBytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KelFixture builder = KelFixture::placed(5, 0);
    std::size_t position = 0, frames = 0;
    int packets = 0;
    while (position < stream.size()) {
        std::size_t end = position;
        for (int f = 0; f < 8 && end + 7 <= stream.size(); ++f) {
            const std::size_t length =
                (stream[end + 3] & 0x03) << 11 | stream[end + 4] << 3 | stream[end + 5] >> 5;
            ASSERT_GE(length, 7u);
            end += length;
            ++frames;
        }
        ASSERT_LE(end, stream.size());
        builder.waveAt(512 * packets, kel::model::KelEventWavePkt::kFormatAac, 16000,
                       KelBytes(stream.begin() + position, stream.begin() + end), packets > 0);
        ++packets;
        position = end;
    }

    REFERENCE_TIME first = 0;
    const std::vector<std::int16_t> pcm =
        decodedPcm<kel::graph::filters::AacDecoder>(builder.bytes(), KEL_PIN_AAC, &first);
    ASSERT_EQ(pcm.size(), frames * 1024);
    ASSERT_EQ(reference.size(), pcm.size());
    int worst = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, std::abs(reference[i] - pcm[i]));
    EXPECT_LE(worst, 1);

    EXPECT_EQ(mixedPcm<kel::graph::filters::AacDecoder>(builder.bytes(), KEL_PIN_AAC, first),
              withDefaultGain(pcm, 1));
}

// An ADTS stream of ffmpeg's AAC encoder: a tone of the given length at 22050 Hz stereo,
// cut after `frames` frames when given.
KelBytes encodedAdts(const kel::testsupport::ScratchDir& scratch, const char* name, double seconds, int hz,
                     std::size_t frames = 0) {
    const auto aac = scratch.path() / name;
    const std::string tone =
        "sine=frequency=" + std::to_string(hz) + ":sample_rate=22050:duration=" + std::to_string(seconds);
    auto encode = kel::base::Process::start(
        {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", tone, "-ac", "2",
         "-c:a", "aac", "-b:a", "64k", "-f", "adts", aac.string()},
        kel::base::CaptureOutput::Yes);
    EXPECT_EQ(encode->wait(), 0) << encode->standardError();
    std::ifstream in(aac, std::ios::binary);
    KelBytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t position = 0;
    for (std::size_t frame = 0; frame < frames && position + 7 <= stream.size(); ++frame)
        position +=
            (stream[position + 3] & 0x03u) << 11 | stream[position + 4] << 3 | stream[position + 5] >> 5;
    if (frames > 0 && position < stream.size()) stream.resize(position);
    return stream;
}

// Two unchained AAC packets of a 5.30 file, at 500 ms for 1 s and at 2500 ms for 0.8 s, each
// sound at their own time through the decoder and the mixer, and the mixed audio lasts until
// the second has ended: the second packet starts a new stretch of time rather than going on
// from where the first stopped, and the decoder starts it afresh (the first is cut from a
// longer tone, so what a decoder kept of its last frame would sound at 2500 ms).
TEST(AudioRoad, UnchainedAacPacketsEachSoundAtTheirTime) {
    kel::testsupport::ScratchDir scratch("kelaudio");
    KelFixture builder = KelFixture::placed(5, 30);
    // 22 frames of 1024 samples: 1.02 s.
    builder.waveAt(500, kel::model::KelEventWavePkt::kFormatAac, 22050,
                   encodedAdts(scratch, "a.aac", 2.0, 440, 22));
    builder.waveAt(2500, kel::model::KelEventWavePkt::kFormatAac, 22050,
                   encodedAdts(scratch, "b.aac", 0.8, 660));
    ParserHarness run(builder.bytes());
    ASSERT_EQ(run.loaded, S_OK);
    auto decoder = ComPtr<kel::graph::filters::AacDecoder>::adopt(kel::graph::filters::AacDecoder::create());
    MixerRoad road;
    ASSERT_NO_FATAL_FAILURE(connectMixerRoad(run, decoder.get(), run.wavePin(KEL_PIN_AAC), road));
    runToEnd(run, *road.sink);
    run.graph->Stop();

    const auto samples = road.sink->samples();
    ASSERT_FALSE(samples.empty());
    const auto format = kel::graph::readWaveFormatEx(road.sink->types().at(samples[0].typeIndex).format());
    ASSERT_TRUE(format);
    ASSERT_EQ(format->nSamplesPerSec, 22050u);
    ASSERT_EQ(format->nChannels, 2);
    EXPECT_EQ(samples[0].start, 0);
    // One stretch of audio, times rounded to 100 ns.
    for (std::size_t i = 1; i < samples.size(); ++i)
        ASSERT_LE(std::abs(samples[i].start - samples[i - 1].stop), 1) << i;
    const std::vector<std::int16_t> pcm = values(joined(*road.sink));

    // The encoder puts 1024 samples of priming before the tone (46.4 ms at 22050 Hz), which
    // the decoder gives back as near silence: each tone starts that long after its packet.
    constexpr double kPrimingMs = 1024 * 1000.0 / 22050;
    auto ms = [](std::size_t index) { return static_cast<double>(index / 2) * 1000.0 / 22050; };
    auto firstLoudFrom = [&](double fromMs) {
        for (std::size_t i = static_cast<std::size_t>(fromMs * 22050 / 1000) * 2; i < pcm.size(); ++i)
            if (std::abs(pcm[i]) > 300) return ms(i);
        return -1.0;
    };
    std::size_t lastLoud = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i)
        if (std::abs(pcm[i]) > 300) lastLoud = i;

    const double first = firstLoudFrom(0);
    EXPECT_GE(first, 500 + kPrimingMs - 1);
    EXPECT_LE(first, 500 + kPrimingMs + 3);
    const double second = firstLoudFrom(1600);
    EXPECT_GE(second, 2500 + kPrimingMs - 1);
    EXPECT_LE(second, 2500 + kPrimingMs + 3);
    // Between the first tone's end (its last frame ends by 1600 ms) and the second packet
    // the mixer fills silence.
    for (std::size_t i = 1600 * 22050 / 1000 * 2; i < 2500 * 22050 / 1000 * 2 && i < pcm.size(); ++i)
        ASSERT_EQ(pcm[i], 0) << ms(i) << " ms";
    EXPECT_GE(ms(lastLoud), 2500 + kPrimingMs + 800 - 5);
    EXPECT_GE(ms(pcm.size()), 2500 + kPrimingMs + 800);
}

// The parser re-blocks at load; a packet that cannot hold its re-encoded audio fails it.
TEST(AudioRoad, ReblockingRunsAtLoadAndItsFailureFailsTheLoad) {
    ParserHarness good(adpcmFile());
    EXPECT_EQ(good.loaded, S_OK);
    for (const auto& event : good.file().tracks.at(0)) {
        if (event->getType() != kel::model::KelEvent::kTypeWavePkt) continue;
        EXPECT_EQ(static_cast<const kel::model::KelEventWavePkt&>(*event).getBlockSize(), 256);
    }
    // 15 blocks of 4095 bytes become 244 blocks of 256 bytes; 16 would need 260, past 64 KiB.
    for (std::size_t blocks : {15u, 16u}) {
        KelFixture builder = KelFixture::placed(5, 0);
        builder.waveAt(0, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, adpcmBlocks(blocks, 4095, 8000, 0),
                       false, 4095);
        ParserHarness harness(builder.bytes());
        EXPECT_EQ(harness.loaded, blocks == 15 ? S_OK : VFW_E_UNSUPPORTED_STREAM) << blocks;
    }
}

// kelgraph renders a Kel file's wave audio through the mixer to a WAV file with the clock
// off (16-bit stereo at the packets' rate, as long as the decoded audio and at most 20 ms of
// silence before the first packet) and plays it to the audio device in real time.
TEST(AudioRoad, KelgraphWritesTheWaveAudioToAWavFile) {
    const std::filesystem::path kelgraph = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelgraph";
    if (!std::filesystem::exists(kelgraph)) GTEST_SKIP() << "kelgraph is not built";
    kel::testsupport::ScratchDir scratch("kelaudio");
    const auto kel = scratch.path() / "waves.kel";
    {
        const KelBytes bytes = adpcmFile();
        std::ofstream out(kel, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto wav = scratch.path() / "waves.wav";
    auto render = kel::base::Process::start({kelgraph.string(), "wav", kel.string(), wav.string()},
                                            kel::base::CaptureOutput::Yes);
    ASSERT_EQ(render->wait(), 0) << render->standardError();
    auto soxi = [&](const char* option) {
        auto p =
            kel::base::Process::start({"/usr/bin/soxi", option, wav.string()}, kel::base::CaptureOutput::Yes);
        EXPECT_EQ(p->wait(), 0) << p->standardError();
        return std::stol(p->standardOutput());
    };
    EXPECT_EQ(soxi("-r"), 8000);
    EXPECT_EQ(soxi("-c"), 2);
    EXPECT_EQ(soxi("-b"), 16);
    // 12 blocks of 505 samples after the silence up to the first packet's time (10 ms).
    const long samples = soxi("-s");
    EXPECT_GE(samples, 12 * 505);
    EXPECT_LE(samples, 12 * 505 + 160);

    // Played in real time to the audio device (SDL's dummy driver in the tests).
    kel::testsupport::ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
    auto play =
        kel::base::Process::start({kelgraph.string(), "play", kel.string()}, kel::base::CaptureOutput::Yes);
    EXPECT_EQ(play->wait(), 0) << play->standardError();
}

// Two unchained ADPCM packets at 8000 Hz and then 16000 Hz: the parser rebuilds the decoder
// in front of the mixer's audio pin while running, and the first mixed sample at 16000 Hz
// carries the new type.
TEST(AudioRoad, ARateChangeReconnectsDecoderAndAudioPinWhileRunning) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.waveAt(0, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, adpcmBlocks(2, 256, 8000, 0));
    builder.waveAt(500, kel::model::KelEventWavePkt::kFormatAdpcm, 16000, adpcmBlocks(4, 256, 16000, 0));
    ParserHarness run(builder.bytes());
    ASSERT_EQ(run.loaded, S_OK);
    auto decoder =
        ComPtr<kel::graphfilters::ImaAdpcmDecoder>::adopt(kel::graphfilters::ImaAdpcmDecoder::create());
    MixerRoad road;
    ASSERT_NO_FATAL_FAILURE(connectMixerRoad(run, decoder.get(), adpcmPin(run), road));
    const auto& sink = road.sink;
    runToEnd(run, *sink);

    const auto samples = sink->samples();
    const auto types = sink->types();
    std::size_t at16k = samples.size();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto format = kel::graph::readWaveFormatEx(types.at(samples[i].typeIndex).format());
        ASSERT_TRUE(format);
        if (format->nSamplesPerSec == 16000) {
            at16k = i;
            break;
        }
        EXPECT_EQ(format->nSamplesPerSec, 8000u);
    }
    ASSERT_LT(at16k, samples.size());
    EXPECT_NE(samples[at16k].flags & kel::graph::AM_SAMPLE_DATADISCONTINUITY, 0u);
    EXPECT_GT(samples[at16k].typeIndex, samples[0].typeIndex);
    // 4 blocks of 505 samples at 16000 Hz, as stereo, from the first sample of the new type on.
    std::size_t bytes = 0;
    for (std::size_t i = at16k; i < samples.size(); ++i) bytes += samples[i].bytes.size();
    EXPECT_GE(bytes, 4u * 505u * 4u);
    run.graph->Stop();
}

// The decoder of the rate-change test that keeps an end of stream to itself while it holds:
// the reconnection draining the chain through it waits until something else ends the wait.
class HoldingDecoder final : public kel::graphfilters::ImaAdpcmDecoder {
public:
    std::atomic<bool> hold{true};
    Event held{ResetMode::Manual};
    HRESULT EndOfStream() override {
        if (hold) {
            held.set();
            return S_OK;
        }
        return ImaAdpcmDecoder::EndOfStream();
    }
};

// A seek while the rate change waits for the chain to drain ends the wait with nothing
// changed: the stream starts again from the seek at 8000 Hz through the same decoder, and
// the change is made when the 16000 Hz packet comes round again.
TEST(AudioRoad, ASeekAbortsAPendingRateChangeReconnection) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.waveAt(0, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, adpcmBlocks(2, 256, 8000, 0));
    builder.waveAt(500, kel::model::KelEventWavePkt::kFormatAdpcm, 16000, adpcmBlocks(4, 256, 16000, 0));
    ParserHarness run(builder.bytes());
    ASSERT_EQ(run.loaded, S_OK);
    auto* holding = new HoldingDecoder();
    holding->AddRef();
    auto decoder = ComPtr<HoldingDecoder>::adopt(holding);
    kel::graph::IPin* adpcm = adpcmPin(run);
    MixerRoad road;
    ASSERT_NO_FATAL_FAILURE(connectMixerRoad(run, decoder.get(), adpcm, road));
    const auto& sink = road.sink;
    run.graph->SetSyncSource(nullptr);
    ASSERT_EQ(run.graph->Run(), S_OK);
    // The reconnection drains into the decoder, which holds the end of stream.
    ASSERT_TRUE(decoder->held.wait(10000));

    decoder->hold = false;
    ASSERT_EQ(run.graph->Pause(), S_OK);
    sink->clear();
    LONGLONG start = 0;
    ASSERT_EQ(run.seeking()->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
              S_OK);
    ASSERT_EQ(run.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil([](const CaptureSink& s) {
        for (Record r : s.records())
            if (r == Record::EndOfStream) return true;
        return false;
    }));
    ComPtr<kel::graph::IPin> decoderInput;
    ASSERT_EQ(adpcm->ConnectedTo(decoderInput.put()), S_OK);
    EXPECT_EQ(decoderInput.get(), decoder->GetPin(0));

    // After the flush: 8000 Hz first, then the new type.
    const auto samples = sink->samples();
    const auto types = sink->types();
    ASSERT_FALSE(samples.empty());
    bool seen8k = false, seen16k = false;
    for (const auto& sample : samples) {
        const auto format = kel::graph::readWaveFormatEx(types.at(sample.typeIndex).format());
        ASSERT_TRUE(format);
        if (format->nSamplesPerSec == 8000) {
            EXPECT_FALSE(seen16k);
            seen8k = true;
        } else {
            EXPECT_EQ(format->nSamplesPerSec, 16000u);
            seen16k = true;
        }
    }
    EXPECT_TRUE(seen8k);
    EXPECT_TRUE(seen16k);
    run.graph->Stop();
}

// Seeks and stops at varying moments while wave audio of changing rates streams through
// the decoder and the mixer, some of them during a reconnection, end without a hang; the
// graph still plays to the end afterwards.
TEST(AudioRoad, SeeksAndStopsWhileStreamingEndWithoutDeadlock) {
    KelFixture builder = KelFixture::placed(5, 0);
    for (std::uint32_t k = 0; k < 8; ++k) {
        const int rate = k % 2 == 0 ? 8000 : 16000;
        builder.waveAt(k * 300, kel::model::KelEventWavePkt::kFormatAdpcm, rate,
                       adpcmBlocks(2, 256, rate, 0));
    }
    ParserHarness run(builder.bytes());
    ASSERT_EQ(run.loaded, S_OK);
    auto decoder =
        ComPtr<kel::graphfilters::ImaAdpcmDecoder>::adopt(kel::graphfilters::ImaAdpcmDecoder::create());
    MixerRoad road;
    ASSERT_NO_FATAL_FAILURE(connectMixerRoad(run, decoder.get(), adpcmPin(run), road));
    const auto& sink = road.sink;
    run.graph->SetSyncSource(nullptr);
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(run.graph->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::microseconds(150 * (i % 7)));
        if (i % 3 == 0) {
            ASSERT_EQ(run.graph->Stop(), S_OK);
        } else {
            if (i % 2 == 0) {
                ASSERT_EQ(run.graph->Pause(), S_OK);
            }
            LONGLONG start = (i * 370 % 2400) * 10000LL;
            ASSERT_EQ(
                run.seeking()->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
                S_OK);
        }
    }
    ASSERT_EQ(run.graph->Stop(), S_OK);
    sink->clear();
    LONGLONG start = 0;
    ASSERT_EQ(run.seeking()->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
              S_OK);
    runToEnd(run, *sink);
    run.graph->Stop();
}

}  // namespace
}  // namespace kel::audio
