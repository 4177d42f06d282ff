// The parser's pins streaming into test sinks: AAC frames and their stamps, picture decode
// delays, a seek, and the LED/vibration sink calling the host at the samples' times.

#include <gtest/gtest.h>

#include "PacketContents.h"
#include "ParserHarness.h"
#include "RecordingCallback.h"
#include "graph/ManualClock.h"
#include "graph/MediaSample.h"
#include "graph/testkit/CaptureSink.h"
#include "kelschedule/CKELLedVibScheduler.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::filters;
using namespace kel::schedule;
using kel::graph::MediaType;
using kel::graph::REFERENCE_TIME;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::Record;

// Keeps the payload bytes as well as the stamps, which the AAC test needs. The type names a major
// type and leaves the subtype as GUID_NULL.
ComPtr<CaptureSink> newSink(const GUID& major) {
    return ComPtr<CaptureSink>::adopt(
        CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(major, GUID_NULL)));
}

// Connects the pin to a new capture sink in the harness's graph.
ComPtr<CaptureSink> attach(ParserHarness& harness, CKELStreamPin* pin, const GUID& major) {
    // The sink must be in the graph before ConnectDirect(), which joins pins of filters the graph
    // holds. The returned pointer lets the test read the sink afterwards.
    auto sink = newSink(major);
    EXPECT_EQ(harness.graph->AddFilter(sink.get(), u"Sink"), S_OK);
    EXPECT_EQ(harness.graph->ConnectDirect(pin, sink->input(), nullptr), S_OK);
    return sink;
}

// Passed to waitUntil() as its condition. It looks through the whole record list, so a sink used
// for a second run must be cleared first or the old end of stream would satisfy it at once.
bool ended(const CaptureSink& sink) {
    for (Record r : sink.records())
        if (r == Record::EndOfStream) return true;
    return false;
}

// Runs the graph without a clock until the sink has its end of stream.
void runToEnd(ParserHarness& harness, const CaptureSink& sink) {
    harness.graph->SetSyncSource(nullptr);
    ASSERT_EQ(harness.graph->Run(), S_OK);
    // A failed assertion leaves this helper but not the calling test, which goes on with whatever
    // the sink has received.
    ASSERT_TRUE(sink.waitUntil(ended));
}

// The first parameter of the first event of the code; S_OK when none came in 10 s.
kel::graph::LONG_PTR waitForEvent(kel::graph::FilterGraph& graph, kel::com::LONG wanted) {
    // Other events are read, freed and skipped. The ten seconds apply to each GetEvent() call, so
    // a skipped event starts the wait again.
    for (;;) {
        kel::com::LONG code = 0;
        kel::graph::LONG_PTR first = 0, second = 0;
        if (graph.GetEvent(&code, &first, &second, 10000) != S_OK) return S_OK;
        graph.FreeEventParams(code, first, second);
        // Returned after the parameters are freed, which suits events that carry a plain value,
        // such as the HRESULT of EC_ERRORABORT.
        if (code == wanted) return first;
    }
}

TEST(ParserStreaming, AacFramesGiveOneSampleEachAtSampleCountTimes) {
    // 44100 Hz: three frames of one packet; the second carries a CRC.
    KelBytes packet = adtsFrame(4, 2, 20);
    const KelBytes crcFrame = adtsFrame(4, 2, 30, true);
    packet.insert(packet.end(), crcFrame.begin(), crcFrame.end());
    const KelBytes third = adtsFrame(4, 2, 5);
    packet.insert(packet.end(), third.begin(), third.end());
    KelFixture builder = KelFixture::placed(5, 0);
    builder.waveAt(100, 7, 44100, packet);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    auto pins = harness.parser->CreateWavePins();
    ASSERT_EQ(pins.size(), 1u);
    auto sink = attach(harness, pins[0], kel::graph::MEDIATYPE_Audio);
    runToEnd(harness, *sink);
    const auto samples = sink->samples();
    ASSERT_EQ(samples.size(), 3u);
    const REFERENCE_TIME base = 100 * 10000;
    // An AAC frame holds 1024 samples, which is 232199.5 units of 100 ns at 44100 Hz. Stamps come
    // from the running sample count and are cut to whole units: two frames give 464399, whereas
    // adding the rounded length twice would give 464398. Errors therefore do not build up over a
    // long wave.
    const REFERENCE_TIME starts[] = {base, base + 232199, base + 464399, base + 696598};
    const std::size_t lengths[] = {20, 30, 5};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(samples[k].start, starts[k]) << k;
        // A frame ends exactly where the next begins, with no gap or overlap.
        EXPECT_EQ(samples[k].stop, starts[k + 1]) << k;
        // The length is the payload alone, also for the second frame, whose header is longer by
        // its CRC. It must hold before the first byte is read below.
        ASSERT_EQ(samples[k].bytes.size(), lengths[k]) << k;
        EXPECT_EQ(samples[k].bytes[0], 1) << k;  // the payload's first byte, header removed
    }
    kel::com::LONG code = 0;
    // The sink's end of stream has to reach the graph as a normal completion.
    EXPECT_EQ(harness.graph->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, kel::graph::EC_COMPLETE);
}

