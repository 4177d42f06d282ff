/*
 * Carves allocations out of one block given by the caller, and grows through hooks by extensions
 * or single large blocks. Each region is a run of blocks closed by a terminator; free blocks are
 * also linked into bins by size, with a bitmap of the non-empty bins. Allocation takes an exact
 * bin or cuts a best fit; freeing merges free neighbours and can give an empty extension back.
 * Links are 32-bit references built on the region index, so the extension table and the bins must
 * change together. svgArenaInit comes first, then svgArenaSetHooks if the arena is to grow.
 */
#include "SvgArena.h"

#include <cstring>

namespace kel::svg {

namespace {

// Ends a free list. Zero cannot do so, as it is the reference of the main region's first block.
constexpr std::uint32_t kSentinel = 0xFFFFFFFFu;
// Negative like the size of a used block, so a merge stops at the region's end.
constexpr std::int32_t kTerminator = static_cast<std::int32_t>(0x80000000u);
// Two 32-bit words: the size of the block before if that one is free, else 0; then the block's own
// size with its header, positive when free and negative when in use.
constexpr std::size_t kHeader = 8;
// The total in 8 bytes, then two zero words. The last one lies where an arena block keeps its size
// word, which is never 0, and so marks the block as large.
constexpr std::size_t kLargePrefix = 16;
// Room after the control record, rounded so that blocks start 8-byte aligned.
constexpr std::size_t kControlSize = (sizeof(SvgArena) + 7) & ~std::size_t{7};

// memcpy avoids alignment and aliasing trouble, as these words share raw memory with the callers'
// data.
std::uint32_t load32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
void store32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, 4);
}

// Header words of the block at b.
std::uint32_t prevFreeSize(const std::uint8_t* b) {
    return load32(b);
}
void setPrevFreeSize(std::uint8_t* b, std::uint32_t size) {
    store32(b, size);
}
std::int32_t sizeWord(const std::uint8_t* b) {
    return static_cast<std::int32_t>(load32(b + 4));
}
void setSizeWord(std::uint8_t* b, std::int32_t size) {
    store32(b + 4, static_cast<std::uint32_t>(size));
}

std::uint8_t* mainRegion(const SvgArena* arena) {
    return reinterpret_cast<std::uint8_t*>(const_cast<SvgArena*>(arena)) + kControlSize;
}
std::uint8_t* region(const SvgArena* arena, std::uint32_t index) {
    return index == 0 ? mainRegion(arena) : static_cast<std::uint8_t*>(arena->extensions[index - 1]);
}
std::uint32_t regionSize(const SvgArena* arena, std::uint32_t index) {
    // All extensions share one size, rounded down to 8 just as svgArenaAlloc's new blocks are
    // formatted.
    return index == 0 ? arena->usableSize : static_cast<std::uint32_t>(arena->extensionSize) & ~7u;
}

// A block and its 32-bit reference.
std::uint8_t* decode(const SvgArena* arena, std::uint32_t ref) {
    // The top 7 bits hold the region, the low 25 the offset in units of 8 bytes: 0x04000008 is
    // byte 64 of region 2.
    return region(arena, ref >> 25) + (std::size_t{ref & 0x1FFFFFFu} << 3);
}
std::uint32_t regionOf(const SvgArena* arena, const std::uint8_t* b) {
    for (std::uint32_t index = 0; index <= arena->extensionCount; ++index) {
        const std::uint8_t* base = region(arena, index);
        if (b >= base && b < base + regionSize(arena, index)) return index;
    }
    return kSentinel;
}
// The reference of a block in a known region.
std::uint32_t encodeIn(const SvgArena* arena, std::uint32_t index, const std::uint8_t* b) {
    return (index << 25) | static_cast<std::uint32_t>((b - region(arena, index)) >> 3);
}
std::uint32_t encode(const SvgArena* arena, const std::uint8_t* b) {
    std::uint32_t index = regionOf(arena, b);
    return index == kSentinel ? kSentinel : encodeIn(arena, index, b);
}

