// The standard filters as the graph manager's server registers them: RenderFile by check
// bytes and intelligent connection through the parsers, decoders and converter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "Support.h"
#include "base/Process.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/ComObject.h"
#include "graph/FormatBlocks.h"
#include "graph/GraphControl.h"
#include "graph/filters/FileSource.h"
#include "graph/filters/FilterInterfaces.h"
#include "graph/filters/Ids.h"
#include "graph/filters/NullRenderer.h"
#include "graph/filters/SampleGrabber.h"
#include "testsupport/FolderNames.h"
#include "testsupport/ScopedEnv.h"

namespace kel::graph::filters::test {
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::testsupport::ScopedEnv;

// The build tree's store, where the mediagraph server registered itself.
class BuildStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A store already named in the environment wins, so the tests can be pointed elsewhere.
        // setenv changes the whole process and nothing here undoes it, so the value stays for the
        // tests that run afterwards.
        if (std::getenv("KEL_REGISTRY") == nullptr) ::setenv("KEL_REGISTRY", KEL_BINARY_DIR "/registry", 1);
    }
};

// Creates the graph through its registered class, so it needs the store that BuildStore sets up. A
// failure is only recorded, because ASSERT cannot be used in a function that returns a value; the
// caller then holds whatever pointer came back.
ComPtr<IGraphBuilder> newGraph() {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(kel::com::CoCreateInstance(CLSID_FilterGraph, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                         IGraphBuilder::kIid, graph.putVoid()),
              S_OK);
    return graph;
}

// Runs the graph without a clock to its end; the graph's filters go when it does.
bool runWithoutClock(IGraphBuilder* graph) {
    ComPtr<IMediaFilter> filter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (FAILED(ComPtr<IGraphBuilder>(graph).queryInterface(filter)) ||
        FAILED(ComPtr<IGraphBuilder>(graph).queryInterface(control)) ||
        FAILED(ComPtr<IGraphBuilder>(graph).queryInterface(events)))
        return false;
    // With no clock the renderers do not wait for each sample's time, so a file of seconds runs as
    // fast as it can be decoded. This has to come before Run, since a graph's clock is chosen
    // while it is stopped.
    filter->SetSyncSource(nullptr);
    if (FAILED(control->Run())) return false;
    LONG code = 0;
    // WaitForCompletion also returns S_OK when the run ended in an abort, so the code must be
    // compared too. A run longer than 60 s counts as failed.
    const bool done = events->WaitForCompletion(60000, &code) == S_OK && code == EC_COMPLETE;
    // Stopped on a timeout or an abort as well, so the caller never takes apart a running graph.
    control->Stop();
    return done;
}

// Takes every filter out of the graph, in two passes: the enumerator is read to its end first,
// because removing a filter changes the list it walks and would put it out of step.
void removeAll(IGraphBuilder* graph) {
    ComPtr<IEnumFilters> list;
    if (FAILED(graph->EnumFilters(list.put()))) return;
    std::vector<ComPtr<IBaseFilter>> filters;
    // Next hands over a reference with each filter; adopt takes that one without adding another,
    // and the vector keeps the filter alive until after it has been removed.
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &filter, &fetched) == S_OK) filters.push_back(ComPtr<IBaseFilter>::adopt(filter));
    for (auto& f : filters) graph->RemoveFilter(f.get());
}

using RenderFileTest = BuildStore;

