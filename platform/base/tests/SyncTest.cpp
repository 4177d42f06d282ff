/*
 * Checks the blocking primitives: events, semaphores, the wait on several objects at once, and the
 * recursive lock. Most single-threaded checks wait with a timeout of 0, which polls the state and,
 * for auto-reset events and semaphores, also consumes what it finds. The threaded tests are
 * arranged so that their totals hold for any scheduling. They join their threads before checking
 * what is left over, so a signal that was lost or taken twice shows up in the counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "base/Semaphore.h"

namespace kel::base {
namespace {

// Generous bound for waits that another thread ends; it only keeps a broken build from hanging.
constexpr std::uint32_t kHangGuardMs = 60000;

TEST(EventTest, ManualResetStaysSetUntilReset) {
    Event event(ResetMode::Manual);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
    EXPECT_TRUE(Event(ResetMode::Manual, InitialState::Set).wait(0));
}

TEST(EventTest, AutoResetReleasesOneWaitPerSet) {
    Event event(ResetMode::Auto, InitialState::Set);
    // The successful wait itself clears an auto-reset event, so the next poll fails without any
    // call to reset.
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
    event.set();
    event.set();  // setting a set event does not count twice
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
    event.set();
    // A reset withdraws a set that no wait has consumed yet.
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, WaitTimesOutWhenNotSet) {
    Event event(ResetMode::Manual);
    EXPECT_FALSE(event.wait(20));
    EXPECT_EQ(waitForAny({&event}, 20).status, WaitStatus::TimedOut);
}

TEST(EventTest, WaiterWakesWhenAnotherThreadSets) {
    Event event(ResetMode::Auto);
    std::thread setter([&] { event.set(); });
    EXPECT_TRUE(event.wait(kHangGuardMs));
    setter.join();
    // The waiter used up the only set, whether it came before or during the wait.
    EXPECT_FALSE(event.wait(0));
}

TEST(SemaphoreTest, CountsReleasesUpToTheMaximum) {
    Semaphore semaphore(1, 3);
    // release returns the count from before the call: 1 here, and the count is then 3, the
    // maximum.
    EXPECT_EQ(semaphore.release(2), 1);
    EXPECT_FALSE(semaphore.release(1));  // would be 4
    EXPECT_FALSE(semaphore.release(0));
    EXPECT_FALSE(semaphore.release(-1));
    // The refused releases above must leave the count untouched: exactly three waits succeed and
    // the fourth fails.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.wait(0)) << i;
    EXPECT_FALSE(semaphore.wait(0));
    EXPECT_EQ(semaphore.release(), 0);
    EXPECT_TRUE(semaphore.wait(0));
}

TEST(SemaphoreTest, RefusesInvalidCounts) {
    EXPECT_THROW(Semaphore(0, 0), std::invalid_argument);
    EXPECT_THROW(Semaphore(-1, 2), std::invalid_argument);
    EXPECT_THROW(Semaphore(3, 2), std::invalid_argument);
}

TEST(WaitForAnyTest, ReportsFirstSignalledAndConsumesOnlyIt) {
    Event manual(ResetMode::Manual);
    Event autoReset(ResetMode::Auto, InitialState::Set);
    Semaphore semaphore(2, 5);
    std::vector<Waitable*> objects{&manual, &autoReset, &semaphore};

    // The manual event is not set, so the first signalled object in list order is the auto-reset
    // event at index 1. Reporting it clears it, which lets the semaphore come up in the next
    // calls.
    auto result = waitForAny(objects, 0);
    EXPECT_EQ(result.status, WaitStatus::Signalled);
    EXPECT_EQ(result.index, 1u);
    // The semaphore was not reported, so it kept both counts.
    for (int i = 0; i < 2; ++i) {
        result = waitForAny(objects, 0);
        EXPECT_EQ(result.status, WaitStatus::Signalled);
        EXPECT_EQ(result.index, 2u);
    }
    EXPECT_EQ(waitForAny(objects, 0).status, WaitStatus::TimedOut);

    manual.set();
    autoReset.set();
    // A manual event is not consumed by being reported, so it hides the objects after it in every
    // round.
    for (int i = 0; i < 3; ++i) {
        result = waitForAny(objects, 0);
        EXPECT_EQ(result.status, WaitStatus::Signalled);
        EXPECT_EQ(result.index, 0u);
    }
    EXPECT_TRUE(autoReset.wait(0));  // never taken while the manual event came first
}

TEST(WaitForAnyTest, WakesOnTheObjectAnotherThreadSignals) {
    Event first(ResetMode::Auto);
    Semaphore second(0, 1);
    Event third(ResetMode::Manual);
    std::thread signaller([&] { second.release(); });
    auto result = waitForAny({&first, &second, &third}, kHangGuardMs);
    signaller.join();
    EXPECT_EQ(result.status, WaitStatus::Signalled);
    EXPECT_EQ(result.index, 1u);
    // The wait on several objects took the one count that was released, just as a direct wait
    // would.
    EXPECT_FALSE(second.wait(0));
}

TEST(WaitForAnyTest, AutoResetEventWakesExactlyOneOfManyWaiters) {
    Event work(ResetMode::Auto);
    Event stop(ResetMode::Manual);
    std::atomic<int> woken{0};
    std::atomic<int> stopped{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            auto result = waitForAny({&work, &stop}, kHangGuardMs);
            if (result.status == WaitStatus::Signalled) (result.index == 0 ? woken : stopped)++;
        });
    }
    // The order matters: work is set before stop and also comes first in each waiter's list. Once
    // a waiter can see stop, work is either still set or already taken, so exactly one of the four
    // gets index 0 and three get index 1, even if some threads start late.
    work.set();
    stop.set();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(stopped.load(), 3);
    EXPECT_FALSE(work.wait(0));
}

TEST(WaitForAnyTest, SemaphoreReleaseWakesAsManyWaitersAsCounts) {
    Semaphore counts(0, 10);
    Event stop(ResetMode::Manual);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&] {
            auto result = waitForAny({&counts, &stop}, kHangGuardMs);
            if (result.status == WaitStatus::Signalled && result.index == 0) taken++;
        });
    }
    counts.release(3);
    // Five waiters compete for three counts, so at least two can only end through stop; without it
    // they would sit until the guard time runs out.
    stop.set();
    for (auto& waiter : waiters) waiter.join();
    // Waiters that saw the stop first leave counts behind; none is lost or taken twice.
    int left = 0;
    while (counts.wait(0)) ++left;
    EXPECT_EQ(taken.load() + left, 3);
}

TEST(WaitForAnyTest, FailsForEmptyListOrMissingObject) {
    EXPECT_EQ(waitForAny({}, 0).status, WaitStatus::Failed);
    Event event(ResetMode::Manual, InitialState::Set);
    // The first object is already set and the timeout is infinite, so the null entry has to fail
    // the whole call: neither reporting index 0 nor blocking is accepted.
    EXPECT_EQ(waitForAny({&event, nullptr}, kInfinite).status, WaitStatus::Failed);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection section;
    // The attempt needs a thread of its own, because the lock is recursive and would let the
    // owning thread in again. A successful attempt is undone on the same thread that made it.
    auto otherThreadEnters = [&] {
        bool entered = false;
        std::thread other([&] {
            entered = section.tryLock();
            if (entered) section.unlock();
        });
        // Joining first makes it sound to read the plain bool that the other thread wrote.
        other.join();
        return entered;
    };
    {
        ScopedLock outer(section);
        {
            ScopedLock inner(section);
            EXPECT_FALSE(otherThreadEnters());
        }
        // The inner lock is gone but the outer level remains; a lock that did not count its levels
        // would let the other thread in here.
        EXPECT_FALSE(otherThreadEnters());
    }
    EXPECT_TRUE(otherThreadEnters());
}

}  // namespace
}  // namespace kel::base
