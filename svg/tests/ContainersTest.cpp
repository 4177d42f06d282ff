/*
 * Tests the arrays, pools and string tables that take their memory from an arena. The fixture
 * builds a fresh arena over a 64 KiB block for each test, with no host hooks, so running out of
 * memory is easy to bring about. Most tests end with svgArenaCheck, which shows that growing and
 * freeing the containers left the arena consistent.
 */
#include "SvgContainers.h"

#include <gtest/gtest.h>

#include <vector>

#include "SvgArena.h"

namespace kel::svg {
namespace {

class SvgContainersTest : public ::testing::Test {
protected:
    void SetUp() override { arena = svgArenaInit(block, sizeof block); }
    alignas(8) std::uint8_t block[65536];
    SvgArena* arena = nullptr;
};

TEST_F(SvgContainersTest, ArraysGrowByDoublingAndKeepTheirOrder) {
    SvgArray array;
    svgArrayInit(arena, &array, sizeof(int));
    std::vector<std::uint32_t> capacities;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(svgArrayAppend(&array, &i), static_cast<std::uint32_t>(i));
        capacities.push_back(array.capacity);
    }
    // Capacity doubles only when the array is full: the third element takes it from 2 to 4, the
    // fourth fits, and the fifth takes it to 8.
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{1, 2, 4, 4, 8}));
    int value = 99;
    EXPECT_EQ(svgArrayInsert(&array, 1000, &value), 5u);  // past the end appends
    value = -1;
    EXPECT_EQ(svgArrayInsert(&array, 0, &value), 0u);
    svgArrayRemove(&array, 2);
    // An index past the end removes nothing.
    svgArrayRemove(&array, 100);
    std::vector<int> contents;
    for (std::uint32_t i = 0; i < array.length; ++i)
        contents.push_back(*static_cast<int*>(svgArrayAt(&array, i)));
    // Inserting -1 in front gives -1 0 1 2 3 4 99, and removing index 2 then takes out the 1.
    EXPECT_EQ(contents, (std::vector<int>{-1, 0, 2, 3, 4, 99}));
    svgArrayRemove(&array, array.length - 1);
    EXPECT_EQ(array.length, 5u);
    // Removing elements shortens the array but keeps its capacity.
    EXPECT_EQ(array.capacity, 8u);

    SvgArray* created = svgArrayCreate(arena, 16, 3);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->length, 3u);
    svgArrayDestroy(created);
    EXPECT_TRUE(svgArenaCheck(arena));
}

TEST_F(SvgContainersTest, ArrayFailureLeavesTheArrayAsItWas) {
    SvgArray array;
    svgArrayInit(arena, &array, 20000);
    std::vector<std::uint8_t> element(20000, 7);
    EXPECT_EQ(svgArrayAppend(&array, element.data()), 0u);
    EXPECT_EQ(svgArrayAppend(&array, element.data()), 1u);
    // Four elements do not fit the 64 KiB block and there is no host to grow from.
    EXPECT_EQ(svgArrayAppend(&array, element.data()), SVG_NO_INDEX);
    EXPECT_EQ(array.length, 2u);
    // The last byte of the second element shows that the failed growth did not disturb the old
    // storage.
    EXPECT_EQ(static_cast<std::uint8_t*>(svgArrayAt(&array, 1))[19999], 7);
}

TEST_F(SvgContainersTest, PoolBlocksAndStackRelease) {
    constexpr std::uint32_t header = sizeof(SvgPoolBlock);
    SvgPool* pool = svgPoolCreate(arena, 1000);
    ASSERT_NE(pool, nullptr);
    void* first = svgPoolAlloc(pool, 999);  // rounded to 1000: the first block is full
    ASSERT_NE(first, nullptr);
    void* big = svgPoolAlloc(pool, 3000);
    ASSERT_NE(pool->current, pool->first);
    // A request larger than the usual payload gets a block of exactly its own size, which leaves
    // it full.
    EXPECT_EQ(pool->current->size, 3000 + header);
    void* small = svgPoolAlloc(pool, 8);
    // The 8 bytes find no room in that full block, so a third one is made with the default
    // payload, not the 1000 given at creation.
    EXPECT_EQ(pool->current->size, kPoolPayload + header);
    ASSERT_NE(small, nullptr);
    // Releasing the first allocation of the second block frees it and what follows.
    svgPoolRelease(pool, big);
    EXPECT_EQ(pool->current, pool->first);
    // The third block, holding small, went with the second, so the chain ends at the first block
    // again.
    EXPECT_EQ(pool->first->next, nullptr);
    // The most recent allocation grows in place while there is room, else it moves.
    auto* grown = static_cast<std::uint8_t*>(svgPoolAlloc(pool, 4));
    grown[0] = 0x5A;
    auto* moved = static_cast<std::uint8_t*>(svgPoolGrow(pool, grown, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[0], 0x5A);
    auto* zeroed = static_cast<std::uint8_t*>(svgPoolCalloc(pool, 40));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(zeroed[i], 0);
    svgPoolDestroy(pool);
    EXPECT_TRUE(svgArenaCheck(arena));
}

TEST_F(SvgContainersTest, StringTableInternsOnce) {
    SvgStringTable table;
    svgStringTableInit(&table, arena, 100);
    int a = 1, b = 2;
    // old starts as a non-null pointer, so the null found after the first intern must have been
    // written by the call.
    void* old = &b;
    std::uint32_t first = svgStringTableIntern(&table, "fill", 0, &a, &old);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(old, nullptr);
    // A length of 0 means the text runs to its terminator, while 6 takes only "stroke". Indexes
    // count up from the base of 100.
    EXPECT_EQ(svgStringTableIntern(&table, "stroke-width", 6, nullptr, nullptr), 101u);
    // Four characters of "fill!" match the first entry, so its index comes back, its value is
    // replaced by &b, and the previous value lands in old.
    std::uint32_t again = svgStringTableIntern(&table, "fill!", 4, &b, &old);
    EXPECT_EQ(again, first);
    EXPECT_EQ(old, &a);
    EXPECT_EQ(svgStringTableEntry(&table, 100)->value, &b);
    EXPECT_STREQ(svgStringTableEntry(&table, 101)->text, "stroke");
    EXPECT_EQ(svgStringTableEntry(&table, 102), nullptr);
    EXPECT_EQ(svgStringTableEntry(&table, 99), nullptr);
    EXPECT_EQ(svgStringTableFind(&table, "stroke", 0), svgStringTableEntry(&table, 101));
    // A prefix of a stored text is no match.
    EXPECT_EQ(svgStringTableFind(&table, "strok", 0), nullptr);
    svgStringTableFree(&table);
    EXPECT_TRUE(svgArenaCheck(arena));
}

}  // namespace
}  // namespace kel::svg
