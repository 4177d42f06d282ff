// The audio renderer's outputs, the video frame sink and the file writer.

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>

#include "Support.h"
#include "base/Event.h"
#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/FilterGraph.h"
#include "graph/FormatBlocks.h"
#include "graph/MemAllocator.h"
#include "graph/filters/AudioRenderer.h"
#include "graph/filters/FileWriter.h"
#include "graph/filters/Ids.h"
#include "graph/filters/VideoFrameSink.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/Teardown.h"
#include "testsupport/ScopedEnv.h"

namespace kel::graph::filters::test {
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::testsupport::ScopedEnv;
using testkit::PatternConfig;
using testkit::PatternSource;

// The sample layout lives wholly in the serialized format block, so two types from here differ
// just in rate, channels and bits. That makes them usable both as the source's type and as a type
// to change to in mid-stream.
MediaType pcmType(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(rate, channels, bits)));
}

// The pattern source's bytes: byte j of sample i is (i + j) & 0xFF.
std::vector<std::uint8_t> patternSampleBytes(std::int64_t count, LONG size) {
    // The samples are laid end to end, as a WAV data chunk holds them. The sum wraps at 256: byte
    // 159 of sample 19 is 178, while byte 255 of sample 1 is 0 again.
    std::vector<std::uint8_t> bytes;
    for (std::int64_t i = 0; i < count; ++i)
        for (LONG j = 0; j < size; ++j) bytes.push_back(static_cast<std::uint8_t>((i + j) & 0xFF));
    return bytes;
}

// pattern source -> audio renderer, run to EC_COMPLETE.
bool playPattern(AudioRenderer* renderer, const PatternConfig& config,
                 const std::u16string& sourceName = {}) {
    // A new source and chain are built on each call, so the pattern starts again at sample 0 even
    // when the caller plays through the same renderer twice. A refused connection returns false
    // before anything runs.
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    if (source->output()->Connect(renderer->input(), nullptr) != S_OK) return false;
    chain.add(source.get());
    chain.add(renderer);
    // This join comes after the chain has taken the source, so the name given here is the one the
    // source bears when the run starts. The renderer derives its file name from it.
    if (!sourceName.empty()) source->JoinFilterGraph(chain.events.get(), sourceName.c_str());
    return chain.runToCompletion(20000);
}

// GetOutputFiles hands over one task-memory string that the caller must free, with a newline after
// each name. The string is converted to UTF-8 first and freed before it is split.
std::vector<std::string> outputFiles(AudioRenderer* renderer) {
    char16_t* text = nullptr;
    EXPECT_EQ(renderer->GetOutputFiles(&text), S_OK);
    std::string all = utf16ToUtf8(text);
    kel::com::CoTaskMemFree(text);
    std::vector<std::string> files;
    std::size_t start = 0;
    // Each newline closes one name, so "a.wav\nb.wav\n" gives two entries and an empty string
    // gives none. Text after the last newline would be dropped.
    for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        files.push_back(all.substr(start, end - start));
    return files;
}

// The folder comes from KEL_AUDIO_OUT and the file name from the feeding filter, as no output file
// is set on the renderer. One renderer serves both runs, so its list of files must grow to two.
TEST(AudioRenderer, WritesOneNewWavFilePerRunNamedAfterItsFeeder) {
    TempDir dir;
    ScopedEnv out("KEL_AUDIO_OUT", dir.path().string());
    PatternConfig config;
    config.type = pcmType(8000, 1, 16);
    config.count = 20;
    config.size = 160;
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    ASSERT_TRUE(playPattern(renderer.get(), config, u"../Tone/One"));
    ASSERT_TRUE(playPattern(renderer.get(), config, u"../Tone/One"));
    // The name cannot leave the folder; the second run does not overwrite the first.
    const auto files = outputFiles(renderer.get());
    ASSERT_EQ(files.size(), 2u);
    // The feeder "../Tone/One" ends up as "_Tone_One": the leading dots are gone and each slash is
    // an underscore, so no part of the name can act as a path. The second run finds that name
    // taken and gets "-1".
    EXPECT_EQ(std::filesystem::path(files[0]), dir / "_Tone_One.wav");
    EXPECT_EQ(std::filesystem::path(files[1]), dir / "_Tone_One-1.wav");
    for (const auto& file : files) {
        const WavData wav = readWav(file);
        EXPECT_EQ(wav.rate, 8000u);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.bits, 16);
        // Both files hold the same 20 * 160 = 3200 bytes, because each run had a new source that
        // began its pattern at sample 0.
        EXPECT_EQ(wav.data, patternSampleBytes(20, 160));
    }
}