TEST_F(RenderFileTest, ImaAdpcmWavPlaysTheSamplesSoxDecodes) {
    if (!haveTool("sox")) GTEST_SKIP() << "sox missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 11025, 1, 2.1);
    ASSERT_TRUE(run({"sox", (dir / "in.wav").string(), "-e", "ima-adpcm", (dir / "x.wav").string()}));
    // The reference is decoded from the compressed x.wav and not taken from in.wav: ADPCM loses
    // detail, so only another decoding of the same blocks can match sample for sample.
    ASSERT_TRUE(
        run({"sox", (dir / "x.wav").string(), "-e", "signed-integer", "-b", "16", (dir / "y.wav").string()}));
    std::filesystem::create_directory(dir / "out");
    // Must be set before the graph is built and stay set while it runs, so that the renderer
    // writes a file in this folder.
    ScopedEnv out("KEL_AUDIO_OUT", (dir / "out").string());
    auto graph = newGraph();
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->RenderFile(utf8ToUtf16((dir / "x.wav").string()).c_str(), nullptr), S_OK);
    ASSERT_TRUE(runWithoutClock(graph.get()));
    // The filters are removed and the graph released before the renderer's file is read, so
    // nothing in the graph still holds it.
    removeAll(graph.get());
    graph.reset();
    // The renderer's file is named after the decoder feeding it.
    const WavData got = readWav(dir / "out" / "IMA ADPCM Decoder.wav");
    const WavData expected = readWav(dir / "y.wav");
    EXPECT_EQ(got.rate, 11025u);
    // Sizes are compared first and end the test if they differ, which tells a cut or padded stream
    // apart from wrongly decoded samples.
    ASSERT_EQ(got.data.size(), expected.data.size());
    EXPECT_EQ(got.data, expected.data);
}

TEST_F(RenderFileTest, AdtsPlaysThroughParserAndDecoder) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 24000, 2, 0.7);
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string(),
                     "-c:a", "aac", (dir / "x.aac").string()}));
    // Both decoders get the same x.aac, so the loss of the encoding cancels out. The reference is
    // headerless 16-bit PCM, which can be compared byte for byte with the data of the renderer's
    // WAV.
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "x.aac").string(), "-f",
                     "s16le", (dir / "y.raw").string()}));
    std::filesystem::create_directory(dir / "out");
    ScopedEnv out("KEL_AUDIO_OUT", (dir / "out").string());
    auto graph = newGraph();
    ASSERT_EQ(graph->RenderFile(utf8ToUtf16((dir / "x.aac").string()).c_str(), nullptr), S_OK);
    ASSERT_TRUE(runWithoutClock(graph.get()));
    removeAll(graph.get());
    const WavData got = readWav(dir / "out" / "AAC Decoder.wav");
    EXPECT_EQ(got.data, readBytes(dir / "y.raw"));
}

TEST_F(RenderFileTest, UnknownBytesAreNoFileType) {
    TempDir dir;
    writeBytes(dir / "x.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    auto graph = newGraph();
    EXPECT_EQ(graph->RenderFile(utf8ToUtf16((dir / "x.bin").string()).c_str(), nullptr),
              VFW_E_UNKNOWN_FILE_TYPE);
}

// Gathers the bytes of every buffer the grabber passes on, in order of arrival. Only the writing
// is locked: bytes is public and may be read without the lock only once the graph has stopped and
// no more callbacks can come.
class Collector : public kel::com::ComObject<ISampleGrabberCB> {
public:
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    // The buffer belongs to the sample and is valid only during the call, so its bytes are copied
    // out.
    HRESULT BufferCB(double, BYTE* buffer, LONG length) override {
        std::lock_guard lock(m_mutex);
        bytes.insert(bytes.end(), buffer, buffer + length);
        return S_OK;
    }
    std::vector<std::uint8_t> bytes;

private:
    std::mutex m_mutex;
};

// The audio library's decode graph: an untyped file source, a grabber wanting a format and
// a null renderer, joined with Connect.
std::vector<std::uint8_t> grabThroughConnect(const std::filesystem::path& file, const MediaType& wanted) {
    auto graph = newGraph();
    auto source = ComPtr<FileSource>::adopt(FileSource::create());
    auto grabber = ComPtr<SampleGrabber>::adopt(SampleGrabber::create());
    auto null = ComPtr<NullRenderer>::adopt(NullRenderer::create());
    auto collector = ComPtr<Collector>::adopt(new Collector());
    collector->AddRef();
    EXPECT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
    EXPECT_EQ(graph->AddFilter(grabber.get(), u"Grabber"), S_OK);
    EXPECT_EQ(graph->AddFilter(null.get(), u"Null"), S_OK);
    // The file is loaded before Connect, because what the source can offer on its output depends
    // on the file.
    EXPECT_EQ(source->Load(utf8ToUtf16(file.string()).c_str(), nullptr), S_OK);
    // This is what forces the conversion: the grabber's input accepts only the wanted type, so
    // Connect has to find filters that lead from the file's bytes to exactly that format. It must
    // be set before the pins are joined.
    EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
    // The 1 selects BufferCB; 0 would call SampleCB, which collects nothing.
    EXPECT_EQ(grabber->SetCallback(collector.get(), 1), S_OK);
    EXPECT_EQ(graph->Connect(source->output(), grabber->input()), S_OK);
    // The null renderer ends the stream, so that the graph can report completion; the grabber only
    // passes samples through.
    EXPECT_EQ(graph->Connect(grabber->output(), null->input()), S_OK);
    EXPECT_TRUE(runWithoutClock(graph.get()));
    // The grabber lets go of the collector before the graph is taken apart, and the bytes are then
    // read with no streaming thread left.
    grabber->SetCallback(nullptr, 1);
    removeAll(graph.get());
    return collector->bytes;
}

MediaType wantedPcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(rate, channels, bits)));
}

