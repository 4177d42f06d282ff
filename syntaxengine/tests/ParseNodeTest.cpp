/*
 * Pins down how the syntax engine's tree and its containers behave: copying and assigning nodes,
 * the order and duplicate rules of the value and symbol tables, interned names, growth of pointer
 * arrays, and the counting of pooled objects. The trees are small and made with scalarNode, and
 * some tests then change or free the originals so that shared data would show. The statistics
 * tests rest on PoolScope: nodes made while a thread has a scope open count in its statistics, and
 * leave them again when freed, even on another thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/ParseNode.h"
#include "syntaxengine/PoolStatistics.h"
#include "syntaxengine/PtrArray.h"
#include "syntaxengine/SymbolTable.h"
#include "syntaxengine/ValueTable.h"

using kel::syntaxengine::ParseNode;
using kel::syntaxengine::PoolScope;
using kel::syntaxengine::PoolStatistics;
using kel::syntaxengine::PtrArray;
using kel::syntaxengine::ScalarValue;
using kel::syntaxengine::SymbolTable;
using kel::syntaxengine::ValueTable;

namespace {

std::unique_ptr<ParseNode> scalarNode(const std::string& name, int value) {
    auto node = ParseNode::allocate();
    node->setName(name);
    node->setScalar(ScalarValue(value));
    return node;
}

TEST(ParseNodeTest, DeepCopyTurnsChildrenIntoMembersAndSharesNothing) {
    auto element = ParseNode::allocate(true);
    element->setName("frame");
    element->setElementType("adts_frame");
    element->start = 8;
    element->size = 56;
    element->isPublic = true;
    element->enforced = true;
    element->loopFrames().push_back(3);
    element->children().push_back(scalarNode("syncword", 0xFFF));
    ParseNode& list = *element->children().emplace_back(ParseNode::allocate());
    list.setName("list");
    list.parent = element.get();
    auto& entries = list.makeArray();
    entries.push(scalarNode("", 1));
    // An empty slot in the middle: the copy must keep it, so that the third entry stays at index
    // 2.
    entries.push(nullptr);
    entries.push(scalarNode("", 3));
    element->members().insert("count", scalarNode("count", 2));
    element->arguments().push(scalarNode("", 9));
    element->expectations().push_back({18, scalarNode("", 0xFFF)});
    element->setScalar(ScalarValue(std::string_view("value")));

    const auto copy = element->copy();
    // The children are freed and the scalar is replaced after copying, so a copy that shared
    // either would fail or read freed memory below.
    element->children().clear();
    element->setScalar(ScalarValue(0));

    EXPECT_EQ(copy->name(), "frame");
    EXPECT_EQ(copy->elementType(), "adts_frame");
    EXPECT_EQ(copy->start, 8u);
    EXPECT_EQ(copy->size, 56u);
    EXPECT_TRUE(copy->lsbFirst);
    EXPECT_TRUE(copy->isPublic);
    EXPECT_TRUE(copy->enforced);
    // Loop frames are not carried over, although one was set on the original.
    EXPECT_TRUE(copy->loopFrames().empty());
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->scalar()->toText(), "value");
    EXPECT_TRUE(copy->children().empty());
    // Three members: the children syncword and list, and count, which was a member already.
    ASSERT_EQ(copy->members().size(), 3u);
    EXPECT_EQ(copy->members().find("syncword")->scalar()->toInteger(), 0xFFF);
    EXPECT_EQ(copy->members().find("count")->scalar()->toInteger(), 2);
    const ParseNode* copiedList = copy->members().find("list");
    ASSERT_NE(copiedList, nullptr);
    EXPECT_EQ(copiedList->parent, copy.get());
    ASSERT_EQ(copiedList->content(), ParseNode::Content::Array);
    ASSERT_EQ(copiedList->array()->size(), 3u);
    EXPECT_EQ(copiedList->array()->get(1), nullptr);
    EXPECT_EQ(copiedList->array()->get(2)->scalar()->toInteger(), 3);
    EXPECT_EQ(copiedList->array()->get(2)->index, 2u);
    EXPECT_EQ(copiedList->array()->get(2)->parent, copiedList);
    ASSERT_EQ(copy->arguments().size(), 1u);
    EXPECT_EQ(copy->arguments().get(0)->scalar()->toInteger(), 9);
    ASSERT_EQ(copy->expectations().size(), 1u);
    EXPECT_EQ(copy->expectations()[0].op, 18);
}

TEST(ParseNodeTest, AssignmentReplacesOnlyTheContent) {
    auto target = scalarNode("target", 1);
    target->start = 5;
    target->children().push_back(scalarNode("kept", 7));
    auto source = ParseNode::allocate();
    source->setName("source");
    ValueTable& table = source->makeTable();
    ScalarValue key(5);
    // The length is part of the key, and is what longestKey reports as 3 after the assignment.
    key.setLength(3);
    table.insert(key, scalarNode("", 50));

    *target = *source;
    // Name, start and children belong to the target and stay, while its scalar gives way to a copy
    // of the source's table, whose entry must have the target as its parent.
    EXPECT_EQ(target->name(), "target");
    EXPECT_EQ(target->start, 5u);
    EXPECT_EQ(target->children().size(), 1u);
    ASSERT_EQ(target->content(), ParseNode::Content::Table);
    EXPECT_EQ(target->table()->find(key)->scalar()->toInteger(), 50);
    EXPECT_EQ(target->table()->find(key)->parent, target.get());
    EXPECT_EQ(target->table()->longestKey(), 3u);

    *target = *target;
    // Assigning a node to itself must not empty it, as clearing the content before copying it
    // would.
    EXPECT_EQ(target->table()->size(), 1u);

    // An array node given the content of one of its own entries.
    auto array = ParseNode::allocate();
    array->makeArray().push(scalarNode("", 4));
    *array = *array->array()->get(0);
    // The source was an entry of the array that the assignment replaced, so its value has to be
    // taken before the array is freed.
    ASSERT_EQ(array->content(), ParseNode::Content::Scalar);
    EXPECT_EQ(array->scalar()->toInteger(), 4);
}

TEST(ValueTableTest, OrdersByLengthThenValueAndKeepsTheFirstOfEqualKeys) {
    ValueTable table;
    auto key = [](int value, std::uint32_t length) {
        ScalarValue k(value);
        k.setLength(length);
        return k;
    };
    ASSERT_NE(table.insert(key(3, 4), scalarNode("", 1)), nullptr);
    ASSERT_NE(table.insert(key(1, 5), scalarNode("", 2)), nullptr);
    ASSERT_NE(table.insert(key(7, 2), scalarNode("", 3)), nullptr);
    ASSERT_NE(table.insert(key(3, 2), scalarNode("", 4)), nullptr);
    EXPECT_EQ(table.insert(key(3, 4), scalarNode("", 5)), nullptr);
    EXPECT_EQ(table.find(key(3, 4))->scalar()->toInteger(), 1);
    // find compares the length too: value 3 exists with lengths 2 and 4 but not with 3.
    EXPECT_EQ(table.find(key(3, 3)), nullptr);
    std::vector<int> order;
    for (const auto& [k, entry] : table.entries()) order.push_back(entry.node->scalar()->toInteger());
    // Length decides first: the two entries of length 2 come in order of value, 3 before 7, then
    // length 4, then length 5, although its value 1 is the lowest.
    EXPECT_EQ(order, (std::vector<int>{4, 3, 1, 2}));
    EXPECT_EQ(table.longestKey(), 5u);
}

TEST(SymbolTableTest, RefusesDuplicatesAndOrdersBytewise) {
    SymbolTable<int> table;
    ASSERT_NE(table.insert("b", std::make_unique<int>(1)), nullptr);
    ASSERT_NE(table.insert("B", std::make_unique<int>(2)), nullptr);
    // The byte C0 is negative where char is signed; it must still sort after the ASCII letters, so
    // the comparison has to be on unsigned bytes.
    ASSERT_NE(table.insert("\xC0", std::make_unique<int>(3)), nullptr);
    ASSERT_NE(table.insert("", std::make_unique<int>(4)), nullptr);
    EXPECT_EQ(table.insert("b", std::make_unique<int>(5)), nullptr);
    EXPECT_EQ(*table.find("b"), 1);
    std::string order;
    for (const auto& [name, value] : table) order += std::to_string(*value);
    // In order, the names are the empty one, B (hex 42), b (hex 62) and C0, holding 4, 2, 1 and 3.
    EXPECT_EQ(order, "4213");
    // remove hands the value over to the caller, and gives null for a name that is not there.
    const std::unique_ptr<int> removed = table.remove("B");
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(*removed, 2);
    EXPECT_EQ(table.find("B"), nullptr);
    EXPECT_EQ(table.remove("B"), nullptr);
    EXPECT_EQ(table.size(), 3u);
}

// Tables keyed by interned names answer by pointer, a few entries by walking them and more
// through a hash of the names that grows with the table; both must give what the lookup by text
// gives, at every size and after entries are removed.
TEST(SymbolTableTest, NameKeysFindWhatTextsFind) {
    std::vector<std::string> texts = {"sfb_cb",  "a",       "",     "ics_info",   "\xC0",    "B",
                                      "b",       "num_sec", "cb",   "swb_offset", "max_sfb", "g",
                                      "sect_cb", "tuple",   "hcod", "zz"};
    // As many as the constants and tables of a frame's description, and more.
    for (int i = 0; i < 60; ++i) texts.push_back("member_" + std::to_string(i));
    // Each of the 77 sizes from 0 to 76 gets a table of its own, so the change from walking to
    // hashing and each growth in that range are crossed wherever they lie.
    for (std::size_t size = 0; size <= texts.size(); ++size) {
        SymbolTable<int, kel::syntaxengine::Name> table;
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_NE(
                table.insert(kel::syntaxengine::Name(texts[i]), std::make_unique<int>(static_cast<int>(i))),
                nullptr);
        }
        // Texts not inserted at this size are asked for too. The check compares addresses, so both
        // lookups must reach the same stored value.
        for (const std::string& text : texts) {
            const int* byText = table.find(text);
            EXPECT_EQ(table.findKey(kel::syntaxengine::Name(text)), byText) << size << " " << text;
        }
        EXPECT_EQ(table.findKey(kel::syntaxengine::Name("missing")), nullptr);
        // Every third entry removed, by text and by name in turn.
        for (std::size_t i = 0; i < size; i += 3) {
            // i goes 0, 3, 6, 9, so its parity alternates and both ways of removing take turns in
            // the same table.
            const auto removed =
                i % 2 == 0 ? table.remove(texts[i]) : table.removeKey(kel::syntaxengine::Name(texts[i]));
            ASSERT_NE(removed, nullptr);
            EXPECT_EQ(*removed, static_cast<int>(i));
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const int* byName = table.findKey(kel::syntaxengine::Name(texts[i]));
            EXPECT_EQ(byName, table.find(texts[i])) << size << " " << texts[i];
            if (i < size && i % 3 != 0) {
                ASSERT_NE(byName, nullptr);
                EXPECT_EQ(*byName, static_cast<int>(i));
            } else {
                EXPECT_EQ(byName, nullptr);
            }
        }
        std::string previous;
        // The empty text is one of the names and sorts first, so an empty previous cannot stand
        // for nothing read yet.
        bool first = true;
        for (const auto& [name, value] : table) {
            if (!first) {
                EXPECT_LT(previous, name.text());
            }
            previous = name.text();
            first = false;
        }
    }
}

TEST(NameTest, EqualTextsGiveTheSameNameOnEveryThread) {
    EXPECT_EQ(kel::syntaxengine::Name("frame"), kel::syntaxengine::Name(std::string("frame")));
    EXPECT_FALSE(kel::syntaxengine::Name("frame") == kel::syntaxengine::Name("Frame"));
    EXPECT_EQ(kel::syntaxengine::Name().text(), "");
    EXPECT_EQ(kel::syntaxengine::Name(""), kel::syntaxengine::Name());
    std::vector<std::vector<kel::syntaxengine::Name>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // t is captured by value because the loop changes it. Each thread fills its own vector and
        // seen keeps its size, so no lock is needed here; the comparison waits for the joins.
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 200; ++i) seen[t].emplace_back("thread-name-" + std::to_string(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(seen[0][7].text(), "thread-name-7");
}

TEST(PtrArrayTest, GrowsToAnIndexWithEmptySlotsBelowItsCap) {
    PtrArray<int> array;
    auto* slot = array.at(3);
    ASSERT_NE(slot, nullptr);
    *slot = std::make_unique<int>(7);
    EXPECT_EQ(array.size(), 4u);
    EXPECT_EQ(array.get(0), nullptr);
    EXPECT_EQ(*array.get(3), 7);
    // Entries from index 1 on move up by one, so the 7 goes from index 3 to 4 and the size to 5.
    array.insert(1, std::make_unique<int>(1));
    EXPECT_EQ(*array.get(1), 1);
    EXPECT_EQ(*array.get(4), 7);
    EXPECT_EQ(array.get(99), nullptr);

    // An index from data cannot reserve gigabytes.
    EXPECT_EQ(array.at(PtrArray<int>::kMaxGrowIndex), nullptr);
    EXPECT_EQ(array.at(0xFFFFFFFFull), nullptr);
    EXPECT_EQ(array.size(), 5u);
    // The highest index that may grow the array is one below the cap, which gives a size equal to
    // the cap; the cap itself is refused even then.
    EXPECT_NE(array.at(PtrArray<int>::kMaxGrowIndex - 1), nullptr);
    EXPECT_EQ(array.size(), PtrArray<int>::kMaxGrowIndex);
    EXPECT_EQ(array.at(PtrArray<int>::kMaxGrowIndex), nullptr);
}

TEST(PoolStatisticsTest, CountsWhatIsMadeAndAliveInItsScope) {
    auto statistics = std::make_shared<PoolStatistics>();
    std::vector<std::unique_ptr<ParseNode>> kept;
    {
        PoolScope scope(statistics);
        for (int i = 0; i < 5; ++i) kept.push_back(scalarNode("n", i));
        { const auto copy = kept[0]->copy(); }
        // Five nodes are kept and the copy has died again: 5 alive, 6 at the highest point, 6
        // made.
        EXPECT_EQ(statistics->nodes().count, 5u);
        EXPECT_EQ(statistics->nodes().high, 6u);
        EXPECT_EQ(statistics->nodes().total, 6u);
        // One scalar per node; each setScalar moved its argument into a pooled value.
        EXPECT_EQ(statistics->values().count, 5u);
        // Resetting forgets the past but not the living: high starts again from the 5 alive, total
        // from 0.
        statistics->reset();
        EXPECT_EQ(statistics->nodes().high, 5u);
        EXPECT_EQ(statistics->nodes().total, 0u);
    }
    // Made inside the scope, released outside it: they still leave the scope's statistics.
    kept.resize(2);
    EXPECT_EQ(statistics->nodes().count, 2u);
    kept.clear();
    EXPECT_EQ(statistics->nodes().count, 0u);
    EXPECT_EQ(statistics->values().count, 0u);
    // high is still the 5 from after the reset, so freeing does not lower it.
    EXPECT_EQ(statistics->nodes().high, 5u);
}

// A parse's statistics may be gone before the tree it built, and a tree built on one thread may
// die on another: the objects still give themselves back, and the figures of the thread that
// reads them are whole.
TEST(PoolStatisticsTest, ObjectsOutliveTheirStatisticsAndDieOnOtherThreads) {
    std::vector<std::unique_ptr<ParseNode>> orphans;
    auto watched = std::make_shared<PoolStatistics>();
    {
        // Locals die in reverse order: first the scope closes, then this pointer to the statistics
        // goes, while the four nodes live on in orphans.
        auto statistics = std::make_shared<PoolStatistics>();
        const PoolScope scope(statistics);
        for (int i = 0; i < 4; ++i) orphans.push_back(scalarNode("o", i));
    }
    std::vector<std::unique_ptr<ParseNode>> handedOver;
    std::thread maker([&] {
        const PoolScope scope(watched);
        for (int i = 0; i < 6; ++i) handedOver.push_back(scalarNode("h", i));
    });
    maker.join();
    EXPECT_EQ(watched->nodes().count, 6u);
    EXPECT_EQ(watched->nodes().total, 6u);
    EXPECT_EQ(watched->nodes().high, 6u);
    // No scope is opened on this thread, yet freeing four of the six nodes must lower watched's
    // count to 2.
    std::thread freer([&] {
        handedOver.resize(2);
        orphans.clear();
    });
    freer.join();
    EXPECT_EQ(watched->nodes().count, 2u);
    EXPECT_EQ(watched->values().count, 2u);
    // This drops the shared pointer, unlike statistics->reset() in the test above, so the last two
    // nodes are freed after the test has let go of their statistics.
    watched.reset();
    handedOver.clear();
}

// Statistics made after others are gone start from nothing, whether or not objects that counted
// in those others still live; statistics whose objects outlive them keep counting them.
TEST(PoolStatisticsTest, NewStatisticsStartFromNothingWhateverCameBefore) {
    std::vector<std::unique_ptr<ParseNode>> survivors;
    std::shared_ptr<PoolStatistics> first;
    for (int round = 0; round < 8; ++round) {
        auto statistics = std::make_shared<PoolStatistics>();
        // Keeps round 0's statistics alive through the later rounds, where their one surviving
        // node must go on counting.
        if (round == 0) first = statistics;
        EXPECT_EQ(statistics->nodes().count, 0u) << round;
        EXPECT_EQ(statistics->nodes().total, 0u) << round;
        EXPECT_EQ(statistics->nodes().high, 0u) << round;
        {
            const PoolScope scope(statistics);
            std::vector<std::unique_ptr<ParseNode>> made;
            for (int i = 0; i <= round; ++i) made.push_back(scalarNode("r", i));
            // Even rounds move the last node out of the block; the rest are freed with made. Round
            // 4 makes 5 nodes and leaves 1, round 3 makes 4 and leaves 0.
            if (round % 2 == 0) survivors.push_back(std::move(made.back()));
        }
        const std::uint64_t left = round % 2 == 0 ? 1 : 0;
        EXPECT_EQ(statistics->nodes().count, left) << round;
        EXPECT_EQ(statistics->values().count, left) << round;
        EXPECT_EQ(statistics->nodes().total, static_cast<std::uint64_t>(round) + 1) << round;
        EXPECT_EQ(statistics->nodes().high, static_cast<std::uint64_t>(round) + 1) << round;
        EXPECT_EQ(first->nodes().count, 1u) << round;
    }
    survivors.clear();
    EXPECT_EQ(first->nodes().count, 0u);
    EXPECT_EQ(first->nodes().total, 1u);
}

TEST(PoolStatisticsTest, ThreadsCompilingAndBuildingNodesKeepTheirOwnFigures) {
    const std::string text =
        "main(n) { repeat i = n { x u(8) == 0x47 !; } rest : 8 * 4 str(4); if x[0] > 2 { y = [1, 2.5, 'z']; "
        "} }\n"
        "helper() { return len('abc') + 3; }\n";
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::vector<std::shared_ptr<PoolStatistics>> statistics;
    for (int t = 0; t < kThreads; ++t) statistics.push_back(std::make_shared<PoolStatistics>());
    // Each thread writes its own element and the main thread reads after the joins; the vector
    // does not change size while the threads run.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PoolScope scope(statistics[static_cast<std::size_t>(t)]);
            for (int round = 0; round < kRounds; ++round) {
                // Table and nodes are local to the round and are freed before the next one, which
                // keeps high at 22 while total reaches 40 * 22 = 880.
                kel::syntaxengine::DefinitionTable table;
                if (!kel::syntaxengine::compileSyntax(text.data(), text.size(), table, "t", nullptr))
                    ++failures[t];
                if (table.size() != 2) ++failures[t];
                auto root = ParseNode::allocate();
                for (int i = 0; i < 10; ++i)
                    root->children().push_back(scalarNode("c" + std::to_string(i), i));
                const auto copy = root->copy();
                if (copy->members().size() != 10) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        const auto& s = *statistics[static_cast<std::size_t>(t)];
        EXPECT_EQ(s.nodes().count, 0u);
        EXPECT_EQ(s.values().count, 0u);
        // Per round: a root, ten children and the copies of both.
        EXPECT_EQ(s.nodes().total, static_cast<std::uint64_t>(kRounds) * 22);
        EXPECT_EQ(s.nodes().high, 22u);
        // No fixed figure is expected: the threads do the same work, so their totals must match
        // that of thread 0.
        EXPECT_EQ(s.values().total, statistics[0]->values().total);
    }
}

}  // namespace
