// The timeline's index of placed items against a plain reference built on ordered trees: over
// random adds, moves, removals and clears, in batches small and large, it must hold the same
// ranges, list the same ids in the same order by lead, start and end (equal keys in the order
// they were last filed), and draw the same items.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "kelforgeviews/TimelineState.h"

namespace kel::forge::views {
namespace {

// Deliberately independent of the index: one tree node per item and key, each item taken out
// and filed again one at a time, as the timeline's index once was.
class ReferenceIndex {
public:
    void file(std::uint32_t id, const TimelineRange& range) {
        unfile(id);
        ranges[id] = range;
        byLead.emplace(range.lead, id);
        byStart.emplace(range.start, id);
        byEnd.emplace(range.end, id);
    }
    void unfile(std::uint32_t id) {
        const auto it = ranges.find(id);
        if (it == ranges.end()) return;
        erase(byLead, it->second.lead, id);
        erase(byStart, it->second.start, id);
        erase(byEnd, it->second.end, id);
        ranges.erase(it);
    }
    void clear() {
        ranges.clear();
        byLead.clear();
        byStart.clear();
        byEnd.clear();
    }

    std::map<std::uint32_t, TimelineRange> ranges;
    std::multimap<std::int64_t, std::uint32_t> byLead;
    std::multimap<std::int64_t, std::uint32_t> byStart;
    std::multimap<std::int64_t, std::uint32_t> byEnd;

private:
    static void erase(std::multimap<std::int64_t, std::uint32_t>& order, std::int64_t key, std::uint32_t id) {
        for (auto [it, last] = order.equal_range(key); it != last; ++it)
            if (it->second == id) {
                order.erase(it);
                return;
            }
    }
};

TimelineRange rangeOf(const KelResourceInfo& e) {
    return {static_cast<std::int64_t>(e.start) - e.lead, e.start, e.end};
}

// What a render of the columns [left, right) must draw, found by looking at every item.
std::vector<std::uint32_t> drawnByLookingAtAll(const TimelineState& state, const ReferenceIndex& reference,
                                               int left, int right) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, range] : reference.ranges) {
        if (!(static_cast<double>(range.lead) < state.timeAt(right))) continue;
        const bool narrow =
            static_cast<double>(range.end - range.start) * state.zoom() < TimelineState::kMinItemPixels;
        if (static_cast<double>(range.end) >= state.timeAt(left) ||
            (narrow && state.pixelX(static_cast<double>(range.start)) + TimelineState::kMinItemPixels > left))
            ids.push_back(id);
    }
    return ids;
}

void expectSameOrder(const TimelineOrder& order, const std::multimap<std::int64_t, std::uint32_t>& reference,
                     const char* name) {
    ASSERT_EQ(order.size(), reference.size()) << name;
    auto it = reference.begin();
    for (std::size_t i = 0; i < order.size(); ++i, ++it)
        ASSERT_EQ(order[i], TimelineOrder::value_type(*it)) << name << " at " << i;
}