using ConnectTest = BuildStore;

TEST_F(ConnectTest, InsertsParserDecoderAndConverterForAWantedFormat) {
    if (!haveTool("sox") || !haveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 22050, 1, 1.0);
    ASSERT_TRUE(run({"sox", (dir / "in.wav").string(), "-e", "ima-adpcm", (dir / "x.wav").string()}));
    // The -D turns off sox's dither, whose added noise would make the reference differ from the
    // graph's output. Here rate and channel count both change, from 22050 Hz mono to 16000 Hz
    // stereo.
    ASSERT_TRUE(run({"sox", "-D", (dir / "x.wav").string(), "-e", "signed-integer", "-b", "16", "-r", "16000",
                     "-c", "2", (dir / "ref.wav").string()}));
    const auto wav = toSamples(grabThroughConnect(dir / "x.wav", wantedPcm(16000, 2, 16)));
    const auto wavRef = toSamples(readWav(dir / "ref.wav").data);
    // The sizes are cast to signed before subtracting, since an unsigned difference would wrap.
    // Two samples are one stereo frame, the most by which two resamplers may round the length
    // apart; the next check allows their filters small differences in value.
    EXPECT_LE(std::abs(static_cast<long>(wav.size()) - static_cast<long>(wavRef.size())), 2);
    EXPECT_LE(maxDifference(wav, wavRef), 10);

    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string(),
                     "-c:a", "aac", (dir / "x.aac").string()}));
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "x.aac").string(),
                     (dir / "dec.wav").string()}));
    ASSERT_TRUE(run({"sox", "-D", (dir / "dec.wav").string(), "-b", "8", (dir / "ref8.wav").string()}));
    // Rate and channels stay those of the source, so only the reduction to 8 bits is left, and
    // that has to match sox exactly.
    const auto aac = grabThroughConnect(dir / "x.aac", wantedPcm(22050, 1, 8));
    const auto aacRef = readWav(dir / "ref8.wav").data;
    ASSERT_EQ(aac.size(), aacRef.size());
    EXPECT_EQ(aac, aacRef);
}

// kelgraph, as a user runs it.
bool kelgraph(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KEL_BINARY_DIR "/bin/kelgraph"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

TEST_F(ConnectTest, KelgraphWritesTheDecodedWavAndPlaysToTheEnd) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 16000, 1, 0.6);
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string(),
                     "-c:a", "aac", (dir / "x.aac").string()}));
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "x.aac").string(), "-f",
                     "s16le", (dir / "y.raw").string()}));
    ASSERT_TRUE(kelgraph({"wav", (dir / "x.aac").string(), (dir / "out.wav").string()}));
    EXPECT_EQ(readWav(dir / "out.wav").data, readBytes(dir / "y.raw"));
    EXPECT_TRUE(kelgraph({"probe", (dir / "x.aac").string()}));
    // SDL's dummy driver needs no sound hardware, so play can reach the end on a machine without
    // any.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    EXPECT_TRUE(kelgraph({"play", (dir / "x.aac").string()}));
    writeBytes(dir / "x.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_FALSE(kelgraph({"probe", (dir / "x.bin").string()}));
}

