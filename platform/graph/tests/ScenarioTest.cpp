// Hand-built graphs driven through their states, downstream first as a graph does it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GraphTestHelpers.h"
#include "com/ComPtr.h"
#include "graph/FormatBlocks.h"
#include "graph/ManualClock.h"
#include "graph/Seeking.h"
#include "graph/testkit/ByteStreamSource.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/PullReader.h"
#include "graph/testkit/RecordingEventSink.h"
#include "graph/testkit/Teardown.h"

namespace kel::graph::testkit {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

// A chain of filters, upstream first, with the sink last; seeking goes through `seeker`.
struct Chain {
    ComPtr<RecordingEventSink> events = ComPtr<RecordingEventSink>::adopt(RecordingEventSink::create());
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<CaptureSink> sink;
    ComPtr<IMediaSeeking> seeker;
    ComPtr<ManualClock> clock;

    void join() {
        for (auto& filter : filters) filter->JoinFilterGraph(events.get(), nullptr);
    }
    // Gives the filters one shared clock that a test moves by hand; a chain that skips this runs
    // without a clock and renders samples without waiting for their times.
    void useClock() {
        clock = ComPtr<ManualClock>::adopt(new ManualClock());
        clock->AddRef();
        for (auto& filter : filters) filter->SetSyncSource(clock.get());
    }
    // The sink is paused first so that it is ready when the upstream filters start to deliver. A
    // success code other than S_OK, such as S_FALSE for a change still in progress, is not passed
    // on, so a caller that needs the finished state asks the sink's GetState. On a failure the
    // filters further upstream are left as they were.
    HRESULT pause() {
        for (auto it = filters.rbegin(); it != filters.rend(); ++it)
            if (HRESULT hr = (*it)->Pause(); FAILED(hr)) return hr;
        return S_OK;
    }
    // The start argument is the clock time of stream time 0: a sample that starts at 2 * kTick is
    // due at start + 2 * kTick.
    HRESULT run(REFERENCE_TIME start = 0) {
        for (auto it = filters.rbegin(); it != filters.rend(); ++it)
            if (HRESULT hr = (*it)->Run(start); FAILED(hr)) return hr;
        return S_OK;
    }
    // Stopping the sink first releases a delivery blocked in it, so the upstream filter's
    // streaming thread can finish when its own turn comes.
    HRESULT stop() {
        for (auto it = filters.rbegin(); it != filters.rend(); ++it)
            if (HRESULT hr = (*it)->Stop(); FAILED(hr)) return hr;
        return S_OK;
    }
    // Stops before disconnecting, because an active filter may refuse to disconnect. The body runs
    // before the members are destroyed, so events still exists while the filters leave the graph.
    ~Chain() {
        stop();
        for (auto& filter : filters) {
            disconnectAll({filter.get()});
            filter->JoinFilterGraph(nullptr, nullptr);
        }
    }
};

MediaType patternType() {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(8000, 1, 16)));
}

// pattern source -> pass-through -> capture sink; the pass-through's output seeks.
std::unique_ptr<Chain> patternChain(std::int64_t count) {
    auto chain = std::make_unique<Chain>();
    PatternConfig config;
    config.type = patternType();
    config.count = count;
    // At 8000 samples per second, mono, 16 bits, 160 bytes last 10 ms, which matches one kTick.
    config.size = 160;
    config.sampleDuration = kTick;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto pass = ComPtr<PassThrough>::adopt(PassThrough::create());
    chain->sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
    EXPECT_EQ(source->output()->Connect(pass->input(), nullptr), S_OK);
    EXPECT_EQ(pass->output()->Connect(chain->sink->input(), nullptr), S_OK);
    chain->filters = {ComPtr<IBaseFilter>(source.get()), ComPtr<IBaseFilter>(pass.get()),
                      ComPtr<IBaseFilter>(chain->sink.get())};
    ComPtr<IPin>(pass->output()).queryInterface(chain->seeker);
    chain->join();
    return chain;
}