TEST(AudioRenderer, StartsANewFileAtAFormatChange) {
    TempDir dir;
    PatternConfig config;
    config.type = pcmType(8000, 1, 16);
    config.count = 10;
    config.size = 160;
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto pass = ComPtr<testkit::PassThrough>::adopt(testkit::PassThrough::create());
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    ASSERT_EQ(renderer->SetOutputFile(utf8ToUtf16((dir / "out.wav").string()).c_str()), S_OK);
    // The pass-through filter announces the new type with sample 4, counted from 0. The bytes
    // themselves keep coming in blocks of 160, so the split can be checked by size alone.
    pass->changeOutputTypeAt(4, pcmType(16000, 2, 8));
    ASSERT_EQ(source->output()->Connect(pass->input(), nullptr), S_OK);
    ASSERT_EQ(pass->output()->Connect(renderer->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(pass.get());
    chain.add(renderer.get());
    ASSERT_TRUE(chain.runToCompletion());
    chain.stop();
    const auto files = outputFiles(renderer.get());
    ASSERT_EQ(files.size(), 2u);
    // With a name set by SetOutputFile the later file of the same run gets "-2", unlike the "-1"
    // that a second run gets under a name taken from the feeder.
    EXPECT_EQ(std::filesystem::path(files[1]), dir / "out-2.wav");
    const WavData first = readWav(files[0]), second = readWav(files[1]);
    EXPECT_EQ(first.rate, 8000u);
    EXPECT_EQ(second.rate, 16000u);
    EXPECT_EQ(second.channels, 2);
    EXPECT_EQ(second.bits, 8);
    // Samples 0 to 3 belong to the first format and 4 to 9 to the second: 640 and 960 bytes, 1600
    // in all, so nothing is lost or written twice at the change.
    EXPECT_EQ(first.data.size(), 4u * 160);
    EXPECT_EQ(second.data.size(), 6u * 160);
}

// Runs chain with writes limited to limit bytes per file (SIGXFSZ ignored, so that a write
// past it fails with EFBIG as on a full disk): the run must end in EC_ERRORABORT with
// E_FILE_TOO_LARGE, never complete.
void expectAbortPastFileSizeLimit(Chain& chain, rlim_t limit) {
    // The signal action and the file-size limit belong to the whole test process, so the old
    // values of both are kept and put back after the run. The chain must be built and connected by
    // the caller and not yet running.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    // Lowering the soft limit alone matters: a process without privileges can raise it again up to
    // the hard limit, but could not raise a hard limit it had lowered.
    limited.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const HRESULT ran = chain.run();
    // The outcome is stored rather than asserted here. An ASSERT returns from the function at
    // once, which would leave the small limit and the ignored signal in force for the tests that
    // follow.
    const bool aborted = chain.events->waitFor(EC_ERRORABORT, 1, 10000);
    chain.stop();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    // From here on the process has its old limit and signal action back, so a failing check may
    // return early.
    ASSERT_EQ(ran, S_OK);
    ASSERT_TRUE(aborted);
    EXPECT_EQ(chain.events->count(EC_COMPLETE), 0u);
    for (const auto& event : chain.events->events()) {
        if (event.code == EC_ERRORABORT) {
            EXPECT_EQ(event.param1, E_FILE_TOO_LARGE);
        }
    }
}

// Past a file-size limit writes fail with EFBIG, as on a full disk: in the stream (a
// full gathered block) and at its end (the last bytes). Either ends the run with
// EC_ERRORABORT and the system's reason, never with a completion or a wait without end.
TEST(AudioRenderer, AFailedWriteAbortsTheRunWithTheReason) {
    // 200 samples of 1600 bytes make 320000 bytes, enough to force a write while the stream runs.
    // Four make 6400, which stay gathered until the end of the stream, so the failure appears
    // there.
    for (const int count : {200, 4}) {
        SCOPED_TRACE(count);
        TempDir dir;
        PatternConfig config;
        config.type = pcmType(8000, 1, 16);
        config.count = count;
        config.size = 1600;
        Chain chain;
        auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
        auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
        ASSERT_EQ(renderer->SetOutputFile(utf8ToUtf16((dir / "out.wav").string()).c_str()), S_OK);
        ASSERT_EQ(source->output()->Connect(renderer->input(), nullptr), S_OK);
        chain.add(source.get());
        chain.add(renderer.get());
        // The limit of 1044 bytes leaves room for the 44-byte WAV header and 1000 bytes of
        // samples, less than one 1600-byte sample, so it is the audio data that meets the limit.
        expectAbortPastFileSizeLimit(chain, 44 + 1000);
    }
}

TEST(AudioRenderer, VolumeAndBalanceScaleTheSamples) {
    TempDir dir;
    PatternConfig config;
    config.type = pcmType(8000, 2, 16);
    config.count = 4;
    config.size = 400;
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    ASSERT_EQ(renderer->SetOutputFile(utf8ToUtf16((dir / "v.wav").string()).c_str()), S_OK);
    // Volume runs from -10000 to 0 and balance from -10000 to 10000, in hundredths of a decibel.
    // Both values tried here lie one step outside.
    EXPECT_EQ(renderer->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(renderer->put_Balance(-10001), E_INVALIDARG);
    ASSERT_EQ(renderer->put_Volume(-600), S_OK);    // about half
    ASSERT_EQ(renderer->put_Balance(10000), S_OK);  // left silent
    ASSERT_TRUE(playPattern(renderer.get(), config));
    const auto got = toSamples(readWav(dir / "v.wav").data);
    const auto plain = toSamples(patternSampleBytes(4, 400));
    ASSERT_EQ(got.size(), plain.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Samples are interleaved, so even indexes are the left channel. The factor is 10^(-0.3),
        // about 0.501: the first right sample, bytes 2 and 3, is 770 and should come out near
        // 385.9.
        const double expected = i % 2 == 0 ? 0.0 : plain[i] * std::pow(10.0, -600 / 2000.0);
        // Rounding to the nearest integer is off by at most 0.5. The bound of 0.51 allows that and
        // a little floating-point error, but would catch a result that is cut off instead of
        // rounded.
        ASSERT_LE(std::abs(got[i] - expected), 0.51) << i;
    }
}

TEST(AudioRenderer, TheGraphSetsTheVolumeOfEachRenderer) {
    auto graph = ComPtr<FilterGraph>::adopt(new FilterGraph());
    // adopt takes over a reference without adding one, so this call provides the reference that
    // the smart pointer later releases.
    graph->AddRef();
    auto one = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    auto two = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(one.get(), nullptr)));
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(two.get(), nullptr)));
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(ComPtr<IFilterGraph2>(graph.get()).queryInterface(audio), S_OK);
    ASSERT_EQ(audio->put_Volume(-600), S_OK);
    ASSERT_EQ(audio->put_Balance(-10000), S_OK);
    // The refused value must not reach the renderers: the loop below still expects -600 from both.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    LONG volume = 0, balance = 0;
    // The values are read from each renderer directly, not through the graph, which shows that the
    // graph passed them on and did not merely remember them.
    for (AudioRenderer* renderer : {one.get(), two.get()}) {
        ASSERT_EQ(renderer->get_Volume(&volume), S_OK);
        ASSERT_EQ(renderer->get_Balance(&balance), S_OK);
        EXPECT_EQ(volume, -600);
        EXPECT_EQ(balance, -10000);
    }
    ASSERT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -600);
    // No video renderer here.
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(ComPtr<IFilterGraph2>(graph.get()).queryInterface(window), S_OK);
    // The graph offers IVideoWindow even without a video renderer, so the query succeeds and it is
    // the call on the interface that fails.
    EXPECT_EQ(window->put_Visible(OATRUE), E_FAIL);
}

