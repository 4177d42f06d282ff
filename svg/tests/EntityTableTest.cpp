/*
 * Tests the table of entity names and their replacement texts: empty after creation, filled with
 * the predefined entities by a reset, then extended by definitions. Lookups go through find, which
 * turns the result into a string that is easy to compare. The later tests cover repeated names, a
 * second reset, and texts too large to store.
 */
#include "SvgEntityTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgScanStatus.h"

namespace kel::svg {
namespace {

struct ArenaFixture : ::testing::Test {
    // 8192 words of 8 bytes give a 64 KiB arena. The block must be declared before arena, whose
    // initialiser uses it.
    std::vector<std::uint64_t> block = std::vector<std::uint64_t>(8192);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
};

using EntityTable = ArenaFixture;

std::string find(const SvgEntityTable* table, const std::string& name) {
    const char* text = nullptr;
    std::uint32_t length = 0;
    if (svgEntityLookup(table, name.data(), static_cast<std::uint32_t>(name.size()), &text, &length) ==
        nullptr) {
        // The marker keeps a missing entity apart from one defined with empty text.
        return "<none>";
    }
    return std::string(text, length);
}

TEST_F(EntityTable, PredefinedEntitiesAfterReset) {
    SvgEntityTable* table = svgEntityTableCreate(arena);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(find(table, "amp"), "<none>");
    ASSERT_EQ(svgEntityTableReset(table), 0u);
    // amp and lt are stored as character references, so text that is scanned again after
    // replacement yields a plain character rather than the start of markup.
    EXPECT_EQ(find(table, "amp"), "&#38;");
    EXPECT_EQ(find(table, "apos"), "'");
    EXPECT_EQ(find(table, "gt"), ">");
    EXPECT_EQ(find(table, "lt"), "&#60;");
    EXPECT_EQ(find(table, "quot"), "\"");
    EXPECT_EQ(find(table, "Amp"), "<none>");
    EXPECT_EQ(find(table, "am"), "<none>");
    svgEntityTableDestroy(table);
    EXPECT_TRUE(svgArenaCheck(arena));
}

TEST_F(EntityTable, FirstDefinitionWinsAndResetDropsDocumentEntities) {
    SvgEntityTable* table = svgEntityTableCreate(arena);
    ASSERT_EQ(svgEntityTableReset(table), 0u);
    EXPECT_EQ(svgEntityDefine(table, "e", 1, "first", 5), 0u);
    // Defining a name again reports success, but the first text stays. The same holds for the
    // predefined lt below.
    EXPECT_EQ(svgEntityDefine(table, "e", 1, "second", 6), 0u);
    EXPECT_EQ(svgEntityDefine(table, "lt", 2, "<", 1), 0u);
    EXPECT_EQ(svgEntityDefine(table, "empty", 5, "", 0), 0u);
    EXPECT_EQ(find(table, "e"), "first");
    EXPECT_EQ(find(table, "lt"), "&#60;");
    EXPECT_EQ(find(table, "empty"), "");
    ASSERT_EQ(svgEntityTableReset(table), 0u);
    EXPECT_EQ(find(table, "e"), "<none>");
    EXPECT_EQ(find(table, "quot"), "\"");
    // After the reset the name is free again, so this definition takes effect.
    EXPECT_EQ(svgEntityDefine(table, "e", 1, "again", 5), 0u);
    EXPECT_EQ(find(table, "e"), "again");
    svgEntityTableDestroy(table);
    EXPECT_TRUE(svgArenaCheck(arena));
}

TEST_F(EntityTable, OversizedOrUnallocatableEntriesReportNoMemory) {
    SvgEntityTable* table = svgEntityTableCreate(arena);
    ASSERT_EQ(svgEntityTableReset(table), 0u);
    // 70000 characters exceed what a 16-bit length can hold.
    const std::string big(70000, 'x');
    EXPECT_EQ(svgEntityDefine(table, "big", 3, big.data(), static_cast<std::uint32_t>(big.size())),
              SVG_SCAN_NO_MEMORY);
    // With the arena's own headers and the predefined entities, 65535 bytes no longer fit into
    // 65536.
    const std::string large(65535, 'y');  // fits 16 bits, not this arena
    EXPECT_EQ(svgEntityDefine(table, "large", 5, large.data(), static_cast<std::uint32_t>(large.size())),
              SVG_SCAN_NO_MEMORY);
    // A refused definition leaves no entry behind.
    EXPECT_EQ(find(table, "big"), "<none>");
    EXPECT_EQ(svgEntityTableReset(nullptr), SVG_SCAN_INVALID_ARGS);
    svgEntityTableDestroy(table);
    svgEntityTableDestroy(nullptr);
}

}  // namespace
}  // namespace kel::svg
