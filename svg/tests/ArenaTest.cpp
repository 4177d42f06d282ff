/*
 * Drives the SVG arena through its calls: svgArenaInit turns a caller's block into an arena,
 * allocations are cut from it, and the free block sizes, capacities and svgArenaCheck are read
 * back after the steps. Where the block is too small, Host plays the heap the arena grows from,
 * and its set of blocks shows what the arena still holds. The hooks go in right after init, before
 * a request needs them, and svgArenaRelease runs before the host is checked to be empty. The early
 * tests pin exact byte counts, and the last one runs random operations against a map of live
 * blocks.
 */
#include "SvgArena.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace kel::svg {
namespace {

// A host heap that counts what the arena holds and can be told to refuse.
struct Host {
    // Blocks handed out by grow and not yet given back; a test proves that nothing leaked by
    // finding this set empty.
    std::set<void*> blocks;
    std::size_t grows = 0;
    bool refuse = false;
    static void* grow(void* user, std::size_t bytes) {
        auto* host = static_cast<Host*>(user);
        if (host->refuse) return nullptr;
        void* block = std::malloc(bytes);
        host->blocks.insert(block);
        ++host->grows;
        return block;
    }
    static void release(void* user, void* block) {
        auto* host = static_cast<Host*>(user);
        // erase returns how many entries it removed, so a pointer that grow never gave, or one
        // released twice, yields 0 and fails the test.
        EXPECT_EQ(host->blocks.erase(block), 1u);
        std::free(block);
    }
    ~Host() {
        // A failed ASSERT leaves the test before svgArenaRelease, so what the arena still held is
        // freed here.
        for (void* block : blocks) std::free(block);
    }
};

std::vector<std::uint32_t> freeSizes(const SvgArena* arena) {
    std::vector<std::uint32_t> sizes(256);
    // The call writes the sizes into the buffer and returns their count, and the resize cuts the
    // vector to that count so tests can compare it whole.
    sizes.resize(svgArenaFreeBlocks(arena, sizes.data(), sizes.size()));
    return sizes;
}

TEST(SvgArena, SmallestBlockAndFirstFreeBlock) {
    alignas(8) std::uint8_t block[1024];
    // 511 is one byte under the smallest block accepted; the same memory passes at 512 below.
    EXPECT_EQ(svgArenaInit(block, 511), nullptr);
    EXPECT_EQ(svgArenaInit(nullptr, 4096), nullptr);
    SvgArena* arena = svgArenaInit(block, 512);
    ASSERT_NE(arena, nullptr);
    auto sizes = freeSizes(arena);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], arena->usableSize - 8);  // less the terminator
    // One byte takes a 16-byte block.
    void* one = svgArenaAlloc(arena, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % 8, 0u);
    EXPECT_EQ(freeSizes(arena)[0], sizes[0] - 16);
    // The 16-byte block less its 8-byte header leaves 8 usable bytes, though only 1 was asked for.
    EXPECT_EQ(svgArenaCapacity(one), 8u);
    EXPECT_TRUE(svgArenaCheck(arena));
}

TEST(SvgArena, HandsOutWholeUpTo16BytesOverAndSplitsFrom24) {
    alignas(8) std::uint8_t block[1024];
    for (std::uint32_t over : {16u, 24u}) {
        // Initialising the same memory again starts a new arena, so the blocks of the previous
        // round need no freeing.
        SvgArena* arena = svgArenaInit(block, sizeof block);
        std::uint32_t first = freeSizes(arena)[0];
        // Leave a free block of exactly need + over at the front.
        std::uint32_t need = 64 + 8;
        // The request and its 8-byte header together take first - (need + over) bytes. With over =
        // 16 that leaves a free block of 72 + 16 = 88 bytes, and with over = 24 one of 96.
        void* front = svgArenaAlloc(arena, first - (need + over) - 8);
        ASSERT_NE(front, nullptr);
        ASSERT_EQ(freeSizes(arena)[0], need + over);
        void* taken = svgArenaAlloc(arena, 64);
        ASSERT_NE(taken, nullptr);
        // With 16 bytes over, the 88-byte block is handed out whole and holds 88 - 8 = 80 bytes.
        // With 24 over, 72 bytes are cut off and the other 24 stay on the free list.
        if (over == 16) {
            EXPECT_TRUE(freeSizes(arena).empty());
            EXPECT_EQ(svgArenaCapacity(taken), 64u + 16u);
        } else {
            EXPECT_EQ(freeSizes(arena), std::vector<std::uint32_t>{over});
            EXPECT_EQ(svgArenaCapacity(taken), 64u);
        }
        EXPECT_TRUE(svgArenaCheck(arena));
    }
}

