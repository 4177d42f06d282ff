// The synth filter between the parser and a capture sink, playing through the stand-in
// server's logging synthesizer (registered under the tonalis44 class id in a store of
// the test's own).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "KelFormatBlocks.h"
#include "PacketContents.h"
#include "ParserHarness.h"
#include "PushSource.h"
#include "base/DynamicLibrary.h"
#include "com/Activation.h"
#include "com/ServerEntries.h"
#include "graph/FilterGraph.h"
#include "graph/testkit/CaptureSink.h"
#include "kelsynthfilter/CKELSynthFilter.h"
#include "kelsynthfilter/CKELSynthInputPin.h"
#include "standins/StandInIds.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::filters;
using namespace kel::synthfilter;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::Record;

class SynthStore : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = DynamicLibrary::load(KEL_FILTERS_STANDINS);
        ASSERT_TRUE(m_server);
        ASSERT_EQ(m_server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")(), S_OK);
        ASSERT_EQ(kel::com::CoCreateInstance(CLSID_MockSynthLog, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                             IMockSynthLog::kIid, m_log.putVoid()),
                  S_OK);
        m_log->clear();
    }

    // Connects parser -> synth filter -> capture sink in the harness's graph.
    ComPtr<CaptureSink> build(ParserHarness& harness) {
        auto* filter = new CKELSynthFilter();
        filter->AddRef();
        m_filter = ComPtr<CKELSynthFilter>::adopt(filter);
        EXPECT_EQ(harness.graph->AddFilter(m_filter.get(), u"Synth"), S_OK);
        EXPECT_EQ(harness.graph->ConnectDirect(harness.pin(KEL_PIN_SYNTH), m_filter->GetPin(0), nullptr),
                  S_OK);
        auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(
            CaptureSink::Keep::Bytes,
            kel::graph::MediaType(kel::graph::MEDIATYPE_Audio, kel::graph::MEDIASUBTYPE_PCM)));
        EXPECT_EQ(harness.graph->AddFilter(sink.get(), u"Sink"), S_OK);
        EXPECT_EQ(harness.graph->ConnectDirect(m_filter->GetPin(1), sink->input(), nullptr), S_OK);
        harness.graph->SetSyncSource(nullptr);
        return sink;
    }

    std::vector<std::string> log() {
        std::vector<std::string> lines;
        m_log->read(&lines);
        return lines;
    }

    kel::testsupport::ScratchDir m_dir{"kelfilters-synth"};
    kel::testsupport::ScopedEnv m_store{"KEL_REGISTRY", (m_dir.path() / "registry").string()};
    kel::testsupport::ScopedEnv m_rate{"KEL_MOCK_SYNTH_RATE", std::string("8000")};
    kel::testsupport::ScopedEnv m_frame{"KEL_MOCK_SYNTH_FRAME", std::string("80")};
    std::unique_ptr<DynamicLibrary> m_server;
    ComPtr<IMockSynthLog> m_log;
    ComPtr<CKELSynthFilter> m_filter;
};

bool sawEndOfStream(const CaptureSink& sink) {
    const auto records = sink.records();
    return std::find(records.begin(), records.end(), Record::EndOfStream) != records.end();
}