// Both packets begin with a good frame, so the parser is already streaming when it meets the bad
// one. It must deliver the good frame, end the stream so that the sink does not wait for ever, and
// report the failure to the graph.
TEST(ParserStreaming, BrokenAdtsFramesEndTheStreamWithAnError) {
    struct Case {
        const char* name;
        KelBytes packet;
    };
    KelBytes overrun = adtsFrame(4, 1, 10);
    const KelBytes cut = adtsFrame(4, 1, 40);
    // Copies 20 bytes of a frame whose payload alone is 40, so the frame's stated length runs past
    // the end of the packet.
    overrun.insert(overrun.end(), cut.begin(), cut.begin() + 20);
    KelBytes tiny = adtsFrame(4, 1, 10);
    // The stated length of 5 is below the 7 bytes of an ADTS header. Stepping on by it would land
    // inside the header.
    const KelBytes belowHeader = adtsFrame(4, 1, 4, false, 5);
    tiny.insert(tiny.end(), belowHeader.begin(), belowHeader.end());
    const Case cases[] = {{"truncated last frame", overrun}, {"frame shorter than its header", tiny}};
    for (const Case& c : cases) {
        KelFixture builder = KelFixture::placed(5, 0);
        builder.waveAt(0, 7, 44100, c.packet);
        ParserHarness harness(builder.bytes());
        ASSERT_EQ(harness.loaded, S_OK);
        auto pins = harness.parser->CreateWavePins();
        ASSERT_EQ(pins.size(), 1u);
        auto sink = attach(harness, pins[0], kel::graph::MEDIATYPE_Audio);
        runToEnd(harness, *sink);
        EXPECT_EQ(sink->samples().size(), 1u) << c.name;
        EXPECT_EQ(waitForEvent(*harness.graph, kel::graph::EC_ERRORABORT), E_FAIL) << c.name;
    }
}

// The delay depends on the file version and the picture format: the same 128 by 96 picture takes
// 973 ms in version 4.0 and 200 ms in 5.0, and the format 3 pictures take 1000, 5000 or 250 ms.
TEST(ParserStreaming, PicturesArriveAfterTheirDecodeDelay) {
    struct Case {
        int major, minor, format;
        KelBytes data;
        REFERENCE_TIME delayMs;
    } cases[] = {
        {4, 0, 2, pngHead(128, 96), 973}, {5, 0, 2, pngHead(128, 96), 200}, {4, 1, 3, {0xFF, 0xD8}, 1000},
        {5, 10, 3, {0xFF, 0xD8}, 5000},   {5, 20, 3, {0xFF, 0xD8}, 250},
    };
    for (const Case& c : cases) {
        KelFixture builder = KelFixture::placed(c.major, c.minor);
        builder.pictureAt(300, c.format, c.data);
        ParserHarness harness(builder.bytes());
        ASSERT_EQ(harness.loaded, S_OK);
        auto pins = harness.parser->CreateVisualPins();
        ASSERT_EQ(pins.size(), 1u);
        auto sink = attach(harness, pins[0], kel::graph::MEDIATYPE_Video);
        runToEnd(harness, *sink);
        const auto samples = sink->samples();
        ASSERT_FALSE(samples.empty());
        // The delay is added to the picture's own time: in the first case 300 + 973 ms gives a
        // stamp of 12,730,000 units.
        EXPECT_EQ(samples[0].start, (300 + c.delayMs) * 10000) << c.major << "." << c.minor;
    }
}

