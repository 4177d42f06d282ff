#include "syntaxengine/PoolStatistics.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kel::syntaxengine {

namespace pool_detail {

// One thread's figures in one ledger. Only that thread changes them (a reset, and a reuse of the
// ledger once nothing counts in it, aside); they are atomics so that another thread may read
// them, each changed by a plain load and store, never a locked step.
struct Record {
    std::thread::id thread;
    std::atomic<std::uint64_t> made[2]{};   // made on this thread since the ledger was taken
    std::atomic<std::uint64_t> freed[2]{};  // freed on this thread, wherever they were made
    std::atomic<std::uint64_t> total[2]{};  // made since the last reset
    std::atomic<std::uint64_t> high[2]{};

    void clear() {
        for (int node = 0; node < 2; ++node) {
            made[node].store(0, std::memory_order_relaxed);
            freed[node].store(0, std::memory_order_relaxed);
            total[node].store(0, std::memory_order_relaxed);
            high[node].store(0, std::memory_order_relaxed);
        }
    }
};

// The figures of one PoolStatistics. Ledgers are never freed: when their statistics are gone
// and every object that counted in them has died, the next PoolStatistics takes one over, so
// an object never needs to keep its ledger alive.
struct Ledger {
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

    // Objects alive now, under the lock. The frees are read before the makings: every free
    // read comes after its making, so the sum never counts a free without its object.
    std::uint64_t alive(bool node) const {
        std::uint64_t freed = 0;
        for (const auto& record : records) freed += record->freed[node].load(std::memory_order_acquire);
        std::uint64_t made = 0;
        for (const auto& record : records) made += record->made[node].load(std::memory_order_acquire);
        return made > freed ? made - freed : 0;
    }

    PoolCounters counters(bool node) {
        PoolCounters result;
        const std::lock_guard lock(mutex);
        result.count = alive(node);
        for (const auto& record : records) {
            result.total += record->total[node].load(std::memory_order_relaxed);
            result.high = std::max(result.high, record->high[node].load(std::memory_order_relaxed));
        }
        return result;
    }

    void reset() {
        const std::lock_guard lock(mutex);
        for (const auto& record : records) {
            for (int node = 0; node < 2; ++node) {
                const std::uint64_t made = record->made[node].load(std::memory_order_relaxed);
                const std::uint64_t freed = record->freed[node].load(std::memory_order_relaxed);
                record->total[node].store(0, std::memory_order_relaxed);
                record->high[node].store(made > freed ? made - freed : 0, std::memory_order_relaxed);
            }
        }
    }
};

namespace {

// Every ledger ever made; those whose statistics are gone wait in retired for their objects to
// die.
struct Registry {
    std::mutex mutex;
    std::deque<std::unique_ptr<Ledger>> ledgers;
    std::deque<Ledger*> retired;

    Ledger* take() {
        const std::lock_guard lock(mutex);
        // A few of the retired ledgers are looked at, oldest first; one still counting objects
        // goes to the back.
        for (std::size_t tries = std::min<std::size_t>(retired.size(), 4); tries > 0; --tries) {
            Ledger* ledger = retired.front();
            retired.pop_front();
            const std::lock_guard ledgerLock(ledger->mutex);
            if (ledger->alive(true) == 0 && ledger->alive(false) == 0) {
                for (const auto& record : ledger->records) record->clear();
                return ledger;
            }
            retired.push_back(ledger);
        }
        ledgers.push_back(std::make_unique<Ledger>());
        return ledgers.back().get();
    }

    void retire(Ledger* ledger) {
        const std::lock_guard lock(mutex);
        retired.push_back(ledger);
    }
};

Registry& registry() {
    static Registry* all = new Registry();  // never destroyed: objects dying at exit still count
    return *all;
}

struct ThreadState {
    std::shared_ptr<PoolStatistics> statistics;  // set by the innermost PoolScope
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

// The ledger of the innermost PoolScope's statistics, or null for the process-wide one; the
// ledger whose record this thread last used, and that record. Plain values, read without the
// guard of a thread-local object, so that objects dying after the thread's other state is gone
// (statics at exit) still find them.
thread_local Ledger* t_scopeLedger = nullptr;
thread_local Ledger* t_recordLedger = nullptr;
thread_local Record* t_record = nullptr;

[[gnu::noinline]] Record& takeRecord(Ledger* ledger) {
    t_record = &ledger->recordOfThisThread();
    t_recordLedger = ledger;
    return *t_record;
}

Record& recordOf(Ledger* ledger) {
    return t_recordLedger == ledger ? *t_record : takeRecord(ledger);
}

std::uint64_t bump(std::atomic<std::uint64_t>& counter, std::memory_order order) {
    const std::uint64_t now = counter.load(std::memory_order_relaxed) + 1;
    counter.store(now, order);
    return now;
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
    Ledger* ledger = t_scopeLedger;
    if (ledger == nullptr) {
        static Ledger* const process = processStatistics()->m_ledger;
        ledger = process;
    }
    Record& record = recordOf(ledger);
    const std::uint64_t made = bump(record.made[node], std::memory_order_release);
    bump(record.total[node], std::memory_order_relaxed);
    const std::uint64_t freed = record.freed[node].load(std::memory_order_relaxed);
    if (made > freed && made - freed > record.high[node].load(std::memory_order_relaxed))
        record.high[node].store(made - freed, std::memory_order_relaxed);
    return ledger;
}

void release(Ledger* ledger, bool node) {
    bump(recordOf(ledger).freed[node], std::memory_order_release);
}

}  // namespace pool_detail

PoolStatistics::PoolStatistics() : m_ledger(pool_detail::registry().take()) {}

PoolStatistics::~PoolStatistics() {
    pool_detail::registry().retire(m_ledger);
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
    pool_detail::t_scopeLedger = local.statistics ? local.statistics->m_ledger : nullptr;
}

PoolScope::~PoolScope() {
    pool_detail::ThreadState& local = pool_detail::threadState();
    local.statistics = std::move(m_previous);
    pool_detail::t_scopeLedger = local.statistics ? local.statistics->m_ledger : nullptr;
}

}  // namespace kel::syntaxengine