TEST(SvgArena, NeighboursMergeInEitherOrder) {
    alignas(8) std::uint8_t block[2048];
    for (bool forward : {true, false}) {
        SvgArena* arena = svgArenaInit(block, sizeof block);
        std::uint32_t whole = freeSizes(arena)[0];
        void* a = svgArenaAlloc(arena, 100);
        void* b = svgArenaAlloc(arena, 200);
        void* c = svgArenaAlloc(arena, 40);
        // Freeing a first makes b join the free block before it; freeing b first makes a join the
        // free block after it.
        svgArenaFree(arena, forward ? a : b);
        svgArenaFree(arena, forward ? b : a);
        EXPECT_TRUE(svgArenaCheck(arena));
        // c is the last block in use, so freeing it must leave one free block of the starting
        // size. A missed merge on either side would show up as an extra entry.
        svgArenaFree(arena, c);
        EXPECT_EQ(freeSizes(arena), std::vector<std::uint32_t>{whole});
        EXPECT_TRUE(svgArenaCheck(arena));
    }
}

TEST(SvgArena, LargeRequestsGoToTheHostAndEmptyExtensionsGoBack) {
    alignas(8) std::uint8_t block[1024];
    Host host;
    SvgArena* arena = svgArenaInit(block, sizeof block);
    svgArenaSetHooks(arena, &host, 0x8000, Host::grow, Host::release);
    svgArenaSetHooks(arena, &host, 0x100, Host::grow, Host::release);  // the first size stays
    EXPECT_EQ(arena->extensionSize, 0x8000);

    // 32753 rounds up to 32760, and the 8-byte header makes 32768. That is 8 more than an
    // extension can give, so the block comes from the host on its own and does not count as an
    // extension.
    void* large = svgArenaAlloc(arena, 32753);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(arena->extensionCount, 0u);
    EXPECT_EQ(svgArenaCapacity(large), 32760u);
    svgArenaFree(arena, large);
    // Such a block goes back to the host as soon as it is freed, so nothing is held at this point.
    EXPECT_TRUE(host.blocks.empty());

    void* fits = svgArenaAlloc(arena, 32752);  // exactly one extension block's free space
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(arena->extensionCount, 1u);
    // The 1024-byte block is too small for 2000 bytes and the first extension is full, so a second
    // one is needed.
    void* small = svgArenaAlloc(arena, 2000);
    EXPECT_EQ(arena->extensionCount, 2u);
    // This empties the first extension, which is given back at once while the one holding small
    // stays.
    svgArenaFree(arena, fits);
    EXPECT_EQ(arena->extensionCount, 1u);
    svgArenaFree(arena, small);
    EXPECT_EQ(arena->extensionCount, 0u);
    EXPECT_TRUE(svgArenaCheck(arena));
    svgArenaRelease(arena);
    EXPECT_TRUE(host.blocks.empty());
}

TEST(SvgArena, The65thExtensionFailsAndRaisesTheFlag) {
    alignas(8) std::uint8_t block[512];
    Host host;
    SvgArena* arena = svgArenaInit(block, sizeof block);
    svgArenaSetHooks(arena, &host, 0x1000, Host::grow, Host::release);
    // 4080 bytes and an 8-byte header fill the 4088 usable bytes of a 4096-byte extension, so each
    // round needs an extension of its own.
    for (int i = 0; i < 64; ++i) ASSERT_NE(svgArenaAlloc(arena, 0x1000 - 16), nullptr) << i;
    EXPECT_EQ(arena->extensionCount, 64u);
    EXPECT_FALSE(svgArenaFailed(arena));
    // The host would still give memory here, so the null comes from the arena's limit of 64
    // extensions.
    EXPECT_EQ(svgArenaAlloc(arena, 0x1000 - 16), nullptr);
    EXPECT_TRUE(svgArenaFailed(arena));
    svgArenaClearFailed(arena);
    EXPECT_FALSE(svgArenaFailed(arena));
    // None of the 64 allocations was freed; the release gives their extensions back all the same.
    svgArenaRelease(arena);
    EXPECT_TRUE(host.blocks.empty());
}