TEST_F(SynthStore, NotesActAtTheirTicksAndTheMusicEndsAfterTheLastNoteOff) {
    KelFixture builder = KelFixture::placed(-1, 0);
    builder.noteAt(25, 0, 20, 10).noteAt(100, 1, 30, 40);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    auto sink = build(harness);
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil(sawEndOfStream));
    const auto lines = log();
    std::vector<std::string> notes;
    for (const auto& line : lines)
        if (line.find(" on ") != std::string::npos || line.find(" off ") != std::string::npos)
            notes.push_back(line);
    ASSERT_EQ(notes.size(), 4u) << ::testing::PrintToString(lines);
    // 10 ms frames and 10 ms ticks: the note at 25 ms sounds from the tick at 30 ms, before frame 3.
    EXPECT_EQ(notes[0].rfind("f3 on 0 ", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].rfind("f10 on 1 ", 0), 0u) << notes[1];
    EXPECT_NE(notes[3].find(" off 1 "), std::string::npos);
    const int lastOffFrame = std::stoi(notes[3].substr(1));

    // Whole frames with contiguous times, up to the first silent frame after the last note-off.
    const auto samples = sink->samples();
    ASSERT_GE(static_cast<int>(samples.size()), lastOffFrame + 1);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(samples[k].bytes.size(), 320u);
        EXPECT_EQ(samples[k].start, static_cast<kel::graph::REFERENCE_TIME>(k) * 100000);
        EXPECT_EQ(samples[k].stop, static_cast<kel::graph::REFERENCE_TIME>(k + 1) * 100000);
    }
    EXPECT_LE(static_cast<int>(samples.size()), lastOffFrame + 2);
    const auto& loud = samples[static_cast<std::size_t>(lastOffFrame) - 1].bytes;
    EXPECT_EQ(loud[0] | loud[1] << 8, 1000);
    const auto& quiet = samples.back().bytes;
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::uint8_t b) { return b == 0; }));

    BSTR name = nullptr;
    ASSERT_EQ(harness.parser->getSynthName(&name), S_OK);
    EXPECT_EQ(kel::com::bstrView(name), std::u16string_view(u"Mock synth 0.1"));
    kel::com::SysFreeString(name);
    ASSERT_EQ(harness.graph->Stop(), S_OK);
    harness.graph->RemoveFilter(sink.get());
    harness.graph->RemoveFilter(m_filter.get());
}

TEST_F(SynthStore, StopRunAndSeekRenderTheSamePcm) {
    KelFixture builder = KelFixture::placed(-1, 0);
    builder.noteAt(0, 0, 20, 5).noteAt(120, 1, 30, 8).noteAt(260, 2, 40, 6).noteAt(300, 0, 22, 3);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    auto sink = build(harness);
    auto pcm = [&]() {
        std::vector<std::pair<kel::graph::REFERENCE_TIME, std::vector<std::uint8_t>>> out;
        for (const auto& s : sink->samples()) out.push_back({s.start, s.bytes});
        return out;
    };
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil(sawEndOfStream));
    const auto first = pcm();
    ASSERT_GT(first.size(), 30u);

    ASSERT_EQ(harness.graph->Stop(), S_OK);
    sink->clear();
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil(sawEndOfStream));
    EXPECT_EQ(pcm(), first);

    // A seek to 200 ms, a frame boundary: the frames from there on, with times from the seek.
    ASSERT_EQ(harness.graph->Pause(), S_OK);
    sink->clear();
    LONGLONG start = 200 * 10000;
    ASSERT_EQ(harness.parser->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
              S_OK);
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil(sawEndOfStream));
    const auto sought = pcm();
    std::vector<std::pair<kel::graph::REFERENCE_TIME, std::vector<std::uint8_t>>> expected;
    for (const auto& [time, bytes] : first)
        if (time >= start) expected.push_back({time - start, bytes});
    EXPECT_EQ(sought, expected);
    ASSERT_EQ(harness.graph->Stop(), S_OK);
    harness.graph->RemoveFilter(sink.get());
    harness.graph->RemoveFilter(m_filter.get());
}

