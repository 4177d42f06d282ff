// The callback thread: order, the thread items run on, and shutdown from outside and from
// an item, with items still queued.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tonedispatch/CallbackDispatcher.h"

namespace keltest {
namespace {

using kel::tone::dispatch::CallbackDispatcher;
using kel::tone::dispatch::CallbackItem;

// Written on the dispatcher's thread and, for items destroyed elsewhere, on others too, hence the
// mutex. Each test declares it before its dispatcher, because a Recorder still writes here from
// its destructor. The tests read it without the lock once the items are done.
struct Log {
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<int> destroyed;
    std::vector<bool> onDispatcher;
};

class Recorder : public CallbackItem {
public:
    Recorder(Log& log, int id, CallbackDispatcher* dispatcher = nullptr)
        : m_log(log), m_id(id), m_dispatcher(dispatcher) {}
    // Destruction is logged apart from running, so that an item dropped from the queue shows up in
    // destroyed but not in ran.
    ~Recorder() override {
        std::lock_guard lock(m_log.mutex);
        m_log.destroyed.push_back(m_id);
    }
    void run() override {
        std::lock_guard lock(m_log.mutex);
        m_log.ran.push_back(m_id);
        // Without a dispatcher nothing is added, so onDispatcher lines up with ran only when each
        // Recorder was given one.
        if (m_dispatcher != nullptr) m_log.onDispatcher.push_back(m_dispatcher->isDispatcherThread());
    }

private:
    Log& m_log;
    int m_id;
    CallbackDispatcher* m_dispatcher;
};

// Runs a function, then lets the test go on.
class Call : public CallbackItem {
public:
    explicit Call(std::function<void()> f) : m_f(std::move(f)) {}
    void run() override { m_f(); }

private:
    std::function<void()> m_f;
};

TEST(CallbackDispatcher, RunsPostedItemsInOrderOnItsThread) {
    Log log;
    {
        CallbackDispatcher dispatcher;
        for (int id = 1; id <= 3; ++id) dispatcher.post(std::make_unique<Recorder>(log, id, &dispatcher));
        std::promise<void> done;
        dispatcher.post(std::make_unique<Call>([&] { done.set_value(); }));
        // The promise is fulfilled by the item posted last, so once it is ready the three
        // recorders before it have run. Leaving the scope earlier could drop items that were still
        // queued.
        done.get_future().wait();
        EXPECT_FALSE(dispatcher.isDispatcherThread());
    }
    // Read after the scope has destroyed the dispatcher, when nothing writes to the log any more.
    EXPECT_EQ(log.ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.destroyed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.onDispatcher, (std::vector<bool>{true, true, true}));
}

TEST(CallbackDispatcher, ShutdownWaitsForTheRunningItemAndDropsTheQueue) {
    Log log;
    CallbackDispatcher dispatcher;
    std::promise<void> started;
    std::promise<void> release;
    bool finished = false;
    dispatcher.post(std::make_unique<Call>([&] {
        started.set_value();
        release.get_future().wait();
        finished = true;
    }));
    // Makes sure the first item is running, not merely queued, before the stop is requested; a
    // queued one could be dropped and finished would stay false.
    started.get_future().wait();
    dispatcher.post(std::make_unique<Recorder>(log, 1));
    dispatcher.post(std::make_unique<Recorder>(log, 2));
    std::thread stopper([&] { dispatcher.shutdown(); });
    release.set_value();
    stopper.join();
    // The item sets a plain bool on its own thread. Reading it here relies on shutdown() returning
    // only after the running item has ended, and on the join of stopper.
    EXPECT_TRUE(finished);
    // Posted after the stop: destroyed at once.
    dispatcher.post(std::make_unique<Recorder>(log, 3));
    // Items 1 and 2 are gone through the stop, whether run or dropped, and item 3 through the
    // refused post.
    EXPECT_EQ(log.destroyed.size(), 3u);
    // A second shutdown, on a dispatcher that has already stopped, has to return too.
    dispatcher.shutdown();
    // Whether 1 and 2 ran depends on when the stop came; what ran ran in order and
    // everything was destroyed exactly once.
    for (std::size_t i = 1; i < log.ran.size(); ++i) EXPECT_LT(log.ran[i - 1], log.ran[i]);
    EXPECT_EQ(log.destroyed.back(), 3);
}

TEST(CallbackDispatcher, ShutdownFromAnItemNeitherJoinsItselfNorRunsTheRest) {
    Log log;
    CallbackDispatcher dispatcher;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::promise<void> stopped;
    dispatcher.post(std::make_unique<Call>([&] {
        // Holds the dispatcher's thread until both recorders are queued, so there is something to
        // drop when shutdown() is called from inside the item.
        open.wait();
        dispatcher.shutdown();
        stopped.set_value();
    }));
    dispatcher.post(std::make_unique<Recorder>(log, 1));
    dispatcher.post(std::make_unique<Recorder>(log, 2));
    gate.set_value();
    // Reached only if shutdown() returns on the dispatcher's own thread; the recorders must be
    // destroyed by then, as the checks below read the log right away.
    stopped.get_future().wait();
    EXPECT_TRUE(log.ran.empty());
    EXPECT_EQ(log.destroyed, (std::vector<int>{1, 2}));
}

// An owner whose last reference goes with the item the dispatcher runs.
struct Owner {
    CallbackDispatcher dispatcher;
    std::shared_ptr<std::promise<void>> gone;
    ~Owner() {
        dispatcher.shutdown();
        // Fulfilled after shutdown() has returned but before the dispatcher member is destroyed.
        // The promise is shared with the test, so it outlives this object.
        gone->set_value();
    }
};

class Holder : public CallbackItem {
public:
    explicit Holder(std::shared_ptr<Owner> owner) : m_owner(std::move(owner)) {}
    // Running does nothing: the reference goes when the item is destroyed.
    void run() override {}

private:
    std::shared_ptr<Owner> m_owner;
};

TEST(CallbackDispatcher, ItemReleasingTheLastReferenceDestroysTheDispatcherOnItsThread) {
    auto gone = std::make_shared<std::promise<void>>();
    auto owner = std::make_shared<Owner>();
    owner->gone = gone;
    std::promise<void> gate;
    // Keeps the thread busy until the test has given up its own reference. Otherwise the Holder
    // could go first, and the Owner would be destroyed on the test's thread instead.
    owner->dispatcher.post(std::make_unique<Call>([f = gate.get_future().share()] { f.wait(); }));
    owner->dispatcher.post(std::make_unique<Holder>(owner));
    owner.reset();
    gate.set_value();
    // The wait is bounded, so a dispatcher that blocks on itself fails the test rather than
    // hanging it.
    EXPECT_EQ(gone->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace keltest
