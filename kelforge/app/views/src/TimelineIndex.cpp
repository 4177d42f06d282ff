/*
 * Keeps timeline items sorted by id, with three more arrays that order the same items by lead,
 * start and end, and tracks the longest span from lead to end. Each filed item has exactly one
 * entry in each order, under the key its stored range holds; removal and moving rely on this to
 * find the entry. Entries of equal key stand in the order they were last filed. Small batches are
 * edited in place and larger ones merged in one pass, with the same resulting order.
 */
#include "kelforgeviews/TimelineIndex.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kel::forge::views {

namespace {

// Edits of up to this many items move or insert each in place; more are sorted in together, in
// one pass over the arrays.
constexpr std::size_t kOneByOne = 16;

using Entry = TimelineOrder::value_type;
using Item = TimelineRanges::Item;

bool keyBefore(const Entry& a, const Entry& b) {
    return a.first < b.first;
}

// The first entry whose key lies above key.
TimelineOrder::iterator pastKey(TimelineOrder::iterator first, TimelineOrder::iterator last,
                                std::int64_t key) {
    return std::upper_bound(first, last, key, [](std::int64_t k, const Entry& e) { return k < e.first; });
}

// Binary search reaches the first entry of the key; from there the walk is linear, since entries
// of equal key are not sorted by id. Gives end() when the pair is missing.
TimelineOrder::iterator locate(TimelineOrder& order, std::int64_t key, std::uint32_t id) {
    auto it = std::lower_bound(order.begin(), order.end(), key,
                               [](const Entry& e, std::int64_t k) { return e.first < k; });
    while (it != order.end() && it->first == key && it->second != id) ++it;
    return it != order.end() && it->first == key ? it : order.end();
}

// Gives the entry at its new key the place an erase and a new insert would: after every other
// entry of that key. Only the entries between its old and new place shift.
void moveEntry(TimelineOrder& order, TimelineOrder::iterator at, std::int64_t key) {
    // Copied first, because after the rotate this position holds another entry.
    const std::uint32_t id = at->second;
    if (key >= at->first) {
        // With keys 10, 20, 30, moving 10 to 25 finds 30 here; the rotate gives 20, 10, 30 and the
        // slot before 30 is then rewritten as 25. An unchanged key also takes this branch and goes
        // behind its equals.
        const auto to = pastKey(at + 1, order.end(), key);
        std::rotate(at, at + 1, to);
        *(to - 1) = {key, id};
    } else {
        const auto to = pastKey(order.begin(), at, key);
        std::rotate(to, at, at + 1);
        *to = {key, id};
    }
}

// The first item whose id is not below id, in a vector of items by ascending id.
template <typename Items>
auto findItem(Items& items, std::uint32_t id) {
    return std::lower_bound(items.begin(), items.end(), id,
                            [](const Item& item, std::uint32_t k) { return item.first < k; });
}

}  // namespace

// The pointer leads into the item vector, so filing, unfiling or clearing can invalidate it.
const TimelineRange* TimelineRanges::find(std::uint32_t id) const {
    const auto it = findItem(m_items, id);
    return it != m_items.end() && it->first == id ? &it->second : nullptr;
}

const TimelineRange& TimelineRanges::at(std::uint32_t id) const {
    if (const TimelineRange* range = find(id)) return *range;
    throw std::out_of_range("the timeline has no item " + std::to_string(id));
}

// Recounts only when the last item of the longest span has gone. Without items the result is
// INT64_MIN.
std::int64_t TimelineIndex::longestSpan() const {
    if (m_longestStale) {
        m_longest = INT64_MIN;
        m_longestCount = 0;
        // Must be reset before the loop, as addSpan ignores spans while the flag is set.
        m_longestStale = false;
        for (const auto& [id, range] : m_ranges.m_items) addSpan(range.end - range.lead);
    }
    return m_longest;
}

void TimelineIndex::addSpan(std::int64_t span) const {
    // The pending recount will read this span from the items themselves.
    if (m_longestStale) return;
    if (span > m_longest) {
        m_longest = span;
        m_longestCount = 1;
    } else if (span == m_longest) {
        ++m_longestCount;
    }
}

// Only the loss of a longest span matters. With spans 50, 50 and 30, removing one 50 lowers the
// count to 1; removing the other sets the flag, and the next longestSpan finds 30.
void TimelineIndex::removeSpan(std::int64_t span) {
    if (m_longestStale || span != m_longest) return;
    if (--m_longestCount == 0) m_longestStale = true;
}

void TimelineIndex::file(const std::vector<Item>& items) {
    if (items.size() <= kOneByOne)
        for (const auto& [id, range] : items) fileOne(id, range);
    else
        fileMany(items);
}

void TimelineIndex::unfile(const std::vector<std::uint32_t>& ids) {
    if (ids.size() <= kOneByOne)
        for (const std::uint32_t id : ids) unfileOne(id);
    else
        unfileMany(ids);
}

void TimelineIndex::clear() {
    m_ranges.m_items.clear();
    m_byLead.clear();
    m_byStart.clear();
    m_byEnd.clear();
    // The lowest value lets the first span added become the longest.
    m_longest = INT64_MIN;
    m_longestCount = 0;
    m_longestStale = false;
}

