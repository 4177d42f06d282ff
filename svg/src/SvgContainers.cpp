/*
 * Implements the growable array, the stack pool and the string table on top of one arena
 * allocator. The array moves its elements to a larger allocation when it runs out of room, so
 * element pointers last only until the next growth. The pool hands out space from a list of blocks
 * whose last one is always current, and a release drops everything allocated later. The string
 * table keeps its entries in such an array and gives out handles, which stay valid when the array
 * moves.
 */
#include "SvgContainers.h"

#include <cstring>

#include "SvgArena.h"

namespace kel::svg {

namespace {

// Offset of the first payload byte. An allocation at this offset is the first in its block, which
// is how grow and release notice that a block has become empty.
constexpr std::uint32_t kPoolHeader = sizeof(SvgPoolBlock);

// Rounds 5 up to 8 and leaves 8 as it is. Sizes above 0xFFFFFFFC would wrap to 0, which the
// 0x7FFFFFF0 limit in svgPoolAlloc and svgPoolGrow rules out.
std::uint32_t roundUp4(std::uint32_t size) {
    return (size + 3u) & ~3u;
}

// The sum is made in 64 bits before it reaches the arena. The block comes back unlinked; the
// caller puts it in the list.
SvgPoolBlock* newBlock(SvgArena* arena, std::uint32_t payload) {
    auto* block = static_cast<SvgPoolBlock*>(svgArenaAlloc(arena, std::int64_t{kPoolHeader} + payload));
    if (block == nullptr) return nullptr;
    block->next = nullptr;
    block->size = kPoolHeader + payload;
    block->top = kPoolHeader;
    return block;
}

std::uint8_t* bytesOf(SvgPoolBlock* block) {
    return reinterpret_cast<std::uint8_t*>(block);
}

// The end address counts as inside because a zero-size allocation from a full block lies exactly
// there. It cannot be the payload of another block, which has its own header in front.
bool contains(SvgPoolBlock* block, const void* p) {
    auto* at = static_cast<const std::uint8_t*>(p);
    return at >= bytesOf(block) + kPoolHeader && at <= bytesOf(block) + block->size;
}

}  // namespace

void svgArrayInit(SvgArena* arena, SvgArray* array, std::uint16_t elementSize) {
    *array = SvgArray{nullptr, arena, 0, 0, elementSize};
}

// With a count, the array starts at that length and the elements are not initialised here; with 0
// it starts empty and allocates no storage.
SvgArray* svgArrayCreate(SvgArena* arena, std::uint16_t elementSize, std::uint32_t count) {
    auto* array = static_cast<SvgArray*>(svgArenaAlloc(arena, sizeof(SvgArray)));
    if (array == nullptr) return nullptr;
    svgArrayInit(arena, array, elementSize);
    if (count != 0) {
        if (!svgArrayReserve(array, count)) {
            svgArenaFree(arena, array);
            return nullptr;
        }
        array->length = count;
    }
    return array;
}

// Frees the SvgArray record too, so it suits only arrays from svgArrayCreate. An array embedded in
// another structure has only its data freed, as svgStringTableFree does.
void svgArrayDestroy(SvgArray* array) {
    if (array == nullptr) return;
    SvgArena* arena = array->arena;
    svgArenaFree(arena, array->data);
    svgArenaFree(arena, array);
}

bool svgArrayReserve(SvgArray* array, std::uint32_t n) {
    if (array->capacity >= n) return true;
    // An empty array gets exactly n; after that the capacity doubles, so 4 becomes 8 when 5 are
    // needed, and single appends give 1, 2, 4, 8. Counting in 64 bits keeps the doubling from
    // wrapping.
    std::uint64_t capacity = array->capacity == 0 ? n : array->capacity;
    while (capacity < n) capacity *= 2;
    std::uint64_t bytes = capacity * array->elementSize;
    if (bytes == 0 || bytes > 0x7FFFFFFF) return false;
    auto* data = static_cast<std::uint8_t*>(svgArenaAlloc(array->arena, static_cast<std::int64_t>(bytes)));
    // The old storage is freed only after the copy, so a failure leaves the array as it was.
    if (data == nullptr) return false;
    if (array->length != 0) std::memcpy(data, array->data, std::size_t{array->length} * array->elementSize);
    svgArenaFree(array->arena, array->data);
    array->data = data;
    array->capacity = static_cast<std::uint32_t>(capacity);
    return true;
}

std::uint32_t svgArrayAppend(SvgArray* array, const void* element) {
    return svgArrayInsert(array, array->length, element);
}

// An index past the end appends. The element must not point into the array itself, because growing
// frees the old storage before the element is copied. Inserting at 1 into 3 elements moves 2 of
// them up.
std::uint32_t svgArrayInsert(SvgArray* array, std::uint32_t index, const void* element) {
    // The length limit keeps every returned index below SVG_NO_INDEX, which marks failure.
    if (array->length >= SVG_NO_INDEX - 1 || !svgArrayReserve(array, array->length + 1)) return SVG_NO_INDEX;
    if (index > array->length) index = array->length;
    std::size_t size = array->elementSize;
    std::memmove(array->data + (std::size_t{index} + 1) * size, array->data + std::size_t{index} * size,
                 (array->length - index) * size);
    std::memcpy(array->data + std::size_t{index} * size, element, size);
    ++array->length;
    return index;
}

// An index out of range is ignored. The capacity is kept for later insertions.
void svgArrayRemove(SvgArray* array, std::uint32_t index) {
    if (index >= array->length) return;
    std::size_t size = array->elementSize;
    std::memmove(array->data + std::size_t{index} * size, array->data + (std::size_t{index} + 1) * size,
                 (array->length - index - 1) * size);
    --array->length;
}

SvgPool* svgPoolCreate(SvgArena* arena, std::uint32_t firstBlockSize) {
    auto* pool = static_cast<SvgPool*>(svgArenaAlloc(arena, sizeof(SvgPool)));
    if (pool == nullptr) return nullptr;
    SvgPoolBlock* first = newBlock(arena, roundUp4(firstBlockSize));
    if (first == nullptr) {
        svgArenaFree(arena, pool);
        return nullptr;
    }
    *pool = SvgPool{arena, first, first, kPoolPayload};
    return pool;
}

void svgPoolDestroy(SvgPool* pool) {
    if (pool == nullptr) return;
    for (SvgPoolBlock* block = pool->first; block != nullptr;) {
        SvgPoolBlock* next = block->next;
        svgArenaFree(pool->arena, block);
        block = next;
    }
    svgArenaFree(pool->arena, pool);
}

// Every size is a multiple of 4, so offsets stay so too. When the current block is too small, its
// tail is left unused and a new block follows it, sized for the request if that exceeds
// blockPayload.
void* svgPoolAlloc(SvgPool* pool, std::uint32_t size) {
    if (size > 0x7FFFFFF0u) return nullptr;
    size = roundUp4(size);
    SvgPoolBlock* block = pool->current;
    if (block->size - block->top < size) {
        SvgPoolBlock* fresh = newBlock(pool->arena, size > pool->blockPayload ? size : pool->blockPayload);
        if (fresh == nullptr) return nullptr;
        fresh->next = block->next;
        block->next = fresh;
        pool->current = block = fresh;
    }
    void* at = bytesOf(block) + block->top;
    block->top += size;
    return at;
}

void* svgPoolCalloc(SvgPool* pool, std::uint32_t size) {
    void* at = svgPoolAlloc(pool, size);
    // Clears the rounded size, so the padding after the requested bytes is zero as well.
    if (at != nullptr) std::memset(at, 0, roundUp4(size));
    return at;
}

// The allocation must be the latest one: everything from it up to top is taken to belong to it. A
// smaller size shrinks it in place. Null means that it is not in the current block or that memory
// ran out, and the old allocation then stays as it was.
void* svgPoolGrow(SvgPool* pool, void* allocation, std::uint32_t newSize) {
    if (newSize > 0x7FFFFFF0u) return nullptr;
    newSize = roundUp4(newSize);
    SvgPoolBlock* block = pool->current;
    if (!contains(block, allocation)) return nullptr;
    auto offset = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(allocation) - bytesOf(block));
    // With a block of 2064 bytes and the allocation at offset 2000, 64 bytes fit in place, while
    // 100 need a new block.
    if (block->size - offset >= newSize) {
        block->top = offset + newSize;
        return allocation;
    }
    SvgPoolBlock* fresh = newBlock(pool->arena, newSize > pool->blockPayload ? newSize : pool->blockPayload);
    if (fresh == nullptr) return nullptr;
    std::uint32_t oldSize = block->top - offset;
    std::memcpy(bytesOf(fresh) + kPoolHeader, allocation, oldSize < newSize ? oldSize : newSize);
    fresh->top = kPoolHeader + newSize;
    // Gives the moved allocation's space back to the old block.
    block->top = offset;
    fresh->next = block->next;
    block->next = fresh;
    pool->current = fresh;
    // The first block is kept even when empty, since pool->first must stay valid until the pool is
    // destroyed.
    if (offset == kPoolHeader && block != pool->first) {
        // The old block held nothing else: unlink and free it.
        SvgPoolBlock* before = pool->first;
        while (before->next != block) before = before->next;
        before->next = fresh;
        svgArenaFree(pool->arena, block);
    }
    return bytesOf(fresh) + kPoolHeader;
}

