#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "KelEventPool.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventWavePkt.h"

using namespace kel::model;

namespace {

struct Made {
    std::unique_ptr<KelEvent> event;
    KelBytes bytes;
    std::uint32_t time = 0;
};

// Events of several kinds and sizes, their fields drawn from seed, with the bytes they write.
Made makeEvent(unsigned seed) {
    std::unique_ptr<KelEvent> event;
    switch (seed % 4) {
        case 0: {
            const std::uint8_t bytes[4] = {0, static_cast<std::uint8_t>(seed % 63),
                                           static_cast<std::uint8_t>(seed >> 2),
                                           static_cast<std::uint8_t>(seed >> 3)};
            event = std::make_unique<KelEventNote>(KelByteSpan(bytes, 4));
            break;
        }
        case 1: {
            auto change = std::make_unique<KelEventChannelChange>();
            change->setChannelChangeType(3);
            change->setChannel(static_cast<int>(seed % 4));
            change->setValue(static_cast<int>(seed % 64));
            event = std::move(change);
            break;
        }
        case 2: {
            auto timing = std::make_unique<KelEventTiming>();
            timing->setTempo(20 + static_cast<int>(seed % 200));
            event = std::move(timing);
            break;
        }
        default: {
            auto packet = std::make_unique<KelEventWavePkt>();
            packet->setWaveId(static_cast<int>(seed % 32));
            packet->setAudioData(KelBytes(seed % 300, static_cast<std::uint8_t>(seed)));
            event = std::move(packet);
            break;
        }
    }
    event->setTime(seed);
    Made made{std::move(event), {}, seed};
    made.event->getData(made.bytes);
    return made;
}

void expectIntact(const std::vector<Made>& events) {
    KelBytes bytes;
    for (const Made& made : events) {
        if (!made.event) continue;
        made.event->getData(bytes);
        ASSERT_EQ(bytes, made.bytes);
        ASSERT_EQ(made.event->getTime(), made.time);
    }
}

}  // namespace

// Events are made and deleted on several threads at once, each deleting events another thread
// made while making new ones; no event may share storage with another or lose its bytes.
TEST(KelEventStorage, EventsMadeAndDeletedOnSeveralThreadsKeepTheirBytes) {
    constexpr unsigned kThreads = 4;
    constexpr unsigned kEvents = 4000;
    std::vector<std::vector<Made>> first(kThreads);
    std::vector<std::vector<Made>> second(kThreads);
    const auto runAll = [&](auto work) {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
        for (std::thread& thread : threads) thread.join();
    };
    runAll([&](unsigned t) {
        for (unsigned i = 0; i < kEvents; ++i) first[t].push_back(makeEvent(t * kEvents + i));
    });
    runAll([&](unsigned t) {
        std::vector<Made>& other = first[(t + 1) % kThreads];
        for (unsigned i = 0; i < kEvents; ++i) {
            if (i % 2 == 0) other[i].event.reset();
            second[t].push_back(makeEvent(7 * (t * kEvents + i) + 1));
            if (i % 3 == 0) {
                const Made& last = second[t].back();
                second[t].push_back({last.event->clone(), last.bytes, last.time});
            }
        }
    });
    for (unsigned t = 0; t < kThreads; ++t) {
        expectIntact(first[t]);
        expectIntact(second[t]);
    }
}

namespace {

// Every module that links the model has a pool of its own; an event made in one module and
// deleted in another must go back to the pool it came from, or that pool would think itself
// empty while its events live and hand their slots out again.
TEST(KelEventStorage, ASlotGoesBackToThePoolItCameFromWhereverItDies) {
    KelEventPool made;
    KelEventPool other;
    void* first = made.allocateHere(32);
    void* second = made.allocateHere(48);
    auto* kept = static_cast<std::uint8_t*>(other.allocateHere(32));
    for (int i = 0; i < 32; ++i) kept[i] = static_cast<std::uint8_t>(0xA0 + i);

    KelEventPool::releaseToOwner(first, 32);
    EXPECT_EQ(made.liveCount(), 1u);
    EXPECT_EQ(other.liveCount(), 1u);
    KelEventPool::releaseToOwner(second, 48);
    EXPECT_EQ(made.liveCount(), 0u);
    EXPECT_EQ(other.liveCount(), 1u);

    // Empty, the pool carves from the start again; the other pool's event is untouched.
    EXPECT_EQ(made.allocateHere(32), first);
    void* more = other.allocateHere(32);
    EXPECT_NE(more, kept);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(kept[i], 0xA0 + i) << i;
    KelEventPool::releaseToOwner(more, 32);
    KelEventPool::releaseToOwner(kept, 32);
    EXPECT_EQ(other.liveCount(), 0u);
}

// Slots are carved at the events' alignment, not the heap's: a note (24 bytes) takes 24, and
// each size keeps its own free list.
TEST(KelEventStorage, SlotsAreCarvedAtEightByteSteps) {
    KelEventPool pool;
    const struct {
        std::size_t size;
        std::ptrdiff_t step;
    } cases[] = {{sizeof(KelEventNote), 24}, {24, 24}, {20, 24}, {25, 32}, {40, 40}, {8, 8}};
    for (const auto& c : cases) {
        auto* first = static_cast<std::byte*>(pool.allocateHere(c.size));
        auto* second = static_cast<std::byte*>(pool.allocateHere(c.size));
        EXPECT_EQ(second - first, c.step) << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 8, 0u) << c.size;
        KelEventPool::releaseToOwner(first, c.size);
        // The slot given back is the next one of its size, not of another.
        if (c.size != 8) {
            EXPECT_NE(pool.allocateHere(8), static_cast<void*>(first)) << c.size;
        }
        EXPECT_EQ(pool.allocateHere(c.size), static_cast<void*>(first)) << c.size;
    }
}