TEST(AudioRenderer, DummyDevicePlaysToCompletion) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    PatternConfig config;
    config.type = pcmType(22050, 2, 16);
    config.count = 10;
    // The rate is 22050 * 2 channels * 2 bytes = 88200 bytes a second, so 4410 bytes last 0.05 s.
    // That equals sampleDuration, 500000 units of 100 ns, and the ten samples play for half a
    // second.
    config.size = 4410;  // 50 ms each
    config.sampleDuration = 500'000;
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    ASSERT_TRUE(playPattern(renderer.get(), config));
}

TEST(AudioRenderer, DiskDeviceStreamStartsWithTheWavBackendsSamples) {
    TempDir dir;
    PatternConfig config;
    config.type = pcmType(11025, 1, 16);
    config.count = 8;
    // A tenth of a second at 11025 Hz, mono, is 2205 bytes. The size is 2206 because 16-bit
    // samples need an even number of bytes.
    config.size = 2206;
    config.sampleDuration = 1'000'000;
    {
        // The reference is made through the file output, in a scope of its own, before the SDL
        // variables select the disk driver for the second renderer.
        auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
        ASSERT_EQ(renderer->SetOutputFile(utf8ToUtf16((dir / "ref.wav").string()).c_str()), S_OK);
        ASSERT_TRUE(playPattern(renderer.get(), config));
    }
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "device.raw").string());
        auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
        ASSERT_TRUE(playPattern(renderer.get(), config));
    }
    WavData ref = readWav(dir / "ref.wav");
    // The pattern's very first byte is 0. Leading zeros are taken off the reference just as off
    // the device stream below, otherwise the two would be compared one byte apart.
    ref.data.erase(ref.data.begin(),
                   std::find_if(ref.data.begin(), ref.data.end(), [](std::uint8_t b) { return b != 0; }));
    auto device = readBytes(dir / "device.raw");
    // The device writes silence while it is paused, before the stream starts.
    const auto first = std::find_if(device.begin(), device.end(), [](std::uint8_t b) { return b != 0; });
    device.erase(device.begin(), first);
    // The device may add silence after the last sample, so longer is fine and just the start is
    // compared. It must not be shorter, because std::mismatch reads as many device bytes as the
    // reference has.
    ASSERT_GE(device.size(), ref.data.size());
    const auto mismatch = std::mismatch(ref.data.begin(), ref.data.end(), device.begin());
    EXPECT_EQ(mismatch.first, ref.data.end())
        << "at byte " << (mismatch.first - ref.data.begin()) << " of " << ref.data.size();
}