// byte-stream source -> pull reader -> capture sink; 80 bytes per 10 ms, chunks of 80.
std::unique_ptr<Chain> pullChain(std::int64_t count, PullPin::Mode mode) {
    auto chain = std::make_unique<Chain>();
    auto source = ComPtr<ByteStreamSource>::adopt(ByteStreamSource::create());
    std::vector<BYTE> bytes(static_cast<std::size_t>(count * 80));
    // Each byte holds the number of its chunk: bytes 0 to 79 are 0, bytes 80 to 159 are 1. The
    // value wraps after 255, so counts above 256 would make the indexes ambiguous.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i / 80);
    source->setBuffer(bytes);
    PullConfig config;
    // 80 bytes at 8000 bytes per second last 10 ms, so chunk i starts at i * kTick just as in the
    // pattern chain.
    config.chunk = 80;
    config.bytesPerSecond = 8000;
    config.mode = mode;
    auto reader = ComPtr<PullReader>::adopt(PullReader::create(config));
    chain->sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
    EXPECT_EQ(source->output()->Connect(reader->input(), nullptr), S_OK);
    EXPECT_EQ(reader->output()->Connect(chain->sink->input(), nullptr), S_OK);
    chain->filters = {ComPtr<IBaseFilter>(source.get()), ComPtr<IBaseFilter>(reader.get()),
                      ComPtr<IBaseFilter>(chain->sink.get())};
    ComPtr<IPin>(reader->output()).queryInterface(chain->seeker);
    chain->join();
    return chain;
}

// The index of a captured sample: both sources number their samples in the first byte.
int indexOf(const CapturedSample& s, bool) {
    return s.bytes.at(0);
}

enum class Kind { Pattern, PullSync, PullAsync };

std::unique_ptr<Chain> makeChain(Kind kind, std::int64_t count) {
    switch (kind) {
        case Kind::Pattern:
            return patternChain(count);
        case Kind::PullSync:
            return pullChain(count, PullPin::Mode::Sync);
        case Kind::PullAsync:
            return pullChain(count, PullPin::Mode::Async);
    }
    return nullptr;
}

class Scenario : public ::testing::TestWithParam<Kind> {};

TEST_P(Scenario, StreamsEverySampleWithoutClockAndCompletesOnce) {
    for (int round = 0; round < 3; ++round) {
        auto chain = makeChain(GetParam(), 50);
        ASSERT_EQ(chain->run(), S_OK);
        ASSERT_TRUE(chain->events->waitFor(EC_COMPLETE, 1));
        auto samples = chain->sink->samples();
        ASSERT_EQ(samples.size(), 50u);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * kTick);
            EXPECT_EQ(samples[i].stop, static_cast<REFERENCE_TIME>(i + 1) * kTick);
            EXPECT_EQ(indexOf(samples[i], GetParam() == Kind::Pattern), static_cast<int>(i));
            // Sample 0 alone begins the stream, so later samples must not carry the flag.
            EXPECT_EQ((samples[i].flags & AM_SAMPLE_DATADISCONTINUITY) != 0, i == 0);
        }
        EXPECT_EQ(chain->sink->records().back(), Record::EndOfStream);
        ASSERT_EQ(chain->stop(), S_OK);
        // Counted after stop(), so a second completion sent while stopping would be noticed too.
        EXPECT_EQ(chain->events->count(EC_COMPLETE), 1u);
        EXPECT_EQ(chain->events->count(EC_ERRORABORT), 0u);
    }
}