// The music and the wave audio of the example come from two renderers. The mixed file is
// their sum saturated to 16 bits, each converted as the graph converts to the mix's rate and
// channels; the split files are what the renderers wrote.
TEST_F(ConnectTest, KelgraphMixesTheRenderersIntoOneWav) {
    TempDir dir;
    const std::string example = KEL_SOURCE_DIR "/examples/tune-with-waves.jiv";
    std::filesystem::create_directory(dir / "split");
    ASSERT_TRUE(kelgraph({"wav", "--split", (dir / "split").string(), example, (dir / "mix.wav").string()}));
    ASSERT_TRUE(kelgraph({"wav", example, (dir / "alone.wav").string()}));
    // The full listing also shows that no temporary file is left beside the outputs.
    EXPECT_EQ(kel::testsupport::namesIn(dir.path()),
              (std::vector<std::string>{"alone.wav", "mix.wav", "split"}));
    EXPECT_EQ(kel::testsupport::namesIn(dir / "split"),
              (std::vector<std::string>{"Audio Mixer.wav", "KEL Synth Filter.wav"}));
    const WavData mix = readWav(dir / "mix.wav");
    EXPECT_EQ(readWav(dir / "alone.wav").data, mix.data);
    ASSERT_EQ(mix.bits, 16);
    // The highest rate and the most channels of the two: the 8 kHz waves do not take the
    // music's rate.
    const WavData waves = readWav(dir / "split" / "Audio Mixer.wav");
    const WavData music = readWav(dir / "split" / "KEL Synth Filter.wav");
    // A precondition of the test: with equal rates, the next check could not tell whether the mix
    // takes the higher rate or just one stream's.
    ASSERT_LT(waves.rate, music.rate);
    EXPECT_EQ(mix.rate, music.rate);
    EXPECT_EQ(mix.channels, std::max(waves.channels, music.channels));
    std::vector<std::int32_t> sum;
    std::size_t longest = 0;
    for (const char* name : {"Audio Mixer.wav", "KEL Synth Filter.wav"}) {
        // Each split file goes back through the graph to the mix's format, so the expected sum is
        // made with the same conversion that kelgraph is held to.
        const auto samples =
            toSamples(grabThroughConnect(dir / "split" / name, wantedPcm(mix.rate, mix.channels, 16)));
        ASSERT_FALSE(samples.empty()) << name;
        longest = std::max(longest, samples.size());
        // The sum only grows, padded with silence: after 100 samples, a stream of 80 leaves it at
        // 100. The sums are 32-bit and are clamped once at the end, so 30000 + 10000 is held as
        // 40000 and becomes 32767.
        sum.resize(std::max(sum.size(), samples.size()), 0);
        for (std::size_t i = 0; i < samples.size(); ++i) sum[i] += samples[i];
    }
    std::vector<std::int16_t> expected(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        expected[i] = static_cast<std::int16_t>(std::clamp(sum[i], -32768, 32767));
    const auto mixed = toSamples(mix.data);
    ASSERT_EQ(mixed.size(), longest);
    EXPECT_EQ(mixed, expected);
}

// 64 ADTS frames of 22050 Hz stereo made by ffmpeg, with the payload of those from
// `damagedFrom` on zeroed: frames that keep their headers but that no decoder can read.
std::vector<std::uint8_t> adtsWithDamagedFrames(const std::vector<std::uint8_t>& stream, int damagedFrom) {
    std::vector<std::uint8_t> out = stream;
    std::size_t position = 0;
    for (int frame = 0; position + 7 <= out.size(); ++frame) {
        // An ADTS frame's length is 13 bits over three bytes and includes the header. Bytes 0x50,
        // 0x2E, 0x7F give 0, 46 << 3 = 368 and 127 >> 5 = 3, together 371, of which the last 364
        // are payload.
        const std::size_t length =
            (out[position + 3] & 0x03u) << 11 | out[position + 4] << 3 | out[position + 5] >> 5;
        // A length below 7 cannot hold its own header, and 0 would keep the loop in place for
        // ever; a frame running past the end is left as it is.
        if (length < 7 || position + length > out.size()) break;
        if (frame >= damagedFrom) std::fill(out.begin() + position + 7, out.begin() + position + length, 0);
        position += length;
    }
    return out;
}

// Frames the AAC decoder cannot decode are dropped and counted in EC_AUDIO_FRAMES_DROPPED at
// the stream's end; a stream of which every frame was dropped ends in EC_ERRORABORT with
// E_INVALID_DATA instead of an empty, successful run, and kelgraph fails on it with the count.
TEST_F(ConnectTest, UndecodableAacFramesAreCountedAndAStreamOfNothingElseFails) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    // 2.9 s at 22050 Hz are 63945 samples, or 62.4 AAC frames of 1024: 63 when rounded up, and one
    // more for the encoder's delay makes 64.
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=22050:duration=2.9", "-ac", "2", "-c:a", "aac", "-f",
                     "adts", (dir / "x.aac").string()}));
    const std::vector<std::uint8_t> stream = readBytes(dir / "x.aac");
    std::filesystem::create_directory(dir / "out");
    ScopedEnv out("KEL_AUDIO_OUT", (dir / "out").string());
    struct Case {
        int damagedFrom;
        LONG end;
        LONG_PTR dropped;  // -1: no count sent
    };
    // With 64 frames, damage from 0 drops all and aborts, damage from 40 drops 64 - 40 = 24 and
    // still completes, and damage from 64 touches none.
    for (const Case c : {Case{0, EC_ERRORABORT, 64}, Case{40, EC_COMPLETE, 24}, Case{64, EC_COMPLETE, -1}}) {
        SCOPED_TRACE("damaged from frame " + std::to_string(c.damagedFrom));
        writeBytes(dir / "d.aac", adtsWithDamagedFrames(stream, c.damagedFrom));
        auto graph = newGraph();
        ASSERT_EQ(graph->RenderFile(utf8ToUtf16((dir / "d.aac").string()).c_str(), nullptr), S_OK);
        ComPtr<IMediaFilter> filter;
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(graph.queryInterface(filter), S_OK);
        ASSERT_EQ(graph.queryInterface(control), S_OK);
        ASSERT_EQ(graph.queryInterface(events), S_OK);
        // The run is spelled out here because runWithoutClock reduces the outcome to a bool, while
        // this test needs the end code and the events.
        filter->SetSyncSource(nullptr);
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
        control->Stop();
        EXPECT_EQ(code, c.end);
        LONG event = 0;
        // These starting values stand for events that never came: -1 for no count, S_OK for no
        // abort.
        LONG_PTR param1 = 0, param2 = 0, dropped = -1, error = S_OK;
        // A timeout of 0 takes only what is already queued. The check of error relies on the abort
        // event still being there after WaitForCompletion.
        while (events->GetEvent(&event, &param1, &param2, 0) == S_OK) {
            if (event == EC_AUDIO_FRAMES_DROPPED) dropped = param1;
            if (event == EC_ERRORABORT) error = param1;
            // Each event fetched is given back, as its parameters may own memory; the values
            // needed are copied before that.
            events->FreeEventParams(event, param1, param2);
        }
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(error, c.end == EC_ERRORABORT ? E_INVALID_DATA : S_OK);
        removeAll(graph.get());

        auto tool = kel::base::Process::start(
            {KEL_BINARY_DIR "/bin/kelgraph", "wav", (dir / "d.aac").string(), (dir / "d.wav").string()},
            kel::base::CaptureOutput::Yes);
        // The exit code follows the end of the stream and not the damage: 24 dropped frames still
        // give 0, but the count must appear in the error output.
        EXPECT_EQ(tool->wait(), c.end == EC_COMPLETE ? 0 : 1);
        if (c.dropped > 0) {
            EXPECT_NE(tool->standardError().find(std::to_string(c.dropped) + " audio frames"),
                      std::string::npos)
                << tool->standardError();
        }
    }
}

}  // namespace
}  // namespace kel::graph::filters::test
