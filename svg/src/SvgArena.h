#pragma once
// The memory of one SVG engine instance: a boundary-tag allocator with a best-fit free
// list over the host's block, grown by fixed-size extension blocks (and large blocks)
// asked from the host through two hooks. Nothing in the engine uses the process heap.
//
// Blocks are 8-byte aligned: a 32-bit word holding the preceding block's size when that
// block is free (else 0), a 32-bit size (negated while in use), then the payload. A
// free block keeps its list links in its first 8 payload bytes as 32-bit references
// (region and offset), so the smallest block is 16 bytes. Large blocks carry a 16-byte
// prefix: their host size (64 bits), then two zero words.
//
// Free blocks are kept in bins by size (one bin per size below 512 bytes, one per power
// of two above), so that the best fit - the smallest free block that serves a request -
// is found without walking every free block.

#include <cstddef>
#include <cstdint>

namespace kel::svg {

using SvgArenaGrow = void* (*)(void* user, std::size_t bytes);
using SvgArenaRelease = void (*)(void* user, void* block);

inline constexpr std::uint32_t kArenaMinimumBlock = 512;
inline constexpr std::int32_t kArenaExtensionUnset = 0x7FFFFFFF;
inline constexpr std::uint32_t kArenaMaxExtensions = 64;
// A region (the host's block or an extension block) is addressed in 2^28 bytes.
inline constexpr std::uint64_t kArenaMaxRegion = std::uint64_t{1} << 28;

inline constexpr std::uint32_t kArenaExactBins = 62;               // sizes 16 to 504
inline constexpr std::uint32_t kArenaBins = kArenaExactBins + 19;  // then 512 up to 2^28

struct SvgArena {
    std::uint32_t bins[kArenaBins];  // first free block of each bin
    std::uint32_t binMap[(kArenaBins + 31) / 32];
    std::uint32_t usableSize;
    std::uint8_t failed;
    std::int32_t extensionSize;
    void* hookUser;
    SvgArenaGrow grow;
    SvgArenaRelease release;
    std::uint32_t extensionCount;
    void** extensions;  // table of kArenaMaxExtensions blocks, asked from the host with the first one
};

SvgArena* svgArenaInit(void* block, std::uint32_t size);
void svgArenaSetHooks(SvgArena* arena, void* user, std::int32_t extensionSize, SvgArenaGrow grow,
                      SvgArenaRelease release);
void* svgArenaAlloc(SvgArena* arena, std::int64_t bytes);
void* svgArenaCalloc(SvgArena* arena, std::int64_t bytes);
void* svgArenaRealloc(SvgArena* arena, void* old, std::int64_t bytes);
void svgArenaFree(SvgArena* arena, void* pointer);
void svgArenaRelease(SvgArena* arena);
std::uint8_t svgArenaFailed(const SvgArena* arena);
void svgArenaClearFailed(SvgArena* arena);
// Formats a fresh extension block as one free block with its terminator and appends it
// to the free list.
void svgArenaAddBlock(void* block, SvgArena* arena, std::uint32_t size);

// What a payload can hold: size - 8 for an arena block, the host size - 16 for a large one.
std::size_t svgArenaCapacity(const void* pointer);

// For tests: the free blocks' sizes (bin by bin), and whether every region's blocks
// chain up to its terminator with consistent boundary tags.
std::size_t svgArenaFreeBlocks(const SvgArena* arena, std::uint32_t* sizes, std::size_t max);
bool svgArenaCheck(const SvgArena* arena);

}  // namespace kel::svg
