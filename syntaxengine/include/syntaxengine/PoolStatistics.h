#pragma once
// Counters of the parse nodes and values alive and made. Every ParseNode and ScalarValue counts
// in the statistics installed on its thread when it was made (a PoolScope), or in the
// process-wide ones, and gives itself back to those same statistics when it dies, so two
// parses on two threads never mix their figures and no count goes below zero.
//
// Making and freeing an object costs no locked step: each thread keeps its own made and freed
// counts in a record of the statistics, summed when read; the high mark is the most one thread
// had alive (made less freed) at once. Figures outlive their PoolStatistics until every object
// counted in them is gone, and a new PoolStatistics then takes them over from nothing.

#include <atomic>
#include <cstdint>
#include <memory>

namespace kel::syntaxengine {

struct PoolCounters {
    std::uint64_t count = 0;  // alive now
    std::uint64_t high = 0;   // most alive at once since the last reset
    std::uint64_t total = 0;  // made since the last reset
};

namespace pool_detail {
struct Ledger;
// Counts one object made on this thread in the current statistics; gives the ledger to free
// it into.
Ledger* acquire(bool node);
void release(Ledger* ledger, bool node);
}  // namespace pool_detail

class PoolStatistics {
public:
    PoolStatistics();
    ~PoolStatistics();
    PoolStatistics(const PoolStatistics&) = delete;
    PoolStatistics& operator=(const PoolStatistics&) = delete;

    PoolCounters nodes() const;
    PoolCounters values() const;
    // Starts the high marks at what is alive now and the totals at 0; objects alive keep
    // counting until they die.
    void reset();

    // The statistics that objects made on this thread count in now.
    static std::shared_ptr<PoolStatistics> current();

private:
    friend class PoolScope;
    friend pool_detail::Ledger* pool_detail::acquire(bool node);
    pool_detail::Ledger* m_ledger;
};

// Makes statistics current on this thread for its lifetime (scopes nest).
class PoolScope {
public:
    explicit PoolScope(std::shared_ptr<PoolStatistics> statistics);
    ~PoolScope();
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    std::shared_ptr<PoolStatistics> m_previous;
};

// A member that counts its owner in the current statistics while the owner lives.
template <bool IsNode>
class PoolTicket {
public:
    PoolTicket() : m_ledger(pool_detail::acquire(IsNode)) {}
    PoolTicket(const PoolTicket&) : PoolTicket() {}
    // A move hands the count over: the object moved from no longer counts.
    PoolTicket(PoolTicket&& other) noexcept : m_ledger(other.m_ledger) { other.m_ledger = nullptr; }
    PoolTicket& operator=(const PoolTicket&) { return *this; }
    PoolTicket& operator=(PoolTicket&&) noexcept { return *this; }
    ~PoolTicket() {
        if (m_ledger != nullptr) pool_detail::release(m_ledger, IsNode);
    }

private:
    pool_detail::Ledger* m_ledger;
};

}  // namespace kel::syntaxengine