// The pages of the block that holds slot which are resident.
std::size_t residentPagesOfBlock(const void* slot) {
    const auto block = reinterpret_cast<std::uintptr_t>(slot) & ~(KelEventPool::kBlockSize - 1);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(KelEventPool::kBlockSize / page);
    if (::mincore(reinterpret_cast<void*>(block), KelEventPool::kBlockSize, resident.data()) != 0)
        return resident.size();
    return static_cast<std::size_t>(std::ranges::count_if(resident, [](unsigned char p) { return p & 1; }));
}

// A large page is resident whole from its first touch: a pool told of fewer events than fill half
// a block keeps its first block on small pages, so that a small model holds only the pages its
// events fill.
TEST(KelEventStorage, AFewEventsHoldOnlyThePagesTheyFill) {
    for (const std::size_t announced : {std::size_t{0}, KelEventPool::kLargeFrom - 1}) {
        KelEventPool pool;
        pool.expectHere(announced);
        std::vector<void*> slots;
        for (int i = 0; i < 200; ++i) {
            slots.push_back(pool.allocateHere(32));
            std::memset(slots.back(), 0x5A, 32);
        }
        // 200 events of 32 bytes and the block's header fill two pages; the pool faults in a
        // step of 64 KiB ahead of them, not the block's 2 MiB.
        EXPECT_LE(residentPagesOfBlock(slots.front()), 32u) << announced;
        for (void* slot : slots) KelEventPool::releaseToOwner(slot, 32);
    }
}

// The blocks the announced events fill at least half of go on large pages; the first block past
// them on small pages; any further one (more events than announced) on large pages. Slots carved
// before the announcement count the room left in their block.
TEST(KelEventStorage, LargePagesForTheBlocksTheAnnouncedEventsFill) {
    constexpr std::size_t kFill = KelEventPool::kBlockRoom;
    constexpr std::size_t kHalf = KelEventPool::kLargeFrom;
    struct Case {
        std::size_t carvedBefore;  // slots of 256 bytes
        std::size_t announced;
        std::array<bool, 4> large;  // of the blocks made from the announcement on
    };
    const Case cases[] = {
        {0, 0, {false, true, true, true}},
        {0, kHalf - 1, {false, true, true, true}},
        {0, kHalf, {true, false, true, true}},
        {0, kFill + kHalf - 1, {true, false, true, true}},
        {0, kFill + kHalf, {true, true, false, true}},
        {1, kHalf, {false, true, true, true}},
        {1, kFill + kHalf, {true, false, true, true}},
    };
    for (const Case& c : cases) {
        KelEventPool pool;
        std::vector<void*> slots;
        for (std::size_t i = 0; i < c.carvedBefore; ++i) slots.push_back(pool.allocateHere(256));
        pool.expectHere(c.announced);
        const auto blockOf = [](const void* slot) {
            return reinterpret_cast<std::uintptr_t>(slot) & ~(KelEventPool::kBlockSize - 1);
        };
        for (std::size_t block = 0; block < c.large.size(); ++block) {
            EXPECT_EQ(pool.nextBlockOnLargePages(), c.large[block])
                << c.carvedBefore << " carved, " << c.announced << " announced, block " << block;
            // Slots until one comes from a new block.
            const std::uintptr_t last = slots.empty() ? 0 : blockOf(slots.back());
            do slots.push_back(pool.allocateHere(256));
            while (blockOf(slots.back()) == last);
        }
        for (void* slot : slots) KelEventPool::releaseToOwner(slot, 256);
    }
}

TEST(KelEventStorage, SlotsOverSeveralBlocksComeBackInAnyOrder) {
    KelEventPool pool;
    std::vector<std::pair<void*, std::size_t>> slots;
    const std::size_t count = 3 * KelEventPool::kBlockSize / 64;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = 16 + (i * 7) % 113;
        slots.emplace_back(pool.allocateHere(size), size);
    }
    const void* firstSlot = slots.front().first;
    for (std::size_t i = 0; i < count; ++i) std::swap(slots[i], slots[(i * 2654435761u) % count]);
    for (const auto& [slot, size] : slots) KelEventPool::releaseToOwner(slot, size);
    EXPECT_EQ(pool.liveCount(), 0u);
    EXPECT_EQ(pool.allocateHere(16), firstSlot);
}

}  // namespace