TEST(SvgArena, ZeroSizesAndReallocCopies) {
    alignas(8) std::uint8_t block[4096];
    SvgArena* arena = svgArenaInit(block, sizeof block);
    // A zero size gives null from both calls, but only svgArenaCalloc counts it as a failure. The
    // flag is therefore cleared before the realloc part.
    EXPECT_EQ(svgArenaAlloc(arena, 0), nullptr);
    EXPECT_FALSE(svgArenaFailed(arena));
    EXPECT_EQ(svgArenaCalloc(arena, 0), nullptr);
    EXPECT_TRUE(svgArenaFailed(arena));
    svgArenaClearFailed(arena);

    auto* old = static_cast<std::uint8_t*>(svgArenaAlloc(arena, 64));
    // The pattern starts at 1, so a zeroed byte can't pass for a copied one.
    for (int i = 0; i < 64; ++i) old[i] = static_cast<std::uint8_t>(i + 1);
    auto* smaller = static_cast<std::uint8_t*>(svgArenaRealloc(arena, old, 16));
    ASSERT_NE(smaller, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(smaller[i], i + 1);
    auto* larger = static_cast<std::uint8_t*>(svgArenaRealloc(arena, smaller, 200));
    ASSERT_NE(larger, nullptr);
    // Only 16 bytes are compared, because the shrink before it left no promise about the rest.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(larger[i], i + 1);
    // A failed realloc leaves the old block as it was.
    EXPECT_EQ(svgArenaRealloc(arena, larger, 100000), nullptr);
    // 100000 bytes can't fit the 4096-byte block and no hooks are set, so the realloc fails and
    // the caller still owns larger.
    EXPECT_EQ(larger[15], 16);
    EXPECT_TRUE(svgArenaCheck(arena));
}

// A long random run against a shadow model: every live block keeps its bytes, the
// boundary tags stay consistent, and the host gets every extension back at the end.
TEST(SvgArena, RandomRunAgainstAShadowModel) {
    alignas(8) static std::uint8_t block[8192];
    Host host;
    SvgArena* arena = svgArenaInit(block, sizeof block);
    svgArenaSetHooks(arena, &host, 0x2000, Host::grow, Host::release);
    // The fixed seed makes each run take the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(1234);
    struct Live {
        std::size_t size;
        std::uint8_t tag;
    };
    std::map<std::uint8_t*, Live> live;
    auto fill = [](std::uint8_t* p, const Live& l) { std::memset(p, l.tag, l.size); };
    auto intact = [](const std::uint8_t* p, const Live& l) {
        for (std::size_t i = 0; i < l.size; ++i)
            if (p[i] != l.tag) return false;
        return true;
    };
    std::uint8_t nextTag = 1;
    for (int step = 0; step < 20000; ++step) {
        int op = static_cast<int>(random() % 10);
        // One request in eight may reach 12000 bytes, more than the 0x2000-byte extension size, so
        // the path straight to the host is taken too. The others stay at 300 bytes or less.
        std::size_t size = random() % 8 == 0 ? 1 + random() % 12000 : 1 + random() % 300;
        // Operation 5 is a free, so the map never holds more than 1501 blocks.
        if (live.size() > 1500) op = 5;
        // Of ten draws, 0 is a calloc, 1 to 3 an alloc, 4 to 7 a free, and 8 and 9 a realloc. An
        // empty map forces an allocation, since there is no block to pick and the modulo below
        // would divide by zero.
        if (op < 4 || live.empty()) {
            auto* p =
                static_cast<std::uint8_t*>(op == 0 ? svgArenaCalloc(arena, static_cast<std::int64_t>(size))
                                                   : svgArenaAlloc(arena, static_cast<std::int64_t>(size)));
            ASSERT_NE(p, nullptr);
            if (op == 0) {
                // The zeros must be checked before fill writes the tag over them.
                for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0);
            }
            // The tag wraps after 255, so two live blocks can share one, but a block still differs
            // from most of its neighbours.
            Live l{size, nextTag++};
            fill(p, l);
            live[p] = l;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            // Checking before the free or realloc catches bytes that some other operation wrote
            // into this block.
            ASSERT_TRUE(intact(it->first, it->second));
            if (op < 8) {
                svgArenaFree(arena, it->first);
                live.erase(it);
            } else {
                Live l = it->second;
                auto* p = static_cast<std::uint8_t*>(
                    svgArenaRealloc(arena, it->first, static_cast<std::int64_t>(size)));
                ASSERT_NE(p, nullptr);
                // The old entry goes before the new one is stored: if the realloc returned the
                // same address, erasing later would drop the new entry.
                live.erase(it);
                // A realloc keeps only the bytes common to both sizes: going from 300 to 50, the
                // first 50 must still carry the old tag.
                Live kept{std::min(size, l.size), l.tag};
                ASSERT_TRUE(intact(p, kept));
                Live fresh{size, nextTag++};
                fill(p, fresh);
                live[p] = fresh;
            }
        }
        if (step % 64 == 0) {
            ASSERT_TRUE(svgArenaCheck(arena)) << step;
        }
    }
    for (auto& [p, l] : live) {
        ASSERT_TRUE(intact(p, l));
        svgArenaFree(arena, p);
    }
    EXPECT_TRUE(svgArenaCheck(arena));
    EXPECT_EQ(arena->extensionCount, 0u);
    // Only the extension table is left with the host until the arena is released.
    EXPECT_LE(host.blocks.size(), 1u);
    svgArenaRelease(arena);
    EXPECT_TRUE(host.blocks.empty());
}

}  // namespace
}  // namespace kel::svg
