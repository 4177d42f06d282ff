#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "base/LockOrder.h"
#include "base/WaitableLock.h"

namespace kel::base {
namespace {

// This program builds the locks with the check in every build type (see CMakeLists.txt).
static_assert(lockorder::kChecked, "the lock-order tests need KEL_LOCK_ORDER_CHECK");

// The orders the graph's threads use: rising levels, a lock entered again while a later one
// is held, two locks of one level, the next filter's locks while delivering to it, leaves last.
TEST(LockOrderTest, RisingLevelsReentryAndDeliveringDownstreamAreAllowed) {
    int upstreamFilter = 0, downstreamFilter = 0;
    WaitableLock graph(LockLevel::Graph);
    CriticalSection upstream(LockLevel::Filter, &upstreamFilter), other(LockLevel::Filter, &upstreamFilter);
    CriticalSection receive(LockLevel::Receive, &upstreamFilter),
        streaming(LockLevel::Streaming, &upstreamFilter);
    CriticalSection nextReceive(LockLevel::Receive, &downstreamFilter);
    CriticalSection nextFilter(LockLevel::Filter, &downstreamFilter);
    LeafMutex leaf;
    CriticalSection command(LockLevel::Command);
    LeafMutex commandField;
    {
        // A command sent from under a filter's locks; the sender's own leaves under it.
        ScopedLock f(upstream);
        ScopedLock s(streaming);
        ScopedLock c(command);
        std::lock_guard l(commandField);
    }
    {
        std::lock_guard g(graph);
        ScopedLock f(upstream);
        ScopedLock o(other);
        ScopedLock r(receive);
        ScopedLock s(streaming);
        ScopedLock again(upstream);
        ScopedLock next(nextFilter);
        ScopedLock deliver(nextReceive);
        std::lock_guard l(leaf);
    }
    {
        // A player's lock, a callback queue's leaf under it; the graph's locks once it is left.
        PlayerMutex player;
        LeafMutex queue;
        {
            std::lock_guard p(player);
            std::lock_guard q(queue);
        }
        std::lock_guard g(graph);
        ScopedLock f(upstream);
    }
    // Released out of order, then taken from the bottom again.
    receive.lock();
    streaming.lock();
    receive.unlock();
    streaming.unlock();
    ScopedLock f(upstream);
    SUCCEED();
}

void filterUnderStreaming() {
    CriticalSection filter(LockLevel::Filter);
    CriticalSection streaming(LockLevel::Streaming);
    ScopedLock s(streaming);
    ScopedLock f(filter);
}

void graphUnderFilter() {
    WaitableLock graph(LockLevel::Graph);
    CriticalSection filter(LockLevel::Filter);
    ScopedLock f(filter);
    graph.lockUnless({});
}

void receiveUnderLeaf() {
    LeafMutex leaf;
    CriticalSection receive(LockLevel::Receive);
    std::lock_guard l(leaf);
    ScopedLock r(receive);
}

void filterUnderCommand() {
    CriticalSection command(LockLevel::Command);
    CriticalSection filter(LockLevel::Filter);
    ScopedLock c(command);
    ScopedLock f(filter);
}

void playerUnderStreaming() {
    CriticalSection streaming(LockLevel::Streaming);
    PlayerMutex player;
    ScopedLock s(streaming);
    std::lock_guard p(player);
}

void graphUnderPlayer() {
    PlayerMutex player;
    WaitableLock graph(LockLevel::Graph);
    std::lock_guard p(player);
    graph.lockUnless({});
}

void playerUnderPlayer() {
    PlayerMutex first, second;
    std::lock_guard a(first);
    std::lock_guard b(second);
}

TEST(LockOrderDeathTest, AnInvertedOrderAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(filterUnderStreaming(),
                 "lock order inverted: taking filter lock .* while holding streaming lock");
    EXPECT_DEATH(graphUnderFilter(), "taking graph lock .* while holding filter lock");
    EXPECT_DEATH(receiveUnderLeaf(), "taking receive lock .* while holding leaf lock");
    EXPECT_DEATH(filterUnderCommand(), "taking filter lock .* while holding command lock");
    EXPECT_DEATH(playerUnderStreaming(), "taking player lock .* while holding streaming lock");
    EXPECT_DEATH(graphUnderPlayer(), "taking graph lock .* while holding player lock");
    EXPECT_DEATH(playerUnderPlayer(), "taking player lock .* while holding player lock");
}

TEST(WaitableLockTest, IsRecursiveAndGivesWayToAnInterrupt) {
    WaitableLock lock;
    Event stop(ResetMode::Manual);
    std::lock_guard outer(lock);
    ASSERT_TRUE(lock.lockUnless({&stop}));
    lock.unlock();
    std::atomic<int> answer{-1};
    std::thread other([&] { answer = lock.lockUnless({&stop}) ? 1 : 0; });
    stop.set();
    other.join();
    EXPECT_EQ(answer, 0);
}

TEST(WaitableLockTest, AWaiterTakesTheLockWhenItIsLeft) {
    WaitableLock lock;
    Event stop(ResetMode::Manual);
    lock.lock();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        if (lock.lockUnless({&stop})) {
            taken = true;
            lock.unlock();
        }
    });
    EXPECT_FALSE(taken);
    lock.unlock();
    other.join();
    EXPECT_TRUE(taken);
    // Free and the interrupt set: the lock wins.
    stop.set();
    EXPECT_TRUE(lock.lockUnless({&stop}));
    lock.unlock();
}

}  // namespace
}  // namespace kel::base