TEST_F(SynthStore, SynthInfoWantsAServerAndTheBlockIsChecked) {
    auto* filter = new CKELSynthFilter();
    filter->AddRef();
    ComPtr<CKELSynthFilter> held = ComPtr<CKELSynthFilter>::adopt(filter);
    BSTR name = nullptr;
    EXPECT_EQ(filter->getSynthVersion(&name), E_UNEXPECTED);
    // Stop before any connection keeps the timing.
    EXPECT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(filter->FrameStop(), 1000000);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        GUID format;
        HRESULT expected;
    };
    const auto good = kelSynthFormat({CLSID_Tonalis44, 2, FORMAT_KelSynthDls}, {{1, 2, 3}});
    auto lying = good;
    lying[24] = 200;  // the bank's length runs past the block
    auto many = good;
    many[20] = 9;  // more banks than the block holds
    const Case cases[] = {
        {"tonalis44 with a bank", good, FORMAT_KelSynthDls, S_OK},
        {"bank length past the end", lying, FORMAT_KelSynthDls, E_FAIL},
        {"bank count past the end", many, FORMAT_KelSynthDls, E_FAIL},
        {"short block", std::vector<std::uint8_t>(good.begin(), good.begin() + 19), FORMAT_KelSynth, E_FAIL},
        {"foreign server", kelSynthFormat({CLSID_KELFileParser, 0, FORMAT_KelSynth}, {}), FORMAT_KelSynth,
         E_FAIL},
        {"another format type", good, kel::graph::FORMAT_WaveFormatEx, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        const kel::graph::MediaType type(MEDIATYPE_KelSynth, GUID_NULL, c.format, c.block);
        EXPECT_EQ(filter->ConfigureSynth(type), c.expected) << c.name;
    }
}

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : values)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
    return out;
}

// A record type the stream does not define, fed straight to the filter's input: the records
// before it act, the rest of the sample is dropped, the graph gets EC_ERRORABORT
// (E_UNEXPECTED), and the stream goes on to its end.
TEST_F(SynthStore, AnUnknownRecordAbortsWithoutBlockingTheStream) {
    auto graph = ComPtr<kel::graph::FilterGraph>::adopt(new kel::graph::FilterGraph());
    graph->AddRef();
    kel::graph::MediaType type(MEDIATYPE_KelSynth, GUID_NULL);
    type.formattype = FORMAT_KelSynth;
    const auto block = kelSynthFormat({CLSID_Tonalis44, 5, FORMAT_KelSynth}, {});
    type.setFormat(block);
    auto source = ComPtr<kel::filters::test::PushSource>::adopt(kel::filters::test::PushSource::create(type));
    auto* filter = new CKELSynthFilter();
    filter->AddRef();
    m_filter = ComPtr<CKELSynthFilter>::adopt(filter);
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(
        CaptureSink::Keep::CountOnly,
        kel::graph::MediaType(kel::graph::MEDIATYPE_Audio, kel::graph::MEDIASUBTYPE_PCM)));
    ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(m_filter.get(), u"Synth"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->output(), m_filter->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(m_filter->GetPin(1), sink->input(), nullptr), S_OK);
    graph->SetSyncSource(nullptr);
    ASSERT_EQ(graph->Run(), S_OK);
    // Master volume 9, then type 200, then master volume 10 (dropped with the sample).
    const auto first = words({3, 9, 200, 3, 10});
    source->push(first, 0, 1, true);
    source->push(words({3, 11}), 200'000, 200'001, false);
    source->endOfStream();

    kel::graph::LONG code = 0;
    kel::graph::LONG_PTR p1 = 0, p2 = 0;
    bool aborted = false;
    while (!aborted && graph->GetEvent(&code, &p1, &p2, 10000) == S_OK) {
        aborted = code == kel::graph::EC_ERRORABORT;
        if (aborted) {
            EXPECT_EQ(static_cast<HRESULT>(p1), E_UNEXPECTED);
        }
    }
    EXPECT_TRUE(aborted);
    ASSERT_TRUE(sink->waitUntil(sawEndOfStream));
    std::vector<std::string> volumes;
    for (const auto& line : log())
        if (line.find(" vol ") != std::string::npos) volumes.push_back(line.substr(line.find(" vol ") + 1));
    EXPECT_EQ(volumes, (std::vector<std::string>{"vol 9", "vol 11"}));
    ASSERT_EQ(graph->Stop(), S_OK);
    graph->RemoveFilter(sink.get());
    graph->RemoveFilter(m_filter.get());
    graph->RemoveFilter(source.get());
}

