#pragma once
// The timeline's index of placed items in flat arrays: their ranges by id, and the ids by lead
// start, start and end. An open files its thousand items in a few sorts and a new workspace
// empties the arrays without freeing them; a drag moves one item a short way along each order.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kel::forge::views {

// The keys an item is filed under, in ms.
struct TimelineRange {
    std::int64_t lead = 0;  // start - decode lead time
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const TimelineRange&, const TimelineRange&) = default;
};

// One order of the filed items as (key, id), by ascending key; items of the same key in the order
// they were last filed.
using TimelineOrder = std::vector<std::pair<std::int64_t, std::uint32_t>>;

// The filed items' ranges by ascending id.
class TimelineRanges {
public:
    using Item = std::pair<std::uint32_t, TimelineRange>;
    using const_iterator = std::vector<Item>::const_iterator;

    // nullptr when the id is not filed.
    const TimelineRange* find(std::uint32_t id) const;
    bool contains(std::uint32_t id) const { return find(id) != nullptr; }
    // Throws std::out_of_range when the id is not filed.
    const TimelineRange& at(std::uint32_t id) const;
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    friend class TimelineIndex;
    std::vector<Item> m_items;
};

class TimelineIndex {
public:
    using Item = TimelineRanges::Item;

    const TimelineRanges& ranges() const { return m_ranges; }
    const TimelineOrder& byLead() const { return m_byLead; }
    const TimelineOrder& byStart() const { return m_byStart; }
    const TimelineOrder& byEnd() const { return m_byEnd; }
    bool empty() const { return m_ranges.empty(); }
    // The largest end - lead of the filed items; INT64_MIN when none is.
    std::int64_t longestSpan() const;

    // Files the items one after another: an item already filed is taken out first, so that it
    // comes after every other item of its keys; of an id given twice the last one counts.
    void file(const std::vector<Item>& items);
    // Takes the ids out; ids that are not filed are passed over.
    void unfile(const std::vector<std::uint32_t>& ids);
    // Empties the index and keeps its memory for the next workspace.
    void clear();

private:
    void fileOne(std::uint32_t id, const TimelineRange& range);
    void fileMany(const std::vector<Item>& items);
    void unfileOne(std::uint32_t id);
    void unfileMany(std::vector<std::uint32_t> ids);
    void addSpan(std::int64_t span) const;
    void removeSpan(std::int64_t span);

    TimelineRanges m_ranges;
    TimelineOrder m_byLead;
    TimelineOrder m_byStart;
    TimelineOrder m_byEnd;
    // The longest span and how many items have it; once its last item goes, it is found again
    // when next asked for.
    mutable std::int64_t m_longest = INT64_MIN;
    mutable std::size_t m_longestCount = 0;
    mutable bool m_longestStale = false;
};

}  // namespace kel::forge::views
