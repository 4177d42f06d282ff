/*
 * Drives the streaming worker thread through a source filter whose behaviour each test sets with
 * hooks. Commands go to the thread through callWorker, which waits for the answer; inside its
 * delivery loop the thread asks the before-fill hook what to do, fills a sample and delivers it.
 * The tests check the answers under several protocols, how a stream ends, what a flush does in
 * mid-turn and how a lock wait gives way to a command. Where samples matter, a rig connects the
 * source to a running capture sink and records the events. Hooks must be set before the thread
 * starts, because it reads them without a lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "com/ComPtr.h"
#include "graph/BaseFilter.h"
#include "graph/BaseOutputPin.h"
#include "graph/Guids.h"
#include "graph/StreamingWorker.h"
#include "graph/YieldingLock.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/RecordingEventSink.h"
#include "graph/testkit/Teardown.h"

namespace kel::graph {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

// An upper limit for waits that normally end at once. Just a failing test takes this long.
constexpr std::uint32_t kPatienceMs = 10000;

// A filter whose one output pin streams through hooks the test sets.
class HookedSource : public BaseFilter {
public:
    // Joins the pin and the worker in one object, so the delivery loop calls back into the pin's
    // own overrides.
    class Pin : public BaseOutputPin, public StreamingWorker {
    public:
        Pin(BaseFilter& filter, const StreamingProtocol& protocol)
            : BaseOutputPin(filter, u"Output"), StreamingWorker(protocol) {}
        // The thread calls overrides that use this class's members, so it must end before they are
        // destroyed. Stop goes first because a protocol may refuse exit inside the loop.
        ~Pin() override {
            if (threadExists()) {
                callWorker(protocol().stop);
                callWorker(protocol().exit);
                close();
            }
        }
        HRESULT CheckMediaType(const MediaType& type) override {
            return type.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, MediaType* type) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *type = MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
            // The fills in these tests set an actual length of 16, which has to fit the size
            // requested here.
            return RequestBuffers(allocator, *request, 1, 16);
        }
        // Commits the allocator and starts the thread in a loop, as an active source does.
        HRESULT Start() {
            // The allocator is committed before the thread exists, so the loop finds its buffers
            // ready. Init must be answered with success before pause can start the loop.
            if (HRESULT hr = BaseOutputPin::Active(); FAILED(hr)) return hr;
            if (!create()) return E_FAIL;
            if (HRESULT hr = callWorker(protocol().init); FAILED(hr)) return hr;
            return callWorker(protocol().pause);
        }

        // Empty hooks have defaults: the turn goes on and the sample is passed on with 16 bytes.
        std::function<StreamStep()> beforeFill;
        std::function<HRESULT(IMediaSample*)> fill;
        Event* flush = nullptr;
        // Written by the worker thread and read by the test, hence atomic.
        std::atomic<int> restarts{0};
        std::atomic<int> loops{0};
        // Auto reset lets each wait use up one signal, so a later wait cannot be satisfied by an
        // earlier loop.
        Event loopStarted{ResetMode::Auto};

    protected:
        BaseOutputPin& StreamOutput() override { return *this; }
        HRESULT OnThreadStartPlay() override {
            // Counted before the signal, so a test woken by loopStarted already sees this loop in
            // the count.
            ++loops;
            loopStarted.set();
            return S_OK;
        }
        StreamStep BeforeFill() override { return beforeFill ? beforeFill() : StreamStep::goOn(); }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (fill) return fill(sample);
            sample->SetActualDataLength(16);
            return S_OK;
        }
        // Null unless a test supplies an event to stand for a flush.
        Event* FlushEvent() override { return flush; }
        void OnRestart() override { ++restarts; }
    };

    explicit HookedSource(const StreamingProtocol& protocol)
        : BaseFilter(GUID_NULL, u"Hooked"), pin(*this, protocol) {}
    int GetPinCount() override { return 1; }
    // The pin is a member of the filter, so the pointer is valid just as long as the filter.
    BasePin* GetPin(int index) override { return index == 0 ? &pin : nullptr; }
    Pin pin;
};

// A source connected to a running capture sink, both joined to an event recorder.
struct Rig {
    // The members are initialised before this body runs, so events and sink can be used here. The
    // first reference is taken by hand and given to sourceRef; source stays a plain pointer for
    // access to the pin.
    explicit Rig(const StreamingProtocol& protocol = {}) {
        source = new HookedSource(protocol);
        source->NonDelegatingAddRef();
        sourceRef = ComPtr<IBaseFilter>::adopt(source);
        source->JoinFilterGraph(events.get(), nullptr);
        sink->JoinFilterGraph(events.get(), nullptr);
    }
    // Kept apart from the constructor because ASSERT needs a function returning void. The sink
    // runs before the worker starts, so it is ready for the first sample.
    void connectAndRun() {
        ASSERT_EQ(source->pin.Connect(sink->input(), nullptr), S_OK);
        ASSERT_EQ(sink->Run(0), S_OK);
    }
    // The order matters: the sink stops, the worker leaves its loop and ends, and then the pin is
    // made inactive, which undoes Active. Disconnecting comes last, as a live worker would still
    // be using the connection.
    ~Rig() {
        sink->Stop();
        if (source->pin.threadExists()) {
            source->pin.callWorker(source->pin.protocol().stop);
            source->pin.callWorker(source->pin.protocol().exit);
            source->pin.close();
        }
        source->pin.BaseOutputPin::Inactive();
        source->JoinFilterGraph(nullptr, nullptr);
        sink->JoinFilterGraph(nullptr, nullptr);
        testkit::disconnectAll({source, sink.get()});
    }

    // Declared first and so destroyed last, after both filters that report to it.
    ComPtr<testkit::RecordingEventSink> events =
        ComPtr<testkit::RecordingEventSink>::adopt(testkit::RecordingEventSink::create());
    ComPtr<testkit::CaptureSink> sink = ComPtr<testkit::CaptureSink>::adopt(testkit::CaptureSink::create());
    HookedSource* source = nullptr;
    ComPtr<IBaseFilter> sourceRef;
};

// Each step: a command, the answer it must get and whether it must start a new delivery loop.
struct Step {
    DWORD command;
    HRESULT answer;
    bool startsLoop = false;
};

struct ProtocolCase {
    const char* name;
    StreamingProtocol protocol;
    std::vector<Step> steps;
    // The number of OnRestart calls expected over all the steps together.
    int restarts;
    bool endsAfterLastStep;  // the last step ended the thread
};

TEST(StreamingThread, AnswersEachCommandAsItsProtocolSays) {
    // Before init this protocol refuses command 2, but accepts exit and ends the thread with S_OK.
    const StreamingProtocol source{.exit = 4,
                                   .leaveLoop = commandBit(3) | commandBit(4),
                                   .exitBeforeInit = StreamingProtocol::ExitBeforeInit::EndsThread};
    // Here exit before init gets an error and still ends the thread. Command 4 restarts inside and
    // outside the loop: in the longer case it comes once before the first loop and once within it,
    // giving two restarts.
    const StreamingProtocol synth{.exit = 5,
                                  .restart = 4,
                                  .leaveLoop = commandBit(3) | commandBit(4) | commandBit(5),
                                  .exitBeforeInit = StreamingProtocol::ExitBeforeInit::RefusedEndsThread};
    // Exit before init is refused and the thread lives on, so init can follow. Exit is not in
    // leaveLoop, so inside the loop it is refused until command 3 has ended the loop.
    const StreamingProtocol mixer{.exit = 5,
                                  .quiet = commandBit(4),
                                  .leaveLoop = commandBit(3),
                                  .exitBeforeInit = StreamingProtocol::ExitBeforeInit::Refused};
    // Commands 1 and 2 start a loop from outside it, but within a running loop they are just
    // answered. In the long source case 1 starts a loop, 2 is answered in it, 3 leaves it and the
    // next 2 starts another, so two loops are expected.
    const std::vector<ProtocolCase> cases{
        {"source: exit before init ends the thread", source, {{2, E_UNEXPECTED}, {4, S_OK}}, 0, true},
        {"synth: exit before init is refused and ends the thread",
         synth,
         {{1, E_UNEXPECTED}, {5, E_UNEXPECTED}},
         0,
         true},
        {"source: a second init and unknown commands are not implemented outside the loop, unexpected in it",
         source,
         {{0, S_OK},
          {0, E_NOTIMPL},
          {9, E_NOTIMPL},
          {3, S_OK},
          {1, S_OK, true},
          {2, S_OK},
          {9, E_UNEXPECTED},
          {0, E_UNEXPECTED},
          {3, S_OK},
          {2, S_OK, true},
          {4, S_OK}},
         0,
         true},
        {"synth: restart leaves the loop and restarts outside it",
         synth,
         {{0, S_OK}, {4, S_OK}, {2, S_OK, true}, {1, S_OK}, {4, S_OK}, {1, S_OK, true}, {5, S_OK}},
         2,
         true},
        {"mixer: exit before init is refused; in the loop only stop leaves, 4 is quiet outside it",
         mixer,
         {{5, E_UNEXPECTED},
          {0, S_OK},
          {4, S_OK},
          {6, E_NOTIMPL},
          {2, S_OK, true},
          {5, E_UNEXPECTED},
          {4, E_UNEXPECTED},
          {3, S_OK},
          {5, S_OK}},
         0,
         true},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.name);
        HookedSource filter(c.protocol);
        HookedSource::Pin& pin = filter.pin;
        // Unconnected, the pin has no buffers: the loop waits for the next command.
        ASSERT_TRUE(pin.create());
        int loops = 0;
        for (const Step& step : c.steps) {
            EXPECT_EQ(pin.callWorker(step.command), step.answer) << "command " << step.command;
            if (step.startsLoop) {
                ++loops;
                // Waits for the loop itself and not just for the answer, so the next command
                // surely meets the thread inside the loop.
                EXPECT_TRUE(pin.loopStarted.wait(kPatienceMs));
            }
        }
        if (c.endsAfterLastStep) pin.close();
        // Catches a loop that a step started without being expected to, which the waits above
        // would not notice.
        EXPECT_EQ(pin.loops.load(), loops);
        EXPECT_EQ(pin.restarts.load(), c.restarts);
        EXPECT_EQ(pin.callWorker(c.protocol.pause), E_FAIL) << "no thread";
    }
}

TEST(StreamingThread, EndsTheStreamAsTheHooksSay) {
    struct Case {
        const char* name;
        std::function<StreamStep(int)> beforeFill;  // by turn
        std::function<HRESULT(int)> fill;           // by sample
        // Samples that reach the sink. The turn or sample that ends the stream delivers nothing,
        // so an end at sample 3 leaves 2.
        std::int64_t rendered;
        HRESULT abort;  // S_OK: no EC_ERRORABORT
    };
    const std::vector<Case> cases{
        {"fill S_FALSE ends the stream", nullptr, [](int n) { return n == 3 ? S_FALSE : S_OK; }, 2, S_OK},
        {"a failed fill aborts it", nullptr, [](int n) { return n == 3 ? E_INVALID_DATA : S_OK; }, 2,
         E_INVALID_DATA},
        {"before-fill ends it",
         [](int turn) { return turn == 4 ? StreamStep::endOfStream() : StreamStep::goOn(); }, nullptr, 3,
         S_OK},
        {"before-fill aborts it",
         [](int turn) { return turn == 2 ? StreamStep::abort(E_FAIL) : StreamStep::goOn(); }, nullptr, 1,
         E_FAIL},
        {"yielded turns fill nothing",
         [](int turn) {
             // Turn 5 is tested first, since as an odd number it would otherwise yield. Turns 1
             // and 3 yield, 2 and 4 deliver, and 5 ends the stream, so two samples arrive.
             return turn == 5  ? StreamStep::endOfStream()
                    : turn % 2 ? StreamStep::yield()
                               : StreamStep::goOn();
         },
         nullptr, 2, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Changed just on the worker thread, so plain integers are enough. They are incremented
        // before use, so the cases count from 1.
        int turns = 0, samples = 0;
        if (c.beforeFill) rig.source->pin.beforeFill = [&] { return c.beforeFill(++turns); };
        rig.source->pin.fill = [&](IMediaSample* sample) {
            sample->SetActualDataLength(16);
            return c.fill ? c.fill(++samples) : S_OK;
        };
        rig.connectAndRun();
        ASSERT_EQ(rig.source->pin.Start(), S_OK);
        // An aborted stream must complete as well: the sink still gets its end of stream, so this
        // wait serves all the cases.
        ASSERT_TRUE(rig.events->waitFor(EC_COMPLETE, 1));
        // Once stop is answered, the loop has sent all it will.
        EXPECT_EQ(rig.source->pin.callWorker(rig.source->pin.protocol().stop), S_OK);
        EXPECT_EQ(rig.sink->rendered(), c.rendered);
        EXPECT_EQ(rig.events->count(EC_ERRORABORT), c.abort == S_OK ? 0U : 1U);
        // An abort is known before the renderer's completion: a run never looks finished first.
        bool completed = false;
        // Walks the events in the order they were recorded, so an abort found after a completion
        // fails.
        for (const auto& event : rig.events->events()) {
            if (event.code == EC_ERRORABORT) {
                EXPECT_EQ(event.param1, c.abort);
                EXPECT_FALSE(completed);
            }
            completed = completed || event.code == EC_COMPLETE;
        }
    }
}

// A flush that starts while the before-fill hook works (a reconnection, say) reached nothing
// downstream: the loop must leave rather than deliver a sample that would wait there.
TEST(StreamingThread, AFlushDuringBeforeFillDeliversNothing) {
    Rig rig;
    // Manual reset keeps the flush in force until the loop looks at it, however late that is.
    Event flushing(ResetMode::Manual);
    Event firstTurnDone(ResetMode::Manual);
    std::atomic<int> turns{0};
    rig.source->pin.flush = &flushing;
    rig.source->pin.beforeFill = [&] {
        // A second turn would mean that the loop went on in spite of the flush. It leaves at once
        // then, and the count of turns shows the failure.
        if (++turns > 1) return StreamStep::leave();
        flushing.set();
        firstTurnDone.set();
        // The hook itself asks for a sample, so nothing but the check of the flush event after the
        // hook can prevent the delivery.
        return StreamStep::goOn();
    };
    rig.connectAndRun();
    ASSERT_EQ(rig.source->pin.Start(), S_OK);
    ASSERT_TRUE(firstTurnDone.wait(kPatienceMs));
    // Once stop is answered, the loop has left.
    EXPECT_EQ(rig.source->pin.callWorker(rig.source->pin.protocol().stop), S_OK);
    EXPECT_EQ(rig.sink->rendered(), 0);
    EXPECT_EQ(turns.load(), 1);
    // Leaving the loop is not the end of the stream, so the sink must not have completed.
    EXPECT_EQ(rig.events->count(EC_COMPLETE), 0U);
}

TEST(StreamingThreadLock, GivesWayToASignalAndTakesTheLockOnceFree) {
    CriticalSection section;
    Event flush(ResetMode::Manual);
    Event other(ResetMode::Manual);
    section.lock();
    // Starts as true, so a false value afterwards must come from the thread. Each join comes
    // before the test reads it, so no atomic is needed.
    bool held = true;
    // The signalled event is the second in the list, which shows that the wait watches more than
    // the first one.
    std::thread yielding([&] { held = YieldingLock(section, {&other, &flush}).held(); });
    // This may happen before or after the thread begins to wait. The event stays set, so both
    // orders give the same result.
    flush.set();
    yielding.join();
    EXPECT_FALSE(held);

    // Left set, the flush would make the next lock give way too.
    flush.reset();
    Event entered(ResetMode::Manual);
    std::thread taking([&] {
        YieldingLock lock(section, {&flush});
        held = lock.held();
        entered.set();
    });
    // The section is still locked here, so the thread must not get past its lock within this time.
    EXPECT_FALSE(entered.wait(20));
    section.unlock();
    taking.join();
    EXPECT_TRUE(held);
    // The guard let it go again.
    ASSERT_TRUE(section.tryLock());
    section.unlock();
}

// A stop sent under a lock that the streaming thread waits for is answered: the thread's wait
// gives way to the command instead of holding out for the lock.
TEST(StreamingThreadLock, AStopUnderTheLockIsAnsweredWhileTheLoopWaitsForIt) {
    HookedSource filter(StreamingProtocol{.leaveLoop = commandBit(3) | commandBit(4)});
    HookedSource::Pin& pin = filter.pin;
    Event waiting(ResetMode::Manual);
    std::atomic<int> gaveWay{0};
    pin.beforeFill = [&] {
        waiting.set();
        // The test thread holds the filter lock throughout, so this wait can end just through the
        // request event that an arriving command sets.
        YieldingLock lock(filter.filterLock(), {&pin.requestEvent()});
        if (!lock.held()) {
            ++gaveWay;
            return StreamStep::leave();
        }
        return StreamStep::yield();
    };
    // Taken after the filter is made and therefore released before the filter and its pin are
    // destroyed.
    ScopedLock held(filter.filterLock());
    ASSERT_TRUE(pin.create());
    ASSERT_EQ(pin.callWorker(0), S_OK);
    ASSERT_EQ(pin.callWorker(1), S_OK);
    // Makes sure that the hook has been entered before stop is sent, so the command arrives at or
    // during the wait for the lock.
    ASSERT_TRUE(waiting.wait(kPatienceMs));
    // The caller holds the lock while it waits for the answer. If the worker insisted on the lock,
    // both threads would wait for ever.
    EXPECT_EQ(pin.callWorker(3), S_OK);
    EXPECT_EQ(gaveWay.load(), 1);
    EXPECT_EQ(pin.callWorker(4), S_OK);
    pin.close();
}

}  // namespace
}  // namespace kel::graph
