// The engine lock under two threads: locks over one pair taken in opposite orders, and two
// decoders dispatching into two engine objects at once (VorsynDecoderThreadTest).
#include <gtest/gtest.h>

#include <thread>

#include "kelforgedecoders/KelMutex.h"

using namespace kel::forge;

namespace {

TEST(KelMutexThreads, OppositeOrdersOverOnePairNeverDeadlock) {
    KelMutex a;
    KelMutex b;
    long shared = 0;
    auto run = [&](const KelMutex& first, const KelMutex& second) {
        for (int i = 0; i < 100000; ++i) {
            KelMutexLock lock(first, second);
            ++shared;
        }
    };
    std::thread one(run, std::cref(a), std::cref(b));
    std::thread two(run, std::cref(b), std::cref(a));
    one.join();
    two.join();
    EXPECT_EQ(shared, 200000);
}

TEST(KelMutexThreads, CopiesShareOneMutex) {
    KelMutex a;
    const KelMutex copy = a;
    EXPECT_EQ(a.useCount(), 2);
    long shared = 0;
    auto run = [&](const KelMutex& m) {
        for (int i = 0; i < 100000; ++i) {
            KelMutexLock lock(m);
            ++shared;
        }
    };
    std::thread one(run, std::cref(a));
    std::thread two(run, std::cref(copy));
    one.join();
    two.join();
    EXPECT_EQ(shared, 200000);
}

TEST(KelMutexLock, LockAndUnlockAreIdempotent) {
    KelMutex a;
    const KelMutex same = a;
    {
        KelMutexLock lock(a, same);  // one mutex twice is locked once
        EXPECT_TRUE(lock.locked());
        lock.lock();
        EXPECT_FALSE(a.native().try_lock());
        lock.unlock();
        lock.unlock();
        EXPECT_FALSE(lock.locked());
        EXPECT_TRUE(a.native().try_lock());
        a.native().unlock();
        lock.lock();
    }
    EXPECT_TRUE(a.native().try_lock());
    a.native().unlock();
    EXPECT_EQ(&kelEngineLock().native(), &kelEngineLock().native());
}

}  // namespace
