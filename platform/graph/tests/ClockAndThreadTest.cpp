/*
 * Tests the parts that drive streaming: a clock moved by hand, a thread that answers commands, and
 * a source stream built on such a thread. The clock tests need no real waiting, since setTime and
 * advance fire what is due before the test looks. The worker test pairs callWorker with getRequest
 * and reply. The source test connects a failing source to a capture sink and follows the failure
 * through the recorded events.
 */
#include <gtest/gtest.h>

#include <vector>

#include "com/ComPtr.h"
#include "graph/Guids.h"
#include "graph/ManualClock.h"
#include "graph/SourceStream.h"
#include "graph/WorkerThread.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/RecordingEventSink.h"
#include "graph/testkit/Teardown.h"

namespace kel::graph {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

TEST(ManualClock, FiresDueAdvisesInOrderAndNeverEarly) {
    auto clock = ComPtr<ManualClock>::adopt(new ManualClock());
    // adopt takes over a reference without adding one, so it is counted by hand first.
    clock->AddRef();
    Event late(ResetMode::Manual), early(ResetMode::Manual), past(ResetMode::Manual),
        dropped(ResetMode::Manual);
    Semaphore ticks(0, 100);
    DWORD_PTR cookie = 0;
    clock->setTime(1000);
    // Due at 1000 - 10 = 990, which has already passed, so the event is set within the call.
    ASSERT_EQ(clock->AdviseTime(1000, -10, &past, &cookie), S_OK);
    EXPECT_TRUE(past.wait(0));
    // Due at 1500 and asked for before the one at 1200, so the order of asking differs from the
    // order of firing.
    ASSERT_EQ(clock->AdviseTime(1000, 500, &late, &cookie), S_OK);
    ASSERT_EQ(clock->AdviseTime(1200, 0, &early, &cookie), S_OK);
    DWORD_PTR droppedCookie = 0;
    ASSERT_EQ(clock->AdviseTime(1100, 0, &dropped, &droppedCookie), S_OK);
    ASSERT_EQ(clock->Unadvise(droppedCookie), S_OK);
    // A cookie that is no longer known gives S_FALSE, not an error.
    EXPECT_EQ(clock->Unadvise(droppedCookie), S_FALSE);
    DWORD_PTR periodic = 0;
    ASSERT_EQ(clock->AdvisePeriodic(1100, 100, &ticks, &periodic), S_OK);
    // 1000 + 199 = 1199, one unit short of the early advise.
    clock->advance(199);
    EXPECT_FALSE(early.wait(0));
    clock->advance(1);
    EXPECT_TRUE(early.wait(0));
    EXPECT_FALSE(late.wait(0));
    // One jump passes several periods, and the semaphore has to receive a release for each of
    // them, not one for the jump.
    clock->setTime(1500);
    EXPECT_TRUE(late.wait(0));
    EXPECT_FALSE(dropped.wait(0));
    // 1100, 1200, ..., 1500: five periods.
    int released = 0;
    while (ticks.wait(0)) ++released;
    EXPECT_EQ(released, 5);
    clock->Unadvise(periodic);
    // One-shot advises leave the list when they fire, so only the periodic one had to be
    // withdrawn.
    EXPECT_EQ(clock->pendingAdvises(), 0u);
}

// Answers each command with ten times its number and ends after command 5. The command is stored
// before the reply, so it is in seen by the time callWorker returns.
class EchoThread : public WorkerThread {
public:
    std::vector<DWORD> seen;

protected:
    DWORD threadProc() override {
        for (;;) {
            const DWORD command = getRequest();
            seen.push_back(command);
            // The caller stays blocked until this reply, so it must also come before the return
            // for command 5.
            reply(static_cast<HRESULT>(command * 10));
            if (command == 5) return 0;
        }
    }
};

TEST(WorkerThread, CommandsBlockForTheReplyAndFailWithoutAThread) {
    EchoThread thread;
    EXPECT_EQ(thread.callWorker(1), E_FAIL);
    ASSERT_TRUE(thread.create());
    // A second create is refused while the thread exists.
    EXPECT_FALSE(thread.create());
    EXPECT_EQ(thread.callWorker(2), 20);
    EXPECT_EQ(thread.callWorker(3), 30);
    EXPECT_EQ(thread.callWorker(5), 50);
    thread.close();
    EXPECT_EQ(thread.callWorker(1), E_FAIL);
    // The two commands sent without a thread are missing: they failed before reaching threadProc.
    EXPECT_EQ(thread.seen, (std::vector<DWORD>{2, 3, 5}));
}

// A source stream that fails on its third sample.
class FailingSource : public BaseFilter {
public:
    class Stream : public SourceStream {
    public:
        explicit Stream(BaseFilter& filter) : SourceStream(filter, u"Output") {}
        HRESULT CheckMediaType(const MediaType& type) override {
            return type.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, MediaType* type) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *type = MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
            // One buffer of 16 bytes, whatever the other pin wished for in request.
            ALLOCATOR_PROPERTIES props{1, 16, 1, 0}, actual;
            return allocator->SetProperties(&props, &actual);
        }
        // The counters are changed by the stream's callbacks; the test reads created and destroyed
        // after Stop.
        int created = 0, destroyed = 0, filled = 0;