// Acts as a return to a mark: later blocks are freed and top drops to the allocation's offset. A
// pointer that lies in no block is ignored.
void svgPoolRelease(SvgPool* pool, void* allocation) {
    SvgPoolBlock* block = contains(pool->current, allocation) ? pool->current : nullptr;
    SvgPoolBlock* before = nullptr;
    for (SvgPoolBlock* b = pool->first; b != nullptr && block == nullptr; before = b, b = b->next)
        if (contains(b, allocation)) block = b;
    if (block == nullptr) return;
    // The search above steps before onto the matching block itself, and does not run when the
    // current block matched, so the predecessor is looked up here.
    if (before == nullptr || before->next != block) {
        before = nullptr;
        for (SvgPoolBlock* b = pool->first; b != block; b = b->next) before = b;
    }
    auto offset = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(allocation) - bytesOf(block));
    for (SvgPoolBlock* b = block->next; b != nullptr;) {
        SvgPoolBlock* next = b->next;
        svgArenaFree(pool->arena, b);
        b = next;
    }
    block->next = nullptr;
    // An emptied block is freed and its predecessor becomes current again, with its own top
    // unchanged. The first block has no predecessor and is only rewound.
    if (offset == kPoolHeader && block != pool->first) {
        before->next = nullptr;
        svgArenaFree(pool->arena, block);
        pool->current = before;
    } else {
        block->top = offset;
        pool->current = block;
    }
}