// Below 512 each bin holds one size: 16 goes to bin 0, 24 to bin 1, 504 to bin 61. From 512 on a
// bin spans a power of two, such as 512 to 1023, and the last bin takes all that is larger. The
// size must be at least 16, or the subtraction wraps.
std::uint32_t binOf(std::uint64_t size) {
    if (size < 512) return static_cast<std::uint32_t>(size / 8 - 2);
    std::uint32_t bin = kArenaExactBins + static_cast<std::uint32_t>(63 - __builtin_clzll(size)) - 9;
    return bin < kArenaBins ? bin : kArenaBins - 1;
}

// Links of a free block: next and previous in its bin (kSentinel for none).
std::uint32_t nextOf(const SvgArena* arena, std::uint32_t ref) {
    return load32(decode(arena, ref) + kHeader);
}
std::uint32_t prevOf(const SvgArena* arena, std::uint32_t ref) {
    return load32(decode(arena, ref) + kHeader + 4);
}

// Links a free block (its size word already set) at the front of its bin.
void linkFree(SvgArena* arena, std::uint32_t ref) {
    std::uint8_t* b = decode(arena, ref);
    std::uint32_t bin = binOf(static_cast<std::uint32_t>(sizeWord(b)));
    std::uint32_t head = arena->bins[bin];
    // The links lie in the free block's payload, which is why no block may be smaller than 16
    // bytes.
    store32(b + kHeader, head);
    store32(b + kHeader + 4, kSentinel);
    if (head != kSentinel) store32(decode(arena, head) + kHeader + 4, ref);
    arena->bins[bin] = ref;
    arena->binMap[bin / 32] |= 1u << (bin % 32);
}
// Unlinks a free block; its size word must still be the one it was linked with.
void unlinkFree(SvgArena* arena, std::uint32_t ref) {
    const std::uint8_t* b = decode(arena, ref);
    // If the size word had changed already, another bin's head or map bit could be altered here.
    std::uint32_t bin = binOf(static_cast<std::uint32_t>(sizeWord(b)));
    std::uint32_t next = load32(b + kHeader), prev = load32(b + kHeader + 4);
    if (prev != kSentinel)
        store32(decode(arena, prev) + kHeader, next);
    else
        arena->bins[bin] = next;
    if (next != kSentinel) store32(decode(arena, next) + kHeader + 4, prev);
    if (arena->bins[bin] == kSentinel) arena->binMap[bin / 32] &= ~(1u << (bin % 32));
}

// The first non-empty bin at or above `bin`, or kArenaBins.
std::uint32_t nextBin(const SvgArena* arena, std::uint32_t bin) {
    while (bin < kArenaBins) {
        // The mask drops the bins below the start: for bin 37 it clears bits 0 to 4 of word 1.
        // Later rounds start at bit 0 and lose nothing.
        std::uint32_t word = arena->binMap[bin / 32] & (~0u << (bin % 32));
        if (word != 0) return (bin & ~31u) + static_cast<std::uint32_t>(__builtin_ctz(word));
        bin = (bin & ~31u) + 32;
    }
    return kArenaBins;
}

// The smallest free block of at least `need` bytes, first found on a tie.
std::uint32_t bestFit(const SvgArena* arena, std::uint64_t need) {
    // The first bin may hold blocks that are too small, as 512 is for a need of 600, so sizes are
    // compared. Higher bins hold larger sizes, so the first bin with a fit also has the smallest
    // one.
    for (std::uint32_t bin = nextBin(arena, binOf(need)); bin < kArenaBins; bin = nextBin(arena, bin + 1)) {
        std::uint32_t best = kSentinel;
        std::uint64_t bestSize = 0;
        for (std::uint32_t ref = arena->bins[bin]; ref != kSentinel; ref = nextOf(arena, ref)) {
            auto size = static_cast<std::uint64_t>(sizeWord(decode(arena, ref)));
            if (size >= need && (best == kSentinel || size < bestSize)) {
                best = ref;
                bestSize = size;
                // Every block of an exact bin has one size.
                if (size == need || bin < kArenaExactBins) break;
            }
        }
        if (best != kSentinel) return best;
    }
    return kSentinel;
}