    protected:
        HRESULT FillBuffer(IMediaSample* sample) override {
            // The count is raised first, so calls 1 and 2 fill a sample and call 3 fails.
            if (++filled == 3) return E_INVALID_DATA;
            sample->SetActualDataLength(16);
            return S_OK;
        }
        HRESULT OnThreadCreate() override {
            ++created;
            return S_OK;
        }
        HRESULT OnThreadDestroy() override {
            ++destroyed;
            return S_OK;
        }
    };
    FailingSource() : BaseFilter(GUID_NULL, u"Failing"), stream(*this) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override { return index == 0 ? &stream : nullptr; }
    Stream stream;
};

TEST(SourceStream, FailureEndsTheStreamAndPostsErrorAbort) {
    auto events = ComPtr<testkit::RecordingEventSink>::adopt(testkit::RecordingEventSink::create());
    auto* source = new FailingSource();
    source->NonDelegatingAddRef();
    // This pointer owns the filter; the raw source stays usable as long as it lives.
    auto sourceRef = ComPtr<IBaseFilter>::adopt(source);
    auto sink = ComPtr<testkit::CaptureSink>::adopt(testkit::CaptureSink::create());
    // Events go to the sink given here, so both filters join before they run.
    source->JoinFilterGraph(events.get(), nullptr);
    sink->JoinFilterGraph(events.get(), nullptr);
    ASSERT_EQ(source->stream.Connect(sink->input(), nullptr), S_OK);
    // The sink runs first, so it is ready when the source begins to deliver.
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(events->waitFor(EC_ERRORABORT, 1));
    // The failure also ends the stream, which lets the renderer complete after the two good
    // samples.
    ASSERT_TRUE(events->waitFor(EC_COMPLETE, 1));
    for (const auto& event : events->events()) {
        if (event.code == EC_ERRORABORT) {
            EXPECT_EQ(event.param1, E_INVALID_DATA);
        }
    }
    EXPECT_EQ(sink->rendered(), 2);
    sink->Stop();
    source->Stop();
    EXPECT_EQ(source->stream.created, 1);
    EXPECT_EQ(source->stream.destroyed, 1);
    // Without a thread the commands fail at once.
    EXPECT_EQ(source->stream.RunThread(), E_FAIL);
    // The filters leave the event sink and give up their connection before the references are
    // dropped.
    source->JoinFilterGraph(nullptr, nullptr);
    sink->JoinFilterGraph(nullptr, nullptr);
    testkit::disconnectAll({source, sink.get()});
}

}  // namespace
}  // namespace kel::graph
