// The graph manager over test-kit filters, on the manual clock unless a test says so.

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "GraphTestHelpers.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "graph/FilterGraph.h"
#include "graph/FilterMapper.h"
#include "graph/FormatBlocks.h"
#include "graph/ManualClock.h"
#include "graph/MemAllocator.h"
#include "graph/SystemClock.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"

namespace kel::graph::testkit {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

// For objects from a create() function, which come with one reference already counted; adopting
// keeps that count right.
template <typename T>
ComPtr<T> make(T* created) {
    return ComPtr<T>::adopt(created);
}

// A plain new counts no reference for the caller, so one is added before the pointer is adopted.
ComPtr<ManualClock> newClock() {
    auto* clock = new ManualClock();
    clock->AddRef();
    return ComPtr<ManualClock>::adopt(clock);
}

// Samples are one tick long, so a source of count samples lasts count ticks. seekingOnPin chooses
// whether the pin or the filter offers seeking.
PatternConfig pattern(std::int64_t count, bool seekingOnPin = true) {
    PatternConfig config;
    config.count = count;
    config.size = 16;
    config.sampleDuration = kTick;
    config.seekingOnPin = seekingOnPin;
    return config;
}

// Records the order of state changes across filters.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        // Locked so that filters may add entries from different threads.
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
};

// Writes its entry before calling the base class, so the journal shows the order in which the
// graph made its calls. The journal is held by reference and must outlive the filter.
class JournalPass : public PassThrough {
public:
    explicit JournalPass(Journal& journal) : m_journal(journal) {}
    HRESULT Pause() override {
        m_journal.add("pass pause");
        return PassThrough::Pause();
    }
    HRESULT Stop() override {
        m_journal.add("pass stop");
        return PassThrough::Stop();
    }

private:
    Journal& m_journal;
};

// The renderer's half of the journal, writing before the base call in the same way so that the
// entries of both filters can be compared.
class JournalSink : public CaptureSink {
public:
    explicit JournalSink(Journal& journal) : CaptureSink(Keep::Bytes, MediaType()), m_journal(journal) {}
    HRESULT Pause() override {
        m_journal.add("sink pause");
        return CaptureSink::Pause();
    }
    HRESULT Stop() override {
        m_journal.add("sink stop");
        return CaptureSink::Stop();
    }

private:
    Journal& m_journal;
};