// Lays one free block and the terminator over a region of `size` bytes (a multiple of 8).
void formatRegion(std::uint8_t* base, std::uint32_t size) {
    // A region of 4096 bytes becomes a free block of 4088 and a terminator in the last 8 bytes,
    // which records the 4088 before it.
    std::uint32_t freeSize = size - kHeader;
    setPrevFreeSize(base, 0);
    setSizeWord(base, static_cast<std::int32_t>(freeSize));
    std::uint8_t* end = base + freeSize;
    setPrevFreeSize(end, freeSize);
    setSizeWord(end, kTerminator);
}

// Moves every reference to region `from` to region `to` (after the table moved it).
std::uint32_t moveRegion(std::uint32_t ref, std::uint32_t from, std::uint32_t to) {
    return ref != kSentinel && (ref >> 25) == from ? (to << 25) | (ref & 0x1FFFFFFu) : ref;
}

bool isLarge(const void* pointer) {
    return load32(static_cast<const std::uint8_t*>(pointer) - 4) == 0;
}

// need counts the 8 header bytes of an arena block; a large block's prefix is 16.
void* takeLarge(SvgArena* arena, std::uint64_t need) {
    // A request for 100 bytes comes in as 112 and asks the hook for 120: the prefix of 16 and a
    // payload of 104.
    std::uint64_t total = need + kLargePrefix - kHeader;
    auto* block = static_cast<std::uint8_t*>(arena->grow(arena->hookUser, total));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &total, 8);
    store32(block + 8, 0);
    store32(block + 12, 0);
    return block + kLargePrefix;
}

// Moves the extension in the last slot into `slot`, fixing every free-list reference to it.
void closeGap(SvgArena* arena, std::uint32_t slot) {
    std::uint32_t last = arena->extensionCount;  // region index of the last extension
    std::uint32_t moved = slot + 1;              // region index it takes
    arena->extensions[slot] = arena->extensions[last - 1];
    arena->extensionCount--;
    // The removed extension was the last one, so no other region changes its index.
    if (moved == last) return;
    // With three extensions and the first removed, region 3 becomes region 1. The bins must hold
    // no reference to the old region 1 by now, as the two could not be told apart. Used blocks
    // need no change, since their memory does not move.
    for (std::uint32_t bin = 0; bin < kArenaBins; ++bin) {
        arena->bins[bin] = moveRegion(arena->bins[bin], last, moved);
        // The table now names the moved region at `moved`, so references decode through it.
        for (std::uint32_t ref = arena->bins[bin]; ref != kSentinel;) {
            std::uint8_t* b = decode(arena, ref);
            std::uint32_t next = moveRegion(load32(b + kHeader), last, moved);
            store32(b + kHeader, next);
            store32(b + kHeader + 4, moveRegion(load32(b + kHeader + 4), last, moved));
            ref = next;
        }
    }
}

}  // namespace

SvgArena* svgArenaInit(void* block, std::uint32_t size) {
    if (block == nullptr || size < kArenaMinimumBlock) return nullptr;
    auto* arena = static_cast<SvgArena*>(block);
    std::memset(arena, 0, sizeof(SvgArena));
    std::uint64_t usable = (std::uint64_t{size} - kControlSize) & ~std::uint64_t{7};
    // A block beyond the region limit is used only up to that limit.
    if (usable >= kArenaMaxRegion) usable = kArenaMaxRegion - 8;
    arena->usableSize = static_cast<std::uint32_t>(usable);
    arena->extensionSize = kArenaExtensionUnset;
    // This must precede linkFree, which reads the head of a bin: a zero left by the memset would
    // pass for a block.
    for (std::uint32_t& bin : arena->bins) bin = kSentinel;
    formatRegion(mainRegion(arena), arena->usableSize);
    linkFree(arena, 0);
    return arena;
}

void svgArenaSetHooks(SvgArena* arena, void* user, std::int32_t extensionSize, SvgArenaGrow grow,
                      SvgArenaRelease release) {
    if (arena == nullptr) return;
    arena->hookUser = user;
    arena->grow = grow;
    arena->release = release;
    // The size is accepted once, because regionSize and svgArenaFree apply it to every extension
    // already taken. Later calls still replace the hooks.
    if (arena->extensionSize == kArenaExtensionUnset && extensionSize > 0 &&
        static_cast<std::uint64_t>(extensionSize) < kArenaMaxRegion)
        arena->extensionSize = extensionSize;
}