TEST(AudioRenderer, NoDeviceIsNoAudioHardware) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    PatternConfig config;
    config.type = pcmType(8000, 1, 16);
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    ASSERT_EQ(source->output()->Connect(renderer->input(), nullptr), S_OK);
    // The missing device is reported by Pause, not by the connection above, which still succeeds.
    // The source is never started, so no sample plays a part in this.
    EXPECT_EQ(renderer->Pause(), VFW_E_NO_AUDIO_HARDWARE);
    renderer->Stop();
    testkit::disconnectAll({source.get(), renderer.get()});
}

// Marks the start and the end of each GetState call that may wait without limit.
struct StateWaitMarks {
    // Both events are manual-reset: once set they stay set, so the test sees the mark even if it
    // starts waiting after the call has gone by.
    Event entered{ResetMode::Manual};
    Event left{ResetMode::Manual};
    template <typename Call>
    HRESULT around(DWORD timeoutMs, Call call) {
        // Calls with a finite timeout pass through unmarked, so a short poll of the state cannot
        // be taken for the wait under test.
        if (timeoutMs != kInfinite) return call();
        // Set just before the call, so it tells that the wait is about to begin, not that the
        // thread is already blocked in it.
        entered.set();
        const HRESULT hr = call();
        left.set();
        return hr;
    }
};

class MarkedAudioRenderer : public AudioRenderer {
public:
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override {
        // The base class is named in full, as a plain GetState would call this override again
        // without end.
        return marks.around(timeoutMs, [&] { return AudioRenderer::GetState(timeoutMs, state); });
    }
    StateWaitMarks marks;
};

class MarkedCaptureSink : public testkit::CaptureSink {
public:
    // A sink that counts samples and keeps none of them is enough here, since the test looks at
    // the state wait and not at the data.
    MarkedCaptureSink() : CaptureSink(Keep::CountOnly, MediaType()) {}
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override {
        return marks.around(timeoutMs, [&] { return CaptureSink::GetState(timeoutMs, state); });
    }
    StateWaitMarks marks;
};