// Seeks and stops at varying moments while the synth filter streams end without a hang, and
// the graph still plays to the end afterwards.
TEST_F(SynthStore, SeeksAndStopsWhileStreamingEndWithoutDeadlock) {
    KelFixture builder = KelFixture::placed(-1, 0);
    for (std::uint32_t t = 0; t < 3000; t += 50) builder.noteAt(t, t / 50 % 4, 20 + t / 50 % 12, 8);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    auto sink = build(harness);
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(harness.graph->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 7)));
        if (i % 3 == 0) {
            ASSERT_EQ(harness.graph->Stop(), S_OK);
        } else {
            if (i % 2 == 0) {
                ASSERT_EQ(harness.graph->Pause(), S_OK);
            }
            LONGLONG start = (i * 370 % 2800) * 10000LL;
            ASSERT_EQ(
                harness.parser->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
                S_OK);
        }
    }
    ASSERT_EQ(harness.graph->Stop(), S_OK);
    sink->clear();
    LONGLONG start = 2'500 * 10000LL;
    ASSERT_EQ(harness.parser->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
              S_OK);
    ASSERT_EQ(harness.graph->Run(), S_OK);
    EXPECT_TRUE(sink->waitUntil(sawEndOfStream));
    ASSERT_EQ(harness.graph->Stop(), S_OK);
    harness.graph->RemoveFilter(sink.get());
    harness.graph->RemoveFilter(m_filter.get());
}

// The note-ons of a log since the synthesizer's last reset, as "f<frame> on <channel> <key>"
// with the frame counted from that reset.
std::vector<std::string> noteOns(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    long base = 0;
    for (const auto& line : lines) {
        const long frame = std::stol(line.substr(1));
        if (line.find(" reset") != std::string::npos) {
            base = frame;
            out.clear();
        }
        if (line.find(" on ") == std::string::npos) continue;
        const std::string rest = line.substr(line.find(' '));
        out.push_back("f" + std::to_string(frame - base) + rest.substr(0, rest.rfind(' ')));
    }
    return out;
}

// A stream of more samples than the filter's input queues at once: every sample acts at its
// own tick, in order, on a run to the end and after a seek made while the parser waited for
// room in the full queue (the paused sink holds the rendering thread).
TEST_F(SynthStore, MoreSamplesThanTheQueueHoldsActAtTheirTicks) {
    const int count = 3 * static_cast<int>(CKELSynthInputPin::kQueueLength);
    KelFixture builder = KelFixture::placed(-1, 0);
    for (int i = 0; i < count; ++i) builder.noteAt(10 * static_cast<std::uint32_t>(i), i % 4, 20 + i % 12, 1);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    auto sink = build(harness);
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil(sawEndOfStream));
    // 10 ms ticks and frames: the note at 10 x i ms sounds from frame i (Kel key 0 is MIDI 45).
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i)
        expected.push_back("f" + std::to_string(i) + " on " + std::to_string(i % 4) + " " +
                           std::to_string(65 + i % 12));
    EXPECT_EQ(noteOns(log()), expected);
    const auto frames = sink->samples().size();

    ASSERT_EQ(harness.graph->Stop(), S_OK);
    sink->clear();
    m_log->clear();
    ASSERT_EQ(harness.graph->Pause(), S_OK);
    ASSERT_TRUE(sink->waitUntil([](const CaptureSink& s) { return s.waits() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int from = count / 2;
    LONGLONG start = from * 10 * 10000LL;
    ASSERT_EQ(harness.parser->SetPositions(&start, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
              S_OK);
    sink->clear();
    ASSERT_EQ(harness.graph->Run(), S_OK);
    ASSERT_TRUE(sink->waitUntil(sawEndOfStream));
    // The ticks before the seek act too, in frames that set the synthesizer's state and are not
    // delivered.
    EXPECT_EQ(noteOns(log()), expected);
    const auto samples = sink->samples();
    ASSERT_EQ(samples.size(), frames - static_cast<std::size_t>(from));
    EXPECT_EQ(samples.front().start, 0);
    ASSERT_EQ(harness.graph->Stop(), S_OK);
    harness.graph->RemoveFilter(sink.get());
    harness.graph->RemoveFilter(m_filter.get());
}

}  // namespace
}  // namespace keltest