void svgArenaAddBlock(void* block, SvgArena* arena, std::uint32_t size) {
    auto* base = static_cast<std::uint8_t*>(block);
    formatRegion(base, size & ~7u);
    // The encoding searches the extension table, so the block must be entered there before this
    // call.
    linkFree(arena, encode(arena, base));
}

// Tries the exact bin, then the best fit, then the hooks. A null arena or a count of zero or less
// gives null without setting `failed`.
void* svgArenaAlloc(SvgArena* arena, std::int64_t bytes) {
    if (arena == nullptr || bytes <= 0) return nullptr;
    // A freed block needs 8 payload bytes for its links. With rounding and header, 1 byte needs 16
    // and 20 bytes need 32.
    std::uint64_t request = static_cast<std::uint64_t>(bytes) < 8 ? 8 : static_cast<std::uint64_t>(bytes);
    std::uint64_t need = ((request + 7) & ~std::uint64_t{7}) + kHeader;
    for (;;) {
        if (need < 512) {
            // A block of exactly the size: the head of its bin, taken whole.
            std::uint32_t bin = static_cast<std::uint32_t>(need / 8 - 2);
            if (std::uint32_t ref = arena->bins[bin]; ref != kSentinel) {
                std::uint8_t* b = decode(arena, ref);
                std::uint32_t next = load32(b + kHeader);
                arena->bins[bin] = next;
                if (next != kSentinel)
                    store32(decode(arena, next) + kHeader + 4, kSentinel);
                else
                    arena->binMap[bin / 32] &= ~(1u << (bin % 32));
                setSizeWord(b, -static_cast<std::int32_t>(need));
                // The following block no longer has a free one before it. The taken block's own
                // first word is 0 already, since two free blocks never stay side by side.
                setPrevFreeSize(b + need, 0);
                return b + kHeader;
            }
        }
        std::uint32_t best = need < kArenaMaxRegion ? bestFit(arena, need) : kSentinel;
        if (best != kSentinel) {
            std::uint8_t* b = decode(arena, best);
            auto bestSize = static_cast<std::uint64_t>(sizeWord(b));
            std::uint8_t* taken;
            // A rest of 16 bytes or less is not split off: for a need of 24, a free block of 40 is
            // given whole, and `need` becomes 40 so that the header matches.
            if (bestSize - need > 16) {
                // The free block keeps the lower part (and its place while its bin stays);
                // the request is cut from the top.
                auto rest = static_cast<std::uint32_t>(bestSize - need);
                // A block of 2000 less 40 leaves 1960 in the same bin, so its links stay valid. A
                // block of 104 leaves 64, which belongs in a lower bin, and must be unlinked under
                // its old size first.
                if (binOf(rest) == binOf(bestSize)) {
                    setSizeWord(b, static_cast<std::int32_t>(rest));
                } else {
                    unlinkFree(arena, best);
                    setSizeWord(b, static_cast<std::int32_t>(rest));
                    linkFree(arena, best);
                }
                taken = b + rest;
                setPrevFreeSize(taken, rest);
                setSizeWord(taken, -static_cast<std::int32_t>(need));
            } else {
                unlinkFree(arena, best);
                taken = b;
                need = bestSize;
                setSizeWord(taken, -static_cast<std::int32_t>(need));
            }
            setPrevFreeSize(taken + need, 0);
            return taken + kHeader;
        }
        if (arena->grow != nullptr && arena->extensionSize != kArenaExtensionUnset) {
            // The 8 bytes are the terminator of an extension. What does not fit beside it gets a
            // block of its own from the hook, which belongs to no region.
            if (need > static_cast<std::uint64_t>(arena->extensionSize) - 8) {
                if (void* large = takeLarge(arena, need)) return large;
            } else if (arena->extensionCount < kArenaMaxExtensions) {
                // The table is taken at full length on the first growth, so it never has to be
                // enlarged.
                if (arena->extensions == nullptr)
                    arena->extensions = static_cast<void**>(
                        arena->grow(arena->hookUser, kArenaMaxExtensions * sizeof(void*)));
                void* block =
                    arena->extensions != nullptr
                        ? arena->grow(arena->hookUser, static_cast<std::size_t>(arena->extensionSize))
                        : nullptr;
                if (block != nullptr) {
                    arena->extensions[arena->extensionCount++] = block;
                    svgArenaAddBlock(block, arena, static_cast<std::uint32_t>(arena->extensionSize));
                    // The new extension is one free block of at least `need` bytes, so the next
                    // pass succeeds.
                    continue;
                }
            }
        }
        // The flag stays set until svgArenaClearFailed, so a caller can check once after many
        // allocations.
        arena->failed = 1;
        return nullptr;
    }
}

