// The speech mixer with its two inputs delivering at once, each from a thread of its own: the
// splice comes out whole and stamped whatever the interleaving, and a stop while both deliver
// ends them without a deadlock.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "MixerSplice.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::graph;

constexpr REFERENCE_TIME kPacket = 200'000;

// Pushes the bytes in random slices (cutting packets anywhere), then ends the stream unless told
// to stop early; stops at the first push the mixer does not take.
void deliverFrom(FeedSource& source, const Bytes& bytes, unsigned seed, bool end) {
    std::mt19937 random(seed);
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min<size_t>(bytes.size() - at, 1 + random() % 200);
        if (source.push(
                Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n)),
                nullptr) != S_OK)
            return;
        at += n;
        if (random() % 4 == 0) std::this_thread::yield();
    }
    if (end) source.endOfStream();
}

TEST(DwaMixerThreads, TwoInputsDeliveringAtOnceSpliceWholeAndStamped) {
    constexpr int kOriginal = 120, kInsert = 40;
    const Bytes original = tagged(0x00, 0, kOriginal);
    const Bytes insert = tagged(0x80, 0, kInsert);
    for (uint32_t insertPoint : {0u, 1u, 37u, 119u, 500u}) {
        for (unsigned round = 0; round < 4; ++round) {
            SCOPED_TRACE("insert point " + std::to_string(insertPoint) + ", round " + std::to_string(round));
            MixChain chain(insertPoint);
            ASSERT_EQ(chain.results[2], S_OK);
            ASSERT_EQ(chain.run(), S_OK);
            std::thread first([&] { deliverFrom(*chain.original, original, 2 * round + 1, true); });
            std::thread second([&] { deliverFrom(*chain.insert, insert, 2 * round + 2, true); });
            first.join();
            second.join();
            ASSERT_TRUE(chain.ended());

            const int before = static_cast<int>(std::min<uint32_t>(insertPoint, kOriginal));
            Bytes expected = tagged(0x00, 0, before);
            const Bytes middle = tagged(0x80, 0, kInsert), rest = tagged(0x00, before, kOriginal - before);
            expected.insert(expected.end(), middle.begin(), middle.end());
            expected.insert(expected.end(), rest.begin(), rest.end());
            EXPECT_EQ(chain.bytes(), expected);
            REFERENCE_TIME t = 0;
            for (const auto& s : chain.sink->samples()) {
                EXPECT_EQ(s.start, t);
                EXPECT_EQ(s.stop, t + static_cast<REFERENCE_TIME>(s.bytes.size() / 35) * kPacket);
                t = s.stop;
            }
            EXPECT_EQ(t, (kOriginal + kInsert) * kPacket);
        }
    }
}

TEST(DwaMixerThreads, AStopWhileBothInputsDeliverEndsThemWithoutADeadlock) {
    const Bytes original = tagged(0x00, 0, 250);
    const Bytes insert = tagged(0x80, 0, 250);
    for (unsigned round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        MixChain chain(round * 7);
        ASSERT_EQ(chain.run(), S_OK);
        std::atomic<bool> started{false};
        std::thread first([&] {
            started = true;
            deliverFrom(*chain.original, original, round + 100, false);
        });
        std::thread second([&] { deliverFrom(*chain.insert, insert, round + 200, false); });
        while (!started) std::this_thread::yield();
        for (unsigned i = 0; i < round; ++i) std::this_thread::yield();
        EXPECT_EQ(chain.graph->Stop(), S_OK);
        first.join();
        second.join();
        // Whatever went out before the stop is whole packets, stamped from 0.
        EXPECT_EQ(chain.bytes().size() % 35, 0u);
        REFERENCE_TIME t = 0;
        for (const auto& s : chain.sink->samples()) {
            EXPECT_EQ(s.start, t);
            t = s.stop;
        }
    }
}

}  // namespace
}  // namespace dwatest
