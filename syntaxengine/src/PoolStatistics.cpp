#include "syntaxengine/PoolStatistics.h"

namespace kel::syntax {

namespace {

std::shared_ptr<PoolStatistics>& threadStatistics() {
    thread_local std::shared_ptr<PoolStatistics> statistics;
    return statistics;
}

const std::shared_ptr<PoolStatistics>& processStatistics() {
    // Never destroyed, so objects dying at process exit still find it.
    static const auto* statistics = new std::shared_ptr<PoolStatistics>(std::make_shared<PoolStatistics>());
    return *statistics;
}

}  // namespace

void PoolStatistics::Pool::acquire() {
    const std::uint64_t now = count.fetch_add(1, std::memory_order_relaxed) + 1;
    total.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t seen = high.load(std::memory_order_relaxed);
    while (now > seen && !high.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void PoolStatistics::Pool::release() {
    std::uint64_t seen = count.load(std::memory_order_relaxed);
    while (seen > 0 && !count.compare_exchange_weak(seen, seen - 1, std::memory_order_relaxed)) {
    }
}

void PoolStatistics::Pool::reset() {
    high.store(count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    total.store(0, std::memory_order_relaxed);
}

PoolCounters PoolStatistics::Pool::snapshot() const {
    return {count.load(std::memory_order_relaxed), high.load(std::memory_order_relaxed),
            total.load(std::memory_order_relaxed)};
}

void PoolStatistics::reset() {
    m_nodes.reset();
    m_values.reset();
}

std::shared_ptr<PoolStatistics> PoolStatistics::current() {
    const std::shared_ptr<PoolStatistics>& local = threadStatistics();
    return local ? local : processStatistics();
}

PoolScope::PoolScope(std::shared_ptr<PoolStatistics> statistics) : m_previous(std::move(threadStatistics())) {
    threadStatistics() = std::move(statistics);
}

PoolScope::~PoolScope() {
    threadStatistics() = std::move(m_previous);
}

}  // namespace kel::syntax
