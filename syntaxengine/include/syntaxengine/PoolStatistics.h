#pragma once
// Counters of the parse nodes and values alive and made. Every ParseNode and ScalarValue counts
// in the statistics installed on its thread when it was made (a PoolScope), or in the
// process-wide ones, and gives itself back to those same statistics when it dies, so two
// parses on two threads never mix their figures and no count goes below zero.

#include <atomic>
#include <cstdint>
#include <memory>

namespace kel::syntax {

struct PoolCounters {
    std::uint64_t count = 0;  // alive now
    std::uint64_t high = 0;   // most alive at once since the last reset
    std::uint64_t total = 0;  // made since the last reset
};

class PoolStatistics {
public:
    PoolCounters nodes() const { return m_nodes.snapshot(); }
    PoolCounters values() const { return m_values.snapshot(); }
    // Starts the high marks at what is alive now and the totals at 0; objects alive keep
    // counting until they die.
    void reset();

    // The statistics that objects made on this thread count in now.
    static std::shared_ptr<PoolStatistics> current();

    struct Pool {
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> high{0};
        std::atomic<std::uint64_t> total{0};
        void acquire();
        void release();
        void reset();
        PoolCounters snapshot() const;
    };
    Pool& nodePool() { return m_nodes; }
    Pool& valuePool() { return m_values; }

private:
    Pool m_nodes;
    Pool m_values;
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
    PoolTicket() : m_statistics(PoolStatistics::current()) { pool().acquire(); }
    PoolTicket(const PoolTicket&) : PoolTicket() {}
    // A move hands the count over: the object moved from no longer counts.
    PoolTicket(PoolTicket&& other) noexcept : m_statistics(std::move(other.m_statistics)) {}
    PoolTicket& operator=(const PoolTicket&) { return *this; }
    PoolTicket& operator=(PoolTicket&&) noexcept { return *this; }
    ~PoolTicket() {
        if (m_statistics) pool().release();
    }

private:
    PoolStatistics::Pool& pool() { return IsNode ? m_statistics->nodePool() : m_statistics->valuePool(); }
    std::shared_ptr<PoolStatistics> m_statistics;
};

}  // namespace kel::syntax