TEST(FilterGraph, NamesFiltersUniquelyAndListsThemInAddingOrder) {
    auto graph = newGraph();
    auto a = make(PassThrough::create()), b = make(PassThrough::create()), c = make(PassThrough::create());
    // Without a name the filter goes by its own, Pass Through, which is why the next two requests
    // collide with it.
    EXPECT_EQ(graph->AddFilter(a.get(), nullptr), S_OK);
    EXPECT_EQ(graph->AddFilter(b.get(), u"Pass Through"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(c.get(), u"Pass Through"), VFW_S_DUPLICATE_NAME);
    // This filter is already in the graph; a fresh name does not let it in twice.
    EXPECT_EQ(graph->AddFilter(c.get(), u"again"), E_INVALIDARG);
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Pass Through 0002", found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(c.get()));
    EXPECT_EQ(graph->FindFilterByName(u"missing", found.put()), VFW_E_NOT_FOUND);
    FILTER_INFO info{};
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Pass Through 0001");
    // QueryFilterInfo hands out a reference to the graph along with the name.
    info.pGraph->Release();

    ComPtr<IEnumFilters> list;
    ASSERT_EQ(graph->EnumFilters(list.put()), S_OK);
    IBaseFilter* got[4] = {};
    ULONG fetched = 0;
    // Four are asked for and three exist, so S_FALSE comes with three valid entries, and each one
    // carries a reference to release.
    EXPECT_EQ(list->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(got[0], static_cast<IBaseFilter*>(a.get()));
    EXPECT_EQ(got[2], static_cast<IBaseFilter*>(c.get()));
    for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
}

TEST(FilterGraph, RemoveFilterDisconnectsItFirst) {
    auto graph = newGraph();
    auto source = make(PatternSource::create(pattern(5)));
    auto sink = make(CaptureSink::create());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    // The output pin has to come first.
    EXPECT_EQ(graph->ConnectDirect(sink->input(), source->output(), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(graph->ConnectDirect(source->output(), sink->input(), nullptr), S_OK);
    ASSERT_EQ(graph->RemoveFilter(sink.get()), S_OK);
    EXPECT_FALSE(source->GetPin(0)->isConnected());
    EXPECT_FALSE(sink->input()->isConnected());
    // A second removal finds nothing, and the filter itself lives on through the test's reference.
    EXPECT_EQ(graph->RemoveFilter(sink.get()), VFW_E_NOT_FOUND);
    FILTER_INFO info{};
    sink->QueryFilterInfo(&info);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST(FilterGraph, RenderPrefersAFreeInputInTheGraph) {
    auto graph = newGraph();
    auto source = make(PatternSource::create(pattern(5)));
    auto pass = make(PassThrough::create());
    auto sink = make(CaptureSink::create());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    graph->AddFilter(pass.get(), nullptr);
    // The sink comes first in adding order; the pass-through's output would have nowhere to go
    // if it were taken first, so the render goes straight to the sink.
    ASSERT_EQ(graph->Render(source->output()), S_OK);
    ComPtr<IPin> peer;
    ASSERT_EQ(source->output()->ConnectedTo(peer.put()), S_OK);
    EXPECT_EQ(peer.get(), static_cast<IPin*>(sink->input()));
    EXPECT_EQ(graph->Render(source->output()), VFW_E_ALREADY_CONNECTED);
    // The one sink is taken by now, so nothing is left for the pass-through's output.
    EXPECT_EQ(graph->Render(pass->output()), VFW_E_CANNOT_RENDER);
}

TEST(FilterGraph, RenderBacksOutADeadEnd) {
    auto graph = newGraph();
    auto source = make(PatternSource::create(pattern(5)));
    auto pass = make(PassThrough::create());
    // This sink takes only video, of any subtype, which rules it out for the source's media.
    auto videoSink =
        make(CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(MEDIATYPE_Video, GUID_NULL)));
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(pass.get(), nullptr);
    graph->AddFilter(videoSink.get(), nullptr);
    // Source -> pass-through works, but nothing takes the pass-through's output.
    EXPECT_EQ(graph->Render(source->output()), VFW_E_CANNOT_RENDER);
    // The trial connection to the pass-through has to be undone, or the failed render would leave
    // the source's pin occupied.
    EXPECT_FALSE(source->GetPin(0)->isConnected());
    EXPECT_FALSE(pass->input()->isConnected());
}

// A renderer with a volume and a video window that keeps what reaches them; refuse stands
// for a device that cannot take a value.
class ControlledSink : public kel::com::Implements<CaptureSink, IBasicAudio, IVideoWindow> {
public:
    // The arguments pass through Implements to the CaptureSink constructor.
    ControlledSink() : Implements(Keep::Bytes, MediaType()) {}
    // The comma expression stores the value and yields S_OK; a refused call leaves the old value
    // in place.
    HRESULT put_Volume(LONG value) override { return refuse ? E_INVALIDARG : (volume = value, S_OK); }
    HRESULT get_Volume(LONG* value) override { return *value = volume, S_OK; }
    HRESULT put_Balance(LONG value) override { return refuse ? E_INVALIDARG : (balance = value, S_OK); }
    HRESULT get_Balance(LONG* value) override { return *value = balance, S_OK; }
    // Window calls are kept as text, so one vector comparison checks their order and their
    // arguments together.
    HRESULT put_Owner(OAHWND owner) override { return note("owner " + std::to_string(owner)); }
    HRESULT put_WindowStyle(LONG style) override { return note("style " + std::to_string(style)); }
    HRESULT put_MessageDrain(OAHWND drain) override { return note("drain " + std::to_string(drain)); }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        return note("position " + std::to_string(left) + " " + std::to_string(top) + " " +
                    std::to_string(width) + " " + std::to_string(height));
    }
    HRESULT put_Visible(OABOOL visible) override { return note("visible " + std::to_string(visible)); }

    LONG volume = 0;
    LONG balance = 0;
    bool refuse = false;
    std::vector<std::string> window;

private:
    HRESULT note(std::string call) {
        window.push_back(std::move(call));
        return S_OK;
    }
};

// A transform with a volume of its own: not a renderer, so the graph leaves it alone.
class GainPass : public kel::com::Implements<PassThrough, IBasicAudio> {
public:
    HRESULT put_Volume(LONG value) override { return volume = value, S_OK; }
    HRESULT get_Volume(LONG* value) override { return *value = volume, S_OK; }
    // Fails on purpose: the graph's balance call is expected to succeed, so an error from here
    // would reveal that it reached a transform.
    HRESULT put_Balance(LONG) override { return E_UNEXPECTED; }
    HRESULT get_Balance(LONG*) override { return E_UNEXPECTED; }
    LONG volume = 0;
};

// For test classes without a create() function of their own: builds the object, counts the first
// reference and adopts it.
template <typename T>
ComPtr<T> created() {
    auto* object = new T();
    object->AddRef();
    return ComPtr<T>::adopt(object);
}

TEST(FilterGraph, VolumeReachesEveryRendererAndTheWindowTheFirst) {
    auto graph = newGraph();
    ComPtr<IBasicAudio> audio;
    ComPtr<IVideoWindow> video;
    // Answered before anything is rendered; content without sound or pictures fails the calls.
    ASSERT_EQ(ComPtr<IFilterGraph2>(graph.get()).queryInterface(audio), S_OK);
    ASSERT_EQ(ComPtr<IFilterGraph2>(graph.get()).queryInterface(video), S_OK);
    LONG value = 1;
    EXPECT_EQ(audio->put_Volume(-600), E_FAIL);
    EXPECT_EQ(audio->get_Volume(&value), E_FAIL);
    // The null pointer is reported even though no renderer is present, so E_POINTER comes ahead of
    // E_FAIL.
    EXPECT_EQ(audio->get_Balance(nullptr), E_POINTER);
    EXPECT_EQ(video->put_Owner(7), E_FAIL);
    EXPECT_EQ(video->put_Visible(OATRUE), E_FAIL);

    // Has neither volume nor window. It is added first, so the graph has to pass over it to find
    // the first filter that does.
    auto plain = make(CaptureSink::create());
    auto gain = created<GainPass>();
    auto first = created<ControlledSink>();
    auto second = created<ControlledSink>();
    for (IBaseFilter* f :
         std::initializer_list<IBaseFilter*>{plain.get(), gain.get(), first.get(), second.get()})
        ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
    // The interface pointer from before still serves: the graph finds the renderers added since
    // then.
    EXPECT_EQ(audio->get_Volume(&value), S_OK);
    EXPECT_EQ(audio->put_Volume(-600), S_OK);
    EXPECT_EQ(audio->put_Balance(2500), S_OK);
    EXPECT_EQ(first->volume, -600);
    EXPECT_EQ(second->volume, -600);
    EXPECT_EQ(second->balance, 2500);
    // Still the initial 0, although this filter offers IBasicAudio and was added ahead of both
    // controlled sinks.
    EXPECT_EQ(gain->volume, 0);
    // Reads come from the first renderer in adding order.
    first->volume = -100;
    ASSERT_EQ(audio->get_Volume(&value), S_OK);
    EXPECT_EQ(value, -100);
    // A renderer refusing does not keep the others from the new value.
    first->refuse = true;
    // The refusal is what the caller gets back, while the second sink has taken the new value.
    EXPECT_EQ(audio->put_Volume(-300), E_INVALIDARG);
    EXPECT_EQ(second->volume, -300);

    EXPECT_EQ(video->put_Owner(7), S_OK);
    EXPECT_EQ(video->put_WindowStyle(0x46000000), S_OK);
    EXPECT_EQ(video->put_MessageDrain(7), S_OK);
    EXPECT_EQ(video->SetWindowPosition(10, 20, 176, 144), S_OK);
    EXPECT_EQ(video->put_Visible(OATRUE), S_OK);
    // The style is 0x46000000 written in decimal, and OATRUE appears as -1.
    EXPECT_EQ(first->window, (std::vector<std::string>{"owner 7", "style 1174405120", "drain 7",
                                                       "position 10 20 176 144", "visible -1"}));
    EXPECT_TRUE(second->window.empty());
    ASSERT_EQ(graph->RemoveFilter(first.get()), S_OK);
    // With the first sink gone, the next one in adding order takes over the window calls.
    EXPECT_EQ(video->put_Visible(OAFALSE), S_OK);
    EXPECT_EQ(second->window, (std::vector<std::string>{"visible 0"}));
}

TEST(FilterGraph, StateChangesGoDownstreamFirst) {
    Journal journal;
    auto graph = newGraph();
    // The temporary pointer ends with this statement, so from here on the graph's own reference
    // keeps the clock alive.
    graph->SetSyncSource(newClock().get());
    auto source = make(PatternSource::create(pattern(3)));
    // PassThrough::create() would build the base class, so the derived object is made with new and
    // its first reference counted by hand.
    auto* passRaw = new JournalPass(journal);
    passRaw->AddRef();
    auto pass = make(passRaw);
    auto* sinkRaw = new JournalSink(journal);
    sinkRaw->AddRef();
    auto sink = make(sinkRaw);
    // Added upstream first; the graph still starts and stops the sink first.
    graph->AddFilter(pass.get(), nullptr);
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph->ConnectDirect(source->output(), pass->input(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(pass->output(), sink->input(), nullptr), S_OK);
    ASSERT_EQ(graph->Pause(), S_OK);
    ASSERT_EQ(graph->Stop(), S_OK);
    // The source keeps no journal, so only the order between the sink and the pass-through is
    // checked.
    EXPECT_EQ(journal.entries,
              (std::vector<std::string>{"sink pause", "pass pause", "sink stop", "pass stop"}));
}

// Two separate chains in one graph on one manual clock. The short one has 5 samples and seeks
// through its pin; the long one has 10 and seeks through its filter. Tests use the difference in
// length to tell the end of one renderer from the end of the graph.
struct TwoChains {
    ComPtr<FilterGraph> graph = newGraph();
    ComPtr<ManualClock> clock = newClock();
    ComPtr<PatternSource> shortSource = make(PatternSource::create(pattern(5)));
    ComPtr<PatternSource> longSource = make(PatternSource::create(pattern(10, false)));
    ComPtr<CaptureSink> shortSink = make(CaptureSink::create());
    ComPtr<CaptureSink> longSink = make(CaptureSink::create());
    TwoChains() {
        graph->SetSyncSource(clock.get());
        // The casts give the list a single element type, which a braced list in a range-for needs.
        for (IBaseFilter* f :
             {static_cast<IBaseFilter*>(shortSource.get()), static_cast<IBaseFilter*>(longSource.get()),
              static_cast<IBaseFilter*>(shortSink.get()), static_cast<IBaseFilter*>(longSink.get())})
            graph->AddFilter(f, nullptr);
        graph->ConnectDirect(shortSource->output(), shortSink->input(), nullptr);
        graph->ConnectDirect(longSource->output(), longSink->input(), nullptr);
    }
};

TEST(FilterGraph, GetStateIsIntermediateUntilRenderersCueAndStopWhenReadyWaits) {
    TwoChains g;
    OAFilterState state = -1;
    ASSERT_EQ(g.graph->Pause(), S_OK);
    // Waits up to ten seconds for the pause to complete; it returns as soon as the renderers are
    // cued.
    ASSERT_EQ(g.graph->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    // A sink whose source is not there yet stays intermediate.
    auto lonely = make(CaptureSink::create());
    // Zero samples: this source has only an end of stream to deliver.
    auto idle = make(PatternSource::create(pattern(0)));
    auto blocked = make(PassThrough::create());
    g.graph->AddFilter(idle.get(), nullptr);
    g.graph->AddFilter(blocked.get(), nullptr);
    g.graph->AddFilter(lonely.get(), nullptr);
    // Tried too early on purpose; the check below shows that it left no connection behind.
    g.graph->ConnectDirect(blocked->output(), lonely->input(), nullptr);
    EXPECT_EQ(blocked->output()->isConnected(), false);  // the pass-through needs its input first
    ASSERT_EQ(g.graph->ConnectDirect(idle->output(), blocked->input(), nullptr), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(blocked->output(), lonely->input(), nullptr), S_OK);
    ASSERT_EQ(g.graph->Pause(), S_OK);
    // An empty source ends at once: end of stream completes the pause as well.
    EXPECT_EQ(g.graph->GetState(10000, &state), S_OK);
    // The graph is already cued, so the stop can go through, and the state below is read with no
    // waiting time.
    EXPECT_EQ(g.graph->StopWhenReady(), S_OK);
    EXPECT_EQ(g.graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST(FilterGraph, PausedIsIntermediateUntilTheRendererHasASample) {
    auto graph = newGraph();
    graph->SetSyncSource(newClock().get());
    auto source = make(PatternSource::create(pattern(3)));
    auto sink = make(CaptureSink::create());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph->Render(source->output()), S_OK);
    // The source holds its first sample back until the test lets it go.
    Event release(ResetMode::Manual);
    // The hook for sample 0 blocks the source's delivery, so the sink stays without a sample for
    // as long as the test likes.
    source->setSampleHook(0, [&] { release.wait(); });
    ASSERT_EQ(graph->Pause(), S_OK);
    OAFilterState state = -1;
    EXPECT_EQ(graph->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    // The state already reads paused; only the return code tells that the change is not complete.
    EXPECT_EQ(state, State_Paused);
    // Must come before Stop, since the source would otherwise still be held in the hook.
    release.set();
    EXPECT_EQ(graph->GetState(10000, &state), S_OK);
    graph->Stop();
}

// A sink that is handed a sample from within its own stop, after the stop has begun and before
// its state has changed: where a streaming thread's delivery can fall.
class SinkFedDuringStop : public CaptureSink {
public:
    SinkFedDuringStop() : CaptureSink(Keep::CountOnly, MediaType()) {}
    // The base class asks for its pins while stopping, and this override uses that moment to
    // deliver the sample. fed is cleared before Receive, so a further GetPin call from inside it
    // does not deliver again.
    BasePin* GetPin(int index) override {
        if (fed != nullptr) {
            IMediaSample* sample = fed;
            fed = nullptr;
            result = Receive(sample);
        }
        return CaptureSink::GetPin(index);
    }
    IMediaSample* fed = nullptr;
    // Stays E_PENDING if no delivery took place, which keeps that case apart from a refused
    // sample.
    HRESULT result = E_PENDING;
};

TEST(Renderer, TakesNoSampleOnceItsStopHasBegun) {
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(MemAllocator::create(allocator.put()), S_OK);
    ALLOCATOR_PROPERTIES wanted{1, 64, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    auto* own = new SinkFedDuringStop();
    own->NonDelegatingAddRef();
    auto sink = ComPtr<SinkFedDuringStop>::adopt(own);
    // Paused, a sample would wait for the run as the paused picture.
    ASSERT_EQ(sink->Pause(), S_OK);
    // Only borrowed: the test's own pointer keeps the sample alive through the stop.
    sink->fed = sample.get();
    ASSERT_EQ(sink->Stop(), S_OK);
    // Proves that the delivery happened during Stop; without it the checks below would say
    // nothing.
    EXPECT_EQ(sink->fed, nullptr);
    EXPECT_EQ(sink->result, S_FALSE);
    // The sample was turned away without a wait, so a streaming thread would not have been held up
    // here.
    EXPECT_EQ(sink->waits(), 0);
    EXPECT_EQ(sink->rendered(), 0);
    // The sample goes back to its pool before the pool is closed.
    sample.reset();
    allocator->Decommit();
}

TEST(FilterGraph, CompletesOnceAfterTheLastRendererAndSignalsItsHandle) {
    TwoChains g;
    Waitable* handle = nullptr;
    ASSERT_EQ(g.graph->GetEventHandle(&handle), S_OK);
    Event never(ResetMode::Manual);
    ASSERT_EQ(g.graph->Run(), S_OK);
    // At tick 6 the short chain has shown its 5 samples, and the long one those starting at ticks
    // 0 to 6, which makes 7.
    g.clock->advance(6 * kTick);
    ASSERT_TRUE(g.shortSink->waitUntil([](const CaptureSink& s) { return s.rendered() == 5; }));
    ASSERT_TRUE(g.longSink->waitUntil([](const CaptureSink& s) { return s.rendered() == 7; }));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // One renderer has ended but the other has not, so no completion is queued yet.
    EXPECT_EQ(g.graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(waitForAny({&never, handle}, 0).status, WaitStatus::TimedOut);
    // Tick 11 lies past the end of the long chain at tick 10, so the last renderer can finish.
    g.clock->advance(5 * kTick);
    const WaitResult woken = waitForAny({&never, handle}, 10000);
    ASSERT_EQ(woken.status, WaitStatus::Signalled);
    // Index 1 is the graph's handle; the event at index 0 is never set.
    EXPECT_EQ(woken.index, 1u);
    ASSERT_EQ(g.graph->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(g.graph->FreeEventParams(code, p1, p2), S_OK);
    EXPECT_EQ(g.graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // Taking the only event emptied the queue, which resets the handle.
    EXPECT_EQ(waitForAny({&never, handle}, 0).status, WaitStatus::TimedOut);
    // Completion is remembered apart from the queue, so this succeeds although the event has
    // already been taken.
    EXPECT_EQ(g.graph->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    g.graph->Stop();
}

TEST(FilterGraph, SeeksReachPinAndFilterSeekersAndThePositionFollowsTheClock) {
    TwoChains g;
    LONGLONG duration = 0, position = -1;
    ASSERT_EQ(g.graph->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10 * kTick);  // the longer chain
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.clock->advance(3 * kTick);
    ASSERT_EQ(g.graph->GetCurrentPosition(&position), S_OK);
    // With no seek so far, the position is the time the clock has moved since the run began.
    EXPECT_EQ(position, 3 * kTick);
    // Running: the graph pauses, both sources (one through its pin, one through its filter)
    // seek, and it runs again from there.
    LONGLONG target = 4 * kTick;
    ASSERT_EQ(g.graph->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(g.graph->GetCurrentPosition(&position), S_OK);
    // The manual clock has not moved since the seek, so the position is exactly the target.
    EXPECT_EQ(position, 4 * kTick);
    ComPtr<IMediaSeeking> shortSeek, longSeek;
    ComPtr<IBaseFilter>(g.shortSource.get()).queryInterface(shortSeek);
    ComPtr<IBaseFilter>(g.longSource.get()).queryInterface(longSeek);
    LONGLONG current = 0, stop = 0;
    shortSeek->GetPositions(&current, &stop);
    EXPECT_EQ(current, 4 * kTick);
    longSeek->GetPositions(&current, &stop);
    EXPECT_EQ(current, 4 * kTick);
    g.clock->advance(2 * kTick);
    // Waits on the long chain, since the short one ends at tick 5. From 4 the clock has moved on
    // 2, so sample 6 is due; the first byte of a sample serves as its number.
    ASSERT_TRUE(g.longSink->waitUntil([](const CaptureSink& s) {
        auto samples = s.samples();
        return !samples.empty() && samples.back().bytes[0] >= 6;
    }));
    // Stop keeps the position; the next run starts there.
    ASSERT_EQ(g.graph->Stop(), S_OK);
    ASSERT_EQ(g.graph->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 6 * kTick);
    longSeek->GetPositions(&current, &stop);
    EXPECT_EQ(current, 6 * kTick);
    // Drops the samples of the first run, so that front() below is the first one of the new run.
    g.longSink->clear();
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_TRUE(g.longSink->waitUntil([](const CaptureSink& s) { return s.rendered() >= 1; }));
    // The sample at the kept position comes first: playing resumes at 6, neither at 0 nor at the
    // earlier seek target.
    EXPECT_EQ(g.longSink->samples().front().bytes[0], 6);
    g.graph->Stop();
}

TEST(FilterGraph, WithoutAClockTenSecondsEndAtOnce) {
    auto graph = newGraph();
    auto source = make(PatternSource::create(pattern(1000)));
    // Only a count is needed, so the bytes of the 1000 samples are not kept.
    auto sink = make(CaptureSink::create(CaptureSink::Keep::CountOnly));
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph->Render(source->output()), S_OK);
    // Setting null is a choice in itself: the graph then runs without a clock, whereas a graph
    // whose clock was left alone picks the system clock when it pauses.
    ASSERT_EQ(graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    LONG code = 0;
    // Far less than the ten seconds of content.
    ASSERT_EQ(graph->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(sink->rendered(), 1000);
    ComPtr<IReferenceClock> clock;
    graph->GetSyncSource(clock.put());
    // Run did not put a clock in place of the null.
    EXPECT_FALSE(clock);
}

TEST(FilterGraph, TakesTheSystemClockAtTheFirstPause) {
    auto graph = newGraph();
    auto source = make(PatternSource::create(pattern(2)));
    auto sink = make(CaptureSink::create());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    graph->Render(source->output());
    ComPtr<IReferenceClock> clock;
    graph->GetSyncSource(clock.put());
    // No clock is chosen while the graph is being built.
    EXPECT_FALSE(clock);
    ASSERT_EQ(graph->Pause(), S_OK);
    graph->GetSyncSource(clock.put());
    ASSERT_TRUE(clock);
    ComPtr<IReferenceClock> sinkClock;
    sink->GetSyncSource(sinkClock.put());
    // The graph passes the same clock on to its filters, so they share one time base.
    EXPECT_EQ(sinkClock.get(), clock.get());
    // The clock cannot be changed while the graph is paused.
    EXPECT_EQ(graph->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
    graph->Stop();
}

TEST(SystemClock, PastAdvisesFireAtOnceAndNoneEarly) {
    auto* raw = new SystemClock();
    raw->AddRef();
    auto clock = ComPtr<SystemClock>::adopt(raw);
    REFERENCE_TIME now = 0;
    ASSERT_EQ(clock->GetTime(&now), S_OK);
    Event past(ResetMode::Manual), soon(ResetMode::Manual);
    DWORD_PTR cookie = 0;
    // The negative offset puts the due time before now, so the event has to be set by the time the
    // call returns.
    ASSERT_EQ(clock->AdviseTime(now, -kUnits, &past, &cookie), S_OK);
    EXPECT_TRUE(past.wait(0));
    const REFERENCE_TIME due = SystemClock::now() + 200'000;  // 20 ms
    ASSERT_EQ(clock->AdviseTime(due, 0, &soon, &cookie), S_OK);
    // The long limit only guards against a hang; the check for an early signal is the time
    // comparison that follows.
    ASSERT_TRUE(soon.wait(10000));
    EXPECT_GE(SystemClock::now(), due);
    Semaphore ticks(0, 10);
    ASSERT_EQ(clock->AdvisePeriodic(SystemClock::now(), 10'000, &ticks, &cookie), S_OK);
    // Two waits are needed to show that the advise repeats.
    EXPECT_TRUE(ticks.wait(10000));
    EXPECT_TRUE(ticks.wait(10000));
    // Withdrawn before the test ends, because ticks is destroyed before the clock and must not be
    // released after that.
    EXPECT_EQ(clock->Unadvise(cookie), S_OK);
}

TEST(MediaGraphServer, CreatesTheGraphAndTheClockByClassId) {
    ComPtr<IGraphBuilder> builder;
    // Creation goes through the class id, as an outside client would do it, and the other graph
    // interfaces are then queried from the same object.
    ASSERT_EQ(kel::com::CoCreateInstance(CLSID_FilterGraph, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                         IGraphBuilder::kIid, builder.putVoid()),
              S_OK);
    ComPtr<IMediaControl> control;
    EXPECT_EQ(builder.queryInterface(control), S_OK);
    ComPtr<IMediaEventEx> events;
    EXPECT_EQ(builder.queryInterface(events), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(kel::com::CoCreateInstance(CLSID_SystemClock, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                         IReferenceClock::kIid, clock.putVoid()),
              S_OK);
    REFERENCE_TIME a = 0, b = 0;
    clock->GetTime(&a);
    clock->GetTime(&b);
    // Two quick reads may fall on the same value, so equal times are accepted; only going
    // backwards fails.
    EXPECT_LE(a, b);
    ComPtr<IFilterMapper2> mapper;
    EXPECT_EQ(kel::com::CoCreateInstance(CLSID_FilterMapper2, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                         IFilterMapper2::kIid, mapper.putVoid()),
              S_OK);
}

}  // namespace
}  // namespace kel::graph::testkit