// A first full run gives the sample count to compare with. After the seek the same samples come
// again, stamped relative to the new start, and those before it are marked as preroll.
TEST(ParserStreaming, SeekFlushesStartsASegmentAndStampsFromTheSeekStart) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.noteAt(0, 0, 20, 10).noteAt(1000, 0, 21, 10).noteAt(2000, 0, 22, 10).noteAt(3000, 0, 23, 10);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    auto sink = attach(harness, harness.pin(KEL_PIN_SYNTH), MEDIATYPE_KelSynth);
    runToEnd(harness, *sink);
    const std::size_t firstRun = sink->samples().size();
    ASSERT_GE(firstRun, 4u);
    ASSERT_EQ(harness.graph->Pause(), S_OK);
    // Drops the records of the first run, so that the flush is the first thing in the list and
    // ended() waits for the new end of stream.
    sink->clear();
    LONGLONG start = 1'500 * 10000;
    ASSERT_EQ(harness.parser->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
              S_OK);
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil(ended));
    const auto records = sink->records();
    ASSERT_GE(records.size(), 3u);
    // Flushing has to finish before the new segment is announced, and the segment has to come
    // before its samples.
    EXPECT_EQ(records[0], Record::BeginFlush);
    EXPECT_EQ(records[1], Record::EndFlush);
    EXPECT_EQ(records[2], Record::Segment);
    EXPECT_EQ(sink->lastSegmentStart(), start);
    const auto samples = sink->samples();
    // Samples before the seek point are sent again rather than left out, so the count equals that
    // of the first run.
    ASSERT_EQ(samples.size(), firstRun);
    for (const auto& s : samples) {
        const bool early = s.start < 0;
        EXPECT_EQ((s.flags & kel::graph::AM_SAMPLE_PREROLL) != 0, early) << s.start;
    }
    // The note at 0 ms lies 1500 ms before the start. The note at 2000 ms, the third sample, lies
    // 500 ms after it.
    EXPECT_EQ(samples[0].start, -start);
    EXPECT_EQ(samples[2].start, 500 * 10000);
}

// Drives the sink with a clock that moves when the test sets it, so calls can be tied to exact
// times. The inner scope destroys the harness first, and the reference count is read after that.
TEST(ParserStreaming, LedVibSinkCallsTheHostAtEachSampleTime) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.ledAt(0, true, 3).vibrationAt(200, true, 2).ledAt(500, false, 3);
    RecordingCallback callback;
    {
        ParserHarness harness(builder.bytes(), &callback);
        ASSERT_EQ(harness.loaded, S_OK);
        CKELStreamPin* pin = harness.pin(KEL_PIN_LEDVIB);
        ASSERT_NE(pin, nullptr);
        ASSERT_EQ(harness.graph->Render(pin), S_OK);
        auto clock = ComPtr<kel::graph::ManualClock>::adopt(new kel::graph::ManualClock());
        clock->AddRef();
        harness.graph->SetSyncSource(clock.get());
        ASSERT_EQ(harness.graph->Run(), S_OK);
        // Start of streaming switches both off; the LED sample at 0 is due at once.
        ASSERT_TRUE(callback.waitForCalls(3));
        const unsigned long color3 = CKELLedVibScheduler::LedColorValue(3);
        // The order is part of the check: vibration off, LED off, then the sample due at 0.
        EXPECT_EQ(callback.calls(), (std::vector<CallbackCall>{{'V', 0, 0}, {'L', 0, 0}, {'L', 1, color3}}));
        clock->setTime(199 * 10000);
        EXPECT_EQ(callback.calls().size(), 3u);
        clock->setTime(200 * 10000);
        ASSERT_TRUE(callback.waitForCalls(4));
        EXPECT_EQ(callback.calls().back(), (CallbackCall{'V', 1, 2}));
        clock->setTime(500 * 10000);
        ASSERT_TRUE(callback.waitForCalls(5));
        // Switching the LED off still passes on the sample's colour, unlike the resets, which pass
        // 0.
        EXPECT_EQ(callback.calls().back(), (CallbackCall{'L', 0, color3}));
        // A seek flushes the sink: both off again.
        callback.clear();
        LONGLONG start = 100 * 10000;
        ASSERT_EQ(
            harness.parser->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
            S_OK);
        // Read without a wait: both off calls must have been made by the time SetPositions()
        // returns. The same holds for Stop() below.
        EXPECT_EQ(callback.calls(), (std::vector<CallbackCall>{{'V', 0, 0}, {'L', 0, 0}}));
        callback.clear();
        ASSERT_EQ(harness.graph->Stop(), S_OK);
        EXPECT_EQ(callback.calls(), (std::vector<CallbackCall>{{'V', 0, 0}, {'L', 0, 0}}));
    }
    // Zero means that the parser and the sink gave back each reference they took on the callback.
    EXPECT_EQ(callback.references(), 0u);
    // Without a callback there is no LEDVIB pin, and setting one after the load adds none.
    ParserHarness without(builder.bytes());
    ASSERT_EQ(without.loaded, S_OK);
    EXPECT_EQ(without.pin(KEL_PIN_LEDVIB), nullptr);
    without.parser->SetKELCallback(&callback);
    EXPECT_EQ(without.pin(KEL_PIN_LEDVIB), nullptr);
    without.parser->SetKELCallback(nullptr);
}

}  // namespace
}  // namespace keltest