void* svgArenaCalloc(SvgArena* arena, std::int64_t bytes) {
    void* pointer = svgArenaAlloc(arena, bytes);
    if (pointer == nullptr) {
        // Covers a count of zero or less, for which svgArenaAlloc leaves the flag alone.
        if (arena != nullptr) arena->failed = 1;
        return nullptr;
    }
    std::memset(pointer, 0, static_cast<std::size_t>(bytes));
    return pointer;
}

// The result can exceed the request: 20 bytes give at least 24. The pointer must be non-null and
// still in use.
std::size_t svgArenaCapacity(const void* pointer) {
    const auto* p = static_cast<const std::uint8_t*>(pointer);
    if (isLarge(pointer)) {
        std::uint64_t total;
        std::memcpy(&total, p - kLargePrefix, 8);
        return static_cast<std::size_t>(total - kLargePrefix);
    }
    return static_cast<std::size_t>(-sizeWord(p - kHeader)) - kHeader;
}

// Takes a new block even when the old one has room, so after success the old pointer is void. On
// failure, and for a count of zero or less, it returns null and `old` stays allocated.
void* svgArenaRealloc(SvgArena* arena, void* old, std::int64_t bytes) {
    void* fresh = svgArenaAlloc(arena, bytes);
    if (fresh != nullptr && old != nullptr) {
        // The size once asked for is not recorded, so the copy covers the old capacity, cut to the
        // new size.
        std::size_t keep = svgArenaCapacity(old);
        if (static_cast<std::uint64_t>(bytes) < keep) keep = static_cast<std::size_t>(bytes);
        std::memcpy(fresh, old, keep);
        svgArenaFree(arena, old);
    }
    return fresh;
}

void svgArenaFree(SvgArena* arena, void* pointer) {
    if (arena == nullptr || pointer == nullptr) return;
    auto* p = static_cast<std::uint8_t*>(pointer);
    if (isLarge(pointer)) {
        if (arena->release != nullptr) arena->release(arena->hookUser, p - kLargePrefix);
        return;
    }
    std::uint8_t* b = p - kHeader;
    std::uint32_t index = regionOf(arena, b);
    auto size = static_cast<std::uint32_t>(-sizeWord(b));
    std::uint8_t* merged = b;
    // The first header word leads straight to a free block before this one. It is unlinked while
    // its size word still names its bin.
    if (std::uint32_t before = prevFreeSize(b); before != 0) {
        merged = b - before;
        unlinkFree(arena, encodeIn(arena, index, merged));
        size += before;
    }
    // The step uses the block's own size, as `size` may already include the block before. A used
    // 24 between a free 40 and a free 64 ends as one block of 128 at the start of the 40.
    std::uint8_t* after = b + static_cast<std::uint32_t>(-sizeWord(b));
    if (std::int32_t afterSize = sizeWord(after); afterSize > 0) {
        unlinkFree(arena, encodeIn(arena, index, after));
        size += static_cast<std::uint32_t>(afterSize);
    }
    setSizeWord(merged, static_cast<std::int32_t>(size));
    // The block after the merged one, or the terminator, must know the new size for the next
    // merge.
    setPrevFreeSize(merged + size, size);
    std::uint32_t mergedRef = encodeIn(arena, index, merged);
    linkFree(arena, mergedRef);

    // A free block that fills an extension up to its terminator means that nothing there is in
    // use. The main region is the caller's memory and is not released.
    if (index != 0 && arena->release != nullptr && merged == region(arena, index) &&
        size == static_cast<std::uint32_t>(arena->extensionSize & ~7) - kHeader) {
        // Its neighbours in the bin may lie in other regions, so it leaves the list while its
        // links can still be read and before closeGap reuses the index.
        unlinkFree(arena, mergedRef);
        arena->release(arena->hookUser, merged);
        closeGap(arena, index - 1);
    }
}

