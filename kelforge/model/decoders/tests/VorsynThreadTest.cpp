// The engine lock under two threads: locks over one pair taken in opposite orders, and two
// decoders dispatching into two engine objects at once (VorsynDecoderThreadTest).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FakeEngine.h"
#include "VorsynModel.h"
#include "kelforgedecoders/KelMutex.h"
#include "kelforgedecoders/KelVorsynDecoder.h"

using namespace kel::forge;

namespace {

// If each lock took its mutexes in argument order, one thread could hold a and wait for b while
// the other holds b and waits for a. The test would then hang in join instead of failing an
// expectation.
TEST(KelMutexThreads, OppositeOrdersOverOnePairNeverDeadlock) {
    KelMutex a;
    KelMutex b;
    // A plain long on purpose: the increments add up to exactly 2 * 100000 only if the lock keeps
    // the threads apart.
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
    // The original and its copy are the two users of one underlying mutex, so locking either one
    // shuts out the other.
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
        // The second unlock has to do nothing, since the mutex is no longer held by this lock.
        lock.unlock();
        EXPECT_FALSE(lock.locked());
        // This succeeds only if the mutex is really free. It must be released again before
        // lock.lock(), which would otherwise wait on its own thread.
        EXPECT_TRUE(a.native().try_lock());
        a.native().unlock();
        // Locked once more so that the destructor has something to release; the try_lock after the
        // block checks that it did.
        lock.lock();
    }
    EXPECT_TRUE(a.native().try_lock());
    a.native().unlock();
    EXPECT_EQ(&kelEngineLock().native(), &kelEngineLock().native());
}

// A dense song: four tracks of short notes and volume changes on every channel.
std::unique_ptr<kel::model::KelFile> denseSong() {
    // Each track has 400 notes, each with a volume change on the same tick: 3200 events in all.
    // Track t steps by 1 + t ticks, so the tracks drift apart and their events interleave.
    auto model = kel::forge::test::emptyModel(4);
    for (std::size_t t = 0; t < 4; ++t) {
        kel::forge::test::TrackWriter writer(model->tracks[t]);
        for (int i = 0; i < 400; ++i) {
            writer
                .after(1 + static_cast<int>(t),
                       kel::forge::test::note(i % 4, (i * 7 + static_cast<int>(t)) % 60, 3))
                .after(0, kel::forge::test::change(kel::forge::test::kVolume, i % 4, i % 64));
        }
    }
    return model;
}

// Plays 40 windows of 500 ms, in order, and returns a copy of the recorded calls, which outlives
// the decoder. The cast holds only for a decoder built with fakeOpener.
std::vector<kel::forge::test::FakeCall> render(KelVorsynDecoder& decoder, const kel::model::KelFile& model) {
    KelDecoderFormat format;
    format.texts[2] = "orgel30.dll";
    decoder.configure(model, format);
    KelSynthRenderInfo out;
    for (int w = 0; w < 40; ++w) decoder.decode({out, model, format, 100, 0.0, w * 500.0, (w + 1) * 500.0});
    return static_cast<kel::forge::test::FakeEngine*>(decoder.engine())->calls;
}

KelVorsynDecoder::LibraryOpener fakeOpener() {
    // The requested name is ignored: whatever library the format names, the fake one is loaded.
    return [](const std::string&) {
        return kel::base::DynamicLibrary::load(std::string(KEL_FAKE_ENGINE_DIR) + "/liborgelfake.so");
    };
}

TEST(VorsynDecoderThreads, TwoDecodersDispatchIntoTwoEnginesAtOnce) {
    const auto model = denseSong();
    KelVorsynDecoder alone(fakeOpener());
    // A run on a single thread sets the reference for both threaded runs.
    const auto expected = render(alone, *model);
    // Without a lower bound, three empty call lists would also compare equal.
    ASSERT_GT(expected.size(), 3000u);

    KelVorsynDecoder one(fakeOpener());
    KelVorsynDecoder two(fakeOpener());
    std::vector<kel::forge::test::FakeCall> first, second;
    // Each thread has its own decoder and result vector and shares just the const model. The
    // results are read after both joins.
    std::thread a([&] { first = render(one, *model); });
    std::thread b([&] { second = render(two, *model); });
    a.join();
    b.join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

}  // namespace