TEST(TimelineIndexTest, RandomEditsMatchTheReferenceInRangesOrdersAndDrawnItems) {
    constexpr std::uint32_t kIds = 300;
    // Batches on both sides of the size the index starts sorting them in together.
    const std::vector<std::size_t> batchSizes = {1, 2, 3, 16, 17, 40, kIds};
    std::mt19937 random(102);
    const auto pick = [&](std::uint32_t n) { return random() % n; };

    KelResourcePool pool;
    for (std::uint32_t id = 1; id <= kIds; ++id) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->type = 3;
        e->channel = 0;
        pool.emplace(id, std::move(e));
    }
    // Keys from a few values, so that many items share them; now and then a long item.
    const auto reposition = [&](KelResourceInfo& e) {
        e.start = 1000 + 100 * pick(40);
        e.end = e.start + (pick(20) == 0 ? 50000 + 1000 * pick(50) : 100 * pick(6));
        e.lead = 100 * pick(3);
        e.placed = pick(10) != 0;
    };
    for (auto& [id, e] : pool) reposition(*e);

    TimelineState state;
    state.setClientSize(1000, 100);
    ReferenceIndex reference;
    for (int step = 0; step < 3000; ++step) {
        const std::size_t size = batchSizes[pick(static_cast<std::uint32_t>(batchSizes.size()))];
        std::vector<std::uint32_t> ids;
        // Ids past the pool's, and ids given twice, come in too.
        for (std::size_t i = 0; i < size; ++i) ids.push_back(1 + pick(kIds + 5));
        const std::uint32_t op = pick(20);
        if (op < 6) {
            for (const std::uint32_t id : ids)
                if (const auto it = pool.find(id); it != pool.end()) reference.file(id, rangeOf(*it->second));
            state.addItems(pool, ids);
        } else if (op < 14) {
            for (const std::uint32_t id : ids)
                if (const auto it = pool.find(id); it != pool.end()) reposition(*it->second);
            for (const std::uint32_t id : ids)
                if (const auto it = pool.find(id); it != pool.end() && it->second->placed)
                    reference.file(id, rangeOf(*it->second));
            state.updateItems(pool, ids);
        } else if (op < 19) {
            for (const std::uint32_t id : ids) reference.unfile(id);
            state.removeItems(pool, ids);
        } else {
            reference.clear();
            state.clear();
            state.setClientSize(1000, 100);
        }

        ASSERT_EQ(state.ranges().size(), reference.ranges.size()) << "step " << step;
        auto it = reference.ranges.begin();
        for (const auto& [id, range] : state.ranges()) {
            ASSERT_EQ(id, it->first);
            ASSERT_EQ(range, it->second);
            ASSERT_EQ(state.ranges().at(id), range);
            ++it;
        }
        ASSERT_FALSE(state.ranges().contains(kIds + 1));
        expectSameOrder(state.byLead(), reference.byLead, "by lead");
        expectSameOrder(state.byStart(), reference.byStart, "by start");
        expectSameOrder(state.byEnd(), reference.byEnd, "by end");

        state.applyTimelineInfo(100.0 * pick(100), 0.05 * (1 + pick(4)), false, 5);
        const int left = static_cast<int>(pick(900));
        const int right = left + static_cast<int>(pick(200));
        ASSERT_EQ(state.itemsToDraw(left, right), drawnByLookingAtAll(state, reference, left, right))
            << "step " << step << " columns " << left << ".." << right;
    }
}

TEST(TimelineIndexTest, AMovedItemGoesAfterTheItemsOfItsNewKey) {
    TimelineIndex index;
    index.file({{1, {0, 0, 100}}, {2, {0, 0, 100}}, {3, {500, 500, 600}}, {4, {500, 500, 600}}});
    // 1 onto 3's and 4's keys, then 4 back onto its own: both go last among equals.
    index.file({{1, {500, 500, 600}}});
    index.file({{4, {500, 500, 600}}});
    const TimelineOrder expected = {{0, 2}, {500, 3}, {500, 1}, {500, 4}};
    EXPECT_EQ(index.byStart(), expected);
    EXPECT_EQ(index.byLead(), expected);
    // Backwards, past equal keys: after them.
    index.file({{4, {0, 0, 100}}});
    EXPECT_EQ(index.byEnd(), (TimelineOrder{{100, 2}, {100, 4}, {600, 3}, {600, 1}}));
    EXPECT_THROW(index.ranges().at(9), std::out_of_range);
}

TEST(TimelineIndexTest, TheLongestSpanFollowsRemovalsAndResizes) {
    TimelineIndex index;
    EXPECT_EQ(index.longestSpan(), INT64_MIN);
    index.file({{1, {0, 100, 5000}}, {2, {0, 100, 5000}}, {3, {0, 0, 10}}});
    EXPECT_EQ(index.longestSpan(), 5000);
    index.unfile({1});
    EXPECT_EQ(index.longestSpan(), 5000);
    index.file({{2, {0, 0, 300}}});
    EXPECT_EQ(index.longestSpan(), 300);
    index.file({{3, {0, 0, 9000}}});
    EXPECT_EQ(index.longestSpan(), 9000);
    index.clear();
    EXPECT_EQ(index.longestSpan(), INT64_MIN);
    EXPECT_TRUE(index.byEnd().empty());
}

}  // namespace
}  // namespace kel::forge::views