// StopWhenReady waits for the renderers to cue; a stop from another thread while it waits
// (a player stopped by its end-of-stream callback during a seek) leaves nothing to wait
// for. The source holds its first sample back until the stop, so the pause cannot complete.
TEST(Renderers, AStopFromAnotherThreadEndsStopWhenReadysWait) {
    TempDir dir;
    struct Case {
        const char* name;
        // Builds the renderer and also hands out its marks and input pin, which cannot be reached
        // through IBaseFilter. Both pointers point into the renderer and are valid just as long as
        // the returned reference is held.
        std::function<ComPtr<IBaseFilter>(StateWaitMarks*&, IPin*&)> make;
    };
    const Case cases[] = {
        {"audio renderer",
         [&](StateWaitMarks*& marks, IPin*& input) {
             auto* renderer = new MarkedAudioRenderer();
             renderer->NonDelegatingAddRef();
             renderer->SetOutputFile(utf8ToUtf16((dir / "held.wav").string()).c_str());
             marks = &renderer->marks;
             input = renderer->input();
             return ComPtr<IBaseFilter>::adopt(renderer);
         }},
        {"base renderer",
         [&](StateWaitMarks*& marks, IPin*& input) {
             auto* sink = new MarkedCaptureSink();
             sink->NonDelegatingAddRef();
             marks = &sink->marks;
             input = sink->input();
             return ComPtr<IBaseFilter>::adopt(sink);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto graph = ComPtr<FilterGraph>::adopt(new FilterGraph());
        graph->AddRef();
        PatternConfig config;
        config.type = pcmType(8000, 1, 16);
        config.count = 4;
        config.size = 160;
        auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
        Event gate(ResetMode::Manual);
        // The first sample is held on the source's side until the gate opens. The 30 s bound is
        // longer than the two 10 s waits below together, so the hook cannot let the sample go
        // before the check is made.
        source->setSampleHook(0, [&] { gate.wait(30000); });
        StateWaitMarks* marks = nullptr;
        IPin* input = nullptr;
        ComPtr<IBaseFilter> renderer = c.make(marks, input);
        ASSERT_TRUE(SUCCEEDED(graph->AddFilter(source.get(), nullptr)));
        ASSERT_TRUE(SUCCEEDED(graph->AddFilter(renderer.get(), nullptr)));
        ASSERT_EQ(graph->ConnectDirect(source->output(), input, nullptr), S_OK);

        auto ready = std::async(std::launch::async, [&] { return graph->StopWhenReady(); });
        ASSERT_TRUE(marks->entered.wait(10000));
        // Stop runs on a thread of its own because it may have to wait for the source, which is
        // still held at the gate. Called here directly, it could keep the test from reaching
        // gate.set().
        auto stopped = std::async(std::launch::async, [&] { return graph->Stop(); });
        // This is decided while the gate is still closed, so an arriving sample cannot be what
        // ended the wait: the stop must have done it.
        const bool released = marks->left.wait(10000);
        EXPECT_TRUE(released) << "StopWhenReady still waits for a stopped renderer";
        gate.set();
        EXPECT_EQ(stopped.get(), S_OK);
        if (!released) {
            // Free the waiting call so that the test can end: a paused renderer at its end is ready.
            renderer->Pause();
            input->EndOfStream();
        }
        EXPECT_EQ(ready.get(), S_OK);
        if (!released) renderer->Stop();
        // State_Stopped is 0, so starting from -1 makes the check fail if GetState succeeds
        // without storing a state.
        OAFilterState state = -1;
        EXPECT_EQ(graph->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
        graph->Stop();
        testkit::disconnectAll({source.get(), renderer.get()});
    }
}

// A bottom-up or top-down RGB32 pattern frame of w x h.
MediaType videoType(std::int32_t w, std::int32_t h, bool alpha) {
    // A negative h marks a top-down frame and stays negative in the header. The image size and the
    // rectangles need the absolute height: 6 x -4 gives 6 * 4 * 4 = 96 bytes.
    VideoInfoHeader info;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biSizeImage = static_cast<std::uint32_t>(w * std::abs(h) * 4);
    info.rcSource = {0, 0, w, std::abs(h)};
    info.rcTarget = info.rcSource;
    return MediaType(MEDIATYPE_Video, alpha ? MEDIASUBTYPE_ARGB32 : MEDIASUBTYPE_RGB32, FORMAT_VideoInfo,
                     writeVideoInfoHeader(info));
}

// On failure the result is empty and w and h keep their old values. Callers start them at 0, so an
// unreadable file shows up as a wrong size before a pixel is read.
std::vector<std::uint8_t> readPngRgba(const std::filesystem::path& path, int* w, int* h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format must be set between the two libpng calls: PNG_IMAGE_SIZE computes the buffer from
    // it, and the second call converts the pixels to it whatever the file holds.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return pixels;
}

TEST(VideoFrameSink, KeepsTheLastFrameAndWritesThePatternAsPng) {
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        TempDir dir;
        ScopedEnv out("KEL_VIDEO_OUT", dir.path().string());
        ScopedEnv every("KEL_VIDEO_OUT_EVERY", "2");
        const int w = 6, h = 4;
        PatternConfig config;
        config.type = videoType(w, topDown ? -h : h, true);
        config.count = 5;
        config.size = w * h * 4;
        Chain chain;
        auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
        auto sink = ComPtr<VideoFrameSink>::adopt(VideoFrameSink::create());
        int observed = 0;
        // The observer sees all five frames, as the setting of every second frame limits just the
        // PNG files.
        sink->setObserver([&](const VideoFrame&) { ++observed; });
        ASSERT_EQ(source->output()->Connect(sink->input(), nullptr), S_OK);
        chain.add(source.get());
        chain.add(sink.get());
        ASSERT_TRUE(chain.runToCompletion());
        EXPECT_EQ(observed, 5);
        const VideoFrame last = sink->lastFrame();
        ASSERT_EQ(last.width, w);
        // The height is positive in both passes. For the top-down source the sign has been used up
        // in ordering the rows and is not part of the stored frame.
        ASSERT_EQ(last.height, h);
        // Frames 0, 2 and 4 are written; each PNG holds its frame's pattern bytes.
        for (int frame : {0, 2, 4}) {
            char name[64];
            std::snprintf(name, sizeof name, "Video Renderer-%06d.png", frame);
            int pw = 0, ph = 0;
            const auto rgba = readPngRgba(dir / name, &pw, &ph);
            ASSERT_EQ(pw, w);
            ASSERT_EQ(ph, h);
            for (int y = 0; y < h; ++y) {
                // A PNG starts with the top row, a bottom-up sample with the lowest one. For y = 0
                // and x = 0 the row is 3 and j is 3 * 6 * 4 = 72, so frame 2 has blue 74, green
                // 75, red 76 and alpha 77 there.
                const int row = topDown ? y : h - 1 - y;  // row in the sample
                for (int x = 0; x < w; ++x) {
                    const int j = (row * w + x) * 4;
                    const std::uint8_t* px = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
                    ASSERT_EQ(px[2], (frame + j) & 0xFF);      // blue
                    ASSERT_EQ(px[1], (frame + j + 1) & 0xFF);  // green
                    ASSERT_EQ(px[0], (frame + j + 2) & 0xFF);  // red
                    ASSERT_EQ(px[3], (frame + j + 3) & 0xFF);  // alpha
                    // Frame 4 is the last of the five, so the sink's kept frame must match this
                    // PNG. It is indexed by y and not by row: its rows run from the top in both
                    // passes, with blue in the low byte.
                    if (frame == 4) {
                        const std::uint32_t p = last.pixels[static_cast<std::size_t>(y * w + x)];
                        ASSERT_EQ(p & 0xFF, static_cast<std::uint32_t>((frame + j) & 0xFF));
                    }
                }
            }
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "Video Renderer-000001.png"));
    }
}

TEST(VideoFrameSink, FollowsASizeChange) {
    PatternConfig config;
    config.type = videoType(4, 4, false);
    config.count = 4;
    // 8 * 2 * 4 and 4 * 4 * 4 are both 64 bytes, so one sample size is right for the frame before
    // the change and after it.
    config.size = 8 * 2 * 4;
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto pass = ComPtr<testkit::PassThrough>::adopt(testkit::PassThrough::create());
    auto sink = ComPtr<VideoFrameSink>::adopt(VideoFrameSink::create());
    pass->changeOutputTypeAt(2, videoType(8, 2, false));
    ASSERT_EQ(source->output()->Connect(pass->input(), nullptr), S_OK);
    ASSERT_EQ(pass->output()->Connect(sink->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(pass.get());
    chain.add(sink.get());
    ASSERT_TRUE(chain.runToCompletion());
    // The count goes on across the change: two frames of 4 x 4 and two of 8 x 2.
    EXPECT_EQ(sink->frameCount(), 4);
    EXPECT_EQ(sink->lastFrame().width, 8);
    EXPECT_EQ(sink->lastFrame().height, 2);
}

TEST(FileWriter, StreamRoundTripAndPositionedSamples) {
    TempDir dir;
    const auto path = dir / "out.bin";
    auto writer = ComPtr<FileWriter>::adopt(FileWriter::create());
    ASSERT_EQ(writer->SetFileName(utf8ToUtf16(path.string()).c_str(), nullptr), S_OK);
    ComPtr<IStream> stream;
    // The stream interface is asked of the input pin, not of the filter, and it works before the
    // pin is connected.
    ASSERT_EQ(ComPtr<IPin>(writer->input()).queryInterface(stream), S_OK);

    // Write, seek back, read back; reads past the end come back short.
    ULONG done = 0;
    ASSERT_EQ(stream->Write("header--", 8, &done), S_OK);
    EXPECT_EQ(done, 8u);
    std::uint64_t position = 0;
    ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 4u);
    char back[8] = {};
    // From position 4 just four of the eight bytes asked for exist. S_FALSE reports the short
    // read, and done tells how many bytes of the buffer are valid.
    EXPECT_EQ(stream->Read(back, 8, &done), S_FALSE);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(back, 4), "er--");
    EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &position), E_INVALIDARG);
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 8u);
    // Cutting the file to 6 bytes leaves "header". The run below must remove these bytes as well.
    ASSERT_EQ(stream->SetSize(6), S_OK);
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 6u);

    // A run empties the file; samples land at the byte positions of their start times,
    // the pattern source's stamps here (10 bytes apart, 4 bytes each: gaps stay zero).
    PatternConfig config;
    config.type = MediaType(MEDIATYPE_Stream, GUID_NULL, FORMAT_None);
    config.count = 5;
    config.size = 4;
    // The start times are used as byte offsets, so sample i begins at 10 * i: bytes 0 to 3, 10 to
    // 13 and so on up to 40 to 43.
    config.sampleDuration = 10;
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    ASSERT_EQ(source->output()->Connect(writer->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(writer.get());
    ASSERT_TRUE(chain.runToCompletion());
    chain.stop();
    // A trailer after the stop, as a generator upstream writes it.
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, &position), S_OK);
    // The stream taken before the run still works after it, and this write at the front must
    // replace one byte without shortening the file.
    ASSERT_EQ(stream->Write("T", 1, &done), S_OK);
    stream.reset();
    const auto bytes = readBytes(path);
    // The last sample begins at 40 and has 4 bytes, which makes 44. The gap after it is never
    // written and so does not count.
    ASSERT_EQ(bytes.size(), 44u);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            // Byte 0 now holds the trailer's 'T' instead of the pattern and is checked on its own
            // below.
            if (i * 10 + j == 0) continue;
            ASSERT_EQ(bytes[static_cast<std::size_t>(i * 10 + j)], (i + j) & 0xFF) << i << " " << j;
        }
    EXPECT_EQ(bytes[0], 'T');
    // Byte 5 lies in the gap between the first two samples. It held the 'r' of "header" before the
    // run, so a zero also shows that the old content was cleared.
    EXPECT_EQ(bytes[5], 0);
}

// A sample that cannot be written (past a file-size limit here) ends the run with the
// system's reason instead of leaving it waiting for an end.
TEST(FileWriter, AFailedWriteAbortsTheRun) {
    TempDir dir;
    auto writer = ComPtr<FileWriter>::adopt(FileWriter::create());
    ASSERT_EQ(writer->SetFileName(utf8ToUtf16((dir / "out.bin").string()).c_str(), nullptr), S_OK);
    PatternConfig config;
    config.type = MediaType(MEDIATYPE_Stream, GUID_NULL, FORMAT_None);
    config.count = 5;
    config.size = 4;
    config.sampleDuration = 10;
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    ASSERT_EQ(source->output()->Connect(writer->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(writer.get());
    // Samples 0 and 1 end at byte 14 and fit. Sample 2 starts at byte 20, exactly at the limit, so
    // the run fails midway with part of its data already written.
    expectAbortPastFileSizeLimit(chain, 20);
}

}  // namespace
}  // namespace kel::graph::filters::test