// Large blocks are in no table, so any still held must go through svgArenaFree before this. The
// bins are not reset, so the arena must be initialised again before further use.
void svgArenaRelease(SvgArena* arena) {
    if (arena == nullptr) return;
    if (arena->release != nullptr) {
        for (std::uint32_t i = 0; i < arena->extensionCount; ++i)
            arena->release(arena->hookUser, arena->extensions[i]);
        // The table goes last, because the loop reads it.
        if (arena->extensions != nullptr) arena->release(arena->hookUser, arena->extensions);
    }
    arena->extensions = nullptr;
    arena->extensionCount = 0;
}

std::uint8_t svgArenaFailed(const SvgArena* arena) {
    return arena != nullptr ? arena->failed : 0;
}
void svgArenaClearFailed(SvgArena* arena) {
    if (arena != nullptr) arena->failed = 0;
}

// The result counts all free blocks even beyond `max`, so a call with `max` 0 only counts and
// never touches `sizes`.
std::size_t svgArenaFreeBlocks(const SvgArena* arena, std::uint32_t* sizes, std::size_t max) {
    std::size_t count = 0;
    for (std::uint32_t bin = 0; bin < kArenaBins; ++bin) {
        for (std::uint32_t ref = arena->bins[bin]; ref != kSentinel; ref = nextOf(arena, ref)) {
            if (count < max) sizes[count] = static_cast<std::uint32_t>(sizeWord(decode(arena, ref)));
            ++count;
        }
    }
    return count;
}

// Walks every region block by block, then every bin, and holds the two views against each other.
bool svgArenaCheck(const SvgArena* arena) {
    std::size_t freeInRegions = 0;
    for (std::uint32_t index = 0; index <= arena->extensionCount; ++index) {
        const std::uint8_t* b = region(arena, index);
        std::uint32_t previousFree = 0;
        bool previousWasFree = false;
        for (;;) {
            std::int32_t size = sizeWord(b);
            if (prevFreeSize(b) != (previousWasFree ? previousFree : 0)) return false;
            // Tested before the negations below, because the lowest 32-bit value has no positive
            // counterpart.
            if (size == kTerminator) break;
            if (size == 0 || (static_cast<std::uint32_t>(size < 0 ? -size : size) & 7) != 0) return false;
            bool isFree = size > 0;
            if (isFree && previousWasFree) return false;  // neighbours not merged
            if (isFree) ++freeInRegions;
            previousWasFree = isFree;
            previousFree = isFree ? static_cast<std::uint32_t>(size) : 0;
            b += size < 0 ? -size : size;
        }
        // The walk must end exactly in the region's last 8 bytes.
        if (b != region(arena, index) + regionSize(arena, index) - kHeader) return false;
    }
    std::size_t listed = 0;
    for (std::uint32_t bin = 0; bin < kArenaBins; ++bin) {
        bool marked = (arena->binMap[bin / 32] >> (bin % 32)) & 1;
        if (marked != (arena->bins[bin] != kSentinel)) return false;
        std::uint32_t previous = kSentinel;
        for (std::uint32_t ref = arena->bins[bin]; ref != kSentinel; ref = nextOf(arena, ref)) {
            std::int32_t size = sizeWord(decode(arena, ref));
            // The running count also ends a list that loops back on itself, as it soon exceeds the
            // free blocks found in the regions.
            if (size <= 0 || binOf(static_cast<std::uint32_t>(size)) != bin || ++listed > freeInRegions)
                return false;
            if (prevOf(arena, ref) != previous) return false;
            previous = ref;
        }
    }
    // A free block that is in no bin leaves `listed` short.
    return listed == freeInRegions;
}

}  // namespace kel::svg
