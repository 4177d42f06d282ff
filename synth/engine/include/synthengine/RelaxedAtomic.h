#pragma once
// A value that several threads may read and write without a lock. Each access is atomic
// on its own; values that belong together are not read as a whole.

#include <atomic>

namespace kel::synth::engine {

template <class T>
class RelaxedAtomic {
public:
    constexpr RelaxedAtomic(T value = T{}) noexcept : m_value(value) {}
    RelaxedAtomic(const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

    operator T() const noexcept { return m_value.load(std::memory_order_relaxed); }
    RelaxedAtomic& operator=(T value) noexcept {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> m_value;
};

}  // namespace kel::synth::engine
