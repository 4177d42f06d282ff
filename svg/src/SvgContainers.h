#pragma once
// The engine's containers, all over the instance's arena: a growable array, a stack pool
// (bump allocation with mark-and-release) and a string table of interned names.

#include <cstddef>
#include <cstdint>

namespace kel::svg {

struct SvgArena;

inline constexpr std::uint32_t SVG_NO_INDEX = 0x80000000u;

struct SvgArray {
    std::uint8_t* data;
    SvgArena* arena;
    std::uint32_t capacity;
    std::uint32_t length;
    std::uint16_t elementSize;
};

void svgArrayInit(SvgArena* arena, SvgArray* array, std::uint16_t elementSize);
SvgArray* svgArrayCreate(SvgArena* arena, std::uint16_t elementSize, std::uint32_t count);
void svgArrayDestroy(SvgArray* array);
bool svgArrayReserve(SvgArray* array, std::uint32_t n);
std::uint32_t svgArrayAppend(SvgArray* array, const void* element);
std::uint32_t svgArrayInsert(SvgArray* array, std::uint32_t index, const void* element);
void svgArrayRemove(SvgArray* array, std::uint32_t index);
inline void* svgArrayAt(const SvgArray* array, std::uint32_t index) {
    return array->data + std::size_t{index} * array->elementSize;
}

struct SvgPoolBlock {
    SvgPoolBlock* next;
    std::uint32_t size;  // including this header
    std::uint32_t top;   // offset of the next free byte
};

struct SvgPool {
    SvgArena* arena;
    SvgPoolBlock* first;
    SvgPoolBlock* current;
    std::uint32_t blockPayload;  // of the blocks after the first; kPoolPayload unless set
};

inline constexpr std::uint32_t kPoolPayload = 2048;

SvgPool* svgPoolCreate(SvgArena* arena, std::uint32_t firstBlockSize);
void svgPoolDestroy(SvgPool* pool);
void* svgPoolAlloc(SvgPool* pool, std::uint32_t size);
void* svgPoolCalloc(SvgPool* pool, std::uint32_t size);
// Extends the most recent allocation; the result may have moved.
void* svgPoolGrow(SvgPool* pool, void* allocation, std::uint32_t newSize);
// Releases the allocation and everything allocated after it.
void svgPoolRelease(SvgPool* pool, void* allocation);

struct SvgStringEntry {
    char* text;
    void* value;
};

struct SvgStringTable {
    SvgArray entries;
    SvgArena* arena;
    std::uint32_t base;
};

void svgStringTableInit(SvgStringTable* table, SvgArena* arena, std::uint32_t handleBase);
void svgStringTableFree(SvgStringTable* table);
// Length 0 compares the whole terminated text.
SvgStringEntry* svgStringTableFind(SvgStringTable* table, const char* text, std::size_t length);
std::uint32_t svgStringTableIntern(SvgStringTable* table, const char* text, std::size_t length, void* value,
                                   void** oldValue);
SvgStringEntry* svgStringTableEntry(SvgStringTable* table, std::uint32_t handle);

}  // namespace kel::svg
