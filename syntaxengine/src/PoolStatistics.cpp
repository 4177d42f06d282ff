#include "syntaxengine/PoolStatistics.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace kel::syntax {

namespace pool_detail {

namespace {

// The alive counts of both kinds and the owner's hold share one word, so one atomic step makes
// or frees an object and the last step of all frees the ledger. Neither count can come near
// its field's limit: that many objects would not fit in memory.
constexpr std::uint64_t kValueUnit = 1;
constexpr std::uint64_t kNodeUnit = std::uint64_t{1} << 32;
constexpr std::uint64_t kHeld = std::uint64_t{1} << 63;

std::uint64_t unitOf(bool node) {
    return node ? kNodeUnit : kValueUnit;
}
std::uint64_t countOf(std::uint64_t state, bool node) {
    return node ? (state & ~kHeld) >> 32 : state & 0xFFFFFFFFu;
}

std::atomic<std::uint64_t> nextLedgerId{1};

}  // namespace

// One thread's figures in one ledger. Only that thread changes them (reset aside); they are
// atomics only so that reading them from another thread is well defined.
struct Record {
    std::thread::id thread;
    std::atomic<std::uint64_t> total[2]{};
    std::atomic<std::uint64_t> high[2]{};
};

struct Ledger {
    const std::uint64_t id = nextLedgerId.fetch_add(1, std::memory_order_relaxed);
    std::atomic<std::uint64_t> state{kHeld};
    std::mutex mutex;
    std::vector<std::unique_ptr<Record>> records;

    Record& recordOfThisThread() {
        const std::lock_guard lock(mutex);
        const auto self = std::this_thread::get_id();
        for (const auto& record : records)
            if (record->thread == self) return *record;
        records.push_back(std::make_unique<Record>());
        records.back()->thread = self;
        return *records.back();
    }

    PoolCounters counters(bool node) {
        PoolCounters result;
        result.count = countOf(state.load(std::memory_order_relaxed), node);
        const std::lock_guard lock(mutex);
        for (const auto& record : records) {
            result.total += record->total[node].load(std::memory_order_relaxed);
            result.high = std::max(result.high, record->high[node].load(std::memory_order_relaxed));
        }
        return result;
    }

    void reset() {
        const std::uint64_t now = state.load(std::memory_order_relaxed);
        const std::lock_guard lock(mutex);
        for (const auto& record : records) {
            for (int node = 0; node < 2; ++node) {
                record->total[node].store(0, std::memory_order_relaxed);
                record->high[node].store(countOf(now, node != 0), std::memory_order_relaxed);
            }
        }
    }

    void release(std::uint64_t unit) {
        if (state.fetch_sub(unit, std::memory_order_acq_rel) == unit) delete this;
    }
};

namespace {

struct ThreadState {
    std::shared_ptr<PoolStatistics> statistics;  // set by the innermost PoolScope
    Ledger* ledger = nullptr;                    // its ledger, or null for the process-wide one
    std::uint64_t recordLedger = 0;              // the ledger whose record this thread last used
    Record* record = nullptr;
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

}  // namespace

}  // namespace pool_detail

namespace {

const std::shared_ptr<PoolStatistics>& processStatistics() {
    // Never destroyed, so objects dying at process exit still find it.
    static const auto* statistics = new std::shared_ptr<PoolStatistics>(std::make_shared<PoolStatistics>());
    return *statistics;
}

}  // namespace

namespace pool_detail {

Ledger* acquire(bool node) {
    ThreadState& local = threadState();
    Ledger* ledger = local.ledger;
    if (ledger == nullptr) ledger = processStatistics()->m_ledger;
    const std::uint64_t unit = unitOf(node);
    const std::uint64_t now = countOf(ledger->state.fetch_add(unit, std::memory_order_relaxed) + unit, node);
    if (local.recordLedger != ledger->id) {
        local.record = &ledger->recordOfThisThread();
        local.recordLedger = ledger->id;
    }
    Record& record = *local.record;
    record.total[node].store(record.total[node].load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
    if (now > record.high[node].load(std::memory_order_relaxed))
        record.high[node].store(now, std::memory_order_relaxed);
    return ledger;
}

void release(Ledger* ledger, bool node) {
    ledger->release(unitOf(node));
}

}  // namespace pool_detail

PoolStatistics::PoolStatistics() : m_ledger(new pool_detail::Ledger) {}

PoolStatistics::~PoolStatistics() {
    m_ledger->release(pool_detail::kHeld);
}

PoolCounters PoolStatistics::nodes() const {
    return m_ledger->counters(true);
}

PoolCounters PoolStatistics::values() const {
    return m_ledger->counters(false);
}

void PoolStatistics::reset() {
    m_ledger->reset();
}

std::shared_ptr<PoolStatistics> PoolStatistics::current() {
    const std::shared_ptr<PoolStatistics>& local = pool_detail::threadState().statistics;
    return local ? local : processStatistics();
}

PoolScope::PoolScope(std::shared_ptr<PoolStatistics> statistics)
    : m_previous(std::move(pool_detail::threadState().statistics)) {
    pool_detail::ThreadState& local = pool_detail::threadState();
    local.statistics = std::move(statistics);
    local.ledger = local.statistics ? local.statistics->m_ledger : nullptr;
}

PoolScope::~PoolScope() {
    pool_detail::ThreadState& local = pool_detail::threadState();
    local.statistics = std::move(m_previous);
    local.ledger = local.statistics ? local.statistics->m_ledger : nullptr;
}

}  // namespace kel::syntax