TEST_P(Scenario, PauseHoldsTheFirstSampleUntilRun) {
    auto chain = makeChain(GetParam(), 20);
    FILTER_STATE state;
    ASSERT_EQ(chain->pause(), S_OK);
    // The state is complete once the sink holds a sample.
    ASSERT_EQ(chain->sink->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(chain->sink->waits(), 1);
    EXPECT_EQ(chain->sink->rendered(), 0);
    ASSERT_EQ(chain->run(), S_OK);
    ASSERT_TRUE(chain->events->waitFor(EC_COMPLETE, 1));
    // All 20 come through, so the held sample is neither lost nor rendered twice.
    EXPECT_EQ(chain->sink->rendered(), 20);
}

TEST_P(Scenario, RunsOnTheClockAndRendersNothingEarly) {
    auto chain = makeChain(GetParam(), 10);
    chain->useClock();
    const REFERENCE_TIME base = 5 * kUnits;
    // One unit before the start time, so that not even sample 0 is due when the chain starts.
    chain->clock->setTime(base - 1);
    ASSERT_EQ(chain->run(base), S_OK);
    // Waiting for waits() to reach i + 1 first proves the sink already has sample i; without that,
    // the check for nothing rendered early could pass merely because the sample had not arrived.
    // For i = 3 the sink stays at 3 rendered until base + 3 * kTick, then reaches 4.
    for (int i = 0; i < 10; ++i) {
        // Sample i waits for base + i ticks; the clock stops just short of it.
        ASSERT_TRUE(chain->sink->waitUntil([&](const CaptureSink& s) { return s.waits() == i + 1; }));
        chain->clock->setTime(base + i * kTick - 1);
        EXPECT_EQ(chain->sink->rendered(), i);
        chain->clock->setTime(base + i * kTick);
        ASSERT_TRUE(chain->sink->waitUntil([&](const CaptureSink& s) { return s.rendered() == i + 1; }));
    }
    // The clock rests at base + 9 * kTick, the start of the last sample, so completion has to
    // arrive without waiting for that sample's stop time.
    ASSERT_TRUE(chain->events->waitFor(EC_COMPLETE, 1));
    EXPECT_EQ(chain->events->count(EC_COMPLETE), 1u);
}

TEST_P(Scenario, StopsFromEveryStateAndStartsAgain) {
    auto chain = makeChain(GetParam(), 30);
    chain->useClock();
    // stopped -> stopped, paused -> stopped, running (waiting on the clock) -> stopped,
    // paused after running -> stopped, ended -> stopped.
    EXPECT_EQ(chain->stop(), S_OK);
    ASSERT_EQ(chain->pause(), S_OK);
    ASSERT_TRUE(chain->sink->waitUntil([](const CaptureSink& s) { return s.waits() >= 1; }));
    EXPECT_EQ(chain->stop(), S_OK);
    // The start time lies ahead of the clock, which has not moved yet, so the sink waits instead
    // of rendering.
    ASSERT_EQ(chain->run(kUnits), S_OK);
    ASSERT_TRUE(chain->sink->waitUntil([](const CaptureSink& s) { return s.waits() >= 2; }));
    EXPECT_EQ(chain->stop(), S_OK);
    ASSERT_EQ(chain->run(0), S_OK);
    // Samples 0 to 3 are due at 0, 1, 2 and 3 ticks, so at least three can be rendered.
    chain->clock->advance(3 * kTick);
    ASSERT_TRUE(chain->sink->waitUntil([](const CaptureSink& s) { return s.rendered() >= 3; }, 2000))
        << chain->sink->waits() << " " << chain->sink->rendered() << " " << chain->clock->pendingAdvises();
    ASSERT_EQ(chain->pause(), S_OK);
    EXPECT_EQ(chain->stop(), S_OK);
    // Drops what the earlier runs captured, so the 30 samples counted below come from the last run
    // alone.
    chain->sink->clear();
    chain->clock->advance(kUnits);
    // Starting at the clock's present time makes sample 0 due at once; the advance then covers the
    // last start at 29 * kTick.
    ASSERT_EQ(chain->run(chain->clock->now()), S_OK);
    chain->clock->advance(kUnits);
    ASSERT_TRUE(chain->events->waitFor(EC_COMPLETE, 1));
    // Each run starts from the beginning again.
    auto samples = chain->sink->samples();
    ASSERT_EQ(samples.size(), 30u);
    EXPECT_EQ(samples.front().start, 0);
    EXPECT_EQ(chain->stop(), S_OK);
}

TEST_P(Scenario, SeekFlushesAndNoStaleSampleFollows) {
    auto chain = makeChain(GetParam(), 100);
    chain->useClock();
    ASSERT_EQ(chain->run(0), S_OK);
    // Samples 0 to 5 start at or before 5 * kTick, which makes six rendered; sample 6 is left
    // waiting when the seek comes.
    chain->clock->advance(5 * kTick);
    ASSERT_TRUE(chain->sink->waitUntil([](const CaptureSink& s) { return s.rendered() >= 6; }));
    // Seek to 0.5 s while a sample waits for its time.
    LONGLONG target = 50 * kTick;
    ASSERT_EQ(chain->seeker->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_TRUE(
        chain->sink->waitUntil([](const CaptureSink& s) { return s.lastSegmentStart() == 50 * kTick; }));
    // The stream restarts at stream time 0 for sample 50; run the clock past the rest.
    chain->clock->advance(kUnits);
    ASSERT_TRUE(chain->events->waitFor(EC_COMPLETE, 1));
    auto records = chain->sink->records();
    auto samples = chain->sink->samples();
    const auto flushEnd = std::find(records.begin(), records.end(), Record::EndFlush);
    ASSERT_NE(flushEnd, records.end());
    ASSERT_NE(std::find(records.begin(), flushEnd, Record::BeginFlush), flushEnd);
    // Records and samples are both kept in order of arrival, so the number of Sample records
    // before the flush ended is also the index of the first sample after it. If 7 came before,
    // samples[7] must be number 50 with start 0, and samples[8] number 51 with start kTick.
    const auto before = std::count(records.begin(), flushEnd, Record::Sample);
    ASSERT_EQ(samples.size() - before, 50u);
    for (std::size_t i = before; i < samples.size(); ++i) {
        const int expected = 50 + static_cast<int>(i - before);
        EXPECT_EQ(indexOf(samples[i], GetParam() == Kind::Pattern), expected);
        EXPECT_EQ(samples[i].start, (expected - 50) * kTick);
    }
    EXPECT_NE(samples[before].flags & AM_SAMPLE_DATADISCONTINUITY, 0u);
    // The interrupted first pass must not report a completion of its own.
    EXPECT_EQ(chain->events->count(EC_COMPLETE), 1u);
}

TEST_P(Scenario, SeekingReportsDurationAndPositions) {
    auto chain = makeChain(GetParam(), 40);
    LONGLONG duration = 0, current = -1, stop = -1;
    ASSERT_EQ(chain->seeker->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 40 * kTick);
    LONGLONG target = 10 * kTick;
    ASSERT_EQ(chain->seeker->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(chain->seeker->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 10 * kTick);
    LONGLONG relative = kTick;
    // A refused seek must leave the position alone; the run below still starts at sample 10 and
    // delivers 40 - 10 = 30.
    EXPECT_EQ(chain->seeker->SetPositions(&relative, AM_SEEKING_RelativePositioning, nullptr, 0),
              E_INVALIDARG);
    // A seek while stopped takes effect at the next run.
    ASSERT_EQ(chain->run(), S_OK);
    ASSERT_TRUE(chain->events->waitFor(EC_COMPLETE, 1));
    auto samples = chain->sink->samples();
    ASSERT_EQ(samples.size(), 30u);
    EXPECT_EQ(indexOf(samples.front(), GetParam() == Kind::Pattern), 10);
}

INSTANTIATE_TEST_SUITE_P(Graphs, Scenario, ::testing::Values(Kind::Pattern, Kind::PullSync, Kind::PullAsync),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Kind::Pattern:
                                     return "PatternPassThrough";
                                 case Kind::PullSync:
                                     return "PullSync";
                                 default:
                                     return "PullAsync";
                             }
                         });

TEST(Scenario, AttachedTypeReachesTheSinkAtItsSample) {
    auto chain = patternChain(10);
    // patternChain places the pass-through at index 1; the unchecked cast relies on that order.
    auto* pass = static_cast<PassThrough*>(chain->filters[1].get());
    MediaType stereo(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(8000, 2, 16)));
    pass->changeOutputTypeAt(4, stereo);
    // Another thread reads the connection's type while the streaming thread changes it.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            MediaType seen;
            chain->sink->input()->ConnectionMediaType(&seen);
        }
    });
    ASSERT_EQ(chain->run(), S_OK);
    // The result is kept and asserted only after join(): returning from the test with the reader
    // still joinable would end the program.
    const bool completed = chain->events->waitFor(EC_COMPLETE, 1);
    done = true;
    reader.join();
    ASSERT_TRUE(completed);
    auto samples = chain->sink->samples();
    auto types = chain->sink->types();
    ASSERT_EQ(samples.size(), 10u);
    // One entry is the connection's mono type and one the attached stereo type; samples 0 to 3
    // refer to the first, 4 to 9 to the second, and sample 4 alone carries the change flag.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[1], stereo);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].typeIndex, i < 4 ? 0u : 1u) << i;
        EXPECT_EQ((samples[i].flags & AM_SAMPLE_TYPECHANGED) != 0, i == 4) << i;
    }
    MediaType connected;
    ASSERT_EQ(chain->sink->input()->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected, stereo);
}

}  // namespace
}  // namespace kel::graph::testkit