void TimelineIndex::fileOne(std::uint32_t id, const TimelineRange& range) {
    auto& items = m_ranges.m_items;
    const auto it = findItem(items, id);
    if (it != items.end() && it->first == id) {
        // The old keys are needed to locate the entries in the three orders after the range is
        // overwritten.
        const TimelineRange old = it->second;
        it->second = range;
        moveEntry(m_byLead, locate(m_byLead, old.lead, id), range.lead);
        moveEntry(m_byStart, locate(m_byStart, old.start, id), range.start);
        moveEntry(m_byEnd, locate(m_byEnd, old.end, id), range.end);
        if (range.end - range.lead != old.end - old.lead) {
            removeSpan(old.end - old.lead);
            addSpan(range.end - range.lead);
        }
        return;
    }
    // The search ended at the first larger id, which is where the new item belongs.
    items.insert(it, {id, range});
    m_byLead.insert(pastKey(m_byLead.begin(), m_byLead.end(), range.lead), {range.lead, id});
    m_byStart.insert(pastKey(m_byStart.begin(), m_byStart.end(), range.start), {range.start, id});
    m_byEnd.insert(pastKey(m_byEnd.begin(), m_byEnd.end(), range.end), {range.end, id});
    addSpan(range.end - range.lead);
}

void TimelineIndex::unfileOne(std::uint32_t id) {
    auto& items = m_ranges.m_items;
    const auto it = findItem(items, id);
    // An id that isn't filed is ignored.
    if (it == items.end() || it->first != id) return;
    const TimelineRange old = it->second;
    items.erase(it);
    m_byLead.erase(locate(m_byLead, old.lead, id));
    m_byStart.erase(locate(m_byStart, old.start, id));
    m_byEnd.erase(locate(m_byEnd, old.end, id));
    removeSpan(old.end - old.lead);
}

// Gives the result of filing the items one by one: a repeated id takes its last range and its last
// place among equal keys.
void TimelineIndex::fileMany(const std::vector<Item>& items) {
    // (id, place in items) by id: of an id given twice only the last place is kept.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byId(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) byId[i] = {items[i].first, static_cast<std::uint32_t>(i)};
    // Pairs compare by id, then place, so the last of a run is the latest. Ids 7, 3, 7 sort to
    // (3,1), (7,0), (7,2), and places 1 and 2 are kept.
    if (!std::is_sorted(byId.begin(), byId.end())) std::sort(byId.begin(), byId.end());
    std::vector<char> kept(items.size(), 0);
    std::vector<std::uint32_t> refiled;
    std::size_t count = 0;
    for (std::size_t i = 0; i < byId.size(); ++i) {
        if (i + 1 < byId.size() && byId[i + 1].first == byId[i].first) continue;
        kept[byId[i].second] = 1;
        byId[count++] = byId[i];
        if (m_ranges.contains(byId[i].first)) refiled.push_back(byId[i].first);
    }
    byId.resize(count);
    // Items filed before leave first, so that no id appears twice and their new entries land after
    // the old ones of equal key.
    if (!refiled.empty()) unfile(refiled);

    auto& ranges = m_ranges.m_items;
    const std::size_t oldItems = ranges.size();
    // Going by ascending id leaves the appended tail sorted, as the merge below requires.
    for (const auto& [id, place] : byId) {
        ranges.push_back(items[place]);
        addSpan(items[place].second.end - items[place].second.lead);
    }
    std::inplace_merge(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(oldItems), ranges.end(),
                       [](const Item& a, const Item& b) { return a.first < b.first; });

    // Each order takes the new items in the order given, sorted by key without changing the order
    // of equal keys, then after the old items of the same key.
    const auto sortIn = [&](TimelineOrder& order, std::int64_t TimelineRange::*field) {
        const std::size_t oldEntries = order.size();
        // Runs over items rather than byId, because equal keys must follow the order given, not
        // the id.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (kept[i]) order.emplace_back(items[i].second.*field, items[i].first);
        // Taken only after the appends, which may reallocate the array.
        const auto fresh = order.begin() + static_cast<std::ptrdiff_t>(oldEntries);
        if (!std::is_sorted(fresh, order.end(), keyBefore)) std::stable_sort(fresh, order.end(), keyBefore);
        // The merge is stable, so old entries stay ahead of new ones with the same key.
        std::inplace_merge(order.begin(), fresh, order.end(), keyBefore);
    };
    sortIn(m_byLead, &TimelineRange::lead);
    sortIn(m_byStart, &TimelineRange::start);
    sortIn(m_byEnd, &TimelineRange::end);
}

// Takes its own copy of the ids to sort for the binary searches. Repeated or unknown ids do no
// harm, and the survivors keep their order, so nothing needs sorting again.
void TimelineIndex::unfileMany(std::vector<std::uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    const auto gone = [&ids](std::uint32_t id) { return std::binary_search(ids.begin(), ids.end(), id); };
    auto& items = m_ranges.m_items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const Item& item) {
                                   if (!gone(item.first)) return false;
                                   // remove_if tests each item exactly once, so each lost span is
                                   // counted once.
                                   removeSpan(item.second.end - item.second.lead);
                                   return true;
                               }),
                items.end());
    for (TimelineOrder* order : {&m_byLead, &m_byStart, &m_byEnd})
        order->erase(
            std::remove_if(order->begin(), order->end(), [&](const Entry& e) { return gone(e.second); }),
            order->end());
}

}  // namespace kel::forge::views