void svgStringTableInit(SvgStringTable* table, SvgArena* arena, std::uint32_t handleBase) {
    svgArrayInit(arena, &table->entries, sizeof(SvgStringEntry));
    table->arena = arena;
    table->base = handleBase;
}

// Frees the text copies but not what the values point to. The table ends up empty with its base
// kept, so it can be filled again.
void svgStringTableFree(SvgStringTable* table) {
    for (std::uint32_t i = table->entries.length; i-- > 0;)
        svgArenaFree(table->arena, static_cast<SvgStringEntry*>(svgArrayAt(&table->entries, i))->text);
    svgArenaFree(table->entries.arena, table->entries.data);
    svgArrayInit(table->arena, &table->entries, sizeof(SvgStringEntry));
}

// Searches from the newest entry back. The returned pointer is into the entries array, so an
// intern that grows the table invalidates it.
SvgStringEntry* svgStringTableFind(SvgStringTable* table, const char* text, std::size_t length) {
    if (text == nullptr) return nullptr;
    if (length == 0) length = std::strlen(text);
    for (std::uint32_t i = table->entries.length; i-- > 0;) {
        auto* entry = static_cast<SvgStringEntry*>(svgArrayAt(&table->entries, i));
        // The terminator test rejects entries that merely begin with the text: "fill" of length 4
        // does not find "fill-rule".
        if (std::strncmp(entry->text, text, length) == 0 && entry->text[length] == 0) return entry;
    }
    return nullptr;
}

// Returns base plus the entry's index, so base 10 and the third entry give 12. A known name keeps
// its handle, and its value is replaced only by one that is not null. A new name is copied, so the
// caller's text need not last.
std::uint32_t svgStringTableIntern(SvgStringTable* table, const char* text, std::size_t length, void* value,
                                   void** oldValue) {
    if (text == nullptr) return SVG_NO_INDEX;
    if (length == 0) length = std::strlen(text);
    if (SvgStringEntry* entry = svgStringTableFind(table, text, length)) {
        if (oldValue != nullptr) *oldValue = entry->value;
        if (value != nullptr) entry->value = value;
        auto index = static_cast<std::uint32_t>(
            (reinterpret_cast<std::uint8_t*>(entry) - table->entries.data) / sizeof(SvgStringEntry));
        return table->base + index;
    }
    if (oldValue != nullptr) *oldValue = nullptr;
    auto* copy = static_cast<char*>(svgArenaAlloc(table->arena, static_cast<std::int64_t>(length) + 1));
    if (copy == nullptr) return SVG_NO_INDEX;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    SvgStringEntry entry{copy, value};
    std::uint32_t index = svgArrayAppend(&table->entries, &entry);
    if (index == SVG_NO_INDEX) {
        svgArenaFree(table->arena, copy);
        return SVG_NO_INDEX;
    }
    return table->base + index;
}

SvgStringEntry* svgStringTableEntry(SvgStringTable* table, std::uint32_t handle) {
    // The first test keeps the subtraction in the second from wrapping for handles below the base.
    if (handle < table->base || handle - table->base >= table->entries.length) return nullptr;
    return static_cast<SvgStringEntry*>(svgArrayAt(&table->entries, handle - table->base));
}

}  // namespace kel::svg
